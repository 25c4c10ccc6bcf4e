#pragma once
// The peer read that the lookup benchmarks stand beside: mdb-export printing
// the data table of every file, its output thrown away.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quorlin::bench {

// Seconds one read of all `files` takes, averaged over the state's runs; a
// negative value when mdb-export is missing or fails (the state is then
// marked skipped).
inline double TimeMdbExportOfAll(benchmark::State& state, const std::vector<std::filesystem::path>& files)
{
    if (std::system("command -v mdb-export >/dev/null 2>&1") != 0) {
        state.SkipWithError("mdb-export is not installed");
        return -1;
    }
    std::string command;
    for (const auto& file : files)
        command += "mdb-export '" + file.string() + "' data >/dev/null && ";
    command += "true";
    double seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("mdb-export failed");
            return -1;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    return runs > 0 ? seconds / static_cast<double>(runs) : -1;
}

} // namespace quorlin::bench
