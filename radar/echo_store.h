// The spoke intake of the radar manager: turn detection, the history of the
// last spoke seen in each of 720 sectors, the refill of skipped sectors from
// that history (faded by age), and the sweep queue the draw thread reads.
//
// storeEcho() runs on one producer at a time (the stream reader's thread or
// the radar library's callback thread); clearEchoes() may come from any
// thread.  Both take the intake lock, so a clear never meets a half-stored
// spoke.  The normal path allocates nothing.
#pragma once

#include "radar/radar_types.h"
#include "radar/sweep_queue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace radar {

class EchoStore {
public:
    EchoStore();
    EchoStore(const EchoStore&) = delete;
    EchoStore& operator=(const EchoStore&) = delete;

    // Called at every completed turn (the manager wakes its draw thread
    // unless the overlay canvas is out).  Runs under the intake lock.
    void setTurnHandler(std::function<void()> handler) { turnHandler_ = std::move(handler); }

    // The intake of one spoke.  A null spoke, an azimuth of 8192 or more or
    // a spoke with samples but no levels is dropped; more than 1024 samples
    // are cut to 1024.
    void storeEcho(const RadarSpoke* spoke);
    // Forgets the stored echoes: back to idle until the next wrap, every
    // sector never seen, the sweep queue and its turn counter emptied.
    void clearEchoes();

    SweepQueue& queue() { return queue_; }
    const SweepQueue& queue() const { return queue_; }

    std::int32_t turnNumber() const { return turn_.load(std::memory_order_acquire); }
    // Turns dropped because the draw thread was behind, and turns lost at
    // the queue's bound.
    std::int64_t skippedTurns() const
    {
        return skipped_.load(std::memory_order_relaxed) + static_cast<std::int64_t>(queue_.droppedTurns());
    }
    std::uint64_t spokesCut() const { return cut_.load(std::memory_order_relaxed); }
    bool started() const;

    // Sector of an azimuth (0..719).
    static int sectorOf(int azimuth) { return azimuth * kSectors / kAzimuthSteps; }
    // Level reduction of a sector last seen `age` turns ago; a value of 255
    // or more means the sector is not refilled.  Computed in 64 bits.
    static std::int64_t fadeForAge(std::int64_t age);

private:
    void fillEntry(SweepEntry& e, const RadarSpoke& s, std::int32_t turn) const;
    void refill(int from, int to, std::int32_t turn);
    void resetLocked();

    mutable std::mutex intakeLock_;
    SweepQueue queue_;
    std::function<void()> turnHandler_;

    bool started_ = false;
    bool holding_ = false;
    int highest_ = 0;
    int lastStored_ = -1;
    std::atomic<std::int32_t> turn_{0};
    std::atomic<std::int64_t> skipped_{0};
    std::atomic<std::uint64_t> cut_{0};

    std::vector<SweepEntry> history_;  // kSectors entries
    std::vector<std::uint8_t> seen_;   // 0 = never seen since start or clear
    SweepEntry held_;
    SweepEntry out_;
};

}  // namespace radar
