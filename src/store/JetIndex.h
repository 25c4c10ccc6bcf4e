#pragma once
// Indexes of a Jet table: the index side of a table definition, the index
// pages (leaf and intermediate), walking an index in key order, and the key
// bytes of each column type, text in the "General" sort order.
//
// An index is a B-tree of pages of type 0x04 (leaves: key + row pointer) and
// 0x03 (intermediate: key + row pointer + child page). Keys compare as
// unsigned bytes; equal keys are ordered by row pointer (page, then row).
#include <cstdint>
#include <string>
#include <vector>

#include "JetFormat.h"

namespace quorlin::store::jet {

// ---- The index side of a table definition ----------------------------------
namespace indexflag {
constexpr std::uint8_t Unique = 0x01;
constexpr std::uint8_t IgnoreNulls = 0x02;
constexpr std::uint8_t Required = 0x08;
}

struct IndexColumn {
    int columnNumber = 0;   // ColumnDef::number
    bool ascending = true;
};

// A real (physical) index: the tree on disk.
struct PhysicalIndex {
    int number = 0;                   // position among the physical indexes
    std::vector<IndexColumn> columns; // at most 10
    RowPointer pageMap;               // usage map of the index's pages
    std::uint32_t firstPage = 0;      // root page of the tree
    std::uint8_t flags = 0;
    bool primaryKey = false;          // backs a logical index of type 1
    std::size_t blockOffset = 0;      // of its block in TableDef::bytes
    std::size_t firstPageOffset = 0;  // of its root page number in TableDef::bytes
    std::string name;                 // of the first logical index using it

    bool unique() const noexcept { return (flags & indexflag::Unique) != 0 || primaryKey; }
    bool ignoreNulls() const noexcept { return (flags & indexflag::IgnoreNulls) != 0; }
    bool required() const noexcept { return (flags & indexflag::Required) != 0 || primaryKey; }
};

// A logical index: a name over a physical index (several may share one).
struct LogicalIndex {
    std::string name;
    int number = 0;
    int physical = 0;                 // index into TableIndexes::physical
    int type = 0;                     // 1 primary key, 2 foreign key, 0 other
    bool primaryKey() const noexcept { return type == 1; }
};

struct TableIndexes {
    std::vector<PhysicalIndex> physical;
    std::vector<LogicalIndex> logical;
};

// Reads the physical and logical index blocks and the index names that follow
// the column names. Damaged when they do not fit the definition or name a
// column or physical index the table does not have.
TableIndexes ReadIndexes(const Pages& pages, const TableDef& def);

// ---- Index pages ----------------------------------------------------------
struct IndexEntry {
    Bytes key;                  // the key bytes, one part per indexed column
    RowPointer row;             // the row the entry stands for
    std::uint32_t child = 0;    // intermediate pages: the page this entry ends
};

struct IndexPage {
    std::uint8_t type = 0;      // PageIndexNode or PageIndexLeaf
    std::uint32_t tdefPage = 0;
    std::uint32_t prev = 0, next = 0, tail = 0;
    std::vector<IndexEntry> entries;
};

// Where the index page fields lie in each version.
struct IndexPageLayout {
    std::size_t prev, next, tail, prefixLength, mask, maskSize, entries;
};
const IndexPageLayout& IndexPageLayoutOf(JetVersion version) noexcept;

// Decodes one index page: the entry bitmap, the shared prefix, each entry.
IndexPage ReadIndexPage(const Pages& pages, std::uint32_t pageNumber);

// The leaf entries of an index in key order: down the first entries from the
// root to the first leaf, then along the leaves' next pointers. Every page
// must be an index page of this table; loops are damage.
std::vector<IndexEntry> WalkIndex(const Pages& pages, const TableDef& def, const PhysicalIndex& index);

// ---- Keys -----------------------------------------------------------------
// Key order: the key bytes as unsigned bytes, then the row pointer.
bool EntryLess(const IndexEntry& a, const IndexEntry& b) noexcept;

// The key of one row (its cells, as CrackRow gives them) for `index`.
// `nullColumns` counts the indexed columns that are null. Throws Unsupported
// (nothing written) for a column type or a character that has no known key.
Bytes IndexKey(const Pages& pages, const TableDef& def, const PhysicalIndex& index, const std::vector<Cell>& cells,
               int& nullColumns);
// The same into `key` (cleared first), for callers that reuse one buffer.
void IndexKeyInto(const Pages& pages, const TableDef& def, const PhysicalIndex& index, const std::vector<Cell>& cells,
                  int& nullColumns, Bytes& key);

// The key bytes of one text value (UTF-16 code units) in the "General" sort
// order of the file's version, with the leading present flag.
Bytes TextKey(JetVersion version, const std::u16string& text, bool ascending, const std::string& path);

// Every live row of the table with the row pointer an index entry names
// (an overflow row at the place of its pointer), in scan order.
struct LocatedRow {
    RowPointer where;
    ByteView data;
};
std::vector<LocatedRow> LocateRows(const Pages& pages, const TableDef& def);

// The entries `index` must hold for the table's rows, sorted. A row of an
// ignore-nulls index whose indexed columns are all null has no entry.
std::vector<IndexEntry> BuildIndexEntries(const Pages& pages, const TableDef& def, const PhysicalIndex& index);

} // namespace quorlin::store::jet
