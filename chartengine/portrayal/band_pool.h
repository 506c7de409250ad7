// Helpers of one drawing thread that paint bands of its picture beside it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace chartengine {

class BandPool {
public:
    BandPool() = default;
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;
    ~BandPool();

    // Runs work(0) .. work(count - 1) and returns when all have returned:
    // work(0) on the calling thread, the others on the pool's threads
    // (made when first wanted, count - 1 of them at most).  One run at a
    // time.  A failure that leaves work is thrown again here, after every
    // band has returned.
    void run(int count, const std::function<void(int)>& work);

private:
    void serve(int index);

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(int)>* work_ = nullptr;
    int count_ = 0;    // bands of the running work
    int pending_ = 0;  // helpers' bands not yet done
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;  // the first a helper's band threw
};

}  // namespace chartengine
