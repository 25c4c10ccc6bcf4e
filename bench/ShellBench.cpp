// The main window over a large glossary set: 10 glossaries of 50,000 terms.
// Measured: start-up to a shown main window (the full index loaded and the
// list shown), the glossary filter on "All", and the refill of the term list
// when the keyword box becomes blank. The peer in the same run is mdb-export
// reading the same ten tables; each of our benchmarks reports its time as a
// ratio to that peer (vs_mdb_export).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "BenchMain.h"
#include "BuildSettings.h"
#include "JetCreate.h"
#include "MDI.h"
#include "PeerRead.h"
#include "QtBench.h"
#include "TermList.h"
#include "modDB.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::shell::MDI;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kGlossaries = 10;
constexpr int kTerms = 50000;
const std::string kPassword = "BenchShellPass1234";

double g_peerSeconds = 0;   // mean time of one mdb-export pass over the ten tables

struct Set {
    fs::path root;
    std::vector<fs::path> files;
};

const Set& TheSet()
{
    static Set set = [] {
        Set s;
        s.root = fs::temp_directory_path() / ("quorlin-shell-bench-" + std::to_string(::getpid()));
        fs::create_directories(s.root);
        quorlin::store::CreateOptions options;
        options.password = kPassword;
        std::vector<quorlin::store::TextRow> catalogue;
        for (int g = 0; g < kGlossaries; ++g) {
            const std::string name = "Glossary" + std::to_string(g);
            catalogue.push_back({name});
            std::vector<quorlin::store::TextRow> rows;
            rows.reserve(kTerms);
            for (int t = 0; t < kTerms; ++t)
                rows.push_back({"glossary" + std::to_string(g), "Term " + std::to_string(g) + "-" + std::to_string(t),
                                "http://127.0.0.1/g" + std::to_string(g) + "/" + std::to_string(t)});
            const fs::path file = s.root / ("glossary" + std::to_string(g) + ".dll");
            quorlin::store::CreateDatabase(file.string(), options, rows);
            s.files.push_back(file);
        }
        quorlin::store::CreateOptions names = options;
        names.columns = {"names"};
        quorlin::store::CreateDatabase((s.root / "pt.dll").string(), names, catalogue);

        quorlin::settings::BuildSettings settings;
        settings.DatabasePassword = kPassword;
        settings.SitePageBase = "http://127.0.0.1/ssd.php";
        quorlin::settings::SetCurrentSettings(settings);
        modDB::SetDatabasePassword(kPassword);
        modDB::SetAppPath(s.root.string());
        modHelp::SetConnectionProbe([] { return false; });
        return s;
    }();
    return set;
}

void Report(benchmark::State& state, double seconds, std::int64_t runs, int terms)
{
    state.counters["terms"] = terms;
    if (g_peerSeconds > 0 && runs > 0)
        state.counters["vs_mdb_export"] = (seconds / static_cast<double>(runs)) / g_peerSeconds;
}

void BM_MdbExportAllTables(benchmark::State& state)
{
    const Set& set = TheSet();
    const double seconds = quorlin::bench::TimeMdbExportOfAll(state, set.files);
    if (seconds < 0)
        return;
    g_peerSeconds = seconds;
    state.counters["terms"] = kGlossaries * kTerms;
    state.counters["vs_mdb_export"] = 1.0;
}

// The same reads through the store alone, without Qt: what the handlers cost
// beyond reading the files.
void BM_StoreWalkAllTables(benchmark::State& state)
{
    const Set& set = TheSet();
    double seconds = 0;
    std::int64_t runs = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const fs::path& file : set.files) {
            modDB::Connection connection;
            modDB::OpenDatabase(connection, file.string());
            modDB::Recordset records;
            modDB::OpenRecordset(records, connection, "select * from data");
            const int key = records.FieldIndex("Key");
            records.MoveFirst();
            for (std::int64_t i = 0; i < records.RecordCount(); ++i) {
                if (const auto value = records.FieldView(key))
                    bytes += value->size();
                records.MoveNext();
            }
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    }
    benchmark::DoNotOptimize(bytes);
    Report(state, seconds, runs, kGlossaries * kTerms);
}

void BM_StartupToShownMainWindow(benchmark::State& state)
{
    TheSet();
    double seconds = 0;
    std::int64_t runs = 0;
    int terms = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto* window = new MDI;
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) {
            state.SkipWithError("the main window was not shown");
            delete window;
            return;
        }
        QApplication::processEvents();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
        terms = window->lstKeys->Count();
        state.PauseTiming();
        delete window;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    Report(state, seconds, runs, terms);
}

MDI& LoadedWindow()
{
    TheSet();
    static MDI* window = [] {
        auto* w = new MDI;
        w->show();
        (void)QTest::qWaitForWindowExposed(w);
        return w;
    }();
    return *window;
}

void BM_FilterOnAll(benchmark::State& state)
{
    MDI& w = LoadedWindow();
    w.cboNames->setCurrentIndex(0);
    double seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        w.cboNames_Click();
        w.lstKeys->viewport()->repaint();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    }
    Report(state, seconds, runs, w.lstKeys->Count());
}

void BM_BlankBoxRefill(benchmark::State& state)
{
    MDI& w = LoadedWindow();
    w.cboNames->setCurrentIndex(1);
    w.cboNames_Click();
    double seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.cboNames_Click();            // the list shows one glossary again
        state.ResumeTiming();
        const auto start = Clock::now();
        w.txtKey->setText(QStringLiteral(" "));
        w.lstKeys->viewport()->repaint();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
        state.PauseTiming();
        w.txtKey->setText(QStringLiteral("x"));
        state.ResumeTiming();
    }
    Report(state, seconds, runs, w.lstKeys->Count());
}

BENCHMARK(BM_MdbExportAllTables)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StoreWalkAllTables)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_StartupToShownMainWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FilterOnAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_BlankBoxRefill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    quorlin::bench::UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorlin-bench"));
    return quorlin::bench::RunBenchmarks(
        argc, argv, [] { return fs::temp_directory_path() / ("quorlin-shell-bench-" + std::to_string(::getpid())); });
}
