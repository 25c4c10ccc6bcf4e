#include "JetRelationships.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_set>

#include "StoreError.h"

namespace quorlin::store {

namespace {

[[noreturn]] void Unsupported(const std::string& path, const std::string& message)
{
    throw StoreError(ErrorKind::Unsupported, path, path.empty() ? message : message + " (" + path + ")");
}

constexpr std::uint32_t CatalogPage = 2;  // MSysObjects starts at page 2
constexpr int CatalogTable = 1;           // Type of a table's catalogue row

std::string AsText(const jet::Bytes& key)
{
    return std::string(key.begin(), key.end());
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The rows of the table at `tdefPage` as text, the columns named in `names`
// (nullopt: null or absent).
std::vector<std::vector<std::optional<std::string>>> ReadColumns(const jet::Pages& pages, const jet::TableDef& def,
                                                                 const std::vector<std::string>& names)
{
    std::vector<int> at;
    for (const std::string& name : names) {
        int found = -1;
        for (std::size_t i = 0; i < def.columns.size(); ++i)
            if (Lower(def.columns[i].name) == Lower(name))
                found = static_cast<int>(i);
        at.push_back(found);
    }
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::vector<jet::Cell> cells;
    for (const jet::LocatedRow& row : jet::LocateRows(pages, def)) {
        jet::CrackRow(pages, def, row.data, cells);
        std::vector<std::optional<std::string>>& out = rows.emplace_back(names.size());
        for (std::size_t k = 0; k < at.size(); ++k) {
            if (at[k] < 0)
                continue;
            const auto i = static_cast<std::size_t>(at[k]);
            std::string text;
            if (jet::AppendCellText(pages, def.columns[i], cells[i], text))
                out[k] = std::move(text);
        }
    }
    return rows;
}

struct CatalogTableEntry {
    std::string name;
    std::uint32_t tdefPage = 0;
};

std::vector<CatalogTableEntry> CatalogTables(const jet::Pages& pages)
{
    const jet::TableDef catalog = jet::ReadTableDef(pages, CatalogPage);
    std::vector<CatalogTableEntry> tables;
    for (const auto& row : ReadColumns(pages, catalog, {"Id", "Name", "Type"})) {
        if (!row[0] || !row[1] || !row[2] || *row[2] != std::to_string(CatalogTable))
            continue;
        const long long id = std::stoll(*row[0]);
        tables.push_back({*row[1], static_cast<std::uint32_t>(id & 0x00FFFFFF)});
    }
    return tables;
}

const CatalogTableEntry* FindTable(const std::vector<CatalogTableEntry>& tables, std::string_view name)
{
    for (const CatalogTableEntry& t : tables)
        if (Lower(t.name) == Lower(name))
            return &t;
    return nullptr;
}

std::vector<Relationship> ReadRelationshipsFrom(const jet::Pages& pages, const std::vector<CatalogTableEntry>& tables)
{
    const CatalogTableEntry* entry = FindTable(tables, "MSysRelationships");
    if (!entry)
        return {};
    const jet::TableDef def = jet::ReadTableDef(pages, entry->tdefPage);
    struct Pair {
        long long place;
        std::string column, referencedColumn;
    };
    std::vector<Relationship> out;
    std::map<std::string, std::vector<Pair>> pairs;
    for (const auto& row : ReadColumns(pages, def, {"szRelationship", "szObject", "szColumn", "szReferencedObject",
                                                     "szReferencedColumn", "icolumn", "grbit"})) {
        if (!row[0] || !row[1] || !row[2] || !row[3] || !row[4])
            pages.Damaged("a row of MSysRelationships lacks a name");
        const std::string key = Lower(*row[0]);
        auto it = std::find_if(out.begin(), out.end(), [&](const Relationship& r) { return Lower(r.name) == key; });
        if (it == out.end()) {
            Relationship r;
            r.name = *row[0];
            r.table = *row[1];
            r.referencedTable = *row[3];
            r.flags = row[6] ? static_cast<std::uint32_t>(std::stoll(*row[6])) : 0;
            out.push_back(std::move(r));
        }
        pairs[key].push_back({row[5] ? std::stoll(*row[5]) : 0, *row[2], *row[4]});
    }
    for (Relationship& r : out) {
        std::vector<Pair>& p = pairs[Lower(r.name)];
        std::stable_sort(p.begin(), p.end(), [](const Pair& a, const Pair& b) { return a.place < b.place; });
        for (const Pair& pair : p) {
            r.columns.push_back(pair.column);
            r.referencedColumns.push_back(pair.referencedColumn);
        }
    }
    return out;
}

// An index over `columns` of `def`, ascending, to make the keys values are
// compared by.
jet::PhysicalIndex KeyOver(const jet::TableDef& def, const std::vector<std::string>& columns,
                           const Relationship& r, const std::string& path)
{
    jet::PhysicalIndex index;
    index.name = r.name;
    for (const std::string& name : columns) {
        auto it = std::find_if(def.columns.begin(), def.columns.end(),
                               [&](const jet::ColumnDef& c) { return Lower(c.name) == Lower(name); });
        if (it == def.columns.end())
            Unsupported(path, "The relationship \"" + r.name + "\" names a field \"" + name + "\" that the table does not have");
        index.columns.push_back({it->number, true});
    }
    return index;
}

} // namespace

std::vector<Relationship> ReadRelationships(const jet::Pages& pages)
{
    return ReadRelationshipsFrom(pages, CatalogTables(pages));
}

struct ParentCheck::Rule {
    Relationship relationship;
    jet::PhysicalIndex key;          // over the referring columns of this table
    jet::PhysicalIndex parentKey;    // over the referred columns of the referred table
    jet::TableDef parentDef;
    bool self = false;
    std::unordered_set<std::string> parents;   // the keys of the referred rows, as bytes
};

namespace {

// The checks alive for each image being appended to, so that a row appended
// to a referred table reaches the checks of the tables that refer to it.
struct Registry {
    std::mutex mutex;
    std::multimap<const void*, ParentCheck*> checks;
};

Registry& Checks()
{
    static Registry registry;
    return registry;
}

using StoredRow = std::vector<std::pair<bool, jet::Bytes>>;

std::vector<jet::Cell> CellsOf(const StoredRow& row)
{
    std::vector<jet::Cell> cells;
    for (const auto& [present, bytes] : row)
        cells.push_back({present, jet::ByteView(bytes)});
    return cells;
}

} // namespace

ParentCheck::ParentCheck(const jet::Pages& pages, const jet::TableDef& def, const void* owner)
    : pages_(&pages), def_(def), owner_(owner)
{
}

ParentCheck::~ParentCheck()
{
    Registry& registry = Checks();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    auto [from, to] = registry.checks.equal_range(owner_);
    for (auto it = from; it != to; ++it) {
        if (it->second == this) {
            registry.checks.erase(it);
            break;
        }
    }
}

std::unique_ptr<ParentCheck> ParentCheck::For(const jet::Pages& pages, const jet::TableDef& def, const void* owner)
{
    const std::vector<CatalogTableEntry> tables = CatalogTables(pages);
    const CatalogTableEntry* self = nullptr;
    for (const CatalogTableEntry& t : tables)
        if (t.tdefPage == def.tdefPage)
            self = &t;
    if (!self)
        return nullptr;
    std::unique_ptr<ParentCheck> check(new ParentCheck(pages, def, owner));
    for (const Relationship& r : ReadRelationshipsFrom(pages, tables)) {
        if (!r.enforced() || r.columns.empty())
            continue;
        if (Lower(r.referencedTable) == Lower(self->name))
            check->referred_ = true;
        if (Lower(r.table) != Lower(self->name))
            continue;
        Rule rule;
        rule.relationship = r;
        rule.key = KeyOver(def, r.columns, r, pages.path());
        const CatalogTableEntry* parent = FindTable(tables, r.referencedTable);
        if (!parent)
            pages.Damaged("the relationship \"" + r.name + "\" refers to a table \"" + r.referencedTable +
                          "\" that the file does not have");
        rule.parentDef = jet::ReadTableDef(pages, parent->tdefPage);
        rule.parentKey = KeyOver(rule.parentDef, r.referencedColumns, r, pages.path());
        rule.self = parent->tdefPage == def.tdefPage;
        std::vector<jet::Cell> cells;
        jet::Bytes key;
        for (const jet::LocatedRow& row : jet::LocateRows(pages, rule.parentDef)) {
            jet::CrackRow(pages, rule.parentDef, row.data, cells);
            int nulls = 0;
            jet::IndexKeyInto(pages, rule.parentDef, rule.parentKey, cells, nulls, key);
            rule.parents.insert(AsText(key));
        }
        check->rules_.push_back(std::move(rule));
    }
    if (check->rules_.empty() && !check->referred_)
        return nullptr;

    // Rows appended to a referred table earlier in this write count as parents.
    Registry& registry = Checks();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    auto [from, to] = registry.checks.equal_range(owner);
    for (auto it = from; it != to; ++it) {
        const ParentCheck& other = *it->second;
        for (Rule& rule : check->rules_) {
            if (rule.parentDef.tdefPage != other.def_.tdefPage)
                continue;
            jet::Bytes key;
            for (const StoredRow& row : other.appended_) {
                int nulls = 0;
                jet::IndexKeyInto(pages, rule.parentDef, rule.parentKey, CellsOf(row), nulls, key);
                rule.parents.insert(AsText(key));
            }
        }
    }
    registry.checks.emplace(owner, check.get());
    return check;
}

void ParentCheck::Check(const std::vector<jet::Cell>& cells) const
{
    jet::Bytes key;
    for (const Rule& rule : rules_) {
        int nulls = 0;
        jet::IndexKeyInto(*pages_, def_, rule.key, cells, nulls, key);
        if (nulls == static_cast<int>(rule.key.columns.size()) || rule.parents.count(AsText(key)))
            continue;
        if (rule.self) {
            // A row may name itself as its parent.
            int own = 0;
            jet::Bytes ownKey;
            jet::IndexKeyInto(*pages_, def_, rule.parentKey, cells, own, ownKey);
            if (AsText(ownKey) == AsText(key))
                continue;
        }
        std::string columns;
        for (const std::string& c : rule.relationship.columns)
            columns += (columns.empty() ? "" : ", ") + c;
        Unsupported(pages_->path(), "The row breaks the relationship \"" + rule.relationship.name + "\": table " +
                                        rule.relationship.referencedTable + " has no row with the " + columns +
                                        " it refers to");
    }
}

void ParentCheck::Added(const std::vector<jet::Cell>& cells)
{
    if (!referred_)
        return;
    StoredRow row;
    for (const jet::Cell& c : cells)
        row.emplace_back(c.present, jet::Bytes(c.data.begin(), c.data.end()));
    const std::vector<jet::Cell> copy = CellsOf(row);
    Registry& registry = Checks();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    auto [from, to] = registry.checks.equal_range(owner_);
    jet::Bytes key;
    for (auto it = from; it != to; ++it) {
        for (Rule& rule : it->second->rules_) {
            if (rule.parentDef.tdefPage != def_.tdefPage)
                continue;
            int nulls = 0;
            jet::IndexKeyInto(*pages_, def_, rule.parentKey, copy, nulls, key);
            rule.parents.insert(AsText(key));
        }
    }
    appended_.push_back(std::move(row));
}

} // namespace quorlin::store
