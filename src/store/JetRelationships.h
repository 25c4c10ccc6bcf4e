#pragma once
// Relationships with referential integrity, as the file's MSysRelationships
// table records them: one row per column pair, naming the relationship
// (szRelationship), the table whose rows refer (szObject, szColumn), the
// table referred to (szReferencedObject, szReferencedColumn), the pair's
// place (icolumn) and flags (grbit; 0x02: no referential integrity).
//
// An append to a referring table keeps the rule: a new row whose columns of
// the relationship are not all null needs a row of the referred table with
// the same values, compared as the referred table's index compares them
// (text in the sort order, letter case ignored). Appends never remove a
// referred row, so the referred side needs no check.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "JetFormat.h"
#include "JetIndex.h"

namespace quorlin::store {

struct Relationship {
    std::string name;
    std::string table;                          // its rows refer (szObject)
    std::string referencedTable;                // the rows referred to (szReferencedObject)
    std::vector<std::string> columns;           // in the relationship's column order
    std::vector<std::string> referencedColumns;
    std::uint32_t flags = 0;                    // grbit of its first column
    bool enforced() const noexcept { return (flags & 0x02) == 0; }
};

// Every relationship of the file, enforced or not, in the order of their
// first rows. None when the file has no MSysRelationships table. Throws
// Damaged when the catalogue or that table does not read.
std::vector<Relationship> ReadRelationships(const jet::Pages& pages);

// The parent check of appends to one table. The checks made for one image
// (`owner`, the JetImage appended to) see each other's rows: a row appended
// to a referred table is a parent for the rows appended after it to the
// tables that refer to it, in the same write.
class ParentCheck {
public:
    // The check of appends to the table defined at `def.tdefPage`, or null
    // when no enforced relationship names that table. Reads the referred
    // tables' rows; throws Damaged when they do not read, Unsupported when
    // the relationship names a column that is not there or whose values have
    // no key this engine can make.
    static std::unique_ptr<ParentCheck> For(const jet::Pages& pages, const jet::TableDef& def, const void* owner);
    ~ParentCheck();
    ParentCheck(const ParentCheck&) = delete;
    ParentCheck& operator=(const ParentCheck&) = delete;

    // Throws StoreError(Unsupported), naming the relationship, when the row
    // (cells in def.columns order, as stored) would have no parent.
    void Check(const std::vector<jet::Cell>& cells) const;
    // Records a row just appended: a parent for the checks that refer to this table.
    void Added(const std::vector<jet::Cell>& cells);

private:
    struct Rule;
    ParentCheck(const jet::Pages& pages, const jet::TableDef& def, const void* owner);
    const jet::Pages* pages_;
    jet::TableDef def_;
    const void* owner_;
    std::vector<Rule> rules_;
    bool referred_ = false;                                            // an enforced relationship refers to this table
    std::vector<std::vector<std::pair<bool, jet::Bytes>>> appended_;   // rows appended here, when referred
};

} // namespace quorlin::store
