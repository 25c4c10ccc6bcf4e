#pragma once
// The end of every benchmark program: run what the command line names, then
// remove the folder the benchmarks made their files in.
#include <filesystem>
#include <functional>
#include <system_error>

#include <benchmark/benchmark.h>

namespace quorlin::bench {

// Runs the benchmarks (through `reporter` when given), then removes the
// folder `scratch` gives (which may first drop what still uses its files).
inline int RunBenchmarks(int& argc, char** argv, const std::function<std::filesystem::path()>& scratch,
                         benchmark::BenchmarkReporter* reporter = nullptr)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(reporter);
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(scratch(), ec);
    return 0;
}

} // namespace quorlin::bench
