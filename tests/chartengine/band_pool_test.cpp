// The helpers that paint a picture's bands: every band run once per run,
// on as many threads, and a band's failure reported to the drawing thread.
#include "chartengine/portrayal/band_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using chartengine::BandPool;

TEST(BandPool, RunsEveryBandOnceOnItsOwnThreadRunAfterRun)
{
    BandPool pool;
    for (const int count : {1, 4, 2, 7, 4}) {
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        std::vector<std::thread::id> threads(static_cast<std::size_t>(count));
        pool.run(count, [&](int band) {
            ++runs[std::size_t(band)];
            threads[std::size_t(band)] = std::this_thread::get_id();
        });
        for (int b = 0; b < count; ++b) EXPECT_EQ(runs[std::size_t(b)].load(), 1) << count << " bands, band " << b;
        // Band 0 on the caller, each band on a thread of its own.
        EXPECT_EQ(threads[0], std::this_thread::get_id());
        EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), std::size_t(count));
    }
}

TEST(BandPool, AFailingBandIsThrownAgainAfterAllBandsReturned)
{
    BandPool pool;
    std::atomic<int> finished{0};
    EXPECT_THROW(pool.run(4,
                          [&](int band) {
                              if (band == 2) throw std::runtime_error("band 2");
                              ++finished;
                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 3);
    // The pool goes on serving.
    std::atomic<int> again{0};
    pool.run(4, [&](int) { ++again; });
    EXPECT_EQ(again.load(), 4);
}
