// The thread budget shares the cores out without oversubscribing them: the
// serial road, the decoding runs and the chunk workers together use every
// core and no more (on one or two, at least one of each).
#include <gtest/gtest.h>

#include "runtime/base/thread_budget.h"

namespace {

TEST(ThreadBudgetTest, SharesTheCoresOutWithoutOversubscribing) {
    struct Case {
        unsigned cores, decodeRuns, chunkWorkers;
    };
    const Case cases[] = {
        {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 2}, {8, 2, 5}, {15, 4, 10}, {16, 4, 11}, {64, 16, 47},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cores << " cores");
        const rk::base::ThreadBudget b = rk::base::BudgetFor(c.cores);
        EXPECT_EQ(b.cores, c.cores);
        EXPECT_EQ(b.decodeRuns, c.decodeRuns);
        EXPECT_EQ(b.chunkWorkers, c.chunkWorkers);
        EXPECT_EQ(b.decoderThreads, 1u);
        if (c.cores >= 3) {
            EXPECT_EQ(1 + b.decodeRuns * b.decoderThreads + b.chunkWorkers, c.cores);
        }
    }
}

TEST(ThreadBudgetTest, NoCoresCountAsOne) {
    const rk::base::ThreadBudget b = rk::base::BudgetFor(0);
    EXPECT_EQ(b.cores, 1u);
    EXPECT_EQ(b.decodeRuns, 1u);
    EXPECT_EQ(b.chunkWorkers, 1u);
}

}  // namespace
