#pragma once
// Helpers of the writer tests: reading a table back through our reader and
// through the two outside readers (mdb-export and the npm oracle), and
// generating text that exercises the encodings.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "StoreTypes.h"

namespace quorlin::store {
// A version as the tests name it in their output: "jet3" or "jet4".
inline void PrintTo(JetVersion version, std::ostream* os)
{
    *os << (version == JetVersion::Jet3 ? "jet3" : "jet4");
}
} // namespace quorlin::store

namespace quorlin::test::writer {

using Cell = std::optional<std::string>;
using Row = std::vector<Cell>;
struct Table {
    std::vector<std::string> columns;
    std::vector<Row> rows;
};

// Through our own engine (JetDatabase), with `password`.
Table ReadOurs(const std::filesystem::path& file, const std::string& table, const std::string& password = "");
// Through `mdb-export` (text as it prints it; null is an unquoted empty field).
Table ReadMdbExport(const std::filesystem::path& file, const std::string& table);
// Through the npm oracle (mdb-reader).
Table ReadOracle(const std::filesystem::path& file, const std::string& table);
// `mdb-count FILE TABLE`, or -1 when it fails.
long MdbCount(const std::filesystem::path& file, const std::string& table);
// `mdb-tables -S -1 FILE`: every table name, system ones included.
std::vector<std::string> MdbTables(const std::filesystem::path& file);
// The oracle's list of user tables.
std::vector<std::string> OracleTables(const std::filesystem::path& file);

// Rows sorted, for comparing with readers that place overflow rows where
// their data lies.
std::vector<Row> Sorted(std::vector<Row> rows);

std::vector<std::uint8_t> Bytes(const std::filesystem::path& file);
// The names in a folder, sorted.
std::vector<std::string> Entries(const std::filesystem::path& dir);

// A string of `count` code points cycling through `alphabet` (UTF-8 in, UTF-8 out).
std::string Repeat(const std::string& alphabet, std::size_t count);

// The row as mdb-export prints it: an empty string like a null, and each
// character outside the basic plane as "??".
Row AsMdbExportShowsIt(const Row& row);
// Expects our reader, mdb-export and the npm oracle (when installed) to read
// exactly `expected` from `table`, and mdb-count to count it.
void ExpectEveryReaderSees(const std::filesystem::path& file, const std::string& table,
                           const std::vector<std::string>& columns, const std::vector<Row>& expected,
                           const std::string& password);
// Page-level rules every file we write keeps: data pages of at most 255
// rows with a correct free-space count, the table's pages all in its owned
// map, the definition's row count right, no page in use marked free in the
// global map (unless `checkGlobal` is false).
void ExpectSoundLayout(const std::filesystem::path& file, const std::string& table, const std::string& password,
                       bool checkGlobal = true);

// Describes a row for failure messages.
std::string Show(const Row& row);

} // namespace quorlin::test::writer
