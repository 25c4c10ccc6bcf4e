#pragma once
// Qt-free helpers shared by the tests.
#include <filesystem>
#include <string>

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
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace quorlin::test
