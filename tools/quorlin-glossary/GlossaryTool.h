#pragma once
// quorlin-glossary: create, fill, inspect and dump glossary files from the
// command line. Run() is the whole program minus the process around it, so
// that the same code serves main() and anything that embeds it.
#include <cstdint>
#include <iosfwd>
#include <optional>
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
    // SOURCE_DATE_EPOCH (seconds since 1970), when set: the creation date
    // that create and build-set write into new files, so that a build makes
    // the same bytes every time. Unset: the current time.
    std::optional<std::int64_t> sourceDateEpoch;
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

// SOURCE_DATE_EPOCH as the variable's text gives it: decimal seconds, not
// negative; nullopt for anything else (or null).
std::optional<std::int64_t> ParseSourceDateEpoch(const char* text);

} // namespace quorlin::tool
