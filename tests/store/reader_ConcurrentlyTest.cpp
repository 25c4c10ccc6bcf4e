// Tasks run side by side: every task once, whatever the number of threads,
// and a task's exception thrown again after all have run.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "Concurrently.h"
#include "TestSupport.h"

using quorlin::store::RunConcurrently;

TEST(RunConcurrently, EveryTaskRunsOnceOnAnyNumberOfThreads)
{
    for (std::size_t threads : {0u, 1u, 2u, 7u, 64u}) {
        for (std::size_t count : {0u, 1u, 3u, 100u}) {
            SCOPED_TRACE(quorlin::test::Join(std::to_string(threads), " threads, ", std::to_string(count), " tasks"));
            std::vector<std::atomic<int>> runs(count);
            RunConcurrently(count, threads, [&](std::size_t i) { runs[i].fetch_add(1); });
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(runs[i].load(), 1) << i;
        }
    }
}

TEST(RunConcurrently, TheFirstFailureByIndexIsThrownOnceAllHaveRun)
{
    std::atomic<int> ran{0};
    try {
        RunConcurrently(50, 8, [&](std::size_t i) {
            ran.fetch_add(1);
            if (i == 40 || i == 7)
                throw std::runtime_error(quorlin::test::Join("task ", std::to_string(i)));
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "task 7");
    }
    EXPECT_EQ(ran.load(), 50);
}
