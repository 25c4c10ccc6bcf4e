// The lookups of the main window over 10 glossaries of 50,000 terms each
// (500,000 terms): the prefix and the wildcard search of every glossary, from
// the click to the filled term list, and the display of the last term of the
// last glossary. Beside them, mdb-export reads the same ten files in the
// same run, as the peer to compare with (it only reads and prints; our
// searches read, match and fill the list).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "BenchMain.h"
#include "BuildSettings.h"
#include "JetCreate.h"
#include "MDI.h"
#include "QtBench.h"
#include "TermList.h"
#include "frmMain.h"
#include "modDB.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::shell::MDI;

namespace {

namespace fs = std::filesystem;
using quorlin::store::TextRow;

constexpr int kGlossaries = 10;
constexpr int kTerms = 50000;
const std::string kPassword = "BenchPassword12345";

fs::path Root()
{
    return fs::temp_directory_path() / ("quorlin-search-bench-" + std::to_string(::getpid()));
}

void Write(const fs::path& path, const std::vector<std::string>& columns, const std::vector<TextRow>& rows)
{
    quorlin::store::CreateOptions options;
    options.password = kPassword;
    options.columns = columns;
    quorlin::store::CreateDatabase(path.string(), options, rows);
}

// The glossary set and a main window loaded over it (offline, so the viewer
// shows its notice and the browser engine stays out of the measurement).
struct Installed {
    std::unique_ptr<MDI> mdi;
    std::vector<fs::path> files;
};

std::unique_ptr<Installed>& Current()
{
    static std::unique_ptr<Installed> installed;
    return installed;
}

Installed& Setup()
{
    if (!Current()) {
        Current() = std::make_unique<Installed>();
        Installed& s = *Current();
        const fs::path app = Root();
        fs::create_directories(app);
        std::vector<TextRow> catalogue;
        for (int g = 0; g < kGlossaries; ++g)
            catalogue.push_back({"Glossary " + std::to_string(g)});
        Write(app / "pt.dll", {"names"}, catalogue);
        const char* words[] = {"Tarot", "Aura", "Chakra", "Rune", "Oracle", "Pendulum", "Crystal", "Astral"};
        for (int g = 0; g < kGlossaries; ++g) {
            std::vector<TextRow> rows;
            rows.reserve(kTerms);
            for (int i = 0; i < kTerms; ++i) {
                const std::string term = std::string(words[(i + g) % 8]) + " term " + std::to_string(g) + "-" + std::to_string(i);
                rows.push_back({"Glossary " + std::to_string(g), term,
                                "http://terms.local/g" + std::to_string(g) + "/" + std::to_string(i)});
            }
            const fs::path file = app / ("glossary " + std::to_string(g) + ".dll");
            Write(file, {"names", "Key", "Link"}, rows);
            s.files.push_back(file);
        }
        quorlin::settings::BuildSettings settings;
        settings.DatabasePassword = kPassword;
        settings.ViewerDefaultAddress = "http://127.0.0.1:9";
        settings.WebSearchSentinel = "http://127.0.0.1:9";
        quorlin::settings::SetCurrentSettings(settings);
        modDB::SetDatabasePassword(kPassword);
        modDB::SetAppPath(app.string());
        modHelp::SetConnectionProbe([] { return false; });
        s.mdi = std::make_unique<MDI>();
        s.mdi->show();
        QCoreApplication::processEvents();
    }
    return *Current();
}

void Search(benchmark::State& state, QRadioButton* MDI::*mode, const char* keyword)
{
    Installed& s = Setup();
    (s.mdi.get()->*mode)->setChecked(true);
    s.mdi->cboNames->setCurrentIndex(0);
    s.mdi->txtKey->setText(QString::fromLatin1(keyword));
    int found = 0;
    for (auto _ : state) {
        s.mdi->cmdSearch_Click();
        found = s.mdi->lstKeys->Count();
        benchmark::DoNotOptimize(found);
    }
    if (found == 0)
        state.SkipWithError("the search found nothing");
    state.counters["terms_listed"] = found;
    state.counters["terms_scanned"] = kGlossaries * kTerms;
}

// Terms that begin with "tarot term 3": 1/8 of glossary 3's terms and none elsewhere.
void BM_PrefixSearch_AllGlossaries(benchmark::State& state)
{
    Search(state, &MDI::optExact, "Tarot term 3");
}

// Terms that contain "-4999": a piece from the middle or the end of the term.
void BM_WildcardSearch_AllGlossaries(benchmark::State& state)
{
    Search(state, &MDI::optWildCard, "*-4999*");
}

// Display of the last term of the last glossary: every row is walked.
void BM_DisplayLastTerm(benchmark::State& state)
{
    Installed& s = Setup();
    s.mdi->cboNames->setCurrentIndex(0);
    const int g = kGlossaries - 1;
    const int i = kTerms - 1;
    const char* words[] = {"Tarot", "Aura", "Chakra", "Rune", "Oracle", "Pendulum", "Crystal", "Astral"};
    s.mdi->txtKey->setText(QString::fromStdString(std::string(words[(i + g) % 8]) + " term " + std::to_string(g) + "-" + std::to_string(i)));
    const QString expected = QStringLiteral("http://terms.local/g%1/%2").arg(g).arg(i);
    // A display over an empty term list would stop at the not-found message.
    if (s.mdi->lstKeys->Count() == 0)
        s.mdi->lstKeys->AddItem(QStringLiteral("placeholder"));
    for (auto _ : state) {
        s.mdi->cmdDisplay_Click();
        benchmark::DoNotOptimize(s.mdi->CurrentLink);
    }
    if (s.mdi->CurrentLink != expected)
        state.SkipWithError("the display did not find the last term");
}

// The part of every search that is the store's: opening and querying the ten
// files, without matching (the difference to the searches is the matching and the list).
void BM_OpenAndQueryOnly_AllGlossaries(benchmark::State& state)
{
    Installed& s = Setup();
    std::int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (const fs::path& file : s.files) {
            modDB::Connection connection;
            modDB::OpenDatabase(connection, file.string());
            modDB::Recordset records;
            modDB::OpenRecordset(records, connection, "select * from data");
            rows += records.RecordCount();
        }
        benchmark::DoNotOptimize(rows);
    }
    if (rows != kGlossaries * kTerms)
        state.SkipWithError("the files did not read back");
}

// The peer: mdb-export printing the data table of the same ten files.
void BM_MdbExport_AllGlossaries(benchmark::State& state)
{
    Installed& s = Setup();
    if (std::system("command -v mdb-export >/dev/null 2>&1") != 0) {
        state.SkipWithError("mdb-export is not installed");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const fs::path& file : s.files) {
            const std::string command = "mdb-export '" + file.string() + "' data";
            FILE* pipe = ::popen(command.c_str(), "r");
            if (!pipe) {
                state.SkipWithError("mdb-export could not be started");
                return;
            }
            char buffer[65536];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                bytes += n;
            if (::pclose(pipe) != 0) {
                state.SkipWithError("mdb-export failed");
                return;
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes_out"] = static_cast<double>(bytes);
}

BENCHMARK(BM_PrefixSearch_AllGlossaries)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WildcardSearch_AllGlossaries)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DisplayLastTerm)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenAndQueryOnly_AllGlossaries)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MdbExport_AllGlossaries)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    quorlin::bench::UseOffscreenWithoutDisplay();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return quorlin::bench::RunBenchmarks(argc, argv, [] {
        Current().reset();
        return Root();
    });
}
