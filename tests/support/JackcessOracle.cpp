/*
 * Runs the external jo script through the shell and turns its output into test results and tables.
 * JackcessMissing probes the script, Java and its jars once per process, and RequireJackcess turns
 * anything missing into a skip, or into a failure under CI. ExpectJackcessCheck asks
 * RequireJackcess itself. ReadJackcess does not, so its caller has to do so first or get an
 * exception when the script cannot run. The lines of a dump go through ParseLine, the first array
 * giving the columns and the later ones the rows.
 */
#include "JackcessOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace quorlin::test {

namespace {

// Only the exact value "true" counts; an unset variable, "1" or "TRUE" means a run outside CI.
bool UnderCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// One JSON array of strings and nulls, as jo dump prints a line.
std::vector<std::optional<std::string>> ParseLine(const std::string& line)
{
    std::vector<std::optional<std::string>> out;
    // The position is shared with the lambdas below: hex4 moves it on, and fail always throws, so
    // the code after a failed check relies on it being valid.
    std::size_t i = 0;
    auto fail = [&] { throw std::runtime_error("jo dump printed a line that is not an array of strings: " + line); };
    auto hex4 = [&] {
        if (i + 4 > line.size())
            fail();
        const unsigned v = static_cast<unsigned>(std::stoul(line.substr(i, 4), nullptr, 16));
        i += 4;
        return v;
    };
    // Appends a code point as UTF-8. U+00E9 takes the second branch and gives 0xC0 | 3 = 0xC3,
    // then 0x80 | 0x29 = 0xA9.
    auto put = [](unsigned cp, std::string& s) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    if (line.empty() || line[i++] != '[')
        fail();
    if (i < line.size() && line[i] == ']')
        return out;
    while (true) {
        // The position may equal the line's length here, after a trailing comma for instance;
        // compare accepts that and finds no match, and the check for a quote then fails the line.
        if (line.compare(i, 4, "null") == 0) {
            out.emplace_back();
            i += 4;
        } else {
            if (i >= line.size() || line[i++] != '"')
                fail();
            std::string s;
            while (true) {
                if (i >= line.size())
                    fail();
                const char c = line[i++];
                if (c == '"')
                    break;
                if (c != '\\') {
                    s += c;
                    continue;
                }
                if (i >= line.size())
                    fail();
                const char e = line[i++];
                switch (e) {
                case 'n': s += '\n'; break;
                case 'r': s += '\r'; break;
                case 't': s += '\t'; break;
                case 'b': s += '\b'; break;
                case 'f': s += '\f'; break;
                case 'u': {
                    unsigned cp = hex4();
                    if (cp >= 0xD800 && cp < 0xDC00 && line.compare(i, 2, "\\u") == 0) {
                        i += 2;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
                    }
                    put(cp, s);
                    break;
                }
                // A quote, a backslash or a slash after the backslash stands for itself.
                default: s += e;
                }
            }
            out.emplace_back(std::move(s));
        }
        if (i < line.size() && line[i] == ',') {
            ++i;
            continue;
        }
        // The closing bracket must be the last character, so text after the array is an error and
        // not silently dropped.
        if (i < line.size() && line[i] == ']' && i + 1 == line.size())
            break;
        fail();
    }
    return out;
}

} // namespace

std::filesystem::path JackcessScript()
{
    return std::filesystem::path(QUORLIN_JACKCESS_DIR) / "jo";
}

std::string JackcessMissing()
{
    // The static makes the probe run once per process and keeps its answer, so a tool installed
    // during a run is not noticed.
    static const std::string missing = [] {
        if (!std::filesystem::exists(JackcessScript()))
            return "the Jackcess oracle " + JackcessScript().string() + " is absent";
        if (RunCommand("command -v java >/dev/null && command -v javac >/dev/null").exitCode != 0)
            return std::string("no Java runtime and compiler (Debian: default-jdk-headless)");
        for (const char* jar : {"/usr/share/java/commons-lang3.jar", "/usr/share/java/commons-logging.jar"})
            if (!std::filesystem::exists(jar))
                return std::string(jar) + " is absent (Debian: libcommons-lang3-java libcommons-logging-java)";
        // The checker compiles itself on its first run; tests run side by side,
        // so that first run happens under a lock.
        const std::string lock = (std::filesystem::temp_directory_path() / "quorlin-jackcess-oracle.lock").string();
        // Only the text "cannot compile" decides; the exit code is ignored because /dev/null is no
        // database and the command may fail on it.
        const CommandResult probe =
            RunCommand("flock " + Quote(lock) + " " + Quote(JackcessScript().string()) + " schema /dev/null 2>&1");
        if (probe.out.find("cannot compile") != std::string::npos)
            return "the Jackcess checker does not compile: " + probe.out;
        return std::string();
    }();
    return missing;
}

CommandResult RunJackcess(const std::vector<std::string>& arguments)
{
    // The line goes to a shell, so the path and each argument are quoted. Errors are merged into
    // the output, which puts them into the failure messages.
    std::string line = Quote(JackcessScript().string());
    for (const std::string& a : arguments) {
        line += ' ';
        line += Quote(a);
    }
    line += " 2>&1";
    return RunCommand(line);
}

namespace {
// Kept apart from RequireJackcess because GTEST_SKIP returns without a value and so needs a void
// function. It leaves only this function, and the test itself goes on until it acts on the false
// from RequireJackcess.
void SkipOrFail(const std::string& missing)
{
    if (UnderCi())
        ADD_FAILURE() << "CI=true needs the Jackcess oracle: " << missing;
    else
        GTEST_SKIP() << "the Jackcess oracle cannot run: " << missing;
}
} // namespace

bool RequireJackcess()
{
    const std::string missing = JackcessMissing();
    if (missing.empty())
        return true;
    SkipOrFail(missing);
    return false;
}

void ExpectJackcessCheck(const std::filesystem::path& file, const std::vector<std::string>& tables)
{
    if (!RequireJackcess())
        return;
    std::vector<std::string> arguments{"check", file.string()};
    arguments.insert(arguments.end(), tables.begin(), tables.end());
    const CommandResult r = RunJackcess(arguments);
    // Both the exit code and the result line must agree. The leading newline makes the marker
    // count only at the start of a line after the first.
    const bool ok = r.exitCode == 0 && r.out.find("\nRESULT OK") != std::string::npos;
    EXPECT_TRUE(ok) << "jo check " << file.string() << " (exit " << r.exitCode << "):\n" << r.out;
}

JackcessTable ReadJackcess(const std::filesystem::path& file, const std::string& table)
{
    const CommandResult r = RunJackcess({"dump", file.string(), table});
    if (r.exitCode != 0)
        throw std::runtime_error("jo dump " + file.string() + " " + table + " failed:\n" + r.out);
    JackcessTable out;
    std::size_t start = 0;
    bool header = true;
    while (start < r.out.size()) {
        std::size_t end = r.out.find('\n', start);
        // A last line without a newline still counts; start then moves past the end and the loop
        // stops.
        if (end == std::string::npos)
            end = r.out.size();
        const std::string line = r.out.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] != '[')
            continue;  // notes such as the page encoding in use
        std::vector<std::optional<std::string>> cells = ParseLine(line);
        if (header) {
            for (const auto& c : cells) {
                const std::string named = c.value_or("");
                // A header cell is split at its last colon, so a column name may hold colons
                // itself: "a:b:TEXT" gives "a:b" and "TEXT". Without a colon the whole cell is the
                // name and the type stays empty.
                const std::size_t colon = named.rfind(':');
                out.columns.push_back(named.substr(0, colon));
                out.types.push_back(colon == std::string::npos ? "" : named.substr(colon + 1));
            }
            header = false;
        } else {
            out.rows.push_back(std::move(cells));
        }
    }
    // A table without rows still has its header, so a missing one means the dump went wrong, not
    // that the table is empty.
    if (header)
        throw std::runtime_error("jo dump " + file.string() + " " + table + " printed no header");
    return out;
}

} // namespace quorlin::test
