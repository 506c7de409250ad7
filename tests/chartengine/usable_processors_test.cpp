// The threads a process may keep busy: a picture is painted by one thread
// per processor the process may run on (at most 4), an exchange set's files
// are checked on as many; an affinity of one processor, or a CPU quota of
// one, means one thread.
#include "chartengine/exchange_set_files.h"
#include "chartengine/portrayal/symbolization.h"
#include "chartengine/usable_processors.h"
#include "tests/common/processor_affinity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace chartengine;

using voldra_test::Affinity;
using voldra_test::allowedProcessors;

TEST(UsableProcessors, OneAllowedProcessorMeansOneDrawingThreadAndOneFileChecker)
{
    const auto allowed = allowedProcessors();
    ASSERT_FALSE(allowed.empty());
    {
        Affinity one({allowed.back()});
        ASSERT_TRUE(one.ok());
        EXPECT_EQ(usableProcessors(), 1U);
        EXPECT_EQ(GeoRenderer::defaultDrawingThreads(), 1);
        EXPECT_EQ(GeoRenderer().drawingThreads(), 1);
        EXPECT_EQ(fileCheckThreads(), 1U);
    }
    if (allowed.size() >= 2) {
        Affinity two({allowed[0], allowed[1]});
        ASSERT_TRUE(two.ok());
        // Two, or fewer where a quota allows fewer.
        EXPECT_GE(usableProcessors(), 1U);
        EXPECT_LE(usableProcessors(), 2U);
        EXPECT_EQ(GeoRenderer().drawingThreads(), int(usableProcessors()));
    }
    // Never more than the machine has, never more than 4 painting.
    EXPECT_LE(usableProcessors(), std::max(1U, std::thread::hardware_concurrency()));
    EXPECT_EQ(GeoRenderer().drawingThreads(), int(std::min<std::size_t>(4, usableProcessors())));
}

TEST(UsableProcessors, ACpuQuotaIsWorthItsProcessorsRoundedUp)
{
    const struct {
        const char* text;
        std::size_t processors;
    } cases[] = {{"max 100000\n", 0},
                 {"100000 100000\n", 1},
                 {"50000 100000", 1},
                 {"150000 100000", 2},
                 {"400000 100000\n", 4},
                 {"1 1000000", 1},
                 {"", 0},
                 {"max", 0},
                 {"100000 0", 0},
                 {"-5 100000", 0},
                 {"abc 100000", 0},
                 {"100000", 0},
                 {"0 100000", 0},
                 {"100000 100000 7", 0},
                 {"99999999999999999999 1", 0}};
    for (const auto& c : cases) EXPECT_EQ(processorsOfQuota(c.text), c.processors) << '"' << c.text << '"';
}
