/*
 * Runs a worker procedure on a thread and hands it this record for its timing and stop tests.
 */
#include "chart/thread_data.h"

#include <QCoreApplication>
#include <QThread>

namespace chart {

// The worker uses this object, so it must have ended before the members go.
CThreadData::~CThreadData() { Stop(); }

bool CThreadData::Start(ThreadProc proc, MapView* view, const std::string& name)
{
    if (!proc) return false;
    platform::WorkerOptions options;
    options.name = name;
    options.priority = platform::WorkerPriority::Lowest;
    return thread_.start([this, proc = std::move(proc), view](platform::WorkerThread&) { proc(view, *this); }, options);
}

bool CThreadData::Stop()
{
    // Keep the caller's events going while the worker ends.
    return thread_.stop(platform::WorkerThread::kDefaultStopWait, [] {
        auto* app = QCoreApplication::instance();
        // Events are dispatched only on the application's own thread; other callers just wait.
        if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
    });
}

bool CThreadData::Wait(std::int32_t timeoutMs) { return thread_.waitForWake(std::chrono::milliseconds(timeoutMs)); }

void CThreadData::SetInterval(std::int32_t ms)
{
    // Zero is ignored; as a time-out it would keep the worker cycling without sleep.
    if (ms == 0) return;
    const std::int32_t old = IntervalMs.exchange(ms);
    if (old != ms && thread_.isRunning()) thread_.wake();
}

}  // namespace chart
