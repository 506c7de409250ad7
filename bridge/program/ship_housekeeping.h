// The own ship's part of the one-second housekeeping and of the 10 s tick:
// the own-ship block's freshness counters (a lost heading, water speed or
// depth shows as lost and its stale value is dropped), the chart settings
// applied again after a settings change with the symbol size of the
// x-factor, the out-of-view counter, the blink of the warned route point,
// the wind panel, the course-up overview, and the own past track: its header
// checked at start-up and a new track at each change of day.
#pragma once

#include "records/object_database.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace bridge {

class MainProgram;

class ShipHousekeeping final : public QObject {
    Q_OBJECT
public:
    explicit ShipHousekeeping(MainProgram& program);

    // Adds its steps to the one-second and the 10 s tick.
    void registerWith();

    // The one-second steps (after the start-up stages; also called by tests).
    void oneSecond();
    // The 10 s tick's day change of the past track.
    void tenSeconds();

    // The start-up's track check: without a stored header of the settings'
    // current track its remnants are deleted and the track timer set to -1,
    // so that the next 10 s tick starts a new track.
    void checkTrackHeader();
    // The own ship as the past track stores it: the fix as received.
    records::OwnShipSample ownSample() const;
    // A new past track: the current one closed at the own position and a
    // new one started there.  False when the new track's header could not
    // be stored.
    bool startNewTrack();

    // The out-of-view counter's panel (`pnChartTimer`): shown while the ship
    // has been out of the followed view for more than 5 s.
    bool chartTimerShown() const { return chartTimerShown_; }
    int chartTimerCount() const { return chartTimerCount_; }
    // The wind panel: shown once a true wind was received.
    bool windPanelShown() const { return windShown_; }
    const QString& windSpeedText() const { return windSpeed_; }
    const QString& windDirectionText() const { return windDirection_; }
    // `TForm1.OverviewRotation`: the course the overview is turned to.
    float overviewRotation() const { return overviewRotation_; }
    // The x-factor last applied to the symbol size.
    int appliedXFactor() const { return appliedXFactor_; }

signals:
    void chartTimerChanged();
    void windPanelChanged();

private:
    void ownShipCounters();
    void redrawRequest();
    void outOfView();
    void warnedPointBlink();
    void wind();
    // The main panel's date and time ("dd.MM.yy  hh:mm", local time).
    void timeLabel();
    void courseUpOverview();
    int localDayOfYear() const;

    MainProgram& program_;
    bool chartTimerShown_ = false;
    int chartTimerCount_ = 0;
    bool windShown_ = false;
    float lastWindShown_ = -1.0f;
    int lastWindMinute_ = -1;
    QString windSpeed_, windDirection_;
    float overviewRotation_ = 0.0f;
    int appliedXFactor_ = -1;
};

}  // namespace bridge
