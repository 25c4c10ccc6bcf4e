// The lookups of the main window at scale: ten glossaries of 10,000 and
// 100,000 terms (10^5 and 10^6 terms), and with QUORLIN_LOOKUP_BENCH_LARGE=1
// also of 1,000,000 (10^7) and 10^7 terms in one file; and the same ten
// glossaries empty. Sizes are named TERMSxFILES. For each, in the same run:
// mdb-export reading the files (the peer), start-up to the shown full list
// (with the memory it takes, the search indexes included), the background
// build of the search indexes, the prefix and the wildcard search, the
// display of the last term, the blank-box refill, the glossary filter on
// "All" and on one glossary, suggestions in process (keywords of 3 to 20
// letters with one and with two typos) and from a key press in the window,
// and the physical-limit reference (the same terms in one sorted vector:
// binary search and a one-thread scan). Each of ours reports vs_mdb_export,
// its time over the peer's. IndexRead is the share of start-up that reads
// the files into the term index.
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
#include <string_view>
#include <tuple>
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
#include <algorithm>
#include <cstring>

#include "BenchMain.h"
#include "BuildSettings.h"
#include "GlossaryIndex.h"
#include "JetCreate.h"
#include "MDI.h"
#include "PeerRead.h"
#include "QtBench.h"
#include "SuggestionList.h"
#include "SuggestionRequests.h"
#include "TermSearch.h"
#include "TermIndex.h"
#include "TermList.h"
#include "modDB.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::shell::MDI;

// Builds glossary files of known terms and times the main window, the term index and mdb-export
// over them. SetOf makes each size's files once, StartWindow loads the window over them, and the
// step benchmarks borrow that window through WindowOf, set its controls untimed and time just the
// click and repaint. The file sets, the peer times and the current window live in function-local
// statics, so the order of runs matters: MdbExport has to come first in a size for Report to have
// a time to divide by. Run with --startup-once, main skips the benchmarks and opens one window,
// which is how WholeProcessStartup measures a new process.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A set: `glossaries` files of `perGlossary` terms each (ten files, or the
// same number of terms in one file).
struct Layout {
    int perGlossary = 0;
    int glossaries = 10;
    int Terms() const { return perGlossary * glossaries; }
    bool operator<(const Layout& o) const { return std::tie(perGlossary, glossaries) < std::tie(o.perGlossary, o.glossaries); }
    bool operator==(const Layout& o) const = default;
};
const std::string kPassword = "BenchLookupPass123";
const char* const kWords[] = {"Tarot", "Aura", "Chakra", "Rune", "Oracle", "Pendulum", "Crystal", "Astral"};

// The text follows from g and i alone, so Display can work out a term that SetOf wrote earlier.
// The word shifts by one per glossary: g = 9, i = 24999 gives 25008 % 8 = 0, so "Tarot term
// 9-24999".
std::string TermOf(int g, int i)
{
    return std::string(kWords[(i + g) % 8]) + " term " + std::to_string(g) + "-" + std::to_string(i);
}

fs::path Root()
{
    // The process id keeps runs at the same time apart. It also means a spawned copy gets another
    // root, which is why WholeProcessStartup passes the folder as an argument.
    static const fs::path root = fs::temp_directory_path() / ("quorlin-lookup-bench-" + std::to_string(::getpid()));
    return root;
}

// Has to run before a window is built or the index is read, because it sets the password and the
// folder they work with. The addresses stay on the local machine and the probe answers false, so
// the window starts as if offline.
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

const Set& SetOf(const Layout& layout)
{
    static std::map<Layout, Set> sets;
    auto it = sets.find(layout);
    if (it != sets.end())
        return it->second;
    Set s;
    s.folder = Root() / (std::to_string(layout.perGlossary) + "x" + std::to_string(layout.glossaries));
    fs::create_directories(s.folder);
    quorlin::store::CreateOptions options;
    options.password = kPassword;
    std::vector<quorlin::store::TextRow> catalogue;
    for (int g = 0; g < layout.glossaries; ++g) {
        const std::string name = "Glossary " + std::to_string(g);
        catalogue.push_back({name});
        std::vector<quorlin::store::TextRow> rows;
        rows.reserve(static_cast<std::size_t>(layout.perGlossary));
        for (int i = 0; i < layout.perGlossary; ++i)
            rows.push_back({name, TermOf(g, i), "http://terms.local/g" + std::to_string(g) + "/" + std::to_string(i)});
        options.columns = {"names", "Key", "Link"};
        const fs::path file = s.folder / ("glossary " + std::to_string(g) + ".dll");
        quorlin::store::CreateDatabase(file.string(), options, rows);
        s.files.push_back(file);
    }
    options.columns = {"names"};
    quorlin::store::CreateDatabase((s.folder / "pt.dll").string(), options, catalogue);
    return sets.emplace(layout, std::move(s)).first->second;
}

std::map<Layout, double>& PeerSeconds()
{
    static std::map<Layout, double> peer;
    return peer;
}

std::size_t HeapInUse()
{
    ::malloc_trim(0);
    // Large blocks that malloc maps directly are counted in hblkhd and not in uordblks, so both
    // are needed for the bytes in use.
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The one main window, loaded over the set of a size.
struct Loaded {
    Layout layout{-1, 0};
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
    // Objects handed to deleteLater wait for an event loop, and none is running here. Sending the
    // deferred deletes by hand frees them now, so they do not count in the next heap baseline or
    // run their cleanup inside a timed step.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Start-up as the program does it: a new main window over files not read
// before (the index is emptied first), shown with its full list painted.
bool StartWindow(const Layout& layout)
{
    CloseWindow();
    Configure(SetOf(layout).folder);
    lookup::SharedIndex().Clear();
    Current().layout = layout;
    Current().window = std::make_unique<MDI>();
    MDI* w = Current().window.get();
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        return false;
    QApplication::processEvents();
    w->lstKeys->viewport()->repaint();
    return w->lstKeys->Count() == layout.Terms();
}

// Waits until the background task has built every glossary's search indexes.
void WaitForSearchIndexes(const Layout& layout)
{
    Configure(SetOf(layout).folder);
    for (const lookup::GlossaryEntry& g : lookup::SharedIndex().Glossaries(lookup::TermIndex::CatalogueNames()))
        g.terms->BuildSearchIndexes();
}

MDI* WindowOf(const Layout& layout)
{
    if (!(Current().layout == layout) || !Current().window) {
        if (!StartWindow(layout))
            return nullptr;
    }
    WaitForSearchIndexes(layout);
    return Current().window.get();
}

void Report(benchmark::State& state, const Layout& layout, double seconds, std::int64_t runs)
{
    state.counters["terms"] = layout.Terms();
    state.counters["files"] = layout.glossaries;
    const auto peer = PeerSeconds().find(layout);
    if (peer != PeerSeconds().end() && peer->second > 0 && runs > 0)
        state.counters["vs_mdb_export"] = (seconds / static_cast<double>(runs)) / peer->second;
}

template <typename Step>
void Timed(benchmark::State& state, const Layout& perGlossary, Step&& step)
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

void MdbExport(benchmark::State& state, const Layout& perGlossary)
{
    const Set& set = SetOf(perGlossary);
    const double seconds = quorlin::bench::TimeMdbExportOfAll(state, set.files);
    if (seconds < 0)
        return;
    PeerSeconds()[perGlossary] = seconds;
    state.counters["terms"] = perGlossary.Terms();
}

void Startup(benchmark::State& state, const Layout& perGlossary)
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
        // The search indexes follow in the background; their memory counts too.
        WaitForSearchIndexes(perGlossary);
        heap = static_cast<double>(HeapInUse()) - static_cast<double>(before);
        state.ResumeTiming();
    }
    state.counters["heap_bytes"] = heap;
    state.counters["heap_bytes_per_term"] = perGlossary.Terms() > 0 ? heap / perGlossary.Terms() : 0;
    state.counters["index_bytes"] = static_cast<double>(lookup::SharedIndex().MemoryBytes());
    Report(state, perGlossary, seconds, runs);
}

// The share of start-up that reads the ten files into the term index (no
// window): the catalogue, then every glossary, over files not read before.
void IndexRead(benchmark::State& state, const Layout& perGlossary)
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
        // The background build of the search indexes is not part of the read;
        // it ends before the next read starts.
        state.PauseTiming();
        WaitForSearchIndexes(perGlossary);
        state.ResumeTiming();
    }
    Report(state, perGlossary, seconds, runs);
    if (terms != perGlossary.Terms())
        state.SkipWithError("the index does not hold every term");
}

void Search(benchmark::State& state, const Layout& perGlossary, bool exact, const char* keyword)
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
    if (perGlossary.Terms() > 0 && w->lstKeys->Count() == 0)
        state.SkipWithError("the search found nothing");
}

void Display(benchmark::State& state, const Layout& perGlossary)
{
    MDI* w = WindowOf(perGlossary);
    if (!w || perGlossary.Terms() == 0) {
        state.SkipWithError("nothing to display");
        return;
    }
    w->optExact->setChecked(true);
    w->cboNames->setCurrentIndex(0);
    w->cboNames_Click();
    const int g = perGlossary.glossaries - 1;
    const int i = perGlossary.perGlossary - 1;
    const QString expected = QStringLiteral("http://terms.local/g%1/%2").arg(g).arg(i);
    w->txtKey->setText(QString::fromStdString(TermOf(g, i)));
    Timed(state, perGlossary, [&] { w->cmdDisplay_Click(); });
    if (w->CurrentLink != expected)
        state.SkipWithError("the display did not find the last term");
}

void BlankBoxRefill(benchmark::State& state, const Layout& perGlossary)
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
    if (w->lstKeys->Count() != perGlossary.Terms())
        state.SkipWithError("the refill did not list every term");
}

void Filter(benchmark::State& state, const Layout& perGlossary, int entry)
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
    const int expected = entry == 0 ? perGlossary.Terms() : perGlossary.perGlossary;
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
    // sscanf returns 1 just for the line that starts with VmHWM, so other lines are passed over.
    // The result stays -1 if no such line turns up.
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

// The start-up-only mode of this program: the whole process, as a user
// starts it, from exec to the shown full list, then exit. Its peak memory
// goes to `peakFile`.
int StartupOnce(const char* folder, int terms, const char* peakFile)
{
    Configure(folder);
    MDI window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    QApplication::processEvents();
    window.lstKeys->viewport()->repaint();
    if (window.lstKeys->Count() != terms)
        return 3;
    // The moment the list is painted, on the clock the benchmark started
    // this process by (steady_clock is the system's monotonic clock).
    const auto painted = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    if (std::FILE* out = std::fopen(peakFile, "w")) {
        std::fprintf(out, "%ld %lld\n", OwnPeakKb(), static_cast<long long>(painted));
        std::fclose(out);
    }
    return 0;
}

void WholeProcessStartup(benchmark::State& state, const Layout& perGlossary)
{
    const Set& set = SetOf(perGlossary);
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        state.SkipWithError("cannot find this program");
        return;
    }
    const std::string folder = set.folder.string();
    const std::string size = std::to_string(perGlossary.Terms());
    const std::string peakFile = (Root() / "startup-peak").string();
    double seconds = 0, commandSeconds = 0;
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
        commandSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the start-up run failed");
            return;
        }
        long long painted = 0;
        std::FILE* in = std::fopen(peakFile.c_str(), "r");
        const bool read = in && std::fscanf(in, "%ld %lld", &peakKb, &painted) == 2;
        if (in)
            std::fclose(in);
        if (!read) {
            state.SkipWithError("the start-up run left no figures");
            return;
        }
        seconds += std::chrono::duration<double>(Clock::time_point(std::chrono::nanoseconds(painted)) - start).count();
    }
    state.counters["peak_rss_bytes"] = static_cast<double>(peakKb) * 1024.0;
    // The time is the whole command, exit included (it gives the index's
    // memory back); the user waits for the painted list.
    state.counters["painted_list_ms"] = runs > 0 ? seconds * 1000.0 / static_cast<double>(runs) : 0.0;
    Report(state, perGlossary, commandSeconds, runs);
}

// The background build of the search indexes (sorted rows and suggestion
// index) after a start-up, timed alone, with the memory the index holds then.
void SearchIndexBuild(benchmark::State& state, const Layout& layout)
{
    SetOf(layout);
    CloseWindow();
    Configure(SetOf(layout).folder);
    double seconds = 0, heap = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lookup::SharedIndex().Clear();
        const std::size_t before = HeapInUse();
        state.ResumeTiming();
        const auto start = Clock::now();
        // The read leaves its background task running; this waits for it.
        for (const lookup::GlossaryEntry& g : lookup::SharedIndex().Glossaries(lookup::TermIndex::CatalogueNames()))
            g.terms->BuildSearchIndexes();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
        state.PauseTiming();
        heap = static_cast<double>(HeapInUse()) - static_cast<double>(before);
        state.ResumeTiming();
    }
    state.counters["heap_bytes"] = heap;
    state.counters["heap_bytes_per_term"] = layout.Terms() > 0 ? heap / layout.Terms() : 0;
    state.counters["index_bytes"] = static_cast<double>(lookup::SharedIndex().MemoryBytes());
    Report(state, layout, seconds, runs);
}

// Keywords of 3 to 20 letters with one typo (two neighbours swapped) or two
// (and a changed letter): beginnings of a term (no term is that close, so
// the whole typo search runs and finds nothing) and whole terms (found).
std::vector<QString> TypoKeywords(const Layout& layout, int typos)
{
    std::vector<QString> out;
    const int g = layout.glossaries / 2, i = layout.perGlossary / 3;
    const std::string term = TermOf(g, i);
    std::vector<std::string> bases;
    for (const std::size_t length : {3, 5, 8, 12, 16})
        bases.push_back(term.substr(0, length));
    bases.push_back(term);                 // 17 to 20 letters
    bases.push_back(TermOf(g, i / 7));
    for (std::string k : bases) {
        const std::size_t mid = k.size() / 2;
        std::swap(k[mid - 1], k[mid]);
        if (typos == 2)
            k[k.size() - 1] = k[k.size() - 1] == 'q' ? 'z' : 'q';
        out.push_back(QString::fromStdString(k));
    }
    return out;
}

// Keywords whose last key press brings suggestions: beginnings of terms and
// a whole term with a typo.
std::vector<QString> ShownKeywords(const Layout& layout)
{
    const int g = layout.glossaries / 2, i = layout.perGlossary / 3;
    const std::string term = TermOf(g, i);
    std::string typo = term;
    std::swap(typo[typo.size() / 2 - 1], typo[typo.size() / 2]);
    return {QString::fromStdString(term.substr(0, 3)), QString::fromStdString(term.substr(0, 8)),
            QString::fromStdString(term.substr(0, 14)), QString::fromStdString(typo)};
}

void SuggestInProcess(benchmark::State& state, const Layout& layout, int typos)
{
    if (!WindowOf(layout)) {
        state.SkipWithError("no main window");
        return;
    }
    const QStringList names = lookup::TermIndex::CatalogueNames();
    const std::vector<lookup::GlossaryEntry> entries = lookup::SharedIndex().Glossaries(names);
    const std::vector<QString> keywords = TypoKeywords(layout, typos);
    double seconds = 0;
    std::int64_t runs = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        for (const QString& keyword : keywords) {
            const auto start = Clock::now();
            shown += lookup::ComputeSuggestions(entries, names, true, keyword).size();
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++runs;
        }
    }
    state.counters["per_keyword_ms"] = runs > 0 ? 1000 * seconds / static_cast<double>(runs) : 0;
    state.counters["suggestions_per_keyword"] = runs > 0 ? static_cast<double>(shown) / static_cast<double>(runs) : 0;
    Report(state, layout, seconds / static_cast<double>(keywords.size()), runs / static_cast<std::int64_t>(keywords.size()));
}

// A key press in the keyword box to the suggestions shown, through the
// window's event loop and the thread pool, as the user sees it.
void KeyPressToSuggestions(benchmark::State& state, const Layout& layout)
{
    MDI* w = WindowOf(layout);
    if (!w) {
        state.SkipWithError("no main window");
        return;
    }
    w->cboNames->setCurrentIndex(0);
    w->lstSuggestions->SetEnabled(true);
    const std::vector<QString> keywords = ShownKeywords(layout);
    double seconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        for (const QString& keyword : keywords) {
            state.PauseTiming();
            w->lstSuggestions->hide();
            w->txtKey->setText(keyword.chopped(1));
            QApplication::processEvents();
            state.ResumeTiming();
            const auto start = Clock::now();
            QTest::keyClick(w->txtKey, keyword.back().toLatin1());
            const auto limit = start + std::chrono::seconds(30);
            while (!w->lstSuggestions->isVisible() && Clock::now() < limit)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            ++runs;
            if (!w->lstSuggestions->isVisible()) {
                state.SkipWithError("no suggestions were shown");
                return;
            }
        }
    }
    Report(state, layout, seconds / static_cast<double>(keywords.size()), runs / static_cast<std::int64_t>(keywords.size()));
}

// The physical-limit reference: the same lower-cased terms in one sorted
// vector (views into one block): a prefix by binary search, an equal key by
// binary search, and the wildcard as a scan on one thread.
struct Reference {
    std::string block;
    std::vector<std::string_view> sorted;
};

const Reference& ReferenceOf(const Layout& layout)
{
    static std::map<Layout, Reference> made;
    if (auto it = made.find(layout); it != made.end())
        return it->second;
    for (auto it = made.begin(); it != made.end();)
        it = made.erase(it); // one at a time: they are large
    Reference r;
    std::vector<std::size_t> ends;
    for (int g = 0; g < layout.glossaries; ++g)
        for (int i = 0; i < layout.perGlossary; ++i) {
            r.block += TermOf(g, i);
            ends.push_back(r.block.size());
        }
    std::transform(r.block.begin(), r.block.end(), r.block.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    std::size_t from = 0;
    for (const std::size_t end : ends) {
        r.sorted.emplace_back(r.block.data() + from, end - from);
        from = end;
    }
    std::sort(r.sorted.begin(), r.sorted.end());
    return made.emplace(layout, std::move(r)).first->second;
}

void ReferenceStep(benchmark::State& state, const Layout& layout, int what)
{
    const Reference& r = ReferenceOf(layout);
    const std::string prefix = layout.glossaries == 1 ? "tarot term 0-1" : "tarot term 3";
    const std::string last = [&] {
        std::string t = TermOf(layout.glossaries - 1, layout.perGlossary - 1);
        std::transform(t.begin(), t.end(), t.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        return t;
    }();
    std::size_t found = 0;
    Timed(state, layout, [&] {
        found = 0;
        if (what == 0) {
            auto it = std::lower_bound(r.sorted.begin(), r.sorted.end(), std::string_view(prefix));
            for (; it != r.sorted.end() && it->substr(0, prefix.size()) == prefix; ++it)
                ++found;
        } else if (what == 1) {
            found = std::binary_search(r.sorted.begin(), r.sorted.end(), std::string_view(last)) ? 1 : 0;
        } else {
            for (const std::string_view t : r.sorted)
                found += ::memmem(t.data(), t.size(), "-4999", 5) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    });
    state.counters["found"] = static_cast<double>(found);
}

void RegisterAll()
{
    // Ten million terms take about 4 GB and several minutes to set up: only
    // with QUORLIN_LOOKUP_BENCH_LARGE=1.
    std::vector<Layout> layouts = {{0, 10}, {10000, 10}, {100000, 10}};
    if (const char* large = std::getenv("QUORLIN_LOOKUP_BENCH_LARGE"); large && std::string(large) == "1")
        layouts.insert(layouts.end(), {{1000000, 10}, {10000000, 1}});
    for (const Layout& layout : layouts) {
        const std::string size = "/" + std::to_string(layout.Terms()) + "x" + std::to_string(layout.glossaries);
        const bool huge = layout.Terms() >= 10000000;
        auto add = [&](const std::string& name, auto&& fn, int iterations) {
            benchmark::RegisterBenchmark((name + size).c_str(), fn)
                ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(huge ? std::min(iterations, 3) : iterations);
        };
        if (layout.Terms() > 0)
            add("MdbExport", [layout](benchmark::State& s) { MdbExport(s, layout); }, huge ? 1 : 2);
        add("Startup", [layout](benchmark::State& s) { Startup(s, layout); }, 3);
        add("IndexRead", [layout](benchmark::State& s) { IndexRead(s, layout); }, 5);
        add("WholeProcessStartup", [layout](benchmark::State& s) { WholeProcessStartup(s, layout); }, 3);
        if (layout.Terms() == 0)
            continue;
        add("SearchIndexBuild", [layout](benchmark::State& s) { SearchIndexBuild(s, layout); }, 1);
        const char* prefix = layout.glossaries == 1 ? "Tarot term 0-1" : "Tarot term 3";
        add("PrefixSearch", [layout, prefix](benchmark::State& s) { Search(s, layout, true, prefix); }, 20);
        add("WildcardSearch", [layout](benchmark::State& s) { Search(s, layout, false, "*-4999*"); }, 20);
        add("DisplayLastTerm", [layout](benchmark::State& s) { Display(s, layout); }, 20);
        add("BlankBoxRefill", [layout](benchmark::State& s) { BlankBoxRefill(s, layout); }, 20);
        add("FilterOnAll", [layout](benchmark::State& s) { Filter(s, layout, 0); }, 20);
        add("FilterOnOne", [layout](benchmark::State& s) { Filter(s, layout, 1); }, 20);
        add("SuggestOneTypo", [layout](benchmark::State& s) { SuggestInProcess(s, layout, 1); }, 10);
        add("SuggestTwoTypos", [layout](benchmark::State& s) { SuggestInProcess(s, layout, 2); }, 10);
        add("KeyPressToSuggestions", [layout](benchmark::State& s) { KeyPressToSuggestions(s, layout); }, 5);
        add("ReferencePrefix", [layout](benchmark::State& s) { ReferenceStep(s, layout, 0); }, 20);
        add("ReferenceExact", [layout](benchmark::State& s) { ReferenceStep(s, layout, 1); }, 20);
        add("ReferenceScan", [layout](benchmark::State& s) { ReferenceStep(s, layout, 2); }, 20);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the QApplication is built, so this has to come before it, as does
    // the context-sharing attribute below.
    quorlin::bench::UseOffscreenWithoutDisplay();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc == 5 && std::string(argv[1]) == "--startup-once")
        return StartupOnce(argv[2], std::atoi(argv[3]), argv[4]);
    RegisterAll();
    return quorlin::bench::RunBenchmarks(argc, argv, [] {
        // Closes the window while the QApplication still exists. Left in its static, it would be
        // destroyed after main returns, when the application object is already gone.
        CloseWindow();
        return Root();
    });
}
