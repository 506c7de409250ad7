// The navigation readouts of the main panel (position, course, speed,
// heading, depth, position-sensor status) as texts the 100 ms tick writes,
// and the sensor layer's window hooks as model state: the panels the sensor
// input shows or hides are flags here with a signal, which the main window
// binds.
#pragma once

#include "sensors/hooks.h"

#include <QObject>
#include <QString>

#include <functional>

namespace bridge {

class NavigationReadouts final : public QObject {
    Q_OBJECT
public:
    explicit NavigationReadouts(QObject* parent = nullptr) : QObject(parent) {}

    // The labels by their names in the main panel; `TimeLabel` the local
    // date and time ("dd.MM.yy  hh:mm"), the replayed minute's while replaying.
    enum Field { Lat, Lon, Cog, Sog, CogRef, SogRef, Hdt, Stw, Dpt, Sats, Gps, TimeLabel, FieldCount };
    const QString& text(Field f) const { return texts_[f]; }
    bool enabled(Field f) const { return enabled_[f]; }
    // Sets a text; true (and changed() at the next flush) when it differs.
    bool setText(Field f, const QString& text);
    void setEnabled(Field f, bool on);
    // Emits changed() once when something was set since the last flush.
    void flush();
    static const char* name(Field f);

signals:
    void changed();

private:
    QString texts_[FieldCount];
    bool enabled_[FieldCount] = {false, false, false, false, true, true, true, true, true, true, true, true};
    bool dirty_ = false;
};

class SensorWindowModel final : public QObject, public sensors::IMainWindowHooks {
    Q_OBJECT
public:
    explicit SensorWindowModel(QObject* parent = nullptr) : QObject(parent) {}

    bool ReplayRunning() const override { return replay_; }
    bool StartupDone() const override { return startupDone ? startupDone() : false; }
    bool ConningLinkOn() const override { return conningLink_; }
    void RelayHeadingToClients(float heading) override
    {
        if (relayHeading) relayHeading(heading);
    }
    bool DeadReckoningPanelVisible() const override { return drPanel_; }
    void HideDeadReckoningPanel() override { setDeadReckoningPanelVisible(false); }
    bool AutopilotPanelVisible() const override { return autopilotPanel_; }
    void ShowAutopilotHeading(float heading) override { emit autopilotHeading(heading); }
    bool ConningPanelVisible() const override { return conningPanel_; }
    void ShowConningHeading(float heading) override { emit conningHeading(heading); }

    void setReplay(bool on) { replay_ = on; }
    void setConningLink(bool on) { conningLink_ = on; }
    void setDeadReckoningPanelVisible(bool on)
    {
        if (on == drPanel_) return;
        drPanel_ = on;
        emit deadReckoningPanelChanged(on);
    }
    void setAutopilotPanelVisible(bool on) { autopilotPanel_ = on; }
    void setConningPanelVisible(bool on) { conningPanel_ = on; }

    std::function<bool()> startupDone;
    std::function<void(float)> relayHeading;

signals:
    void deadReckoningPanelChanged(bool visible);
    void autopilotHeading(float heading);
    void conningHeading(float heading);

private:
    bool replay_ = false;
    bool conningLink_ = false;
    bool drPanel_ = false;
    bool autopilotPanel_ = false;
    bool conningPanel_ = false;
};

}  // namespace bridge
