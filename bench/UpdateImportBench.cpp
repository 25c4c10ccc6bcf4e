// The update import against a large installed set: 10 glossaries of 50,000
// rows each, and an update file of 100,000 rows of which about half are new.
// The hashed import is measured beside the plain row-by-row walk (on a slice
// of the same update file, as that walk rereads a glossary for every row);
// compare the per-row times of the two in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "JetCreate.h"
#include "RowByRowImport.h"
#include "UpdateImport.h"
#include "modDB.h"

using namespace quorlin;

namespace {

namespace fs = std::filesystem;
using quorlin::store::TextRow;

constexpr int kGlossaries = 10;
constexpr int kGlossaryRows = 50000;
constexpr int kUpdateRows = 100000;
const std::string kPassword = "BenchPassword12345";

struct Installed {
    fs::path root;
    fs::path pristine;
    fs::path app;
    fs::path fullUpdate;
    fs::path sliceUpdate;
    int sliceRows = 0;
};

void Write(const fs::path& path, const std::vector<std::string>& columns, const std::vector<TextRow>& rows)
{
    quorlin::store::CreateOptions options;
    options.password = kPassword;
    options.columns = columns;
    quorlin::store::CreateDatabase(path.string(), options, rows);
}

std::vector<TextRow> UpdateRows(int count, std::mt19937& random)
{
    std::vector<TextRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    const char* spellings[] = {"Glossary %d", "GLOSSARY %d", "glossary %d"};
    for (int i = 0; i < count; ++i) {
        const int g = static_cast<int>(random() % kGlossaries);
        char name[32];
        std::snprintf(name, sizeof name, spellings[random() % 3], g);
        // Half the links are already installed, the rest are new (some twice).
        const bool existing = random() % 2 == 0;
        const int n = static_cast<int>(random() % (existing ? kGlossaryRows : kUpdateRows));
        std::string link = existing ? "http://terms.local/g" + std::to_string(g) + "/" + std::to_string(n)
                                    : "http://terms.local/new/g" + std::to_string(g) + "/" + std::to_string(n);
        rows.push_back({std::string(name), "Term " + std::to_string(i), std::move(link)});
    }
    return rows;
}

const Installed& Setup(int sliceRows)
{
    static Installed installed = [] {
        Installed s;
        s.root = fs::temp_directory_path() / ("quorlin-update-bench-" + std::to_string(::getpid()));
        s.pristine = s.root / "pristine";
        s.app = s.root / "app";
        fs::create_directories(s.pristine);
        std::vector<TextRow> catalogue;
        for (int g = 0; g < kGlossaries; ++g)
            catalogue.push_back({"Glossary " + std::to_string(g)});
        Write(s.pristine / "pt.dll", {"names"}, catalogue);
        for (int g = 0; g < kGlossaries; ++g) {
            std::vector<TextRow> rows;
            rows.reserve(kGlossaryRows);
            const std::string lower = "glossary " + std::to_string(g);
            for (int i = 0; i < kGlossaryRows; ++i)
                rows.push_back({"Term " + std::to_string(i),
                                "http://terms.local/g" + std::to_string(g) + "/" + std::to_string(i), lower});
            Write(s.pristine / (lower + ".dll"), {"Key", "Link", "names"}, rows);
        }
        std::mt19937 random(1850);
        const std::vector<TextRow> update = UpdateRows(kUpdateRows, random);
        s.fullUpdate = s.root / "update-full.mdb";
        Write(s.fullUpdate, {"names", "Key", "Link"}, update);
        return s;
    }();
    if (installed.sliceRows != sliceRows) {
        std::mt19937 random(1850);
        installed.sliceUpdate = installed.root / "update-slice.mdb";
        Write(installed.sliceUpdate, {"names", "Key", "Link"}, UpdateRows(sliceRows, random));
        installed.sliceRows = sliceRows;
    }
    return installed;
}

void Restore(const Installed& s)
{
    fs::remove_all(s.app);
    fs::copy(s.pristine, s.app);
    modDB::SetDatabasePassword(kPassword);
    modDB::SetAppPath(s.app.string());
}

template <update::ImportResult (*Import)(const std::string&)>
void Run(benchmark::State& state, const fs::path& updateFile, int rows)
{
    std::int64_t appended = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Restore(Setup(static_cast<int>(state.range(0))));
        state.ResumeTiming();
        const update::ImportResult result = Import(updateFile.string());
        if (result.nothingToUpdate || !result.failures.empty())
            state.SkipWithError("the import failed");
        appended = result.rowsAppended;
        benchmark::DoNotOptimize(appended);
    }
    state.counters["rows_appended"] = static_cast<double>(appended);
    state.counters["per_update_row"] = benchmark::Counter(static_cast<double>(rows),
                                                          benchmark::Counter::kIsIterationInvariantRate
                                                              | benchmark::Counter::kInvert);
}

// The hashed import on the whole 100,000-row file.
void BM_ImportHashed_Full(benchmark::State& state)
{
    const Installed& s = Setup(static_cast<int>(state.range(0)));
    Run<update::ImportUpdateFile>(state, s.fullUpdate, kUpdateRows);
}
// Both ways on the same slice, for a ratio in one run.
void BM_ImportHashed_Slice(benchmark::State& state)
{
    const Installed& s = Setup(static_cast<int>(state.range(0)));
    Run<update::ImportUpdateFile>(state, s.sliceUpdate, static_cast<int>(state.range(0)));
}
void BM_ImportRowByRow_Slice(benchmark::State& state)
{
    const Installed& s = Setup(static_cast<int>(state.range(0)));
    Run<updatereference::ImportUpdateFileRowByRow>(state, s.sliceUpdate, static_cast<int>(state.range(0)));
}

// Two slice sizes give the row-by-row walk's cost per extra row, from which
// its time on the whole file is extrapolated.
BENCHMARK(BM_ImportHashed_Full)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportHashed_Slice)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportRowByRow_Slice)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

struct Cleanup {
    ~Cleanup()
    {
        std::error_code ec;
        fs::remove_all(fs::temp_directory_path() / ("quorlin-update-bench-" + std::to_string(::getpid())), ec);
    }
} cleanup;

} // namespace

BENCHMARK_MAIN();
