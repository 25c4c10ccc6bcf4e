// Writes at millions of rows as a user runs them: each whole command in a
// child process of its own (wall time, and the child's peak resident memory
// as the kernel counts it), beside mdb-export reading the result in the same
// run:
//   - quorlin-glossary append of 3,000,000 and of 10,000,000 rows onto a new glossary,
//   - quorlin-glossary build-set of 10,000,000 terms in ten glossaries,
//   - quorlin-glossary append of 1,000,000 rows to a table with two indexes (a
//     text primary key, and an index over a text and an integer column: a
//     copy of TableIgnoreNulls2_temp of the fixture testIndexPropertiesV2000.mdb).
// Goals: at most 64 MiB of peak memory for each; build-set at most 2 times
// the time mdb-export takes to read every glossary it wrote.
//
//   bench_stream_write [TOOL] [--scale=N] [--jo=PATH]
//
// TOOL is the quorlin-glossary program (by default the one in ../app beside
// this program's folder). --scale=N divides every row count by N (for a
// quick look; the goals are for N = 1). --jo=PATH also has the Jackcess
// checker at PATH check the build-set's first glossary and the indexed file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ChildMeasure.h"

namespace fs = std::filesystem;

namespace {

using Measure = quorlin::bench::ChildMeasure;

// Runs `args` with standard input from `input` (or /dev/null) and standard
// output to /dev/null; its wall time and peak resident memory.
Measure Run(const std::vector<std::string>& args, const fs::path& input = {})
{
    return quorlin::bench::MeasureChild([&]() -> int {
        const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0)
            return 126;
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        return 127;
    });
}

// One after another, as one figure: the times add up, the peak is the highest.
Measure RunAll(const std::vector<std::vector<std::string>>& commands)
{
    Measure all;
    all.status = 0;
    for (const auto& command : commands) {
        const Measure m = Run(command);
        all.seconds += m.seconds;
        all.peakMiB = std::max(all.peakMiB, m.peakMiB);
        if (m.status != 0)
            all.status = m.status;
    }
    return all;
}

// A CSV file written in large blocks: the header, then `rows` lines from `line`.
void WriteCsv(const fs::path& file, const std::string& header, long rows,
              const std::function<void(long, std::string&)>& line)
{
    std::ofstream out(file, std::ios::binary);
    std::string block = header + "\r\n";
    for (long i = 0; i < rows; ++i) {
        line(i, block);
        block += "\r\n";
        if (block.size() > (1u << 20)) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

struct Figure {
    std::string what;
    Measure ours, peer;
    std::string peerWhat;
};

void Print(const Figure& f)
{
    std::printf("%-52s %8.2f s %7.1f MiB%s | %-34s %8.2f s %7.1f MiB%s\n", f.what.c_str(), f.ours.seconds,
                f.ours.peakMiB, f.ours.status == 0 ? "" : " FAILED", f.peerWhat.c_str(), f.peer.seconds,
                f.peer.peakMiB, f.peer.status == 0 ? "" : " FAILED");
    std::fflush(stdout);
}

std::string Count(long n)
{
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    std::string tool, jo;
    long scale = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--scale=", 0) == 0)
            scale = std::max(1L, std::atol(arg.c_str() + 8));
        else if (arg.rfind("--jo=", 0) == 0)
            jo = arg.substr(5);
        else if (arg.rfind("--", 0) != 0)
            tool = arg;
    }
    if (tool.empty()) {
        std::error_code ec;
        const fs::path beside = fs::canonical("/proc/self/exe", ec).parent_path().parent_path() / "app" / "quorlin-glossary";
        if (!ec && fs::exists(beside))
            tool = beside.string();
    }
    if (tool.empty()) {
        std::fprintf(stderr, "no quorlin-glossary program: name it\n");
        return 2;
    }
    const fs::path fixture = fs::path(QUORLIN_FIXTURES_DIR) / "jet4/jackcess_testIndexPropertiesV2000.mdb";
    const fs::path dir = fs::temp_directory_path() / ("quorlin-stream-write-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const long small = 3000000 / scale, large = 10000000 / scale, indexed = 1000000 / scale;

    std::printf("writing the input files...\n");
    auto glossaryRow = [](long i, std::string& out) {
        out += "tarot,term number " + std::to_string(i) + ",https://example.invalid/terms/" + std::to_string(i);
    };
    WriteCsv(dir / "small.csv", "names,Key,Link", small, glossaryRow);
    WriteCsv(dir / "large.csv", "names,Key,Link", large, glossaryRow);
    WriteCsv(dir / "set.csv", "glossary,term,link", large, [](long i, std::string& out) {
        out += "Glossary " + std::to_string(i % 10) + ",term number " + std::to_string(i) +
               ",https://example.invalid/terms/" + std::to_string(i);
    });
    WriteCsv(dir / "indexed.csv", "row,data1,data2", indexed, [](long i, std::string& out) {
        out += "term " + std::to_string(i * 7919 % 1000003) + ",reading " + std::to_string(i % 4099) + "," +
               std::to_string(i * 31 % 100000);
    });
    // Input old enough that its times vouch for it, as a user's files are.
    ::sleep(1);

    std::vector<Figure> figures;
    const std::string mdbExport = "mdb-export";
    for (const auto& [name, rows] : {std::pair<const char*, long>{"small", small}, {"large", large}}) {
        const fs::path file = dir / (std::string(name) + ".dll");
        Run({tool, "--no-password", "create", file.string()});
        Figure f;
        f.what = "append " + Count(rows) + " rows onto a new glossary";
        f.ours = Run({tool, "--no-password", "append", file.string()}, dir / (std::string(name) + ".csv"));
        f.peerWhat = "mdb-export of the result";
        f.peer = Run({mdbExport, file.string(), "data"});
        Print(f);
        figures.push_back(f);
        fs::remove(file);
    }
    {
        Figure f;
        const fs::path set = dir / "set";
        f.what = "build-set " + Count(large) + " terms, 10 glossaries";
        f.ours = Run({tool, "--no-password", "build-set", set.string(), (dir / "set.csv").string()});
        std::vector<std::vector<std::string>> reads;
        for (int g = 0; g < 10; ++g)
            reads.push_back({mdbExport, (set / ("glossary " + std::to_string(g) + ".dll")).string(), "data"});
        f.peerWhat = "mdb-export of the 10 glossaries";
        f.peer = RunAll(reads);
        Print(f);
        figures.push_back(f);
        if (!jo.empty()) {
            const Measure check = Run({jo, "check", (set / "glossary 0.dll").string()});
            std::printf("jo check of the first glossary: %s\n", check.status == 0 ? "OK" : "FAILED");
        }
    }
    if (fs::exists(fixture)) {
        const fs::path file = dir / "indexed.mdb";
        fs::copy_file(fixture, file);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        ::sleep(1);
        Figure f;
        f.what = "append " + Count(indexed) + " rows to a table with 2 indexes";
        f.ours = Run({tool, "--no-password", "append", file.string(), "TableIgnoreNulls2_temp"}, dir / "indexed.csv");
        f.peerWhat = "mdb-export of the result";
        f.peer = Run({mdbExport, file.string(), "TableIgnoreNulls2_temp"});
        Print(f);
        figures.push_back(f);
        if (!jo.empty()) {
            const Measure check = Run({jo, "check", file.string()});
            std::printf("jo check of the indexed file: %s\n", check.status == 0 ? "OK" : "FAILED");
        }
    } else {
        std::printf("the fixture %s is absent: no indexed append\n", fixture.c_str());
    }

    bool met = true;
    for (const Figure& f : figures) {
        const bool memory = f.ours.status == 0 && f.ours.peakMiB <= 64.0;
        std::printf("goal: %-50s peak %.1f MiB <= 64 MiB: %s\n", f.what.c_str(), f.ours.peakMiB, memory ? "met" : "missed");
        met = met && memory;
    }
    const Figure& set = figures[2];
    const double ratio = set.ours.seconds / set.peer.seconds;
    std::printf("goal: build-set at most 2x mdb-export's read: %.2fx: %s\n", ratio, ratio <= 2.0 ? "met" : "missed");
    met = met && ratio <= 2.0 && set.peer.status == 0;
    std::error_code ec;
    fs::remove_all(dir, ec);
    return met ? 0 : 1;
}
