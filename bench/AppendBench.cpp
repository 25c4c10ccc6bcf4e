// Appending 100,000 rows to a 100,000-row glossary inside one write batch
// (addnew / assign / Update on one recordset, then the commit that writes
// the file once), beside the time mdb-export and the npm oracle take to read
// the 200,000-row result, in the same run. The closing lines give rows per
// second appended, bytes per appended row, and the ratios to the readers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchMain.h"
#include "JetCreate.h"
#include "JetDatabase.h"
#include "modDB.h"

using namespace quorlin;

namespace {

namespace fs = std::filesystem;
using quorlin::store::TextRow;

// These sizes fix the expected totals (200,000 rows, or 200,001 lines with a header), but the
// summary text spells its row counts out as literals, so change both together.
constexpr int kInitial = 100000;
constexpr int kAppended = 100000;

// One instance, held by Bench(), is shared by all the benchmarks here. The file at `glossary`
// changes with every append, while `pristine` keeps its starting bytes.
struct Files {
    fs::path dir;
    fs::path glossary;
    std::vector<char> pristine;   // the 100,000-row file
    std::uintmax_t resultSize = 0;
};

// Joins 2 to 5 random words with hyphens: a first draw with remainder 1 gives n = 3, such as
// "moon-cup-aura". Each call advances the caller's generator, so a fixed seed and call order
// repeat the same texts.
std::string Definition(std::mt19937& random)
{
    static const char* const words[] = {"aura", "tarot", "card", "spirit", "medium", "vision", "reading",
                                        "energy", "crystal", "dream", "sign", "moon", "cup", "wand"};
    std::string s;
    const int n = 2 + static_cast<int>(random() % 4);
    for (int w = 0; w < n; ++w)
        s += std::string(w ? "-" : "") + words[random() % std::size(words)];
    return s;
}

// The first call builds the folder and the starting file, and later calls return the same object.
// Callers reach it before their timed loops, so that the building is not measured.
Files& Bench()
{
    static Files files = [] {
        Files f;
        f.dir = fs::temp_directory_path() / ("quorlin-append-bench-" + std::to_string(::getpid()));
        fs::create_directories(f.dir);
        f.glossary = f.dir / "tarot.dll";
        std::mt19937 random(11);
        std::vector<TextRow> rows;
        rows.reserve(kInitial);
        for (int i = 0; i < kInitial; ++i)
            rows.push_back({"tarot", "Term " + std::to_string(i), "https://example.invalid/" + Definition(random)});
        quorlin::store::CreateOptions options;
        quorlin::store::CreateDatabase(f.glossary.string(), options, rows);
        // Reading the finished file back gives Restore() the exact bytes on disk, so a reset is
        // one write and not a rebuild.
        std::ifstream in(f.glossary, std::ios::binary);
        f.pristine.assign(std::istreambuf_iterator<char>(in), {});
        return f;
    }();
    return files;
}

// Truncation matters because the previous iteration left a longer file, whose tail would otherwise
// remain. The stream closes on return, before the timer resumes.
void Restore()
{
    Files& f = Bench();
    std::ofstream out(f.glossary, std::ios::binary | std::ios::trunc);
    out.write(f.pristine.data(), static_cast<std::streamsize>(f.pristine.size()));
}

void BM_BatchAppend(benchmark::State& state)
{
    Files& f = Bench();
    std::mt19937 random(5);
    // The texts are made ahead of the loop so that the timing covers the appends and not the
    // string building.
    std::vector<std::string> keys, links;
    for (int i = 0; i < kAppended; ++i) {
        keys.push_back("New term " + std::to_string(i));
        links.push_back("https://example.invalid/new/" + Definition(random));
    }
    for (auto _ : state) {
        // Each iteration must start from 100,000 rows. Without the untimed reset a second one
        // would end at 300,000 and fail the row check below.
        state.PauseTiming();
        Restore();
        state.ResumeTiming();
        modDB::BeginBatch();
        // Both objects live for one iteration, so opening and destroying them is part of the
        // measured time.
        modDB::Connection connection;
        modDB::Recordset recordset;
        modDB::OpenDatabase(connection, f.glossary.string());
        modDB::OpenRecordset(recordset, connection, "select * from data");
        for (int i = 0; i < kAppended; ++i) {
            recordset.AddNew();
            recordset.SetField("names", std::string("tarot"));
            recordset.SetField("Key", keys[static_cast<std::size_t>(i)]);
            recordset.SetField("Link", links[static_cast<std::size_t>(i)]);
            recordset.Update();
        }
        // A non-empty result from the commit counts as failure.
        if (!modDB::CommitBatch().empty())
            state.SkipWithError("the commit failed");
    }
    // The last iteration's file stays on disk, and the reader benchmarks registered below work on
    // it.
    f.resultSize = fs::file_size(f.glossary);
    quorlin::store::JetDatabase db = quorlin::store::JetDatabase::Open(f.glossary.string(), "");
    if (db.readTable("data").rowCount() != kInitial + kAppended)
        state.SkipWithError("the result has a wrong number of rows");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kAppended);
    // File growth divided by appended rows: 12,000,000 more bytes would give 120 per row.
    state.counters["bytes_per_row"] =
        static_cast<double>(f.resultSize - f.pristine.size()) / static_cast<double>(kAppended);
}
BENCHMARK(BM_BatchAppend)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Runs the command through the shell and drains its output, so the time includes the whole child
// process. A pipe that cannot be opened gives 0.
std::size_t CountLines(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    char buffer[65536];
    std::size_t n, lines = 0, bytes = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        bytes += n;
        for (std::size_t i = 0; i < n; ++i)
            lines += buffer[i] == '\n';
    }
    ::pclose(pipe);
    // Output with no newline at all counts as one line, so "abc" gives 1; "a\nb" also gives 1,
    // since only newlines are counted otherwise.
    return lines == 0 && bytes > 0 ? 1 : lines;
}

// Reading the 200,000-row result: the peers.
void BM_MdbExportResult(benchmark::State& state)
{
    if (std::system("command -v mdb-export >/dev/null 2>&1") != 0) {
        state.SkipWithError("mdb-export is not installed");
        return;
    }
    const std::string command = "mdb-export '" + Bench().glossary.string() + "' data";
    std::size_t lines = 0;
    for (auto _ : state)
        lines = CountLines(command);
    // The extra line is the header. Against the file as first built, the count would be 100,001
    // and this check would fail.
    if (lines != kInitial + kAppended + 1)
        state.SkipWithError("mdb-export printed a wrong number of rows (run BM_BatchAppend first)");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * (kInitial + kAppended));
}
// Wall time is needed here because the work happens in a child process, whose CPU time is not this
// thread's.
BENCHMARK(BM_MdbExportResult)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_OracleResult(benchmark::State& state)
{
    const std::string script = std::string(QUORLIN_ORACLE_DIR) + "/dump.mjs";
    if (std::system("command -v node >/dev/null 2>&1") != 0 || !fs::exists(script)) {
        state.SkipWithError("node or the npm oracle is not installed");
        return;
    }
    const std::string command = "node '" + script + "' '" + Bench().glossary.string() + "' data";
    for (auto _ : state)
        benchmark::DoNotOptimize(CountLines(command));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * (kInitial + kAppended));
}
BENCHMARK(BM_OracleResult)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Collects figures as each benchmark reports and prints the comparison in Finalize(), once all
// have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // With repetitions the runs come with their mean, median, standard
            // deviation and coefficient of variation; the closing line uses
            // the median, and the single run without them.
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median"))
                continue;
            std::string name = run.benchmark_name();
            // Cutting at the first slash drops the option suffixes, and "_median" with them, so
            // "BM_BatchAppend/min_time:3.000/real_time" is stored as "BM_BatchAppend". A median,
            // reported after the single runs, overwrites their entry.
            name = name.substr(0, name.find('/'));
            rate_[name] = run.counters.count("items_per_second") ? run.counters.at("items_per_second").value : 0;
            // The adjusted time is in the benchmark's own unit, milliseconds for all three, so
            // 2500 becomes 2.5 s. Registering one with another unit would break this.
            seconds_[name] = run.GetAdjustedRealTime() / 1000.0;
            if (run.counters.count("bytes_per_row"))
                bytesPerRow_ = run.counters.at("bytes_per_row").value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (!rate_.count("BM_BatchAppend"))
            return;
        std::cout << "appended rows/s: " << rate_["BM_BatchAppend"] << "  bytes per appended row: " << bytesPerRow_
                  << "  100,000 appends + commit: " << seconds_["BM_BatchAppend"] << " s\n";
        // A peer that was skipped with an error has no entry and gets no line. A reader taking 0.5
        // s beside an append of 0.25 s prints 2.
        for (const char* peer : {"BM_MdbExportResult", "BM_OracleResult"})
            if (seconds_.count(peer) && seconds_["BM_BatchAppend"] > 0)
                std::cout << peer << ": reads the 200,000 rows in " << seconds_[peer] << " s, "
                          << seconds_[peer] / seconds_["BM_BatchAppend"] << " times the append's time\n";
    }

private:
    std::map<std::string, double> rate_, seconds_;
    double bytesPerRow_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    RatioReporter reporter;
    // The folder is asked for only after the benchmarks finish, and is then removed.
    return quorlin::bench::RunBenchmarks(argc, argv, [] { return Bench().dir; }, &reporter);
}
