// What the sensor layer needs of the main window and of the alarm manager.
// Those subsystems implement these interfaces; the sensor layer only calls
// them.  Null implementations serve tools and tests that need no reaction,
// recording ones let tests see every call.
#pragma once

#include <string>
#include <vector>

namespace sensors {

// Alarm source of everything the sensor layer raises or clears.
inline constexpr int kSensorAlarmSource = 1;

// Alarm codes used by the sensor layer.
enum SensorAlarmCode : int {
    AlarmPosition1 = 263,
    AlarmPosition2 = 264,
    AlarmWrongDatum1 = 265,
    AlarmWrongDatum2 = 266,
    AlarmMonitorPort = 273,
    AlarmHeading1 = 274,
    AlarmHeading2 = 275,
    AlarmWaterSpeed = 276,
};

// The alarm manager as the sensor layer sees it (main thread only).
class IAlarmSink {
public:
    virtual ~IAlarmSink() = default;
    // An empty text lets the alarm table supply the box text.
    virtual void RaiseAlarm(int source, int code, const char* text) = 0;
    virtual void ClearAlarm(int source, int code) = 0;
    // Acknowledges every alarm raised so far (called with 1, 1).
    virtual void AcknowledgeAlarm(int source, int all) = 0;
};

// The main window as the sensor layer sees it (main thread only).
class IMainWindowHooks {
public:
    virtual ~IMainWindowHooks() = default;
    // The replay button is down: every received sentence is discarded.
    virtual bool ReplayRunning() const = 0;
    // Start-up has completed (`StartupDone`).
    virtual bool StartupDone() const = 0;
    // The conning link is switched on (`ConningLinkOn`).
    virtual bool ConningLinkOn() const = 0;
    // Sends a newly taken own heading to the conning-link clients.
    virtual void RelayHeadingToClients(float heading) = 0;
    // Dead-reckoning panel `pnDR`: visible?  Hide it and lay out the window.
    virtual bool DeadReckoningPanelVisible() const = 0;
    virtual void HideDeadReckoningPanel() = 0;
    // Autopilot panel: visible?  Show a heading received on the autopilot port.
    virtual bool AutopilotPanelVisible() const = 0;
    virtual void ShowAutopilotHeading(float heading) = 0;
    // Conning panel: visible?  Show the own heading.
    virtual bool ConningPanelVisible() const = 0;
    virtual void ShowConningHeading(float heading) = 0;
};

class NullAlarmSink final : public IAlarmSink {
public:
    void RaiseAlarm(int, int, const char*) override {}
    void ClearAlarm(int, int) override {}
    void AcknowledgeAlarm(int, int) override {}
};

class NullMainWindowHooks final : public IMainWindowHooks {
public:
    bool ReplayRunning() const override { return false; }
    bool StartupDone() const override { return true; }
    bool ConningLinkOn() const override { return false; }
    void RelayHeadingToClients(float) override {}
    bool DeadReckoningPanelVisible() const override { return false; }
    void HideDeadReckoningPanel() override {}
    bool AutopilotPanelVisible() const override { return false; }
    void ShowAutopilotHeading(float) override {}
    bool ConningPanelVisible() const override { return false; }
    void ShowConningHeading(float) override {}
};

// Keeps every alarm call in order, for tests.
class RecordingAlarmSink final : public IAlarmSink {
public:
    struct Call {
        char kind;  // 'R' raise, 'C' clear, 'A' acknowledge
        int source;
        int code;
        friend bool operator==(const Call&, const Call&) = default;
    };
    void RaiseAlarm(int source, int code, const char*) override { calls.push_back({'R', source, code}); }
    void ClearAlarm(int source, int code) override { calls.push_back({'C', source, code}); }
    void AcknowledgeAlarm(int source, int all) override { calls.push_back({'A', source, all}); }
    int count(char kind, int code) const
    {
        int n = 0;
        for (const auto& c : calls)
            if (c.kind == kind && (kind == 'A' || c.code == code)) ++n;
        return n;
    }
    std::vector<Call> calls;
};

// Main-window state that tests set directly; every hook call is counted.
class FakeMainWindowHooks final : public IMainWindowHooks {
public:
    bool ReplayRunning() const override { return replay; }
    bool StartupDone() const override { return startupDone; }
    bool ConningLinkOn() const override { return conningLink; }
    void RelayHeadingToClients(float h) override { relayed.push_back(h); }
    bool DeadReckoningPanelVisible() const override { return drPanelVisible; }
    void HideDeadReckoningPanel() override
    {
        drPanelVisible = false;
        ++drPanelHidden;
    }
    bool AutopilotPanelVisible() const override { return autopilotPanel; }
    void ShowAutopilotHeading(float h) override { autopilotHeadings.push_back(h); }
    bool ConningPanelVisible() const override { return conningPanel; }
    void ShowConningHeading(float h) override { conningHeadings.push_back(h); }

    bool replay = false;
    bool startupDone = true;
    bool conningLink = false;
    bool drPanelVisible = false;
    bool autopilotPanel = false;
    bool conningPanel = false;
    int drPanelHidden = 0;
    std::vector<float> relayed;
    std::vector<float> autopilotHeadings;
    std::vector<float> conningHeadings;
};

}  // namespace sensors
