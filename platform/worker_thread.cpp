#include "platform/worker_thread.h"

#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::chrono::milliseconds kStopSlice{10};

// Changes the calling thread's nice value; Linux keeps one per thread.
// Failures (no right to raise the priority) leave the thread as it is.
void applyPriority(WorkerThread::Priority priority)
{
    int step = 0;
    switch (priority) {
    case WorkerThread::Priority::Normal: return;
    case WorkerThread::Priority::Low: step = 5; break;
    case WorkerThread::Priority::Lowest: step = 10; break;
    case WorkerThread::Priority::TimeCritical: step = -10; break;
    }
    const auto tid = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) return;
    (void)setpriority(PRIO_PROCESS, tid, std::clamp(current + step, -20, 19));
}

void applyName(const std::string& name)
{
    if (name.empty()) return;
    (void)pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread()
{
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // The body destroys its own wrapper: it cannot join itself.  It is
        // detached; the body must not touch the wrapper after this point.
        qWarning("WorkerThread: destroyed by its own worker; thread detached");
        stopFlag_.store(true, std::memory_order_release);
        thread_.detach();
        return;
    }
    stop(kDefaultStopWait);
}

bool WorkerThread::start(Body body, Options options)
{
    if (thread_.joinable() || !body) return false;
    stopFlag_.store(false, std::memory_order_release);
    wakeEvent_.reset();
    finished_.reset();
    launched_.reset();
    lastStopOverran_ = false;
    try {
        thread_ = std::thread([this, body = std::move(body), options = std::move(options)] { run(body, options); });
    } catch (const std::system_error& e) {
        qWarning("WorkerThread: cannot create thread: %s", e.what());
        return false;
    }
    // Only now is thread_ the worker's: the body may call stop() or destroy
    // the wrapper, and both read thread_.
    launched_.set();
    return true;
}

void WorkerThread::run(const Body& body, const Options& options)
{
    // The new thread can run before start() has stored it in thread_; a body
    // that called stop() at once would find no worker and return false.
    launched_.wait();
    applyName(options.name);
    applyPriority(options.priority);
    try {
        body(*this);
    } catch (const std::exception& e) {
        qWarning("WorkerThread %s: body ended by exception: %s", options.name.c_str(), e.what());
    } catch (...) {
        qWarning("WorkerThread %s: body ended by an unknown exception", options.name.c_str());
    }
    finished_.set();
}

void WorkerThread::requestStop()
{
    stopFlag_.store(true, std::memory_order_release);
    wakeEvent_.set();
}

void WorkerThread::wake() { wakeEvent_.set(); }

bool WorkerThread::stop(std::chrono::milliseconds wait) { return stop(wait, {}); }

bool WorkerThread::stop(std::chrono::milliseconds wait, const std::function<void()>& whileWaiting)
{
    if (!thread_.joinable()) return false;
    requestStop();
    if (thread_.get_id() == std::this_thread::get_id()) return true;

    lastStopOverran_ = false;
    const auto deadline = std::chrono::steady_clock::now() + std::max(wait, std::chrono::milliseconds(0));
    bool warned = false;
    for (;;) {
        const bool ended = whileWaiting
            ? finished_.wait(kStopSlice)
            : finished_.wait(std::max(
                  std::chrono::milliseconds(1),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())));
        if (ended) break;
        if (!warned && std::chrono::steady_clock::now() >= deadline) {
            // Abandoning the worker would let it run on the owner's freed
            // data; keep waiting instead and say so.
            qWarning("WorkerThread: worker did not end within %lld ms; still waiting",
                     static_cast<long long>(wait.count()));
            lastStopOverran_ = true;
            warned = true;
            if (!whileWaiting) {
                finished_.wait();
                break;
            }
        }
        if (whileWaiting) whileWaiting();
    }
    thread_.join();
    return true;
}

bool WorkerThread::isRunning() const { return thread_.joinable(); }

bool WorkerThread::hasFinished() const { return finished_.isSet(); }

bool WorkerThread::waitForWake(std::chrono::milliseconds timeout)
{
    if (stopRequested()) return true;
    const bool woken = wakeEvent_.wait(timeout);
    return woken || stopRequested();
}

}  // namespace platform
