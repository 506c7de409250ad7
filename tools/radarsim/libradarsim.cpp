// libradarsim.so: a simulated radar behind the entry points of the radar
// libraries (the radar library and its network companion in one file).
// After InitRadarFunc a thread of the library reports the connect event; once
// the echo callback is registered and the radar transmits it delivers the
// spokes of the standard scene at the rotation rate, each through the echo
// callback on this library's thread.
//
// Environment: RADARSIM_RPM (24) and RADARSIM_SPOKES (2048).
#include "tools/radarsim/scene.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#define RADARSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using EventCallback = void (*)(short);
using EchoCallback = void (*)(const radar::RadarSpoke*);

// One mutex guards the flags and callbacks, and one thread, started by initRadar, makes every
// callback. The setters only store a value, so a change takes effect when run next looks at it.
class SimRadar {
public:
    ~SimRadar() { shutdown(); }

    // The name need only begin with RADAR, so "RADAR1" passes. A repeated call swaps the event
    // callback and has the connect event reported again by the thread already running. After
    // shutdown the thread is no longer joinable, so the next call clears stop_ and starts a new
    // one.
    short initRadar(const char* name, EventCallback callback)
    {
        if (name == nullptr || std::strncmp(name, "RADAR", 5) != 0) return 3;
        std::lock_guard lock(mutex_);
        event_ = callback;
        connectDue_ = true;
        if (!thread_.joinable()) {
            stop_ = false;
            thread_ = std::thread([this] { run(); });
        }
        cv_.notify_all();
        return 0;
    }

    short initEcho(EchoCallback callback)
    {
        std::lock_guard lock(mutex_);
        echo_ = callback;
        return 0;
    }

    // Only a == 1 is accepted. b is stored without a range check; run sends spokes from 2 upward.
    short putTxStby(int a, int b)
    {
        if (a != 1) return 1;
        std::lock_guard lock(mutex_);
        state_ = static_cast<short>(b);
        stateDue_ = true;
        cv_.notify_all();
        return 0;
    }

    short txStby() const { return state_.load(); }

    void setState(short state)
    {
        std::lock_guard lock(mutex_);
        state_ = state;
        stateDue_ = true;
        cv_.notify_all();
    }

    // Must be called from another thread than the library's own, since a thread cannot join
    // itself. The join comes after the lock is released because run needs the mutex to see stop_
    // and leave.
    void shutdown()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            event_ = nullptr;
            echo_ = nullptr;
            cv_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    void run()
    {
        const char* rpmText = std::getenv("RADARSIM_RPM");
        const char* spokesText = std::getenv("RADARSIM_SPOKES");
        const double rpm = rpmText ? std::atof(rpmText) : 24.0;
        int perTurn = spokesText ? std::atoi(spokesText) : 2048;
        if (perTurn < 1 || perTurn > radar::kAzimuthSteps) perTurn = 2048;
        // Time between spokes in seconds: 60 / 24 / 2048 is about 1.22 ms.
        const auto period = std::chrono::duration<double>(60.0 / (rpm > 0 ? rpm : 24.0) / perTurn);
        const radarsim::Scene scene = radarsim::Scene::standard();
        radar::RadarPacket packet;
        auto due = std::chrono::steady_clock::now();
        long long index = 0;
        std::unique_lock lock(mutex_);
        while (!stop_) {
            // Requests that arrive together merge into one event, and connect (0) wins over a
            // state change (9). The flags are cleared before unlocking, so a request made during
            // the callback is reported next time round.
            if (connectDue_ || stateDue_) {
                const bool connect = connectDue_;
                connectDue_ = false;
                stateDue_ = false;
                const EventCallback event = event_;
                // Callbacks run unlocked, so they can call back into initEcho or putTxStby without
                // deadlock.
                lock.unlock();
                if (event != nullptr) event(connect ? 0 : 9);
                lock.lock();
                continue;
            }
            const EchoCallback echo = echo_;
            if (echo == nullptr || state_.load() < 2) {
                cv_.wait_for(lock, std::chrono::milliseconds(50));
                // Moving the due time along while idle prevents a burst of overdue spokes when
                // transmission starts.
                due = std::chrono::steady_clock::now();
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now < due) {
                cv_.wait_for(lock,
                             std::min<std::chrono::steady_clock::duration>(due - now, std::chrono::milliseconds(20)));
                continue;
            }
            const int k = static_cast<int>(index % perTurn);
            // Spreads the spokes over the azimuth steps: with half as many spokes as steps, k = 3
            // gives azimuth 6.
            scene.spoke(static_cast<int>(static_cast<long long>(k) * radar::kAzimuthSteps / perTurn), packet);
            ++index;
            // Counted from the previous due time, not from now, so late spokes are caught up and
            // the mean rate holds.
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            const radar::RadarSpoke spoke = packet.spoke();
            lock.unlock();
            // The spoke is a local, so its pointer is good only during the call.
            echo(&spoke);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::thread thread_;
    bool stop_ = false;
    bool connectDue_ = false;
    bool stateDue_ = false;
    EventCallback event_ = nullptr;
    EchoCallback echo_ = nullptr;
    std::atomic<short> state_{1};
};

SimRadar& sim()
{
    // Built on first use; its destructor stops the thread at exit.
    static SimRadar radar;
    return radar;
}

}  // namespace

RADARSIM_EXPORT short InitHalvaneFunc(const char* client, const unsigned char* block)
{
    return client != nullptr && block != nullptr ? 0 : 1;
}

RADARSIM_EXPORT short InitRadarFunc(const char* name, EventCallback callback)
{
    return sim().initRadar(name, callback);
}

RADARSIM_EXPORT short InitRadarEchoFunc(EchoCallback callback) { return sim().initEcho(callback); }

RADARSIM_EXPORT short HalvaneGetImoConnect(short* state)
{
    if (state != nullptr) *state = 1;
    return 0;
}

RADARSIM_EXPORT short HalvanePutImoTxStby(int a, int b) { return sim().putTxStby(a, b); }

RADARSIM_EXPORT short HalvaneGetImoTxStby(short* state)
{
    if (state == nullptr) return 1;
    *state = sim().txStby();
    return 0;
}

// Not part of the radar libraries' interface: the simulator's own switches.
RADARSIM_EXPORT void RadarSimSetTxStby(short state) { sim().setState(state); }
// Also clears the callbacks, so after a new InitRadarFunc the echo callback must be registered
// again; the transmit state is kept.
RADARSIM_EXPORT void ExitRadarFunc() { sim().shutdown(); }
