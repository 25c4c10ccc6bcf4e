#pragma once
// Qt-free helpers shared by the tests.
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace quorlin::test {

// The folder of real Access files (may be absent: tests then skip).
std::filesystem::path FixturesDir();
bool HaveFixtures();

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

struct CommandResult {
    int exitCode = -1;
    std::string out;
};
// Runs a shell command line (arguments must already be quoted with Quote) and
// captures its standard output.
CommandResult RunCommand(const std::string& commandLine);
std::string Quote(const std::string& argument);

// The npm oracle: "node dump.mjs FILE [TABLE]"; empty when node or the oracle is missing.
bool HaveOracle();
std::string OracleScript();
bool HaveMdbTools();

std::string ReadFile(const std::filesystem::path& path);

// Writes fail for files larger than `bytes` while the object lives (this
// stops root too, where permission bits do not).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Another process holding the advisory write lock (flock) of a file, as a
// writer at work does, until released or destroyed.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& file);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    // Whether the other process took the lock.
    bool locked() const { return locked_; }
    void Release();

private:
    int pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// Text pieces joined by appending ("k" + std::to_string(i) makes GCC 12 warn
// at -O3 about an overlap that cannot happen).
template <typename... Pieces>
std::string Join(const Pieces&... pieces)
{
    std::string s;
    ((s += pieces), ...);
    return s;
}

} // namespace quorlin::test
