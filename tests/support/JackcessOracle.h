#pragma once
// The Jackcess oracle in the tests: `jo` (a checker over the Java library
// Jackcess, found at QUORLIN_JACKCESS_DIR) as an independent reader of the
// files the store reads and writes. It needs a Java runtime and compiler
// and Debian's libcommons-lang3-java and libcommons-logging-java; without
// them a test that asks for the oracle is skipped, saying why, except under
// CI=true, where it fails.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace quorlin::test {

// The `jo` script.
std::filesystem::path JackcessScript();
// Empty when the oracle can run, else what is missing.
std::string JackcessMissing();
// Runs `jo ARGUMENTS...` (each argument quoted here); standard error joins the output.
CommandResult RunJackcess(const std::vector<std::string>& arguments);

// True when the oracle can run. Otherwise records a skip of the running test
// (a failure under CI=true) and returns false.
bool RequireJackcess();

// Expects `jo check FILE [TABLE...]` to pass: every row reads and every index
// holds exactly the entries the library makes from the rows. Without the
// oracle, as RequireJackcess.
void ExpectJackcessCheck(const std::filesystem::path& file, const std::vector<std::string>& tables = {});

// A table as `jo dump` prints it: the column names and types, and each row's
// values as text (null stays null).
struct JackcessTable {
    std::vector<std::string> columns;
    std::vector<std::string> types;   // the library's names: TEXT, LONG, SHORT_DATE_TIME, ...
    std::vector<std::vector<std::optional<std::string>>> rows;
};
// Throws std::runtime_error when jo fails or prints what is not rows.
JackcessTable ReadJackcess(const std::filesystem::path& file, const std::string& table);

} // namespace quorlin::test
