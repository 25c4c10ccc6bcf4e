// Reading a 200,000-row table of two text columns (a term and its
// definition, the shape of a glossary): the store's whole-table read beside
// mdb-export on the same file in the same run. The closing line gives the
// ratio of their rows per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchMain.h"
#include "JetCreate.h"
#include "JetDatabase.h"

namespace {

namespace fs = std::filesystem;
using quorlin::store::TextRow;

// Writes one generated table to a temporary file, then reads it whole with the store and with
// mdb-export and compares their speeds. Both benchmarks get the path from BenchFile, which creates
// the file on first use, and both report rows processed, from which the library derives
// items_per_second. RatioReporter collects that rate as results arrive and prints the ratio once
// everything has run. It finds the two by full benchmark name, so names and settings must stay in
// step with it.
constexpr int kRows = 200000;

const fs::path& BenchFile()
{
    static const fs::path path = [] {
        const fs::path dir = fs::temp_directory_path() / ("quorlin-reader-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The fixed seed yields the same number sequence in each run, so the table has the same
        // contents and timings can be compared between runs.
        std::mt19937 random(7);
        static const char* const words[] = {"aura", "tarot", "card", "spirit", "medium", "vision", "reading",
                                            "energy", "crystal", "dream", "sign", "moon", "cup", "wand"};
        std::vector<TextRow> rows;
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            std::string definition;
            // Gives 6 to 15 words, as random() % 10 is 0 to 9.
            const int n = 6 + static_cast<int>(random() % 10);
            for (int w = 0; w < n; ++w)
                definition += std::string(w ? " " : "") + words[random() % std::size(words)];
            rows.push_back({"Term " + std::to_string(i), definition});
        }
        quorlin::store::CreateOptions options;
        options.columns = {"Key", "names"};
        const fs::path file = dir / "glossary.dll";
        quorlin::store::CreateDatabase(file.string(), options, rows);
        return file;
    }();
    return path;
}

void BM_StoreReadTable(benchmark::State& state)
{
    // Fetching the path here keeps the writing of the file out of the timed loop. Opening the
    // database is inside it, since mdb-export also opens the file on each run.
    const std::string path = BenchFile().string();
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto db = quorlin::store::JetDatabase::Open(path, "");
        const auto data = db.readTable("data");
        rows = data.rowCount();
        benchmark::DoNotOptimize(data.textBytes());
    }
    if (rows != kRows)
        state.SkipWithError("the store read a wrong number of rows");
    // The library divides this total by the measured time and publishes it as items_per_second,
    // the counter RatioReporter looks for.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows);
}
// The minimum time and the real-time setting become part of the benchmark's name, so changing
// either here also changes the key that Finalize must look up.
BENCHMARK(BM_StoreReadTable)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_MdbExport(benchmark::State& state)
{
    if (std::system("command -v mdb-export >/dev/null 2>&1") != 0) {
        state.SkipWithError("mdb-export is not installed");
        return;
    }
    const std::string command = "mdb-export '" + BenchFile().string() + "' data";
    std::size_t lines = 0;
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[65536];
        std::size_t n;
        lines = 0;
        // Reads until the pipe is empty, so the time covers the complete export. Counting newlines
        // costs little memory and still shows whether every row came through.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            for (std::size_t i = 0; i < n; ++i)
                lines += buffer[i] == '\n';
        ::pclose(pipe);
    }
    // mdb-export prints a header line before the rows, and the generated values contain no
    // newline, so 200,000 rows make 200,001 lines.
    if (lines != kRows + 1)
        state.SkipWithError("mdb-export printed a wrong number of rows");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_MdbExport)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Prints the usual table, then the ratio of the two readers' rows per second.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const auto it = run.counters.find("items_per_second");
            // Runs that ended in an error are left out, so a missing mdb-export leads to no ratio
            // at all and not to one built on a meaningless rate.
            if (it != run.counters.end() && !run.error_occurred)
                rate_[run.benchmark_name()] = it->second.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto store = rate_.find("BM_StoreReadTable/min_time:2.000/real_time");
        const auto peer = rate_.find("BM_MdbExport/min_time:2.000/real_time");
        // Both rates are needed, so a filter that leaves out one benchmark also drops the closing
        // line. A store rate of 400,000 against 200,000 prints a ratio of 2.
        if (store != rate_.end() && peer != rate_.end() && peer->second > 0)
            std::cout << "store rows/s: " << store->second << "  mdb-export rows/s: " << peer->second
                      << "  ratio: " << store->second / peer->second << "\n";
    }

private:
    // Rows per second by full benchmark name; a later result with the same name replaces the
    // earlier one.
    std::map<std::string, double> rate_;
};

} // namespace

int main(int argc, char** argv)
{
    RatioReporter reporter;
    return quorlin::bench::RunBenchmarks(argc, argv, [] { return BenchFile().parent_path(); }, &reporter);
}
