// The read path as a user meets it, beside mdb-export in the same run:
// - `quorlin-glossary dump` of a (names, Key, Link) glossary of 200,000 and
//   1,000,000 rows, Jet 4 and Jet 3, as a whole command writing CSV to a pipe,
//   with the peak memory of each program (mdb-export the same way), and the
//   same dump in process;
// - `dump` of a table with a memo column (30 MB of CSV), with its peak memory;
// - `info` and `dump` of a sparse 1 GiB file (a small glossary followed by a
//   hole), with and without RC4 page encoding;
// - opening an unchanged 100,000-row glossary again (connection and
//   recordset), beside its first read.
// Each whole-command benchmark reports the child's peak resident memory as
// peak_rss_mib.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchMain.h"
#include "GlossaryTool.h"
#include "JetCreate.h"
#include "JetDatabase.h"
#include "JetFormat.h"
#include "JetWriter.h"
#include "TableAppender.h"
#include "TableCache.h"
#include "modDB.h"

using namespace quorlin;

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quorlin::store::JetVersion;
using quorlin::store::TextRow;

const fs::path& Folder()
{
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("quorlin-dump-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::vector<TextRow> GlossaryRows(int rows)
{
    static const char* const words[] = {"aura", "tarot", "card", "spirit", "medium", "vision", "reading",
                                        "energy", "crystal", "dream", "sign", "moon", "cup", "wand"};
    std::vector<TextRow> out;
    out.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        std::string key = std::string(words[i % 14]) + " " + words[(i / 14) % 14] + " " + std::to_string(i);
        out.push_back({"tarot", std::move(key), "https://example.invalid/terms/" + std::to_string(i) + ".html"});
    }
    return out;
}

// A glossary file of `rows` rows, made once per run.
const std::string& GlossaryFile(JetVersion version, int rows)
{
    static std::map<std::pair<int, int>, std::string> made;
    const auto key = std::make_pair(version == JetVersion::Jet3 ? 3 : 4, rows);
    auto it = made.find(key);
    if (it == made.end()) {
        const fs::path file = Folder() / ("jet" + std::to_string(key.first) + "-" + std::to_string(rows) + ".dll");
        quorlin::store::CreateOptions options;
        options.version = version;
        quorlin::store::CreateDatabase(file.string(), options, GlossaryRows(rows));
        it = made.emplace(key, file.string()).first;
    }
    return it->second;
}

// A table of 1,500 terms with a 20,000-character memo definition each (30 MB
// of CSV), made once per run: its values lie outside the data pages.
const std::string& MemoFile()
{
    static const std::string path = [] {
        std::vector<TextRow> rows;
        for (int i = 0; i < 1500; ++i) {
            std::string memo;
            for (std::size_t k = 0; memo.size() < 20000; ++k)
                memo += "line " + std::to_string(k) + " ";
            rows.push_back({"term " + std::to_string(i), std::move(memo)});
        }
        quorlin::store::CreateOptions options;
        options.columns = {"Key"};
        options.memoColumns = {"Definition"};
        const fs::path file = Folder() / "memo.dll";
        quorlin::store::CreateDatabase(file.string(), options, rows);
        return file.string();
    }();
    return path;
}

// A 1 GiB sparse file: a 2,000-row glossary, then a hole; optionally with
// its pages RC4-encoded.
const std::string& SparseFile(bool rc4)
{
    static std::map<bool, std::string> made;
    auto it = made.find(rc4);
    if (it == made.end()) {
        std::vector<std::uint8_t> bytes = quorlin::store::BuildDatabaseImage({}, GlossaryRows(2000));
        if (rc4) {
            quorlin::store::jet::Pages pages("x", std::make_shared<const std::vector<std::uint8_t>>(bytes));
            quorlin::store::JetImage image = quorlin::store::JetImage::FromPages(pages);
            quorlin::store::jet::PutU32(image.page(0) + quorlin::store::jet::header::DbKey, 0x2468ACEu);
            image.SetDbKey(0x2468ACEu);
            bytes = image.Encode();
        }
        const fs::path file = Folder() / (rc4 ? "sparse-rc4.dll" : "sparse.dll");
        FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        fs::resize_file(file, std::uintmax_t{1} << 30);
        it = made.emplace(rc4, file.string()).first;
    }
    return it->second;
}

struct ChildRun {
    bool ok = false;
    std::size_t lines = 0;
    double peakMiB = 0;
};

// The high-water mark of a live process's resident memory, in KiB (0 once
// it has gone).
long PeakKiB(pid_t pid)
{
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

// Runs `args` with its standard output into a pipe that is read (and its
// lines counted) as fast as it comes. The program is started with
// posix_spawn, which returns once it runs (a fork of this large process
// would first copy its page tables, a cost neither program has when a shell
// starts it). The peak memory is the program's own: the high-water mark of
// its resident memory, sampled as its output arrives (the rusage of a child
// of this process would count this process's memory too).
ChildRun RunToPipe(const std::vector<std::string>& args)
{
    ChildRun run;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return run;
    }
    char buffer[65536];
    ssize_t n;
    long peak = 0;
    std::size_t sinceSample = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        run.lines += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
        sinceSample += static_cast<std::size_t>(n);
        if (peak == 0 || sinceSample >= (std::size_t{1} << 20)) {
            peak = std::max(peak, PeakKiB(pid));
            sinceSample = 0;
        }
    }
    peak = std::max(peak, PeakKiB(pid));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakMiB = static_cast<double>(peak) / 1024.0;
    return run;
}

void ReportCommand(benchmark::State& state, const std::vector<std::string>& args, std::size_t expectedLines,
                   std::int64_t rows)
{
    double peak = 0;
    for (auto _ : state) {
        const ChildRun run = RunToPipe(args);
        if (!run.ok || (expectedLines && run.lines != expectedLines)) {
            state.SkipWithError(("the command failed or printed a wrong number of lines: " + args[0]).c_str());
            return;
        }
        peak = std::max(peak, run.peakMiB);
    }
    state.counters["peak_rss_mib"] = peak;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * rows);
}

JetVersion VersionOf(const benchmark::State& state) { return state.range(0) == 3 ? JetVersion::Jet3 : JetVersion::Jet4; }

void BM_DumpCommand(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(1));
    const std::string& file = GlossaryFile(VersionOf(state), rows);
    ReportCommand(state, {QUORLIN_GLOSSARY_TOOL, "--no-password", "dump", file}, static_cast<std::size_t>(rows) + 1, rows);
}

void BM_MdbExportCommand(benchmark::State& state)
{
    if (std::system("command -v mdb-export >/dev/null 2>&1") != 0) {
        state.SkipWithError("mdb-export is not installed");
        return;
    }
    const int rows = static_cast<int>(state.range(1));
    const std::string& file = GlossaryFile(VersionOf(state), rows);
    ReportCommand(state, {"mdb-export", file, "data"}, static_cast<std::size_t>(rows) + 1, rows);
}

// An output stream that counts what it is given and keeps nothing.
class CountingBuffer : public std::streambuf {
public:
    std::size_t bytes = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        bytes += static_cast<std::size_t>(n);
        return n;
    }
    int_type overflow(int_type c) override
    {
        ++bytes;
        return c;
    }
};

void BM_DumpInProcess(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(1));
    const std::string& file = GlossaryFile(VersionOf(state), rows);
    for (auto _ : state) {
        CountingBuffer counted;
        std::ostream out(&counted);
        std::istringstream in;
        std::ostringstream err;
        quorlin::tool::Environment env{in, out, err, {}};
        if (quorlin::tool::Run({"--no-password", "dump", file}, env) != 0) {
            state.SkipWithError(err.str().c_str());
            return;
        }
        benchmark::DoNotOptimize(counted.bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * rows);
}

#define DUMP_SIZES ->ArgNames({"jet", "rows"})->Args({4, 200000})->Args({4, 1000000})->Args({3, 200000})->Args({3, 1000000})
BENCHMARK(BM_DumpCommand) DUMP_SIZES->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_MdbExportCommand) DUMP_SIZES->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_DumpInProcess) DUMP_SIZES->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The dump of a memo table: its memory stays that of a block and one value.
void BM_DumpMemoCommand(benchmark::State& state)
{
    ReportCommand(state, {QUORLIN_GLOSSARY_TOOL, "--no-password", "dump", MemoFile()}, 1501, 1500);
}
BENCHMARK(BM_DumpMemoCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_SparseInfoCommand(benchmark::State& state)
{
    ReportCommand(state, {QUORLIN_GLOSSARY_TOOL, "--no-password", "info", SparseFile(state.range(0) != 0)}, 0, 1);
}
void BM_SparseDumpCommand(benchmark::State& state)
{
    ReportCommand(state, {QUORLIN_GLOSSARY_TOOL, "--no-password", "dump", SparseFile(state.range(0) != 0)}, 2001, 2000);
}
BENCHMARK(BM_SparseInfoCommand)->ArgName("rc4")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_SparseDumpCommand)->ArgName("rc4")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// Opening a glossary and its recordset: the first read decodes the table,
// opening it again while the file is unchanged finds it kept.
std::int64_t OpenGlossary(const std::string& path)
{
    modDB::Connection connection;
    modDB::OpenDatabase(connection, path);
    modDB::Recordset rs;
    modDB::OpenRecordset(rs, connection, "select * from data");
    return rs.RecordCount();
}

const std::string& SettledGlossary()
{
    static const std::string path = [] {
        const std::string& file = GlossaryFile(JetVersion::Jet4, 100000);
        // Old enough for its stamp to be trusted.
        ::usleep(300'000);
        return file;
    }();
    return path;
}

void BM_GlossaryFirstRead(benchmark::State& state)
{
    const std::string& path = SettledGlossary();
    for (auto _ : state) {
        quorlin::store::ClearTableCache();
        if (OpenGlossary(path) != 100000) {
            state.SkipWithError("wrong row count");
            return;
        }
    }
}
void BM_GlossaryReopenUnchanged(benchmark::State& state)
{
    const std::string& path = SettledGlossary();
    quorlin::store::ClearTableCache();
    OpenGlossary(path);
    for (auto _ : state)
        if (OpenGlossary(path) != 100000) {
            state.SkipWithError("wrong row count");
            return;
        }
    if (quorlin::store::TableCacheBytes() == 0)
        state.SkipWithError("the table was not kept (the file's times are too coarse to trust)");
}
BENCHMARK(BM_GlossaryFirstRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_GlossaryReopenUnchanged)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    modDB::SetDatabasePassword("");
    return quorlin::bench::RunBenchmarks(argc, argv, [] { return Folder(); });
}
