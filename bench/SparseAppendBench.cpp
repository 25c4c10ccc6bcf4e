// A one-row append to an indexed table at the start of a sparse 1 GiB file,
// beside reading the same table from the same file, each in a child process
// of its own (time and the child's peak memory), and the file's allocated
// size (what du shows) before and after the append.
//
// The file: table TableIgnoreNulls2_temp (two indexes) of the fixture
// testIndexPropertiesV2000.mdb, filled with 2,000 rows, then grown to 1 GiB
// by a hole. Each append runs on a fresh copy of it (the hole kept).
//
//   bench_sparse_append [--benchmark_repetitions=N]
//
// Each figure is the median of N runs (5 unless given). Other --benchmark
// options are ignored.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "JetDatabase.h"
#include "JetWriter.h"

namespace fs = std::filesystem;
using quorlin::store::TextRow;

namespace {

constexpr const char* kTable = "TableIgnoreNulls2_temp";
const std::vector<std::string> kColumns = {"row", "data1", "data2"};

std::vector<TextRow> Rows(int from, int count)
{
    std::vector<TextRow> rows;
    for (int i = from; i < from + count; ++i)
        rows.push_back({"row " + std::to_string(i), "data " + std::to_string(i % 97), std::to_string(i)});
    return rows;
}

long PeakKiB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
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

std::uint64_t AllocatedBytes(const fs::path& file)
{
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

struct Measure {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs `work` in a child process: its time and peak resident memory.
Measure InChild(const std::function<void()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        long peak = -1;
        try {
            work();
            peak = PeakKiB();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        (void)!::write(fds[1], &peak, sizeof peak);
        ::_exit(peak >= 0 ? 0 : 1);
    }
    ::close(fds[1]);
    long peak = -1;
    const bool got = ::read(fds[0], &peak, sizeof peak) == static_cast<ssize_t>(sizeof peak);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Measure m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.ok = got && peak >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.peakMiB = static_cast<double>(peak) / 1024.0;
    return m;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A copy that keeps the hole: only the bytes before it are written.
void SparseCopy(const fs::path& from, const fs::path& to, std::uint64_t dataBytes, std::uint64_t size)
{
    std::vector<char> head(dataBytes);
    FILE* in = std::fopen(from.c_str(), "rb");
    const std::size_t got = std::fread(head.data(), 1, head.size(), in);
    std::fclose(in);
    FILE* out = std::fopen(to.c_str(), "wb");
    std::fwrite(head.data(), 1, got, out);
    std::fclose(out);
    fs::resize_file(to, size);
}

} // namespace

int main(int argc, char** argv)
{
    int repetitions = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--benchmark_repetitions=", 0) == 0)
            repetitions = std::max(1, std::atoi(arg.c_str() + 24));
    }
    const fs::path fixture = fs::path(QUORLIN_FIXTURES_DIR) / "jet4/jackcess_testIndexPropertiesV2000.mdb";
    if (!fs::exists(fixture)) {
        std::printf("the fixture %s is absent: nothing measured\n", fixture.c_str());
        return 0;
    }
    const fs::path dir = fs::temp_directory_path() / ("quorlin-sparse-append-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path filled = dir / "filled.mdb";
    fs::copy_file(fixture, filled);
    fs::permissions(filled, fs::perms::owner_write, fs::perm_options::add);
    quorlin::store::AppendRowsToFile(filled.string(), "", kTable, kColumns, Rows(0, 2000));
    const std::uint64_t dataBytes = fs::file_size(filled);
    const std::uint64_t size = std::uint64_t{1} << 30;

    std::vector<double> appendSeconds, appendMiB, readSeconds, readMiB, duBefore, duAfter;
    bool ok = true;
    for (int r = 0; r < repetitions; ++r) {
        const fs::path file = dir / ("sparse-" + std::to_string(r) + ".mdb");
        SparseCopy(filled, file, dataBytes, size);
        // Old enough that its times vouch for it (a file changed within the
        // last moments is hashed whole before and after a write).
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const Measure read = InChild([&] {
            const auto db = quorlin::store::JetDatabase::Open(file.string(), "");
            if (db.readTable(kTable).rowCount() != 2000)
                throw std::runtime_error("wrong row count");
        });
        duBefore.push_back(static_cast<double>(AllocatedBytes(file)) / (1 << 20));
        const Measure append = InChild([&] {
            quorlin::store::AppendRowsToFile(file.string(), "", kTable, kColumns, Rows(5000, 1));
        });
        duAfter.push_back(static_cast<double>(AllocatedBytes(file)) / (1 << 20));
        ok = ok && read.ok && append.ok && fs::file_size(file) > size;
        appendSeconds.push_back(append.seconds);
        appendMiB.push_back(append.peakMiB);
        readSeconds.push_back(read.seconds);
        readMiB.push_back(read.peakMiB);
        fs::remove(file);
    }
    fs::remove_all(dir);
    if (!ok) {
        std::printf("a run failed\n");
        return 1;
    }
    std::printf("sparse 1 GiB file, indexed table of 2,000 rows, median of %d runs\n", repetitions);
    std::printf("%-28s %10s %12s\n", "", "seconds", "peak MiB");
    std::printf("%-28s %10.4f %12.1f\n", "read the table (peer)", Median(readSeconds), Median(readMiB));
    std::printf("%-28s %10.4f %12.1f\n", "append one row", Median(appendSeconds), Median(appendMiB));
    std::printf("allocated (du): %.1f MiB before the append, %.1f MiB after\n", Median(duBefore), Median(duAfter));
    std::printf("append / read: time %.2f, memory %.2f\n", Median(appendSeconds) / Median(readSeconds),
                Median(appendMiB) / Median(readMiB));
    return 0;
}
