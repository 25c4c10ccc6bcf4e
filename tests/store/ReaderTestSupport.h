#pragma once
// Helpers of the reader tests: the fixture list, whole-table snapshots, and
// bytes of small synthetic files.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "JetDatabase.h"

namespace quorlin::test {

struct FixtureFile {
    std::filesystem::path path;  // absolute
    std::string name;            // as the manifest lists it, e.g. "jet4/x.mdb"
    std::string password;        // empty when the file has none
};
// Every file the fixture manifest lists, with its password.
std::vector<FixtureFile> ManifestFixtures();

using Row = std::vector<std::optional<std::string>>;
struct TableSnapshot {
    std::vector<std::string> columns;
    std::vector<Row> rows;
    bool operator==(const TableSnapshot&) const = default;
};
TableSnapshot Snapshot(const store::TableData& data);
// Every user table of a database, by name.
std::map<std::string, TableSnapshot> ReadEverything(const store::JetDatabase& db);

std::shared_ptr<std::vector<std::uint8_t>> LoadBytes(const std::filesystem::path& path);
void SaveBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Page 0 of `file` with the header's RC4 layer removed, and the reverse.
std::vector<std::uint8_t> DecodedHeader(const std::vector<std::uint8_t>& file);
void StoreHeader(std::vector<std::uint8_t>& file, std::vector<std::uint8_t> decodedHeader);

// A copy of an unencoded Jet 4 file with user table `from` renamed to `to`
// (ASCII, at least two characters shorter), by rewriting the name in its
// catalogue row in place.
std::vector<std::uint8_t> RenameTable(const std::vector<std::uint8_t>& file, const std::string& from, const std::string& to);

} // namespace quorlin::test
