// The record that owns one worker thread of a chart view (the look-ahead
// and the route-check worker): the thread with its wake event and stop flag
// (platform::WorkerThread), the look-ahead's timing and sector parameters,
// and two hand-over slots between the worker and the step that stores its
// results.
//
// A worker procedure loops while Running(): it sleeps in Wait() (the
// look-ahead with IntervalMs as time-out, the route check without), tests
// Running() again, then does one cycle, testing Running() after each chart
// database.  It never touches a widget; it reports through the view's owner
// callback only.
//
// Start() and Stop() belong to the main thread.  While Stop() waits for the
// worker, the main thread's queued events keep being dispatched, so timers,
// painting and anything the worker waits for still run.
#pragma once

#include "platform/worker_thread.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace chart {

class MapView;

class CThreadData {
public:
    using ThreadProc = std::function<void(MapView* view, CThreadData& data)>;

    CThreadData() = default;
    ~CThreadData();
    CThreadData(const CThreadData&) = delete;
    CThreadData& operator=(const CThreadData&) = delete;

    // Seconds ahead the look-ahead area reaches at the current speed.
    std::atomic<double> LookAheadTime{300.0};
    // Longest sleep between two look-ahead cycles; -1 = cycles suspended.
    std::atomic<std::int32_t> IntervalMs{1000};
    // Width of the look-ahead area at its far end; 0 = the view's sector angle.
    std::atomic<std::uint32_t> SectorWidthM{500};
    // Written and read by the worker thread only.
    std::any HandOver1, HandOver2;

    // False when a worker exists already (also one that ended but was not
    // stopped) or the thread cannot be made.  Runs at the lowest priority.
    bool Start(ThreadProc proc, MapView* view, const std::string& name = "chartworker");
    // False when no worker exists.  Waits up to 5000 ms and then on until
    // the worker ended (it may still use the view), dispatching the calling
    // thread's events meanwhile.
    bool Stop();
    bool hasThread() const { return thread_.isRunning(); }

    // For the worker: true while the worker is wanted.
    bool Running() const { return !thread_.stopRequested(); }
    // Sleeps until woken, stopped or the time-out (negative: none); true
    // when woken or stopped.
    bool Wait(std::int32_t timeoutMs);
    // Wakes the worker (the wake event).
    void Wake() { thread_.wake(); }
    // A new interval; a running worker is woken when it really changed.
    void SetInterval(std::int32_t ms);

private:
    platform::WorkerThread thread_;
};

}  // namespace chart
