#include "UpdateTestFiles.h"

#include <gtest/gtest.h>

#include <sstream>

#include "JetCreate.h"
#include "TestSupport.h"
#include "modDB.h"

using namespace quorlin;

namespace updatetest {

namespace fs = std::filesystem;

const std::string& TestPassword()
{
    static const std::string password = "Xq7Ab3Lm9Pz2Tr5Wk8";
    return password;
}

void WriteTable(const fs::path& path, const Table& table, const std::string& password)
{
    quorlin::store::CreateOptions options;
    options.password = password;
    options.columns = table.columns;
    std::vector<quorlin::store::TextRow> rows(table.rows.begin(), table.rows.end());
    quorlin::store::CreateDatabase(path.string(), options, rows);
}

void WriteJet3Table(const fs::path& path, const Table& table)
{
    quorlin::store::CreateOptions options;
    options.version = quorlin::store::JetVersion::Jet3;
    options.password = TestPassword();
    options.columns = table.columns;
    std::vector<quorlin::store::TextRow> rows(table.rows.begin(), table.rows.end());
    quorlin::store::CreateDatabase(path.string(), options, rows);
}

Table Catalogue(const std::vector<std::string>& names)
{
    Table table{{"names"}, {}};
    for (const std::string& name : names)
        table.rows.push_back({name});
    return table;
}

Table Glossary(const Rows& keyLinkNames) { return Table{{"Key", "Link", "names"}, keyLinkNames}; }

Rows ReadWithStore(const fs::path& path, const std::vector<std::string>& columns)
{
    modDB::Connection connection;
    modDB::Recordset recordset;
    modDB::OpenDatabase(connection, path.string());
    modDB::OpenRecordset(recordset, connection, "select * from data");
    Rows rows;
    const std::int64_t count = recordset.RecordCount();
    if (count == 0)
        return rows;
    recordset.MoveFirst();
    for (std::int64_t i = 0; i < count; ++i, recordset.MoveNext()) {
        Row row;
        for (const std::string& column : columns)
            row.push_back(recordset.FieldIndex(column) >= 0 ? recordset.Field(column) : Value{});
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<Rows> ReadWithMdbExport(const fs::path& path, const std::vector<std::string>& columns)
{
    using quorlin::test::Quote;
    // Unit and record separators keep the parse trivial; a lone STX marks null.
    const std::string command = "mdb-export -Q -d $'\\x1f' -R $'\\x1e' -0 $'\\x02' " + Quote(path.string())
        + " data 2>&1";
    const auto result = quorlin::test::RunCommand("bash -c " + Quote(command));
    if (result.exitCode != 0) {
        ADD_FAILURE() << "mdb-export cannot read " << path << ": " << result.out;
        return std::nullopt;
    }
    std::vector<std::vector<std::string>> records;
    std::string field;
    std::vector<std::string> record;
    for (char ch : result.out) {
        if (ch == '\x1f') {
            record.push_back(field);
            field.clear();
        } else if (ch == '\x1e') {
            record.push_back(field);
            field.clear();
            records.push_back(std::move(record));
            record.clear();
        } else {
            field += ch;
        }
    }
    if (records.empty()) {
        ADD_FAILURE() << "mdb-export printed no header for " << path;
        return std::nullopt;
    }
    const std::vector<std::string>& header = records.front();
    std::vector<int> index;
    for (const std::string& column : columns) {
        int at = -1;
        for (std::size_t h = 0; h < header.size(); ++h)
            if (header[h] == column)
                at = static_cast<int>(h);
        index.push_back(at);
    }
    Rows rows;
    for (std::size_t r = 1; r < records.size(); ++r) {
        Row row;
        for (int at : index) {
            if (at < 0 || static_cast<std::size_t>(at) >= records[r].size() || records[r][at] == "\x02")
                row.push_back(std::nullopt);
            else
                row.push_back(records[r][at]);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void UseAppFolder(const fs::path& folder)
{
    modDB::SetDatabasePassword(TestPassword());
    modDB::SetAppPath(folder.string());
}

std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = quorlin::test::ReadFile(entry.path());
    return files;
}

void CopyFolder(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
}

std::string Describe(const Rows& rows)
{
    std::ostringstream out;
    for (const Row& row : rows) {
        out << "(";
        for (std::size_t i = 0; i < row.size(); ++i)
            out << (i ? ", " : "") << (row[i] ? "\"" + *row[i] + "\"" : "null");
        out << ")\n";
    }
    return out.str();
}

} // namespace updatetest
