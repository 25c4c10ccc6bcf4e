#pragma once
// quorlin-glossary: create, fill, inspect and dump glossary files from the
// command line. Run() is the whole program minus the process around it, so
// that the same code serves main() and anything that embeds it.
#include <iosfwd>
#include <string>
#include <vector>

namespace quorlin::tool {

// Exit statuses.
enum ExitStatus : int {
    ExitOk = 0,
    ExitFailure = 1,       // anything not listed below
    ExitUsage = 2,         // bad command line
    ExitWrongPassword = 3,
    ExitDamaged = 4,       // not a database, or a damaged one
    ExitMissing = 5,       // missing file or table
};

struct Environment {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    // Folders searched in this order for the build settings file.
    std::vector<std::string> settingsFolders;
    // Standard input was closed when the program started: a command that
    // reads it is a usage error (its descriptor was given to /dev/null, so
    // that no file the program opens can take its place).
    bool inputClosed = false;
    // Standard error is a terminal: long commands show their progress there.
    bool errIsTerminal = false;
    // Set once a command has written its files: what fails after that (the
    // summary on standard output) no longer undoes the command.
    bool written = false;
};

// `args` excludes the program name. Writes one line to env.err on failure.
int Run(const std::vector<std::string>& args, Environment& env);

// The folders holding the settings file for a program in `programDir`:
// beside it, then the folder the install marker in ../lib/quorlin names
// (see InstallLayout.h); a folder's own marker comes before its files.
std::vector<std::string> SettingsFoldersFor(const std::string& programDir);

} // namespace quorlin::tool
