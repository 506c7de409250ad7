// The one owner of every periodic timer of the main program.  Each tick is a
// QTimer on the main thread with an ordered list of named handlers.  A
// message box opened inside a handler runs its own event loop, in which the
// timers fire again (a timer only posts its firing to the event queue, so
// the box's loop delivers it): the handler that opened the box is skipped
// (and the firing counted), never entered twice, while every other handler
// of the tick runs as usual, so a box stops neither sensor input nor
// position, dead reckoning or alarms.  Nothing else in the program runs
// periodic work: code that wants work done sets a request flag that a
// handler takes.
//
// Extending: a subsystem registers its handler with addHandler(tick, name,
// fn) before start-up switches the ticks on; handlers of one tick run in the
// order they were added (the order the design gives within the tick).
#pragma once

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QTimer;

namespace bridge {

enum class Tick : int {
    Ms25 = 0,   // keyboard mailbox
    Ms100 = 1,  // the main loop
    Ms200 = 2,  // blink phases, alarm sound cycle
    S1 = 3,     // start-up stages, housekeeping
    S5 = 4,     // auxiliary windows kept in the chart area
    S10 = 5,    // keep-alive, countdowns, network check, hourly save
};
inline constexpr int kTickCount = 6;
// Interval of a tick in milliseconds.
int tickInterval(Tick tick);
const char* tickName(Tick tick);

class Scheduler : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit Scheduler(QObject* parent = nullptr);
    ~Scheduler() override;

    // Adds a handler at the end of the tick's list; returns its index.
    int addHandler(Tick tick, std::string name, Handler handler);
    // Names of a tick's handlers in their order.
    std::vector<std::string> handlerNames(Tick tick) const;

    void start(Tick tick);
    void stop(Tick tick);
    bool isActive(Tick tick) const;
    // Every timer off (switch-off, fatal stop).
    void stopAll();
    // The window timers that a fatal message switches off: 100 ms, 200 ms,
    // 1 s, 5 s and 10 s (the 25 ms keyboard tick stays).
    void stopWindowTimers();

    // Runs the tick's handlers now, as the timer would (guarded the same
    // way).  False when a handler was still running and was skipped.
    bool fire(Tick tick);
    bool running(Tick tick) const { return depth_[index(tick)] > 0; }
    // Times a tick fired while one of its handlers still ran (the others ran).
    std::int64_t skipped(Tick tick) const { return skipped_[index(tick)]; }
    std::int64_t fired(Tick tick) const { return fired_[index(tick)]; }
    // Handler failures (an exception escaped a handler; the tick goes on
    // with the next handler), with the last failure's text.
    std::int64_t failures() const { return failures_; }
    const std::string& lastFailure() const { return lastFailure_; }

signals:
    void handlerFailed(QString text);

private:
    static std::size_t index(Tick t) { return std::size_t(int(t)); }
    struct Entry {
        std::string name;
        Handler fn;
        bool busy = false;  // running, perhaps inside a box's event loop
    };
    std::array<QTimer*, kTickCount> timers_{};
    std::array<std::vector<Entry>, kTickCount> handlers_;
    std::array<int, kTickCount> depth_{};    // nested firings under way
    std::array<bool, kTickCount> posted_{};  // a timer's firing waits in the event queue
    std::array<std::int64_t, kTickCount> skipped_{};
    std::array<std::int64_t, kTickCount> fired_{};
    std::int64_t failures_ = 0;
    std::string lastFailure_;
};

}  // namespace bridge
