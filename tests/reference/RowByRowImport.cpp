#include "RowByRowImport.h"

#include <map>
#include <optional>
#include <string_view>

#include "GlossaryFolder.h"
#include "modDB.h"

using namespace quorlin;

namespace updatereference {
namespace {

using modDB::Connection;
using modDB::Recordset;
using modDB::StoreError;
using update::ImportResult;

const std::string kSelectAll = "select * from data";

bool OpenTable(Connection& connection, Recordset& recordset, const std::string& path)
{
    try {
        modDB::OpenDatabase(connection, path);
        modDB::OpenRecordset(recordset, connection, kSelectAll);
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

void MoveToFirst(Recordset& recordset)
{
    try {
        recordset.MoveFirst();
    } catch (const StoreError&) {
    }
}

struct UpdateRow {
    std::string_view names;
    std::string_view key;
    std::string_view link;
};

std::optional<UpdateRow> ReadUpdateRow(const Recordset& recordset, int names, int key, int link)
{
    if (names < 0 || key < 0 || link < 0)
        return std::nullopt;
    auto n = recordset.FieldView(names);
    auto k = recordset.FieldView(key);
    auto l = recordset.FieldView(link);
    if (!n || !k || !l)
        return std::nullopt;
    return UpdateRow{*n, *k, *l};
}

// What the walk did to one glossary file.
struct TargetRecord {
    std::string glossary;
    std::int64_t appended = 0;
    std::int64_t skipped = 0;
    bool failed = false;
};

// Looks `lowerName` up in the catalogue from its first row; the name as the
// catalogue spells it, or nothing.
std::optional<std::string> FindInCatalogue(Recordset& catalogue, const std::string& lowerName)
{
    MoveToFirst(catalogue);
    const std::int64_t rows = catalogue.RecordCount();
    for (std::int64_t c = 0; c < rows; ++c, catalogue.MoveNext()) {
        std::optional<std::string> name;
        try {
            name = catalogue.Field("names");
        } catch (const StoreError&) {
        }
        if (name && modDB::LowerCase(*name) == lowerName)
            return name;
    }
    return std::nullopt;
}

bool HoldsLink(Recordset& glossary, std::string_view link)
{
    MoveToFirst(glossary);
    const std::int64_t rows = glossary.RecordCount();
    for (std::int64_t r = 0; r < rows; ++r, glossary.MoveNext()) {
        const auto value = glossary.FieldView("Link");
        if (value && *value == link)
            return true;
    }
    return false;
}

void Commit(ImportResult& result, std::map<std::string, TargetRecord>& records)
{
    for (const modDB::BatchFailure& failure : modDB::CommitBatch(&result.warnings)) {
        auto it = records.find(failure.path);
        if (it == records.end()) {
            result.failures.push_back({failure.path, failure.path, failure.kind, failure.message});
            continue;
        }
        if (!it->second.failed)
            result.failures.push_back({it->second.glossary, failure.path, failure.kind, failure.message});
        it->second.failed = true;
    }
    for (const auto& [path, record] : records) {
        if (record.failed)
            continue;
        if (record.skipped > 0) {
            result.rowsSkipped += record.skipped;
            result.skipped.push_back({record.glossary, record.skipped});
        }
        if (record.appended > 0) {
            result.rowsAppended += record.appended;
            result.updated.push_back(record.glossary);
        }
    }
}

} // namespace

ImportResult ImportUpdateFileRowByRow(const std::string& updatePath)
{
    ImportResult result;
    result.staleRemoved = update::RemoveStaleTemporaries(modDB::AppPath());
    Connection updateConnection;
    Recordset updateRows;
    if (!OpenTable(updateConnection, updateRows, updatePath) || updateRows.RecordCount() <= 0) {
        result.nothingToUpdate = true;
        return result;
    }
    Connection catalogueConnection;
    Recordset catalogue;
    OpenTable(catalogueConnection, catalogue, modDB::CataloguePath());

    std::map<std::string, TargetRecord> records;
    modDB::BeginBatch();
    const int names = updateRows.FieldIndex("names"), key = updateRows.FieldIndex("Key"),
              link = updateRows.FieldIndex("Link");
    const std::int64_t count = updateRows.RecordCount();
    MoveToFirst(updateRows);
    for (std::int64_t i = 0; i < count; ++i, updateRows.MoveNext()) {
        ++result.rowsRead;
        const std::optional<UpdateRow> row = ReadUpdateRow(updateRows, names, key, link);
        if (!row) {
            ++result.rowsIncomplete;
            continue;
        }
        const std::string lowerName = modDB::LowerCase(row->names);
        const std::optional<std::string> spelled = FindInCatalogue(catalogue, lowerName);

        // The target glossary, opened afresh for every row.
        const std::string path = modDB::GlossaryPath(lowerName);
        Connection connection;
        Recordset glossary;
        if (path == modDB::CataloguePath() || !OpenTable(connection, glossary, path)
            || glossary.FieldIndex("Key") < 0 || glossary.FieldIndex("Link") < 0) {
            ++result.rowsNoTarget;
            continue;
        }
        auto existing = records.find(path);
        if (existing != records.end() && existing->second.failed) {
            ++result.rowsNoTarget;
            continue;
        }
        if (spelled && HoldsLink(glossary, row->link)) {
            ++result.rowsDuplicate;
            continue;
        }
        TargetRecord& record = records[path];
        if (record.glossary.empty())
            record.glossary = spelled ? *spelled : lowerName;
        try {
            glossary.AddNew();
            if (glossary.FieldIndex("names") >= 0)
                glossary.SetField("names", lowerName);
            glossary.SetField("Key", std::string(row->key));
            glossary.SetField("Link", std::string(row->link));
            glossary.Update();
        } catch (const modDB::UnstorableRow&) {
            ++record.skipped;
            continue;
        } catch (const StoreError& error) {
            if (!record.failed)
                result.failures.push_back({record.glossary, path, error.kind(), error.what()});
            record.failed = true;
            ++result.rowsNoTarget;
            continue;
        }
        ++record.appended;
    }
    Commit(result, records);
    return result;
}

} // namespace updatereference
