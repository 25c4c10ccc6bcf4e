#pragma once
// Small glossary folders for the update tests: tables written with the
// store, read back with our reader and with mdb-export.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace updatetest {

using Value = std::optional<std::string>;
using Row = std::vector<Value>;
using Rows = std::vector<Row>;

struct Table {
    std::vector<std::string> columns;
    Rows rows;
};

// The password every test file carries unless a test asks for another.
const std::string& TestPassword();

// Creates `path` holding the table "data" with `table`'s text columns and rows.
void WriteTable(const std::filesystem::path& path, const Table& table, const std::string& password = TestPassword());
// The same as an Access 97 file, whose text is limited to its code page.
void WriteJet3Table(const std::filesystem::path& path, const Table& table);
// Catalogue rows: one column names.
Table Catalogue(const std::vector<std::string>& names);
// A glossary in the shipped layout: Key, Link, names.
Table Glossary(const Rows& keyLinkNames);

// Every row of "data" through our reader, values of `columns` in that order.
Rows ReadWithStore(const std::filesystem::path& path, const std::vector<std::string>& columns);
// The same through mdb-export (null and empty kept apart). Fails the test
// (and returns nothing) when mdb-export cannot read the file.
std::optional<Rows> ReadWithMdbExport(const std::filesystem::path& path, const std::vector<std::string>& columns);

// Points the store at `folder` with the test password.
void UseAppFolder(const std::filesystem::path& folder);

// Bytes of every file in a folder, by file name.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder);
void CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to);

std::string Describe(const Rows& rows);

} // namespace updatetest
