// The queue of spokes between the intake (one producer) and the radar draw
// thread: a ring of SweepEntry that doubles when a push fills it and shrinks
// back when a pop finds it empty.  It is bounded: at the largest capacity a
// push that would overflow drops the oldest entry instead (counted).
//
// The writer lock serialises producers and growth, the reader lock the
// consumers; a growing producer takes both (writer first), so a pop never
// sees a half-copied ring.  `turnsQueued` counts the completed turns whose
// entries are in the queue; it is shared by the producer and the draw thread.
#pragma once

#include "radar/radar_types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace radar {

class SweepQueue {
public:
    static constexpr std::uint32_t kFirstBlock = 4096;
    static constexpr std::uint32_t kShrunkCapacity = 1024;
    static constexpr std::uint32_t kMaxCapacity = 16384;

    // first: entries of the first block; shrunk: the capacity an empty queue
    // returns to; max: the bound (a power-of-two multiple of first).
    explicit SweepQueue(std::uint32_t first = kFirstBlock, std::uint32_t shrunk = kShrunkCapacity,
                        std::uint32_t max = kMaxCapacity);
    SweepQueue(const SweepQueue&) = delete;
    SweepQueue& operator=(const SweepQueue&) = delete;

    void push(const SweepEntry& entry);
    // Takes the oldest entry; false when the queue is empty.
    bool pop(SweepEntry& out);
    // Takes every entry of the oldest turn into `out` (cleared first) and
    // counts that turn off `turnsQueued`.  False when no complete turn waits.
    bool popTurn(std::vector<SweepEntry>& out);
    // The same, each entry handed to `each` in order where it lies in the
    // queue (no copy); the queue's readers wait meanwhile, its writer only
    // when it would need the slot of an entry being read.
    bool popTurn(const std::function<void(const SweepEntry&)>& each);
    // Drops the oldest turns while more than one completed turn waits;
    // the number of turns dropped.
    int skipStale();
    // Empties the queue and resets the turn counter.
    void clear();
    // One more completed turn is in the queue.
    void turnCompleted() { turnsQueued_.fetch_add(1, std::memory_order_acq_rel); }

    std::uint32_t turnsQueued() const { return turnsQueued_.load(std::memory_order_acquire); }
    std::uint32_t capacity() const;
    std::uint32_t size() const;
    // Entries dropped because the queue was at its bound, and the turns that
    // went wholly with them.
    std::uint64_t droppedEntries() const { return dropped_.load(std::memory_order_relaxed); }
    std::uint64_t droppedTurns() const { return droppedTurns_.load(std::memory_order_relaxed); }

private:
    bool emptyLocked() const { return read_ == write_; }
    void dropOldestLocked();
    void shrinkLocked();
    bool growLocked(std::uint32_t next);

    mutable std::recursive_mutex writerLock_;
    mutable std::recursive_mutex readerLock_;
    std::unique_ptr<SweepEntry[]> block_;
    std::uint32_t capacity_ = 0;
    std::uint32_t read_ = 0;
    std::uint32_t write_ = 0;
    const std::uint32_t shrunk_;
    const std::uint32_t max_;
    std::atomic<std::uint32_t> turnsQueued_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> droppedTurns_{0};
};

}  // namespace radar
