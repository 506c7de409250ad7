// The main tool bar without widgets: the state of every button (down,
// enabled, shown), the two selectors (day/night, chart orientation) and the
// handlers the buttons, the bridge keyboard and the PC keyboard all call.
// The handlers change this state and reach the rest of the program through
// `ToolbarHost`; the tool bar widgets (mainwindow/main_toolbar) only mirror
// the state and call the handlers.
#pragma once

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

namespace bridge {

class MainProgram;
class SettingsHandlers;

enum class ToolButton : int {
    Exit,
    Std,
    User,
    Conning,
    Weather,
    Radar,
    ZoomIn,
    ZoomOut,
    Global,  // the eight usage bands, in order
    World,
    Overview,
    Crossing,
    Coastal,
    Approach,
    Harbour,
    Plan,
    Auto,
    Query,
    Bearing,
    Arpa1,
    Arpa2,
    Ais,
    EventMark,
    Route,
    Track,
    Symbol,
    Calc,
    Tools,
    Hide,   // `ckHide`: the chart over the tool bar
    Hide2,  // `ckHide2`: the chart over the main panel
    Count
};
inline constexpr int kToolButtonCount = int(ToolButton::Count);

struct ToolButtonInfo {
    const char* name;     // component name ("ZoomInBtn")
    const char* caption;  // "ZoomIn"
    bool checkable;
};
const ToolButtonInfo& toolButtonInfo(ToolButton b);

// The mouse button that pressed a zoom button.
enum class ZoomMouse { Left, Middle, Right };

// What the tool bar reaches outside itself.  Empty hooks leave their step out.
struct ToolbarHost {
    // The switch-off (`ExitExecute`).
    std::function<void()> exitProgram;
    // Colour scheme 0 day, 1 dusk, 2 night.
    std::function<void(int scheme)> setColourScheme;
    // The auxiliary forms by their global names ("TrackDlg", "MarCalc", ...).
    std::function<bool(const QString& name)> formVisible;
    std::function<void(const QString& name, bool visible)> showForm;
    // Orientation: the heading in use, and the orientation code of the
    // settings ('N' north, 'C' a fixed course, other: head up) with its angle.
    std::function<double()> headingInUse;
    std::function<char()> orientationCode;
    std::function<double()> orientationAngle;
    // `MapView::SetRotation` on the main view and a refresh of the overview.
    std::function<void(double degrees)> setRotation;
    // The zoom step applied (`TForm1::SetChartScale`): bandRange passes the
    // band's table scale as the view's range.  False: nothing applied.
    std::function<bool(int step, bool bandRange)> applyZoomStep;
    // The step index alone (the right button while zooming in is not allowed).
    std::function<void(int step)> setZoomStepOnly;
    std::function<int()> zoomStep;
    std::function<bool()> zoomInAllowed;
    // Centre on latitude 6 N at the own longitude's whole degrees (the
    // coarsest step by the right button).
    std::function<void()> centreForWorld;
    // `MapView::SetZoom`(1, 1) when magnified, then `MapView::ZoomToChartScale`.
    std::function<void()> zoomToChartScale;
    // The main view on the own ship; true when it moved there.
    std::function<bool()> centreOnOwnShip;
    std::function<void()> resetShipOutOfView;
    // Radar overlay on (true when it started) or off.
    std::function<bool(bool on)> radarOverlay;
    // The target display switches (ARPA radar 1 and 2, AIS).
    std::function<void(bool arpa1, bool arpa2, bool ais)> targetDisplay;
    // The target shown by the target dialog: (id, type), nothing when hidden.
    std::function<std::optional<std::pair<int, int>>()> shownTarget;
    std::function<void()> clearRsdRange;
    // Auto on or off (the following itself is the 100 ms tick's).
    std::function<void(bool on)> setAutoOn;
    std::function<bool()> autoOn;
    std::function<void()> setChartRotateChanged;
    std::function<bool()> ownPosKnown;
    // A symbol stored at the own ship (`TForm1::AddSymbolAtCursor`).
    std::function<void(int code, int colour)> eventMark;
    // The route bar opened (true) or closed (false); `shown` gets whether it
    // is open afterwards (closing keeps it open while a second route is
    // held, or when the monitored route is not stopped).  Closing with a
    // monitored route asks first: `shown` then comes with the answer.
    std::function<void(bool open, std::function<void(bool shown)> shown)> routeBar;
    // The bearing tool switched on or off.
    std::function<void(bool on)> bearingTool;
    // `TForm1::UpdateDataCopyChoices`.
    std::function<void()> updateDataCopyChoices;
    // The standard and the saved presentation.
    std::function<void()> standardPresentation;
    std::function<void()> userPresentation;
    std::function<bool()> viewsReady;
};

class ToolbarModel final : public QObject {
    Q_OBJECT
public:
    ToolbarModel(core::SetupRec& rec, TickRequests& requests, ToolbarHost host, QObject* parent = nullptr);

    ToolbarHost& host() { return host_; }

    bool checked(ToolButton b) const { return checked_[std::size_t(b)]; }
    bool enabled(ToolButton b) const { return enabled_[std::size_t(b)]; }
    bool visible(ToolButton b) const { return visible_[std::size_t(b)]; }
    int daylight() const { return daylight_; }
    int dispMode() const { return dispMode_; }
    double chartRotation() const { return rotation_; }
    bool chartRotateMode() const { return rotateMode_; }
    bool chartRotateChanged() const { return rotateChanged_; }
    void clearChartRotateChanged() { rotateChanged_ = false; }
    // The radar's orientation or range changed (RSD).
    void setChartRotateChanged() { rotateChanged_ = true; }
    // The usage band chosen by a band button (-1 none) and its zoom step.
    int chosenBand() const { return band_; }
    int bandZoomStep() const { return bandStep_; }
    static QStringList dispModeItems();

    // ---- the handlers ----
    void ExitExecute();
    void DaylightChange(int item);
    void DispModeChange(int item);
    void StdExecute();
    void UserExecute();
    void ConningBtnClick(bool down);
    void RadarExecute(bool down);
    void ZoomInBtnMouseDown(ZoomMouse button = ZoomMouse::Left);
    void ZoomOutBtnMouseDown(ZoomMouse button = ZoomMouse::Left);
    void ZoomPanelClick();
    // Band 0 "Overview" .. 7 "Plan".
    void BandExecute(int band);
    void AutoExecute(bool down);
    void QueryExecute(bool down);
    void BearingExecute(bool down);
    void Arpa1Execute(bool down);
    void Arpa2Execute(bool down);
    void AisExecute(bool down);
    // sender: the button (event mark 50 in colour 1); without it (a key) the
    // selected symbol tool chooses.
    void EventMarkExecute(bool sender);
    void RouteExecute();
    void TrackExecute();
    void SymbolExecute();
    void CalcBtnClick(bool down);
    void ToolsExecute(bool down);
    void ckHideClick(bool on);
    void ckHide2Click(bool on);

    // The program's state into the buttons: Auto, the target buttons, the
    // radar stopping on its own.
    void syncAuto();
    void setTargetButtonsEnabled(bool arpa1, bool arpa2, bool ais);
    void radarStopped();
    // "User" or "Std" down as the chart page's presentation says.
    void presentationChosen(bool user);

    // ---- state set by the program, no action runs ----
    // Enables or disables a button; a disabled check button is released.
    void setButtonEnabled(ToolButton b, bool on);
    // Shows or hides a button on the bar (the bar lays itself out again).
    void setButtonVisible(ToolButton b, bool on);
    // The usage band the chart is in: its button goes down (a band outside
    // 0..7 presses "Overview" with step 16); the scale is not touched.
    void setUsageBand(int band, int bandZoomStep);
    // A check button down or up.
    void setButtonChecked(ToolButton b, bool down);

    // Whether the route bar shows (set by the window that holds it): the
    // Route button opens a hidden bar and closes a shown one.  The button
    // stays down while a route is held with the bar hidden, so without it
    // a press there would ask to leave the route.  Unset: the button's state.
    std::function<bool()> routeBarShown;

signals:
    void stateChanged();
    // The Route button opens the route bar.
    void routeBarOpening();
    // `ckHide` / `ckHide2` changed: the window lays its panels out again.
    void layoutChanged();

private:
    void set(ToolButton b, bool down);
    void hideInspectorAndQuery();
    void applyTargetDisplay();
    void zoom(int delta, ZoomMouse button);
    bool formVisible(const char* name) const;
    void showForm(const char* name, bool on);

    core::SetupRec& rec_;
    TickRequests& req_;
    ToolbarHost host_;
    std::array<bool, kToolButtonCount> checked_{};
    std::array<bool, kToolButtonCount> enabled_{};
    std::array<bool, kToolButtonCount> visible_{};
    int daylight_ = 0;
    int dispMode_ = 0;
    double rotation_ = 0;
    bool rotateMode_ = false;
    bool rotateChanged_ = false;
    int band_ = -1;
    int bandStep_ = 16;
    int zoomStep_ = 16;
};

// The tool bar bound to the program's views, targets, radar and settings.
std::unique_ptr<ToolbarModel> MakeToolbarModel(MainProgram& program);

}  // namespace bridge
