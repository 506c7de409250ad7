/*
 * Splits a job into numbered bands over the calling thread and a set of helper threads that grows
 * on demand and is reused. A run publishes the job, the band count and a new generation number
 * under one mutex, wakes the helpers, does band 0 itself and waits for the pending count to reach
 * zero.
 */
#include "chartengine/portrayal/band_pool.h"

#include <exception>
#include <utility>

namespace chartengine {

BandPool::~BandPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void BandPool::run(int count, const std::function<void(int)>& work)
{
    if (count <= 1) {
        if (count == 1) work(0);
        return;
    }
    {
        std::unique_lock lock(mutex_);
        // Helper indices start at 1: with one helper present and a count of 4, indices 2 and 3 are
        // added.
        while (int(threads_.size()) < count - 1) {
            const int index = int(threads_.size()) + 1;
            threads_.emplace_back([this, index] { serve(index); });
        }
        work_ = &work;
        count_ = count;
        pending_ = count - 1;
        ++generation_;
    }
    wake_.notify_all();
    std::exception_ptr failure;
    try {
        work(0);
    } catch (...) {
        failure = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    // Waits even if band 0 threw, as helpers still use the caller's function.
    done_.wait(lock, [&] { return pending_ == 0; });
    work_ = nullptr;
    // The caller's own failure wins over a helper's.
    if (!failure) failure = std::exchange(failure_, nullptr);
    failure_ = nullptr;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

void BandPool::serve(int index)
{
    // Starting at 0 lets a new helper join the run that made it, even if it missed the wake-up.
    std::uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* work = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            // Helpers beyond the count sit out and aren't counted in pending_.
            if (index < count_) work = work_;
        }
        if (!work) continue;
        std::exception_ptr failure;
        try {
            (*work)(index);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            if (failure && !failure_) failure_ = failure;
            --pending_;
        }
        done_.notify_one();
    }
}

}  // namespace chartengine
