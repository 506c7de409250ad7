/*
 * Holds spokes in a ring between a producer that pushes single entries and consumers that take
 * single entries or whole turns. The ring counts as empty when read_ equals write_, so one slot
 * stays free; a push that would use it up doubles the block or, at the bound, drops the oldest
 * entry. Where both locks are waited for, writerLock_ comes before readerLock_. turnsQueued_ is
 * raised separately through turnCompleted(), and popTurn(), skipStale() and the dropping of
 * entries count it down.
 */
#include "radar/sweep_queue.h"

#include <algorithm>
#include <new>

namespace radar {

namespace {

std::unique_ptr<SweepEntry[]> allocateBlock(std::uint32_t entries)
{
    // The nothrow form gives null instead of an exception; callers turn that into capacity 0 or
    // keep the old block.
    return std::unique_ptr<SweepEntry[]>(new (std::nothrow) SweepEntry[entries]);
}

}  // namespace

SweepQueue::SweepQueue(std::uint32_t first, std::uint32_t shrunk, std::uint32_t max)
    : shrunk_(std::max<std::uint32_t>(2, shrunk)), max_(std::max(std::max<std::uint32_t>(2, first), max))
{
    // With one slot kept free, a ring of fewer than 2 could not hold an entry.
    block_ = allocateBlock(std::max<std::uint32_t>(2, first));
    capacity_ = block_ ? std::max<std::uint32_t>(2, first) : 0;
}

std::uint32_t SweepQueue::capacity() const
{
    std::lock_guard reader(readerLock_);
    return capacity_;
}

std::uint32_t SweepQueue::size() const
{
    std::lock_guard reader(readerLock_);
    // When the entries wrap round the end, both parts are added: capacity 8, read_ 6, write_ 2
    // gives 8 - 6 + 2 = 4.
    return write_ >= read_ ? write_ - read_ : capacity_ - read_ + write_;
}

void SweepQueue::push(const SweepEntry& entry)
{
    std::lock_guard writer(writerLock_);
    if (capacity_ == 0) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Readers stop at write_, so this slot stays unseen until write_ moves. The block itself is
    // replaced only with writerLock_ held.
    block_[write_] = entry;
    std::uint32_t next = write_ + 1;
    if (next >= capacity_) next = 0;
    if (next != read_) {
        std::lock_guard reader(readerLock_);  // a pop compares against write_
        write_ = next;
        return;
    }
    std::lock_guard reader(readerLock_);
    if (capacity_ < max_ && growLocked(next)) return;
    dropOldestLocked();
    write_ = next;
}

bool SweepQueue::growLocked(std::uint32_t next)
{
    const std::uint32_t old = capacity_;
    auto bigger = allocateBlock(old * 2);
    if (!bigger) return false;
    // The ring is full: every slot from read_ round to next holds an entry.
    write_ = next;
    std::uint32_t n = 0;
    // Two runs put the entries back in order: capacity 4 with read_ and next both 2 copies slots
    // 2, 3, then 0, 1, and leaves read_ 0, write_ 4, capacity 8.
    for (std::uint32_t i = read_; i < old; ++i) bigger[n++] = block_[i];
    for (std::uint32_t i = 0; i < write_; ++i) bigger[n++] = block_[i];
    block_ = std::move(bigger);
    read_ = 0;
    write_ = old;
    capacity_ = old * 2;
    return true;
}

void SweepQueue::dropOldestLocked()
{
    if (emptyLocked()) return;
    const std::int32_t turn = block_[read_].turn;
    read_ = read_ + 1 >= capacity_ ? 0 : read_ + 1;
    dropped_.fetch_add(1, std::memory_order_relaxed);
    // A turn is gone when the entry now in front belongs to another one: of turns 5, 5, 6 the
    // first drop changes no turn count, the second does.
    const bool turnGone = emptyLocked() || block_[read_].turn != turn;
    if (turnGone) {
        std::uint32_t queued = turnsQueued_.load(std::memory_order_acquire);
        while (queued > 0 && !turnsQueued_.compare_exchange_weak(queued, queued - 1, std::memory_order_acq_rel)) {}
        // A successful exchange leaves queued at its old value, so above 0 means that a completed
        // turn was counted off.
        if (queued > 0) droppedTurns_.fetch_add(1, std::memory_order_relaxed);
    }
}

bool SweepQueue::pop(SweepEntry& out)
{
    std::lock_guard reader(readerLock_);
    if (emptyLocked()) {
        if (capacity_ > shrunk_) {
            // Writer before reader: only a non-blocking attempt while the
            // reader lock is held.
            std::unique_lock writer(writerLock_, std::try_to_lock);
            if (writer.owns_lock() && emptyLocked()) shrinkLocked();
        }
        return false;
    }
    out = block_[read_];
    read_ = read_ + 1 >= capacity_ ? 0 : read_ + 1;
    return true;
}

bool SweepQueue::popTurn(std::vector<SweepEntry>& out)
{
    out.clear();
    return popTurn([&out](const SweepEntry& e) { out.push_back(e); });
}

// The callback runs under readerLock_ and must not call push(), skipStale() or clear(), which
// would take the locks in the opposite order.
bool SweepQueue::popTurn(const std::function<void(const SweepEntry&)>& each)
{
    std::lock_guard reader(readerLock_);
    if (turnsQueued_.load(std::memory_order_acquire) == 0) return false;
    if (emptyLocked()) {
        // pop() takes entries without touching the turn count, so a count can be left over when
        // the ring is empty.
        turnsQueued_.store(0, std::memory_order_release);
        return false;
    }
    const std::int32_t turn = block_[read_].turn;
    while (!emptyLocked() && block_[read_].turn == turn) {
        each(block_[read_]);
        read_ = read_ + 1 >= capacity_ ? 0 : read_ + 1;
    }
    std::uint32_t queued = turnsQueued_.load(std::memory_order_acquire);
    // turnCompleted() adds without a lock, hence the retry; the test for 0 keeps the unsigned
    // count from wrapping.
    while (queued > 0 && !turnsQueued_.compare_exchange_weak(queued, queued - 1, std::memory_order_acq_rel)) {}
    return true;
}

int SweepQueue::skipStale()
{
    std::lock_guard writer(writerLock_);
    std::lock_guard reader(readerLock_);
    int count = 0;
    // With turns 5, 6, 7 completed and 8 still arriving, 5 and 6 go, 7 and the part of 8 stay, and
    // the result is 2.
    while (turnsQueued_.load(std::memory_order_acquire) > 1) {
        if (emptyLocked()) {
            turnsQueued_.store(0, std::memory_order_release);
            break;
        }
        const std::int32_t turn = block_[read_].turn;
        while (!emptyLocked() && block_[read_].turn == turn) read_ = read_ + 1 >= capacity_ ? 0 : read_ + 1;
        turnsQueued_.fetch_sub(1, std::memory_order_acq_rel);
        ++count;
    }
    return count;
}

void SweepQueue::clear()
{
    std::lock_guard writer(writerLock_);
    std::lock_guard reader(readerLock_);
    read_ = 0;
    write_ = 0;
    turnsQueued_.store(0, std::memory_order_release);
}

void SweepQueue::shrinkLocked()
{
    // Freed first, so the old and new blocks never exist together. The caller holds both locks and
    // the ring is empty, so no entry is lost.
    block_.reset();
    block_ = allocateBlock(shrunk_);
    capacity_ = block_ ? shrunk_ : 0;
    read_ = 0;
    write_ = 0;
}

}  // namespace radar
