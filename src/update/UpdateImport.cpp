#include "UpdateImport.h"

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "GlossaryFolder.h"

namespace update {
namespace {

using modDB::Connection;
using modDB::Recordset;
using modDB::StoreError;

const std::string kSelectAll = "select * from data";

// Hashing that lets a set of strings be searched with a string_view.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// Opens `path` and fetches its table; false when either step fails.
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

// Moves to the first row; an empty table has none, and the walk then visits nothing.
void MoveToFirst(Recordset& recordset)
{
    try {
        recordset.MoveFirst();
    } catch (const StoreError&) {
    }
}

// The fields of the update table that a row is made of.
struct UpdateFields {
    int names = -1;
    int key = -1;
    int link = -1;
    bool complete() const { return names >= 0 && key >= 0 && link >= 0; }
};

struct UpdateRow {
    std::string_view names;
    std::string_view key;
    std::string_view link;
};

// The current row of the update table, or nothing when a value is missing.
std::optional<UpdateRow> ReadUpdateRow(const Recordset& recordset, const UpdateFields& fields)
{
    if (!fields.complete())
        return std::nullopt;
    auto names = recordset.FieldView(fields.names);
    auto key = recordset.FieldView(fields.key);
    auto link = recordset.FieldView(fields.link);
    if (!names || !key || !link)
        return std::nullopt;
    return UpdateRow{*names, *key, *link};
}

// Appends one row to a glossary's recordset. `names` is skipped when the
// table has no such field. Throws StoreError when the row cannot be stored.
void AppendRow(Recordset& recordset, bool hasNames, const std::string& lowerName, const UpdateRow& row)
{
    recordset.AddNew();
    if (hasNames)
        recordset.SetField("names", lowerName);
    recordset.SetField("Key", std::string(row.key));
    recordset.SetField("Link", std::string(row.link));
    recordset.Update();
}

// A row naming the glossary "pt" would point at the catalogue, which the
// import never changes.
bool IsCatalogue(const std::string& path)
{
    return !path.empty() && path == modDB::CataloguePath();
}

bool CanHoldTerms(const Recordset& recordset)
{
    return recordset.FieldIndex("Key") >= 0 && recordset.FieldIndex("Link") >= 0;
}

// What the import did to one glossary file.
struct TargetRecord {
    std::string glossary;
    std::int64_t appended = 0;
    bool failed = false;
};

// A write batch that is dropped unless it is committed.
class BatchScope {
public:
    BatchScope() { modDB::BeginBatch(); }
    ~BatchScope()
    {
        if (!committed_)
            modDB::AbandonBatch();
    }
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;

    std::vector<modDB::BatchFailure> Commit()
    {
        committed_ = true;
        return modDB::CommitBatch();
    }

private:
    bool committed_ = false;
};

// Commits the batch of the row-by-row walk and fills in the outcome per glossary.
void CommitTargets(BatchScope& batch, ImportResult& result, std::map<std::string, TargetRecord>& targets)
{
    for (const modDB::BatchFailure& failure : batch.Commit()) {
        auto it = targets.find(failure.path);
        if (it == targets.end()) {
            result.failures.push_back({failure.path, failure.path, failure.kind, failure.message});
            continue;
        }
        if (!it->second.failed)
            result.failures.push_back({it->second.glossary, failure.path, failure.kind, failure.message});
        it->second.failed = true;
    }
    for (const auto& [path, target] : targets) {
        if (target.failed || target.appended == 0)
            continue;
        result.rowsAppended += target.appended;
        result.updated.push_back(target.glossary);
    }
}

void RecordWriteFailure(ImportResult& result, TargetRecord& target, const std::string& path, const StoreError& error)
{
    if (target.failed)
        return;
    target.failed = true;
    result.failures.push_back({target.glossary, path, error.kind(), error.what()});
}

// Opens the update file; false when it holds nothing to import.
// The start both walks share: clear what a killed earlier writer left behind,
// then open the update file. False (and nothingToUpdate set) when it has no
// rows to offer.
bool OpenUpdate(const std::string& updatePath, Connection& connection, Recordset& recordset, ImportResult& result)
{
    result.staleRemoved = RemoveStaleTemporaries(modDB::AppPath());
    if (OpenTable(connection, recordset, updatePath) && recordset.RecordCount() > 0)
        return true;
    result.nothingToUpdate = true;
    return false;
}

UpdateFields FieldsOf(const Recordset& recordset)
{
    return {recordset.FieldIndex("names"), recordset.FieldIndex("Key"), recordset.FieldIndex("Link")};
}

} // namespace

ImportResult ImportUpdateFile(const std::string& updatePath)
{
    ImportResult result;
    Connection updateConnection;
    Recordset updateRows;
    if (!OpenUpdate(updatePath, updateConnection, updateRows, result))
        return result;

    // Catalogue: lower-cased name -> the name as the catalogue spells it.
    TextMap<std::string> catalogue;
    {
        Connection connection;
        Recordset rows;
        if (OpenTable(connection, rows, modDB::CataloguePath())) {
            const int names = rows.FieldIndex("names");
            MoveToFirst(rows);
            const std::int64_t count = rows.RecordCount();
            for (std::int64_t i = 0; i < count && names >= 0; ++i, rows.MoveNext()) {
                if (auto name = rows.FieldView(names))
                    catalogue.emplace(modDB::LowerCase(*name), std::string(*name));
            }
        }
    }

    struct NewRow {
        std::string key;
        std::string link;
    };
    struct Target {
        bool usable = false;
        bool catalogued = false;
        bool hasNames = false;
        std::string lowerName;
        std::string glossary;
        std::string path;
        Connection connection;
        Recordset rows;
        TextSet links;             // every link the glossary holds, new ones included
        std::vector<NewRow> added; // rows to append, in update-file order
    };
    TextMap<std::unique_ptr<Target>> targets; // by lower-cased glossary name
    std::vector<Target*> order;                // targets in order of first use

    // The walk: nothing is written yet, the targets' link sets stand in for
    // the rows appended so far.
    const UpdateFields fields = FieldsOf(updateRows);
    const std::int64_t count = updateRows.RecordCount();
    MoveToFirst(updateRows);
    std::string lowerName;
    for (std::int64_t i = 0; i < count; ++i, updateRows.MoveNext()) {
        ++result.rowsRead;
        const std::optional<UpdateRow> row = ReadUpdateRow(updateRows, fields);
        if (!row) {
            ++result.rowsIncomplete;
            continue;
        }
        lowerName = modDB::LowerCase(row->names);
        auto slot = targets.find(lowerName);
        if (slot == targets.end()) {
            auto target = std::make_unique<Target>();
            target->lowerName = lowerName;
            target->path = modDB::GlossaryPath(lowerName);
            auto spelled = catalogue.find(lowerName);
            target->catalogued = spelled != catalogue.end();
            target->glossary = target->catalogued ? spelled->second : lowerName;
            if (!IsCatalogue(target->path) && OpenTable(target->connection, target->rows, target->path)
                && CanHoldTerms(target->rows)) {
                target->usable = true;
                target->hasNames = target->rows.FieldIndex("names") >= 0;
                const int link = target->rows.FieldIndex("Link");
                MoveToFirst(target->rows);
                const std::int64_t rows = target->rows.RecordCount();
                target->links.reserve(static_cast<std::size_t>(rows));
                for (std::int64_t r = 0; r < rows; ++r, target->rows.MoveNext()) {
                    if (auto value = target->rows.FieldView(link))
                        target->links.emplace(*value);
                }
                order.push_back(target.get());
            }
            slot = targets.emplace(lowerName, std::move(target)).first;
        }
        Target& target = *slot->second;
        if (!target.usable) {
            ++result.rowsNoTarget;
            continue;
        }
        // Only a catalogued glossary gets the duplicate test.
        if (target.catalogued && target.links.find(row->link) != target.links.end()) {
            ++result.rowsDuplicate;
            continue;
        }
        target.links.emplace(row->link);
        target.added.push_back({std::string(row->key), std::string(row->link)});
    }

    // Each glossary is written once, atomically, in a batch of its own: a
    // glossary that refuses a row (an index the store cannot keep, a value
    // that does not fit) or cannot be written stays exactly as it was, and
    // the others keep their new rows.
    for (Target* target : order) {
        if (target->added.empty())
            continue;
        try {
            BatchScope batch;
            for (const NewRow& row : target->added)
                AppendRow(target->rows, target->hasNames, target->lowerName, {target->lowerName, row.key, row.link});
            const std::vector<modDB::BatchFailure> failures = batch.Commit();
            if (!failures.empty()) {
                const modDB::BatchFailure& failure = failures.front();
                result.failures.push_back({target->glossary, target->path, failure.kind, failure.message});
                continue;
            }
        } catch (const StoreError& error) {
            result.failures.push_back({target->glossary, target->path, error.kind(), error.what()});
            continue;
        }
        result.rowsAppended += static_cast<std::int64_t>(target->added.size());
        result.updated.push_back(target->glossary);
    }
    return result;
}

ImportResult ImportUpdateFileRowByRow(const std::string& updatePath)
{
    ImportResult result;
    Connection updateConnection;
    Recordset updateRows;
    if (!OpenUpdate(updatePath, updateConnection, updateRows, result))
        return result;
    Connection catalogueConnection;
    Recordset catalogue;
    OpenTable(catalogueConnection, catalogue, modDB::CataloguePath());

    std::map<std::string, TargetRecord> records;
    BatchScope batch;
    const UpdateFields fields = FieldsOf(updateRows);
    const std::int64_t count = updateRows.RecordCount();
    MoveToFirst(updateRows);
    for (std::int64_t i = 0; i < count; ++i, updateRows.MoveNext()) {
        ++result.rowsRead;
        const std::optional<UpdateRow> row = ReadUpdateRow(updateRows, fields);
        if (!row) {
            ++result.rowsIncomplete;
            continue;
        }
        const std::string lowerName = modDB::LowerCase(row->names);

        // Glossary lookup: the catalogue from its first row.
        bool found = false;
        MoveToFirst(catalogue);
        const std::int64_t catalogueRows = catalogue.RecordCount();
        for (std::int64_t c = 0; c < catalogueRows; ++c, catalogue.MoveNext()) {
            std::optional<std::string> name;
            try {
                name = catalogue.Field("names");
            } catch (const StoreError&) {
            }
            if (name && modDB::LowerCase(*name) == lowerName) {
                found = true;
                break;
            }
        }

        // The target glossary, opened afresh for every row.
        const std::string path = modDB::GlossaryPath(lowerName);
        Connection connection;
        Recordset glossary;
        if (IsCatalogue(path) || !OpenTable(connection, glossary, path) || !CanHoldTerms(glossary)) {
            ++result.rowsNoTarget;
            continue;
        }
        auto existing = records.find(path);
        if (existing != records.end() && existing->second.failed) {
            ++result.rowsNoTarget;
            continue;
        }
        if (found) {
            bool present = false;
            MoveToFirst(glossary);
            const std::int64_t rows = glossary.RecordCount();
            for (std::int64_t r = 0; r < rows; ++r, glossary.MoveNext()) {
                const auto link = glossary.FieldView("Link");
                if (link && *link == row->link) {
                    present = true;
                    break;
                }
            }
            if (present) {
                ++result.rowsDuplicate;
                continue;
            }
        }
        TargetRecord& record = records[path];
        if (record.glossary.empty()) {
            record.glossary = lowerName;
            MoveToFirst(catalogue);
            for (std::int64_t c = 0; found && c < catalogueRows; ++c, catalogue.MoveNext()) {
                auto name = catalogue.Field("names");
                if (name && modDB::LowerCase(*name) == lowerName) {
                    record.glossary = *name;
                    break;
                }
            }
        }
        try {
            AppendRow(glossary, glossary.FieldIndex("names") >= 0, lowerName, *row);
        } catch (const StoreError& error) {
            RecordWriteFailure(result, record, path, error);
            ++result.rowsNoTarget;
            continue;
        }
        ++record.appended;
    }
    CommitTargets(batch, result, records);
    return result;
}

} // namespace update
