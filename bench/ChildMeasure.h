#pragma once
// Whole-process figures: a child process's wall time and its peak resident
// memory as the kernel counts it (wait4's ru_maxrss), so that what the
// parent holds never counts.
#include <chrono>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorlin::bench {

struct ChildMeasure {
    double seconds = 0;
    double peakMiB = 0;
    int status = -1;  // the child's exit status; -1 when it did not exit
};

// Forks, runs `child` in the child process (its result is the exit status;
// it may also exec and never return), waits for it and measures it.
template <class Child>
ChildMeasure MeasureChild(Child&& child)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return {};
    if (pid == 0)
        ::_exit(child());
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return {};
    ChildMeasure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

} // namespace quorlin::bench
