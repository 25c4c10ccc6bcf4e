// The lookups of the main window at scale: 10 glossaries of 25,000, 50,000
// and 100,000 terms (250,000 to 1,000,000 terms), and the same ten glossaries
// empty. For each size, in the same run: mdb-export reading the ten files
// (the peer), start-up to the shown full list (with the memory it takes),
// the prefix and the wildcard search, the display of the last term, the
// blank-box refill and the glossary filter on "All" and on one glossary.
// Each of ours reports vs_mdb_export, its time over the peer's. IndexRead is
// the share of start-up that reads the files into the term index.
//
// Whole-process figures: WholeProcessStartup starts this program again in a
// start-up-only mode (a new process: Qt, the main window, the full list shown,
// exit) and times the whole command, with its peak resident memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "BenchMain.h"
#include "BuildSettings.h"
#include "GlossaryIndex.h"
#include "JetCreate.h"
#include "MDI.h"
#include "PeerRead.h"
#include "QtBench.h"
#include "TermIndex.h"
#include "TermList.h"
#include "modDB.h"
#include "modHelp.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kGlossaries = 10;
const std::string kPassword = "BenchLookupPass123";
const char* const kWords[] = {"Tarot", "Aura", "Chakra", "Rune", "Oracle", "Pendulum", "Crystal", "Astral"};

std::string TermOf(int g, int i)
{
    return std::string(kWords[(i + g) % 8]) + " term " + std::to_string(g) + "-" + std::to_string(i);
}

fs::path Root()
{
    static const fs::path root = fs::temp_directory_path() / ("quorlin-lookup-bench-" + std::to_string(::getpid()));
    return root;
}

void Configure(const fs::path& folder)
{
    quorlin::settings::BuildSettings settings;
    settings.DatabasePassword = kPassword;
    settings.ViewerDefaultAddress = "http://127.0.0.1:9";
    settings.WebSearchSentinel = "http://127.0.0.1:9";
    settings.SitePageBase = "http://127.0.0.1:9/ssd.php";
    quorlin::settings::SetCurrentSettings(settings);
    modDB::SetDatabasePassword(kPassword);
    modDB::SetAppPath(folder.string());
    modHelp::SetConnectionProbe([] { return false; });
}

// The glossary set of a size: the catalogue and ten glossary files.
struct Set {
    fs::path folder;
    std::vector<fs::path> files;
};

const Set& SetOf(int perGlossary)
{
    static std::map<int, Set> sets;
    auto it = sets.find(perGlossary);
    if (it != sets.end())
        return it->second;
    Set s;
    s.folder = Root() / std::to_string(perGlossary);
    fs::create_directories(s.folder);
    quorlin::store::CreateOptions options;
    options.password = kPassword;
    std::vector<quorlin::store::TextRow> catalogue;
    for (int g = 0; g < kGlossaries; ++g) {
        const std::string name = "Glossary " + std::to_string(g);
        catalogue.push_back({name});
        std::vector<quorlin::store::TextRow> rows;
        rows.reserve(static_cast<std::size_t>(perGlossary));
        for (int i = 0; i < perGlossary; ++i)
            rows.push_back({name, TermOf(g, i), "http://terms.local/g" + std::to_string(g) + "/" + std::to_string(i)});
        options.columns = {"names", "Key", "Link"};
        const fs::path file = s.folder / ("glossary " + std::to_string(g) + ".dll");
        quorlin::store::CreateDatabase(file.string(), options, rows);
        s.files.push_back(file);
    }
    options.columns = {"names"};
    quorlin::store::CreateDatabase((s.folder / "pt.dll").string(), options, catalogue);
    return sets.emplace(perGlossary, std::move(s)).first->second;
}

std::map<int, double>& PeerSeconds()
{
    static std::map<int, double> peer;
    return peer;
}

std::size_t HeapInUse()
{
    ::malloc_trim(0);
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The one main window, loaded over the set of a size.
struct Loaded {
    int perGlossary = -1;
    std::unique_ptr<MDI> window;
};

Loaded& Current()
{
    static Loaded loaded;
    return loaded;
}

void CloseWindow()
{
    Current().window.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Start-up as the program does it: a new main window over files not read
// before (the index is emptied first), shown with its full list painted.
bool StartWindow(int perGlossary)
{
    CloseWindow();
    Configure(SetOf(perGlossary).folder);
    lookup::SharedIndex().Clear();
    Current().perGlossary = perGlossary;
    Current().window = std::make_unique<MDI>();
    MDI* w = Current().window.get();
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        return false;
    QApplication::processEvents();
    w->lstKeys->viewport()->repaint();
    return w->lstKeys->Count() == perGlossary * kGlossaries;
}

MDI* WindowOf(int perGlossary)
{
    if (Current().perGlossary != perGlossary || !Current().window) {
        if (!StartWindow(perGlossary))
            return nullptr;
    }
    return Current().window.get();
}

void Report(benchmark::State& state, int perGlossary, double seconds, std::int64_t runs)
{
    state.counters["terms"] = perGlossary * kGlossaries;
    const auto peer = PeerSeconds().find(perGlossary);
    if (peer != PeerSeconds().end() && peer->second > 0 && runs > 0)
        state.counters["vs_mdb_export"] = (seconds / static_cast<double>(runs)) / peer->second;
}

template <typename Step>
void Timed(benchmark::State& state, int perGlossary, Step&& step)
{
    double seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        step();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    }
    Report(state, perGlossary, seconds, runs);
}

void MdbExport(benchmark::State& state, int perGlossary)
{
    const Set& set = SetOf(perGlossary);
    const double seconds = quorlin::bench::TimeMdbExportOfAll(state, set.files);
    if (seconds < 0)
        return;
    PeerSeconds()[perGlossary] = seconds;
    state.counters["terms"] = perGlossary * kGlossaries;
}

void Startup(benchmark::State& state, int perGlossary)
{
    SetOf(perGlossary);
    double seconds = 0;
    std::int64_t runs = 0;
    double heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CloseWindow();
        lookup::SharedIndex().Clear();
        const std::size_t before = HeapInUse();
        state.ResumeTiming();
        const auto start = Clock::now();
        const bool shown = StartWindow(perGlossary);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
        if (!shown) {
            state.SkipWithError("the full list was not shown");
            return;
        }
        state.PauseTiming();
        heap = static_cast<double>(HeapInUse()) - static_cast<double>(before);
        state.ResumeTiming();
    }
    state.counters["heap_bytes"] = heap;
    state.counters["index_bytes"] = static_cast<double>(lookup::SharedIndex().MemoryBytes());
    Report(state, perGlossary, seconds, runs);
}

// The share of start-up that reads the ten files into the term index (no
// window): the catalogue, then every glossary, over files not read before.
void IndexRead(benchmark::State& state, int perGlossary)
{
    SetOf(perGlossary);
    CloseWindow();
    Configure(SetOf(perGlossary).folder);
    double seconds = 0;
    std::int64_t runs = 0;
    qsizetype terms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lookup::SharedIndex().Clear();
        state.ResumeTiming();
        const auto start = Clock::now();
        terms = lookup::BuildIndex().terms.size();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    }
    Report(state, perGlossary, seconds, runs);
    if (terms != perGlossary * kGlossaries)
        state.SkipWithError("the index does not hold every term");
}

void Search(benchmark::State& state, int perGlossary, bool exact, const char* keyword)
{
    MDI* w = WindowOf(perGlossary);
    if (!w) {
        state.SkipWithError("no main window");
        return;
    }
    (exact ? w->optExact : w->optWildCard)->setChecked(true);
    w->cboNames->setCurrentIndex(0);
    w->txtKey->setText(QString::fromLatin1(keyword));
    Timed(state, perGlossary, [&] {
        w->cmdSearch_Click();
        w->lstKeys->viewport()->repaint();
    });
    state.counters["terms_listed"] = w->lstKeys->Count();
    if (perGlossary > 0 && w->lstKeys->Count() == 0)
        state.SkipWithError("the search found nothing");
}

void Display(benchmark::State& state, int perGlossary)
{
    MDI* w = WindowOf(perGlossary);
    if (!w || perGlossary == 0) {
        state.SkipWithError("nothing to display");
        return;
    }
    w->optExact->setChecked(true);
    w->cboNames->setCurrentIndex(0);
    w->cboNames_Click();
    const int g = kGlossaries - 1;
    const int i = perGlossary - 1;
    const QString expected = QStringLiteral("http://terms.local/g%1/%2").arg(g).arg(i);
    w->txtKey->setText(QString::fromStdString(TermOf(g, i)));
    Timed(state, perGlossary, [&] { w->cmdDisplay_Click(); });
    if (w->CurrentLink != expected)
        state.SkipWithError("the display did not find the last term");
}

void BlankBoxRefill(benchmark::State& state, int perGlossary)
{
    MDI* w = WindowOf(perGlossary);
    if (!w) {
        state.SkipWithError("no main window");
        return;
    }
    w->cboNames->setCurrentIndex(1);
    double seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w->txtKey->setText(QStringLiteral("x"));
        w->cboNames_Click(); // the list shows one glossary again
        state.ResumeTiming();
        const auto start = Clock::now();
        w->txtKey->setText(QStringLiteral(" "));
        w->lstKeys->viewport()->repaint();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
    }
    Report(state, perGlossary, seconds, runs);
    if (w->lstKeys->Count() != perGlossary * kGlossaries)
        state.SkipWithError("the refill did not list every term");
}

void Filter(benchmark::State& state, int perGlossary, int entry)
{
    MDI* w = WindowOf(perGlossary);
    if (!w) {
        state.SkipWithError("no main window");
        return;
    }
    w->cboNames->setCurrentIndex(entry);
    Timed(state, perGlossary, [&] {
        w->cboNames_Click();
        w->lstKeys->viewport()->repaint();
    });
    const int expected = entry == 0 ? perGlossary * kGlossaries : perGlossary;
    if (w->lstKeys->Count() != expected)
        state.SkipWithError("the filter did not list the glossary's terms");
}

// The resident high-water mark of this process's own memory, in kB, from
// /proc (the rusage of a spawned child also counts the pages of the parent
// it was spawned from, which is this benchmark with its own index).
long OwnPeakKb()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

// The start-up-only mode of this program: the whole process, as a user
// starts it, from exec to the shown full list, then exit. Its peak memory
// goes to `peakFile`.
int StartupOnce(const char* folder, int perGlossary, const char* peakFile)
{
    Configure(folder);
    MDI window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    QApplication::processEvents();
    window.lstKeys->viewport()->repaint();
    if (window.lstKeys->Count() != perGlossary * kGlossaries)
        return 3;
    if (std::FILE* out = std::fopen(peakFile, "w")) {
        std::fprintf(out, "%ld\n", OwnPeakKb());
        std::fclose(out);
    }
    return 0;
}

void WholeProcessStartup(benchmark::State& state, int perGlossary)
{
    const Set& set = SetOf(perGlossary);
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        state.SkipWithError("cannot find this program");
        return;
    }
    const std::string folder = set.folder.string();
    const std::string size = std::to_string(perGlossary);
    const std::string peakFile = (Root() / "startup-peak").string();
    double seconds = 0;
    std::int64_t runs = 0;
    long peakKb = 0;
    for (auto _ : state) {
        std::vector<char*> argv = {self, const_cast<char*>("--startup-once"), const_cast<char*>(folder.c_str()),
                                   const_cast<char*>(size.c_str()), const_cast<char*>(peakFile.c_str()), nullptr};
        const auto start = Clock::now();
        pid_t pid = 0;
        if (::posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start the start-up run");
            return;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the start-up run failed");
            return;
        }
        if (std::FILE* in = std::fopen(peakFile.c_str(), "r")) {
            if (std::fscanf(in, "%ld", &peakKb) != 1)
                peakKb = 0;
            std::fclose(in);
        }
    }
    state.counters["peak_rss_bytes"] = static_cast<double>(peakKb) * 1024.0;
    Report(state, perGlossary, seconds, runs);
}

void RegisterAll()
{
    for (const int perGlossary : {0, 25000, 50000, 100000}) {
        std::string size(1, '/');
        size += std::to_string(perGlossary * kGlossaries);
        auto add = [&](const std::string& name, auto&& fn, int iterations) {
            benchmark::RegisterBenchmark((name + size).c_str(), fn)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);
        };
        if (perGlossary > 0)
            add("MdbExport", [perGlossary](benchmark::State& s) { MdbExport(s, perGlossary); }, 2);
        add("Startup", [perGlossary](benchmark::State& s) { Startup(s, perGlossary); }, 3);
        add("IndexRead", [perGlossary](benchmark::State& s) { IndexRead(s, perGlossary); }, 5);
        add("WholeProcessStartup", [perGlossary](benchmark::State& s) { WholeProcessStartup(s, perGlossary); }, 3);
        if (perGlossary == 0)
            continue;
        add("PrefixSearch", [perGlossary](benchmark::State& s) { Search(s, perGlossary, true, "Tarot term 3"); }, 20);
        add("WildcardSearch", [perGlossary](benchmark::State& s) { Search(s, perGlossary, false, "*-4999*"); }, 20);
        add("DisplayLastTerm", [perGlossary](benchmark::State& s) { Display(s, perGlossary); }, 20);
        add("BlankBoxRefill", [perGlossary](benchmark::State& s) { BlankBoxRefill(s, perGlossary); }, 20);
        add("FilterOnAll", [perGlossary](benchmark::State& s) { Filter(s, perGlossary, 0); }, 20);
        add("FilterOnOne", [perGlossary](benchmark::State& s) { Filter(s, perGlossary, 1); }, 20);
    }
}

} // namespace

int main(int argc, char** argv)
{
    quorlin::bench::UseOffscreenWithoutDisplay();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc == 5 && std::string(argv[1]) == "--startup-once")
        return StartupOnce(argv[2], std::atoi(argv[3]), argv[4]);
    RegisterAll();
    return quorlin::bench::RunBenchmarks(argc, argv, [] {
        CloseWindow();
        return Root();
    });
}
