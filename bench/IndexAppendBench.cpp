// 100,000 rows appended in one write batch to a table with two indexes (a
// text primary key, and an index over a text and an integer column: table
// TableIgnoreNulls2_temp of the fixture testIndexPropertiesV2000.mdb, copied),
// beside the same number of rows of the same sizes appended to a table
// without indexes (a new file of three text columns), in the same run. The
// closing line gives the ratio of the two.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchMain.h"
#include "JetCreate.h"
#include "JetDatabase.h"
#include "WriteBatch.h"

namespace {

namespace fs = std::filesystem;
using quorlin::store::TextRow;

constexpr int kRows = 100000;

// Two target files with the bytes each starts from. When haveFixture is false, the indexed file
// was never made and its bytes are empty.
struct Files {
    fs::path dir;
    fs::path indexed, plain;
    std::vector<char> indexedPristine, plainPristine;
    bool haveFixture = false;
};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<char> Load(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Save(const fs::path& p, const std::vector<char>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Prepares both files once, on the first call; later calls return the same object.
Files& Bench()
{
    static Files files = [] {
        Files f;
        f.dir = fs::temp_directory_path() / ("quorlin-index-bench-" + std::to_string(::getpid()));
        fs::create_directories(f.dir);
        const fs::path fixture = fs::path(QUORLIN_FIXTURES_DIR) / "jet4/jackcess_testIndexPropertiesV2000.mdb";
        f.haveFixture = fs::exists(fixture);
        f.indexed = f.dir / "indexed.mdb";
        if (f.haveFixture) {
            fs::copy_file(fixture, f.indexed);
            // copy_file carries the permissions over, so a copy of a read-only fixture could not
            // be rewritten by Save. Owner read and write are set for that reason.
            fs::permissions(f.indexed, fs::perms::owner_read | fs::perms::owner_write);
            f.indexedPristine = Load(f.indexed);
        }
        f.plain = f.dir / "plain.mdb";
        quorlin::store::CreateOptions options;
        // No rows are given, so the plain table starts empty.
        quorlin::store::CreateDatabase(f.plain.string(), options, {});
        f.plainPristine = Load(f.plain);
        return f;
    }();
    return files;
}

// The values of row i: a unique key, a text, a number.
std::vector<std::optional<std::string>> Values(int i)
{
    // The multiplier shares no factor with 1000003 and i stays below it, so no key repeats, yet
    // the keys do not arrive in order: row 126 gives term 997794 and row 127 gives term 5710. The
    // texts repeat every 4,099 rows, and the numbers take each value from 0 to 99999 once. The
    // largest product, 99,999 * 7919 = 791,892,081, still fits an int.
    return {"term " + std::to_string(i * 7919 % 1000003), "reading " + std::to_string(i % 4099),
            std::to_string((i * 31) % 100000)};
}

// One batch from start to commit. Values are generated inside the timed part, but identically for
// both tables, so this cost weighs equally on the two sides.
void Append(const fs::path& file, const std::string& table, const std::vector<std::string>& columns,
            benchmark::State& state)
{
    quorlin::store::BeginWriteBatch();
    for (int i = 0; i < kRows; ++i)
        quorlin::store::AppendRow(file.string(), "", table, columns, Values(i));
    if (!quorlin::store::CommitWriteBatch().empty())
        state.SkipWithError("the commit failed");
}

void BM_AppendTwoIndexes(benchmark::State& state)
{
    Files& f = Bench();
    // Only this benchmark depends on the fixture; the one without indexes still runs when it is
    // absent.
    if (!f.haveFixture) {
        state.SkipWithError("the fixture folder is absent");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the table back to its initial state, untimed. Otherwise the next iteration would
        // append the same primary keys a second time.
        Save(f.indexed, f.indexedPristine);
        state.ResumeTiming();
        Append(f.indexed, "TableIgnoreNulls2_temp", {"row", "data1", "data2"}, state);
    }
    // Expecting exactly kRows relies on the fixture's table having no rows of its own. The file is
    // reopened after the loop, so the check is not timed.
    if (quorlin::store::JetDatabase::Open(f.indexed.string(), "").readTable("TableIgnoreNulls2_temp").rowCount() != kRows)
        state.SkipWithError("the result has a wrong number of rows");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_AppendTwoIndexes)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_PeerAppendNoIndex(benchmark::State& state)
{
    Files& f = Bench();
    for (auto _ : state) {
        state.PauseTiming();
        Save(f.plain, f.plainPristine);
        state.ResumeTiming();
        // The same values go into three text columns here, which leaves the indexes as the main
        // difference in work.
        Append(f.plain, "data", {"names", "Key", "Link"}, state);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_PeerAppendNoIndex)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Times are kept under the name before the first slash, converted from milliseconds to
    // seconds. A run that ended in an error leaves no entry.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred)
                seconds_[run.benchmark_name().substr(0, run.benchmark_name().find('/'))] =
                    run.GetAdjustedRealTime() / 1000.0;
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // The ratio needs both times, so a skipped or filtered benchmark suppresses the line. For
        // example, 1.5 s with indexes and 1.0 s without give 1.5, within the goal.
        if (seconds_.count("BM_AppendTwoIndexes") && seconds_.count("BM_PeerAppendNoIndex") && seconds_["BM_PeerAppendNoIndex"] > 0)
            std::cout << "100,000 rows: " << seconds_["BM_AppendTwoIndexes"] << " s with two indexes, "
                      << seconds_["BM_PeerAppendNoIndex"] << " s without; ratio "
                      << seconds_["BM_AppendTwoIndexes"] / seconds_["BM_PeerAppendNoIndex"] << " (goal: at most 2)\n";
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv)
{
    RatioReporter reporter;
    return quorlin::bench::RunBenchmarks(argc, argv, [] { return Bench().dir; }, &reporter);
}
