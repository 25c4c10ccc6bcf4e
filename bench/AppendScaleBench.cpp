// What an append costs as the glossary grows: 100,000 rows appended to an
// empty glossary and to one of 3,000,000 rows, each in a child process of
// its own (time, and the child's peak memory), in-process through
// AppendRowsToFile and as a user meets it through quorlin-glossary append.
//
//   bench_append_scale [TOOL] [--benchmark_repetitions=N] [--benchmark_out=FILE]
//
// TOOL is the quorlin-glossary program (by default the one in ../app beside
// this program's folder). Each append runs N times (3 unless given), each
// time onto fresh files; the medians are the figures. With --benchmark_out
// they are also written as benchmark JSON for scripts/bench: the append onto
// 3,000,000 rows as ours, onto the empty glossary as its peer. Other
// --benchmark options are ignored.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ChildMeasure.h"
#include "JetCreate.h"
#include "JetWriter.h"

namespace fs = std::filesystem;
using quorlin::store::TextRow;

namespace {

constexpr int kAppended = 100000;
const std::vector<std::string> kColumns = {"names", "Key", "Link"};

std::vector<TextRow> Rows(int from, int count, const std::string& tag)
{
    std::vector<TextRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = from; i < from + count; ++i)
        rows.push_back({tag, "term number " + std::to_string(i), "https://example.invalid/terms/" + std::to_string(i)});
    return rows;
}

using Measure = quorlin::bench::ChildMeasure;

// Runs `body` in a child process; its wall time and peak resident memory.
Measure InChild(const std::function<void()>& body)
{
    return quorlin::bench::MeasureChild([&] {
        try {
            body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 3;
        }
        return 0;
    });
}

// The glossary of `rows` rows at `file`, built in steps of 100,000 appends
// (each step in a child, so that the parent stays small).
void MakeGlossary(const fs::path& file, int rows)
{
    quorlin::store::CreateDatabase(file.string(), quorlin::store::CreateOptions{});
    for (int done = 0; done < rows; done += kAppended) {
        const int n = std::min(kAppended, rows - done);
        InChild([&] { quorlin::store::AppendRowsToFile(file.string(), "", "data", kColumns, Rows(done, n, "old")); });
    }
}

void FlushToDisk(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        throw std::runtime_error("cannot flush " + file.string());
    ::close(fd);
}

// The run of median time (the status of a failed run wins, so that a failure
// shows), with the highest peak memory of all runs.
Measure Median(std::vector<Measure> runs)
{
    for (const Measure& m : runs)
        if (m.status != 0)
            return m;
    double peak = 0;
    for (const Measure& m : runs)
        peak = std::max(peak, m.peakMiB);
    std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
    Measure m = runs[runs.size() / 2];
    m.peakMiB = peak;
    return m;
}

void Report(const char* what, const Measure& m)
{
    std::printf("%-58s %8.3f s  peak %7.1f MiB%s\n", what, m.seconds, m.peakMiB, m.status == 0 ? "" : "  FAILED");
}

} // namespace

void WriteJson(const std::string& path, const Measure& big, const Measure& empty, const Measure& cBig,
               const Measure& cEmpty)
{
    std::ofstream out(path);
    auto entry = [&](const char* name, const Measure& m, bool last) {
        out << "    {\"name\": \"" << name << "\", \"run_name\": \"" << name << "\", \"run_type\": \"iteration\", "
            << "\"iterations\": 1, \"real_time\": " << m.seconds << ", \"cpu_time\": " << m.seconds
            << ", \"time_unit\": \"s\", \"peak_MiB\": " << m.peakMiB << "}" << (last ? "\n" : ",\n");
    };
    out << "{\n  \"context\": {\"num_cpus\": " << ::sysconf(_SC_NPROCESSORS_ONLN) << "},\n  \"benchmarks\": [\n";
    entry("BM_AppendOnto3M", big, false);
    entry("BM_AppendOntoEmpty_Peer", empty, cBig.status != 0);
    if (cBig.status == 0) {
        entry("BM_ToolAppendOnto3M", cBig, false);
        entry("BM_ToolAppendOntoEmpty", cEmpty, true);
    }
    out << "  ]\n}\n";
}

int main(int argc, char** argv)
{
    std::string tool, json;
    int repetitions = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--benchmark_out=", 0) == 0)
            json = arg.substr(16);
        else if (arg.rfind("--benchmark_repetitions=", 0) == 0)
            repetitions = std::max(1, std::atoi(arg.c_str() + 24));
        else if (arg.rfind("--", 0) != 0)
            tool = arg;
    }
    if (tool.empty()) {
        std::error_code ec;
        const fs::path beside = fs::canonical("/proc/self/exe", ec).parent_path().parent_path() / "app" / "quorlin-glossary";
        if (!ec && fs::exists(beside))
            tool = beside.string();
    }
    const fs::path dir = fs::temp_directory_path() / ("quorlin-append-scale-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path empty = dir / "empty.dll", big = dir / "big.dll", csv = dir / "rows.csv";
    std::printf("building a glossary of 3,000,000 rows...\n");
    MakeGlossary(big, 3000000);
    const fs::path bigPristine = dir / "big-pristine.dll";
    fs::copy_file(big, bigPristine);
    {
        std::ofstream out(csv);
        out << "names,Key,Link\n";
        for (const TextRow& r : Rows(0, kAppended, "new"))
            out << *r[0] << ',' << *r[1] << ',' << *r[2] << '\n';
    }
    std::printf("file of 3,000,000 rows: %.1f MiB\n", static_cast<double>(fs::file_size(big)) / (1 << 20));
    // Files old enough that their times vouch for them, as a user's are.
    ::sleep(1);

    const std::vector<TextRow> appended = Rows(0, kAppended, "new");
    auto appendTo = [&](const fs::path& file) {
        return InChild([&] { quorlin::store::AppendRowsToFile(file.string(), "", "data", kColumns, appended); });
    };
    auto command = [&](const fs::path& file) {
        return InChild([&] {
            const std::string line = "'" + tool + "' --no-password append '" + file.string() + "' < '" +
                                     csv.string() + "' > /dev/null";
            if (std::system(line.c_str()) != 0)
                throw std::runtime_error("the tool failed");
        });
    };
    // Fresh files for each append: an empty glossary, and the big one as it
    // was built, on disk as a user's glossary is (giving back the blocks of
    // the file an append replaces costs what it costs for such a file), and
    // old enough that their times vouch for them.
    auto fresh = [&] {
        fs::remove(empty);
        quorlin::store::CreateDatabase(empty.string(), quorlin::store::CreateOptions{});
        fs::remove(big);
        fs::copy_file(bigPristine, big);
        FlushToDisk(big);
        ::sleep(1);
    };
    std::vector<Measure> inEmptyRuns, inBigRuns, cEmptyRuns, cBigRuns;
    for (int r = 0; r < repetitions; ++r) {
        fresh();
        inEmptyRuns.push_back(appendTo(empty));
        inBigRuns.push_back(appendTo(big));
        Report("in-process: 100,000 rows onto an empty glossary", inEmptyRuns.back());
        Report("in-process: 100,000 rows onto 3,000,000 rows", inBigRuns.back());
        if (!tool.empty()) {
            fresh();
            cEmptyRuns.push_back(command(empty));
            cBigRuns.push_back(command(big));
            Report("quorlin-glossary append: 100,000 rows onto an empty glossary", cEmptyRuns.back());
            Report("quorlin-glossary append: 100,000 rows onto 3,000,000 rows", cBigRuns.back());
        }
    }
    const Measure inEmpty = Median(inEmptyRuns), inBig = Median(inBigRuns);
    std::printf("medians of %d runs:\n", repetitions);
    Report("in-process: 100,000 rows onto an empty glossary", inEmpty);
    Report("in-process: 100,000 rows onto 3,000,000 rows", inBig);
    std::printf("in-process ratio (onto 3,000,000 / onto empty): %.2f\n", inBig.seconds / inEmpty.seconds);
    Measure cEmpty, cBig;
    if (!tool.empty()) {
        cEmpty = Median(cEmptyRuns);
        cBig = Median(cBigRuns);
        Report("quorlin-glossary append: 100,000 rows onto an empty glossary", cEmpty);
        Report("quorlin-glossary append: 100,000 rows onto 3,000,000 rows", cBig);
        std::printf("whole-command ratio (onto 3,000,000 / onto empty): %.2f\n", cBig.seconds / cEmpty.seconds);
    }
    if (!json.empty())
        WriteJson(json, inBig, inEmpty, cBig, cEmpty);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
