/*
 * Turns incoming spokes into queued sweep entries. storeEcho() follows the highest azimuth to find
 * where a turn ends, keeps one spoke per sector and turn as history, and has refill() queue faded
 * copies from that history when azimuths were skipped. Storing begins only once the azimuth has
 * fallen. refill() and resetLocked() rely on the caller holding intakeLock_.
 */
#include "radar/echo_store.h"

#include <algorithm>
#include <cstring>

namespace radar {

EchoStore::EchoStore() : history_(kSectors), seen_(kSectors, 0) {}

bool EchoStore::started() const
{
    std::lock_guard lock(intakeLock_);
    return started_;
}

// Ages 1 to 5 fade by 10, 40, 90, 160 and 250, so a level of 200 last seen three turns ago returns
// as 110.
std::int64_t EchoStore::fadeForAge(std::int64_t age)
{
    if (age < 0 || age > 5) return 255;  // 10 x 6^2 = 360: never refilled
    return 10 * age * age;
}

void EchoStore::fillEntry(SweepEntry& e, const RadarSpoke& s, std::int32_t turn) const
{
    const int n = std::min<int>(s.sampleCount, kMaxSamples);
    e.turn = turn;
    if (n > 0) std::memcpy(e.levels, s.levels, static_cast<std::size_t>(n));
    e.sampleCount = static_cast<std::uint16_t>(n);
    e.rangeCells = s.rangeCells;
    e.azimuth = s.azimuth;
    e.heading = s.heading;
    e.rangeCode = s.rangeCode;
}

void EchoStore::refill(int from, int to, std::int32_t turn)
{
    // Leading sectors that already have a spoke of this turn are passed over; `to` itself is not
    // refilled, as the caller's own spoke covers it.
    int i = from;
    while (seen_[static_cast<std::size_t>(i)] && history_[static_cast<std::size_t>(i)].turn == turn && i != to) {
        i = (i + 1) % kSectors;
    }
    while (i != to) {
        const auto& h = history_[static_cast<std::size_t>(i)];
        if (seen_[static_cast<std::size_t>(i)]) {
            const std::int64_t fade = fadeForAge(static_cast<std::int64_t>(turn) - h.turn);
            if (fade < 255) {
                out_.turn = turn;
                const int n = h.sampleCount;
                for (int k = 0; k < n; ++k) {
                    const int level = h.levels[k];
                    out_.levels[k] = level > fade ? static_cast<std::uint8_t>(level - fade) : 0;
                }
                out_.sampleCount = h.sampleCount;
                out_.rangeCells = h.rangeCells;
                out_.azimuth = h.azimuth;
                out_.heading = h.heading;
                out_.rangeCode = h.rangeCode;
                queue_.push(out_);
            }
        }
        i = (i + 1) % kSectors;
    }
}

void EchoStore::storeEcho(const RadarSpoke* spoke)
{
    if (spoke == nullptr || spoke->azimuth >= kAzimuthSteps) return;
    if (spoke->sampleCount > 0 && spoke->levels == nullptr) return;
    if (spoke->sampleCount > kMaxSamples) cut_.fetch_add(1, std::memory_order_relaxed);

    std::lock_guard lock(intakeLock_);
    const RadarSpoke& s = *spoke;
    const int az = s.azimuth;
    bool wrap = false;
    std::int32_t turn = turn_.load(std::memory_order_relaxed);
    if (az >= highest_) {
        highest_ = az;
    } else if (!started_) {
        // Storing begins here; this spoke is the highest of the new turn
        // (left at the old highest, the next spoke would end a one-spoke turn).
        started_ = true;
        highest_ = az;
    } else if (!holding_) {
        // One lower azimuth may just be out of order, so it waits for the next spoke to decide.
        // After 4000, a 3999 followed by 4001 stays in the turn; after 8190, a 3 followed by 6
        // ends it.
        fillEntry(held_, s, turn);
        holding_ = true;
        return;
    } else {
        highest_ = az;
        wrap = true;
    }
    if (!started_) return;

    // P: the held spoke when one waits, else this one.
    const bool fromHeld = holding_;
    const int pAz = fromHeld ? held_.azimuth : az;
    const int sector = sectorOf(pAz);
    auto& h = history_[static_cast<std::size_t>(sector)];
    if (!seen_[static_cast<std::size_t>(sector)] || h.turn != turn) {
        if (fromHeld) {
            h = held_;
        } else {
            fillEntry(h, s, turn);
        }
        h.turn = turn;
        seen_[static_cast<std::size_t>(sector)] = 1;
    }

    int gap = 1;
    if (lastStored_ >= 0) {
        gap = pAz - lastStored_ + 1;
        if (gap < 0) gap += kAzimuthSteps;
    }
    // With 100 stored last and 130 now, the gap is 31 and the range runs from sector 8 up to, but
    // not including, 11. The modulo serves azimuth 8191, whose successor maps to 720 and must
    // become sector 0.
    if (gap > 30) refill(sectorOf(lastStored_ + 1) % kSectors, sector, turn);
    lastStored_ = pAz;

    if (wrap) {
        turn = static_cast<std::int32_t>(static_cast<std::uint32_t>(turn) + 1U);
        turn_.store(turn, std::memory_order_release);
        queue_.turnCompleted();
        if (queue_.turnsQueued() > 1) skipped_.fetch_add(queue_.skipStale(), std::memory_order_relaxed);
        // The handler must not call storeEcho(), clearEchoes() or started(): they lock the same
        // non-recursive mutex.
        if (turnHandler_) turnHandler_();
    }
    if (holding_) {
        holding_ = false;
        // The held spoke was filled before its turn was known; after a wrap it opens the new one.
        held_.turn = turn;
        queue_.push(held_);
    }
    fillEntry(out_, s, turn);
    queue_.push(out_);
}

// highest_ and turn_ are kept, so storing resumes at the next fall in azimuth and the turn numbers
// go on.
void EchoStore::resetLocked()
{
    started_ = false;
    holding_ = false;
    lastStored_ = -1;
    std::fill(seen_.begin(), seen_.end(), 0);
    queue_.clear();
}

void EchoStore::clearEchoes()
{
    std::lock_guard lock(intakeLock_);
    resetLocked();
}

}  // namespace radar
