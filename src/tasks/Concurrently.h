#pragma once
// Independent tasks run side by side, for readers and writers of several
// files at once (each task works on its own file), and the one rule for how
// many threads to run them on. Plain C++: no Qt, no store.
#include <cstddef>
#include <functional>

namespace quorlin::tasks {

// The processors this process may run on (its CPU affinity), at least 1.
std::size_t UsableThreads();

// Runs task(0) .. task(count - 1) on up to `threads` threads, the calling
// one included, each thread taking the next task by index; returns when all
// have ended. When no more threads can be had, the threads running do the
// rest. An exception a task lets out is thrown again here once every task has
// run (the first by index).
void RunConcurrently(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& task);

} // namespace quorlin::tasks
