// One worker thread with a stop flag and a wake event.
//
// The owner starts a body, wakes it when there is work and stops it before
// the data that the body uses is freed.  The body polls stopRequested()
// between steps and sleeps in waitForWake().
//
// Stopping waits for the body to end within the given time (5000 ms by
// default).  A body that overruns that wait is NOT abandoned: the wrapper
// logs a warning and keeps waiting until the body has ended, so a worker
// can never run on after its owner was freed.  The overrun is reported by
// lastStopOverran().  While stop() waits, an optional callback runs every
// few milliseconds (e.g. to keep the main thread's event loop going).
//
// start(), stop() and isRunning() belong to the owning thread; requestStop(),
// wake(), hasFinished() and the body's calls may come from any thread.
// A body that ends by an exception is logged; the exception goes no further.
#pragma once

#include "platform/events.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace platform {

enum class WorkerPriority {
    Normal,
    Low,           // somewhat nicer than the process
    Lowest,        // background work: drawing, checks, output
    TimeCritical,  // raised when the process may; otherwise normal
};

struct WorkerOptions {
    std::string name;  // thread name shown by debuggers (15 characters kept)
    WorkerPriority priority = WorkerPriority::Normal;
};

class WorkerThread {
public:
    using Body = std::function<void(WorkerThread&)>;

    using Priority = WorkerPriority;
    using Options = WorkerOptions;

    static constexpr std::chrono::milliseconds kDefaultStopWait{5000};

    WorkerThread();
    // Always stops and joins the worker (see the note at the top).
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the body on a new thread.  False when a worker already exists
    // (also one whose body has ended but that was not stopped yet) or when
    // the thread cannot be created.  Clears the stop flag and the wake event.
    bool start(Body body, Options options = {});

    // Sets the stop flag and wakes the body; does not wait.
    void requestStop();
    // Wakes a body sleeping in waitForWake(); a wake-up given while the body
    // is busy is kept for its next wait (several merge into one).
    void wake();

    // Sets the stop flag, wakes the body and joins it.  False when no worker
    // exists.  Called from the worker itself it only requests the stop.
    bool stop(std::chrono::milliseconds wait = kDefaultStopWait);
    bool stop(std::chrono::milliseconds wait, const std::function<void()>& whileWaiting);

    // True from a successful start() until stop() has joined the thread.
    bool isRunning() const;
    // True once the body has returned (or ended by an exception).
    bool hasFinished() const;
    // True when the last stop() had to wait longer than its time-out.
    bool lastStopOverran() const { return lastStopOverran_; }

    // For the body.
    bool stopRequested() const { return stopFlag_.load(std::memory_order_acquire); }
    // Sleeps until wake(), a stop request or the time-out (negative = no
    // time-out).  True when woken or asked to stop, false on time-out.
    bool waitForWake(std::chrono::milliseconds timeout);
    bool waitForWake() { return waitForWake(std::chrono::milliseconds(-1)); }

private:
    void run(const Body& body, const Options& options);

    std::thread thread_;
    AutoResetEvent wakeEvent_;
    ManualResetEvent finished_;
    ManualResetEvent launched_;  // set once start() has stored thread_
    std::atomic<bool> stopFlag_{false};
    bool lastStopOverran_ = false;
};

}  // namespace platform
