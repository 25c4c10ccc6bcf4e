/*
 * Hands out task indexes from one shared atomic counter to the calling thread and its helpers, and
 * keeps each task's exception in its own slot until all helpers are joined.
 */
#include "Concurrently.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace quorlin::tasks {

std::size_t UsableThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&set));
    return 1;
}

void RunConcurrently(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& task)
{
    std::vector<std::exception_ptr> errors(count);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // fetch_add gives each index to one thread; a thread stops at its first index not below
        // count.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                task(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    // The caller works too: count 5 and threads 3 give 2 helpers. Count 0 subtracts nothing, so
    // the unsigned result cannot wrap.
    const std::size_t helpers = std::min(count, std::max<std::size_t>(threads, 1)) - (count > 0 ? 1 : 0);
    std::vector<std::thread> started;
    started.reserve(helpers);
    try {
        while (started.size() < helpers)
            started.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started and this one do the rest.
    }
    work();
    for (std::thread& thread : started)
        thread.join();
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace quorlin::tasks
