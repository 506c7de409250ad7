// The switch-off of the main program (the Exit button, the closing of the
// window, a fatal message, SIGTERM).  Both questions are asked before
// anything is touched, so a "No" leaves the program exactly as it was.  Then
// the ticks stop, the outside equipment is told (monitor, keyboard, last
// output pass, watchdog), the past track ends, the servers close, the
// settings are saved, the output thread is stopped and joined before the
// serial ports and the record database close, and the program ends.  The
// pauses between the steps are single-shot timers, never sleeps.  The
// computer is powered off only after an explicit switch-off (the Exit
// button, answered Yes twice) outside service mode, and only through the
// configured power-off.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bridge {

// Runs a function after a pause; the real one is a single-shot timer on the
// main thread, the fake runs it at once (or when told).
class IDelay {
public:
    virtual ~IDelay() = default;
    virtual void after(int milliseconds, std::function<void()> fn) = 0;
};

class QtDelay final : public IDelay {
public:
    void after(int milliseconds, std::function<void()> fn) override;
};

class ImmediateDelay final : public IDelay {
public:
    void after(int milliseconds, std::function<void()> fn) override
    {
        pauses.push_back(milliseconds);
        fn();
    }
    std::vector<int> pauses;
};

enum class SwitchOffCause {
    ExitButton,   // asks the questions; may power the computer off
    WindowClose,  // no questions, never powers off
    Fatal,        // no questions, never powers off
    Terminate,    // SIGTERM/SIGINT: no questions, never powers off
};

// What the switch-off does to the rest of the program, in its order.
struct SwitchOffHost {
    std::function<bool()> nameBaseBusy;  // the place-name base refuses (answers 1 or 2)
    std::function<void()> movePointerForQuestion;
    std::function<bool(const QString& text, bool stopIcon)> askYes;  // "VOLDRA" question box: Yes?
    std::function<bool()> checkServiceMode;                          // the marker files, once more
    std::function<void()> stopTicks;                                 // every window timer off
    std::function<void(int type)> sendMonitorCommand;                // 1 buzzer off, 2 day brightness
    std::function<bool()> keyboardOn;                                // KeyboardPresent and StartupDone
    std::function<void(const std::string&)> kbdPutString;
    std::function<bool()> routeMonitored;       // WpPanel visible
    std::function<void()> resetMonitoredRoute;  // Route1 id 0, RouteOutputState 0
    std::function<void()> lastOutputPass;       // SignalComOut while StartupDone
    std::function<void()> heartbeatZero;        // watchdog heartbeat 0 while bound
    std::function<void()> endPastTrack;         // while StartupDone
    std::function<void()> closeServers;         // FTP server, station link, conning server, clients
    std::function<void()> saveSettings;
    std::function<void()> flushAisStore;
    std::function<void()> stopOutputThread;       // stop and join
    std::function<void()> closePortsAndDatabase;  // ShutdownIo
    std::function<void()> closeVolstart;          // service mode: the "Volstart" helper window
    std::function<void()> quit;                   // ends the event loop (exit code 0)
    std::function<bool()> powerOff;               // the configured power-off
    std::function<void(const QString&)> log;
};

// The end of the process after a switch-off.  By then the settings are
// written and the records closed (in service mode the records are SQLite's,
// whole after any end), and nothing may keep the process running: a thread
// still waiting on a peer, a device or a name lookup, joined as the program's
// objects go, would keep it there for as long as it waits.  Called when the
// switch-off has told its last step: if the process is still there `within`
// later, it tells so on standard error with each thread still running and
// what it waits in, and ends at once with `exitCode`.
void EndProcessWithin(std::chrono::milliseconds within, int exitCode);

class SwitchOff {
public:
    SwitchOff(SwitchOffHost host, IDelay& delay) : host_(std::move(host)), delay_(delay) {}

    // `TForm1::ExitExecute`.  False when it returned without switching off
    // (busy, a "No", already under way).
    bool ExitExecute(SwitchOffCause cause);

    bool ExitInProgress() const { return inProgress_; }
    bool finished() const { return finished_; }
    bool poweredOff() const { return poweredOff_; }
    bool serviceMode() const { return serviceMode_; }
    // The steps taken, in order (for tests and the log).
    const std::vector<std::string>& steps() const { return steps_; }

private:
    void step(const char* name);
    void afterMonitor(SwitchOffCause cause);
    void afterOutputPass(SwitchOffCause cause);
    void finish(SwitchOffCause cause);

    SwitchOffHost host_;
    IDelay& delay_;
    bool inProgress_ = false;
    bool finished_ = false;
    bool poweredOff_ = false;
    bool serviceMode_ = false;
    std::vector<std::string> steps_;
};

}  // namespace bridge
