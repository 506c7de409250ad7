// The handlers of the mariner's settings on the main panel and the tools
// pages: each writes its field of the settings record (which the hourly and
// the switch-off saves put into "dta4.res" and "Skarnelo.ini") or a program
// value, and asks for what follows (a redraw, the look-ahead, the alarm
// sounds ...).  No widgets here: the panel binds its controls to these
// handlers and to the state they publish through `changed`.
#pragma once

#include "bridge/presentation/chart_sets.h"
#include "bridge/program/program_flags.h"

#include "core/setup_rec.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace alarms {
class AlarmManager;
}

namespace sensors {
struct OwnShip;
}

namespace bridge {

class MainProgram;

// The chart layer check list `cklChart` (21 items).
inline constexpr int kChartLayerItems = 21;
// The flag after the items in each stored display set: set once the set has
// been stored, so that a set cleared on purpose is told from one never
// stored.
inline constexpr int kDisplaySetStored = kChartLayerItems;
// The lat/lon grid's entry of the list.
inline constexpr int kChartLayerGrid = 10;
struct ChartLayerList {
    std::array<bool, kChartLayerItems> checked{};
    std::array<bool, kChartLayerItems> enabled{};
};

// The chart presentation chosen on the chart page.
struct PresentationState {
    int displayCategory = 1;  // `TForm1.DisplayCategory`: 0 base, 1 standard, 2 other
    bool layersChanged = false;
    int s52Factor = 10;             // symbol size factor of the S-52 presentation, tenths
    int int1Factor = 10;            // symbol size factor of the INT-1 presentation, tenths
    int xFactor = 10;               // `udXfact` position, tenths
    bool int1 = false;              // `btnInt1` down (else `btnS52`)
    int displaySet = 1;             // 0 `rbBase`, 1..3 `rbFull1`..`rbFull3`; -1 none ticked
    bool userPresentation = false;  // `UserBtn` down (else `StdBtn`)
    ChartLayerList layers;
};

// What the handlers reach outside the settings record.  Every hook may be
// empty: the handler then leaves that step out.
struct SettingsHost {
    // `TForm1::ApplyOverviewDisplaySettings`.
    std::function<void()> applyOverviewDisplaySettings;
    // `MapView::SetLookAhead` of the overview (view 1) or the main view (0).
    std::function<void(int view, int seconds, double halfAngle, bool flag)> setLookAhead;
    // Whether the main view's charts cover the own position (kept by the 1 s tick).
    std::function<bool()> ownCoverage;
    // `TForm1.OverviewStep` := step and `TForm1::SetOverviewScale`.
    std::function<void(int step)> setOverviewStep;
    std::function<bool()> overviewExists;
    // `TForm1::CheckRoute`: the current route checked again.
    std::function<void()> checkRoute;
    // `RecheckPending` of both routes: the next overlay drawing checks them.
    std::function<void()> recheckRoutes;
    // `AcknowledgeAlarm`(showList, untilNow).
    std::function<void(bool showList, bool untilNow)> acknowledgeAlarm;
    // The active flag of every target slot.
    std::function<void(bool active)> setAllTargetsActive;
    // `VolumeManager::SetVolume`.
    std::function<void(int position)> setVolume;
    alarms::AlarmManager* alarmManager = nullptr;
    // `MapView::SetPresentation` on both views (true: S-52).
    std::function<void(bool s52)> setPresentation;
    // Inside BeginUpdate/EndUpdate of the main view: `MapView::SetDisplayCategory`
    // and `TForm1::ApplyChartDisplaySettings`.
    std::function<void(const PresentationState& state)> applyDisplaySettings;
    // The radar overlay: on, and its highlight, colour and transparency.
    std::function<bool()> radarOn;
    std::function<void(bool highlight, bool multiColour, double transparency)> applyRadar;
    // The 1 s tick's housekeeping runs again at its next pass.
    std::function<void()> housekeepingAgain;
    // The own-ship block the dead-reckoning controls steer; the new course
    // or speed is taken by the next pass.
    std::function<sensors::OwnShip*()> ownShip;
    std::function<void()> ownShipChanged;
    // A chart set added to (true) or removed from the chart manager.
    std::function<void(const std::string& name, bool add)> chartSetBase;
    // The main view drawn again (an empty BeginUpdate/EndUpdate pair).
    std::function<void()> refreshMainView;
    // The bridge keyboard's entry mode (0 keys act, 1 digits).
    std::function<void(int mode)> setEntryMode;
};

// What a dead-reckoning up-down keeps after a step: its position and the
// text of its edit box.
struct DrStep {
    int position = 0;
    QString text;
};

class SettingsHandlers final : public QObject {
    Q_OBJECT
public:
    SettingsHandlers(core::SetupRec& rec, TickRequests& requests, StartupFlags& flags, SettingsHost host,
                     QObject* parent = nullptr);

    // The settings record's values put into the handlers' own state (the
    // controls at start-up); the program's offset from the stored zone.
    void loadFromSettings();

    // ---- draught and contours ----
    // `udDraughtChangingEx`; returns the text of `edDraught`.
    QString udDraughtChangingEx(int value);
    void cbSafetyChange(int item);
    void cbShallowContChange(int item);
    void cbDeepContChange(int item);
    int safetyItem() const { return rec_.safety_sel; }

    // ---- look-ahead ----
    void cbFwdChange(int item);
    void cbSectorChange(int item);
    void ckWorldCheckClick(bool on);
    // "Non - ENC dangers" forced on and disabled (only non-ENC sets ticked).
    bool worldCheckEnabled() const { return worldCheckEnabled_; }

    // ---- CPA ----
    void cbCpaTimeChange(int item);
    void cbCpaDistChange(int item);
    void ckCpaShowClick(bool on);
    void ckNoCpaAlarmClick(bool on);
    bool cpaAlarmSuppressed() const { return cpaAlarmOff_; }

    // ---- own ship ----
    void cbBoatVectorChange(int item);
    void tbBoatOffChange(int position);
    void tbBoatSensChange(int position);
    void ckShipsignClick(bool on);
    QString udWheeloverChangingEx(int value);

    // ---- AIS ----
    void cmbAisRangeChange(int item);
    void cmbAisTrackChange(int item);
    void ckAisActiveClick(bool on);
    bool aisActiveEnabled() const { return rec_.ais_range != 7; }

    // ---- alarms ----
    void ckAlarmWpClick(bool on);
    void ckResareAlarmClick(bool on);
    void ckCautionAlarmClick(bool on);
    void ckPossibleAlarmClick(bool on);
    bool resareEnabled() const { return rec_.alarm_caution == 0; }
    void tbAlarmVolumeChange(int position);
    void ckHintsClick(bool on);

    // ---- presentation ----
    // sender: the user pressed the button (the stored choice changes).
    void btnS52Click(bool sender);
    void btnInt1Click(bool sender);
    void rbBaseClick();
    // The ticked set 1..3 (`rbFull1`..`rbFull3`); 0 ticks set 1.
    void rbFull1Click(int set);
    void cklChartClickCheck(int item, bool checked);
    // `udXfactChangingEx`; returns the text of `edXfact`.
    QString udXfactChangingEx(int position);
    // The standard presentation of the tool bar's "Std" (layers and factor).
    void standardPresentation();
    // The saved presentation of "User".
    void userPresentation();
    const PresentationState& presentation() const { return pres_; }

    // ---- data function ----
    void rgDataDataClick(int item);
    void rbDataAllClick(bool all, bool shown, bool area);

    // ---- small values ----
    void udMiniSpeedChangingEx(int position);
    void pnETAClick();
    // `udTimeZoneChangingEx`: the program's own offset; the PC's zone is
    // never touched.  Returns the text of `edTimeZone`.
    QString udTimeZoneChangingEx(int value);
    // The program's offset from UTC in seconds (the stored zone).
    int programUtcOffsetSeconds() const { return rec_.time_zone * 600; }
    void cbF1F2Change(int item, bool forF1);
    // The auxiliary list's "Conning 1" / "Conning 2": bit 0 or 1 of the
    // own ship's conning flags toggled (the conning link sends them; the
    // settings keep them as "conning").
    void toggleConningFlag(int bit);
    static constexpr std::int32_t kConningMarinerBits = 3;

    // ---- dead reckoning ----
    // `udDRcrsChangingEx` / `udDRspdChangingEx` with the up-down's new
    // position: by the own ship's course or speed mode letter ('X' a manual
    // value, 'D' an offset to the measured one).  Nothing with any other
    // letter (or no own-ship block).
    std::optional<DrStep> udDRcrsChangingEx(int position);
    std::optional<DrStep> udDRspdChangingEx(int position);
    // `edDRcrsKeyUp` / `edDRspdKeyUp`: the typed number as the up-down's
    // position (the speed in tenths); nothing when it is not a number.
    static std::optional<int> drCourseTyped(const QString& text);
    static std::optional<int> drSpeedTyped(const QString& text);

    // ---- chart sets ----
    // `cklDataSetClickCheck`: the list's item was just ticked or cleared
    // (its `checked` already changed).  "World" and "Professional+" exclude
    // each other; the last ticked set cannot be cleared (ticked again).
    // Returns false when nothing changed.
    bool cklDataSetClickCheck(std::vector<ChartSetEntry>& list, int item);
    // The state of "Non - ENC dangers" after the start-up's choice.
    void chartSetsChosen(bool worldCheckLocked);

    // ---- navigation position offset ----
    // `mePosOffsNChange`: "mm.mmm' H" (hemisphere at position 7).  False
    // when the text is not of that form (nothing changes).
    bool mePosOffsChange(const QString& text);
    // `mePosOffsNClick` / `mePosOffsEClick`: the keyboard's digits go to the field.
    void mePosOffsClick();
    double posOffsetLat() const { return posOffsetLat_; }
    double posOffsetLon() const { return posOffsetLon_; }
    // `OffsetPanel` shown or hidden (the offset counts only while it shows).
    void setPositionOffsetShown(bool shown);
    // The own-ship pass: the offset added to the own position (degrees)
    // while the panel shows.  A position that already carries it (no new
    // fix since the last pass) is left alone, so the offset never adds up.
    void applyPositionOffset(double& lat, double& lon);

    // ---- radar overlay sliders ----
    void slRadarHiLiPositionChangeUser(int position);
    void slRadarTransPositionChangeFinished(int position);
    double radarTransparency() const { return radarTransparency_; }

    // ---- texts ----
    static QString timeZoneText(int value);
    static QString wheeloverText(int value);
    static QString xFactorText(int position);
    static QString draughtText(int value);
    static const QStringList& f1f2Items();
    // The 11 half-angle items of `cbSector`.
    static QStringList sectorItems();

    core::SetupRec& settings() { return rec_; }

signals:
    // Something the panel shows changed.
    void changed();

private:
    void setSafetyFromItem(int item);
    void contourChanged();
    void storeLayers();
    int chosenSet() const;
    std::uint8_t* setFlags(int set);

    core::SetupRec& rec_;
    TickRequests& req_;
    StartupFlags& flags_;
    SettingsHost host_;
    PresentationState pres_;
    bool worldCheckEnabled_ = true;
    bool cpaAlarmOff_ = false;
    double posOffsetLat_ = 0, posOffsetLon_ = 0;
    bool offsetShown_ = false;
    // The own position as the last pass left it with the offset added.
    double offsetLat_ = 1000, offsetLon_ = 1000;
    double radarTransparency_ = 0.5;
};

// The handlers bound to the program's views, alarm manager and targets.
std::unique_ptr<SettingsHandlers> MakeSettingsHandlers(MainProgram& program);

}  // namespace bridge
