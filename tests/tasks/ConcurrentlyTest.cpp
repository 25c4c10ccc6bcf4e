// Tasks run side by side: every task once, whatever the number of threads,
// and a task's exception thrown again after all have run.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "Concurrently.h"
#include "TestSupport.h"

using quorlin::tasks::RunConcurrently;
using quorlin::tasks::UsableThreads;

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

TEST(UsableThreads, CountsTheProcessorsOfTheAffinityMask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    int first = 0;
    while (!CPU_ISSET(first, &set))
        ++first;
    CPU_SET(first, &one);
    // Narrowed to one processor, the rule gives one thread; restored, the full mask again.
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(UsableThreads(), 1u);
    ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(UsableThreads(), static_cast<std::size_t>(CPU_COUNT(&set)));
}
