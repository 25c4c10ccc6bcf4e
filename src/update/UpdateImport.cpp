#include "UpdateImport.h"

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "GlossaryFolder.h"
#include "GlossaryText.h"

namespace update {
namespace {

using modDB::Connection;
using modDB::Recordset;
using modDB::StoreError;

const std::string kSelectAll{quorlin::text::kSelectAll};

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

    std::vector<modDB::BatchFailure> Commit(std::vector<std::string>* warnings)
    {
        committed_ = true;
        return modDB::CommitBatch(warnings);
    }

private:
    bool committed_ = false;
};

// The start of the import: clear what a killed writer left behind, then open
// the update file. False (and nothingToUpdate set) when it has no rows to
// offer.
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

// Catalogue: lower-cased name -> the name as the catalogue spells it.
TextMap<std::string> ReadCatalogue()
{
    TextMap<std::string> catalogue;
    Connection connection;
    Recordset rows;
    if (!OpenTable(connection, rows, modDB::CataloguePath()))
        return catalogue;
    const int names = rows.FieldIndex("names");
    MoveToFirst(rows);
    const std::int64_t count = rows.RecordCount();
    for (std::int64_t i = 0; i < count && names >= 0; ++i, rows.MoveNext()) {
        if (auto name = rows.FieldView(names))
            catalogue.emplace(modDB::LowerCase(*name), std::string(*name));
    }
    return catalogue;
}

struct NewRow {
    std::string key;
    std::string link;
};

// One glossary the update file names, as the walk found it.
struct Target {
    bool usable = false;
    bool catalogued = false;
    bool hasNames = false;
    std::string lowerName;
    std::string glossary;
    std::string path;
    Connection connection;
    Recordset rows;
    TextSet links;             // every link the glossary held before the import
    std::vector<NewRow> added; // rows to append, in update-file order
};

// Opens the glossary a row names and collects the links it holds. An unusable
// target (no file, the catalogue itself, a table without Key and Link) takes
// no rows.
std::unique_ptr<Target> OpenTarget(const std::string& lowerName, const TextMap<std::string>& catalogue)
{
    auto target = std::make_unique<Target>();
    target->lowerName = lowerName;
    target->path = modDB::GlossaryPath(lowerName);
    auto spelled = catalogue.find(lowerName);
    target->catalogued = spelled != catalogue.end();
    target->glossary = target->catalogued ? spelled->second : lowerName;
    if (IsCatalogue(target->path) || !OpenTable(target->connection, target->rows, target->path)
        || !CanHoldTerms(target->rows))
        return target;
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
    return target;
}

struct Targets {
    TextMap<std::unique_ptr<Target>> byName;   // by lower-cased glossary name
    std::vector<Target*> order;                // usable targets in order of first use
};

// The walk: nothing is written yet. Each row goes to its target's list unless
// the glossary already held its link; links repeated within the update file
// are told apart when the rows are written.
void WalkUpdateRows(Recordset& updateRows, const TextMap<std::string>& catalogue, Targets& targets,
                    ImportResult& result)
{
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
        auto slot = targets.byName.find(lowerName);
        if (slot == targets.byName.end()) {
            std::unique_ptr<Target> target = OpenTarget(lowerName, catalogue);
            if (target->usable)
                targets.order.push_back(target.get());
            slot = targets.byName.emplace(lowerName, std::move(target)).first;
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
        target.added.push_back({std::string(row->key), std::string(row->link)});
    }
}

// Writes one glossary's rows, atomically, in a batch of its own. A row the
// glossary cannot store is left out and the others are written; a glossary
// that refuses its table (an index the store cannot keep) or cannot be
// written stays exactly as it was, and the other glossaries keep their rows.
void WriteTarget(Target& target, ImportResult& result)
{
    if (target.added.empty())
        return;
    std::int64_t appended = 0, skipped = 0, duplicates = 0;
    TextSet newLinks;   // links appended by this import
    try {
        BatchScope batch;
        for (const NewRow& row : target.added) {
            if (target.catalogued && newLinks.find(row.link) != newLinks.end()) {
                ++duplicates;
                continue;
            }
            try {
                AppendRow(target.rows, target.hasNames, target.lowerName, {target.lowerName, row.key, row.link});
            } catch (const modDB::UnstorableRow&) {
                ++skipped;
                continue;
            }
            ++appended;
            newLinks.emplace(row.link);
        }
        result.rowsDuplicate += duplicates;
        if (appended > 0) {
            const std::vector<modDB::BatchFailure> failures = batch.Commit(&result.warnings);
            if (!failures.empty()) {
                const modDB::BatchFailure& failure = failures.front();
                result.failures.push_back({target.glossary, target.path, failure.kind, failure.message});
                return;
            }
        }
    } catch (const StoreError& error) {
        result.failures.push_back({target.glossary, target.path, error.kind(), error.what()});
        return;
    }
    if (skipped > 0) {
        result.rowsSkipped += skipped;
        result.skipped.push_back({target.glossary, skipped});
    }
    if (appended > 0) {
        result.rowsAppended += appended;
        result.updated.push_back(target.glossary);
    }
}

} // namespace

ImportResult ImportUpdateFile(const std::string& updatePath)
{
    ImportResult result;
    Connection updateConnection;
    Recordset updateRows;
    if (!OpenUpdate(updatePath, updateConnection, updateRows, result))
        return result;
    const TextMap<std::string> catalogue = ReadCatalogue();
    Targets targets;
    WalkUpdateRows(updateRows, catalogue, targets, result);
    for (Target* target : targets.order)
        WriteTarget(*target, result);
    return result;
}

} // namespace update
