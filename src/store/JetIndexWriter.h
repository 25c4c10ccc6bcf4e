#pragma once
// Keeping a table's indexes complete and sorted while rows are appended.
//
// The entries of each index are made once from the table's rows, and the
// tree (which must read cleanly) is checked against them: a tree that holds
// anything else is rebuilt from the rows. Each appended row adds its entries after its keys have
// been checked against the unique and required rules. When the appender
// flushes, every index that gained entries is written out again: its pages
// rebuilt in key order (leaves, then the levels above), reusing the index's
// old pages first, taking new pages at the end of the file when more are
// needed and giving back the ones left over. Entries beyond the memory an
// index may take are sorted into runs in unnamed temporary files and merged
// as the leaves are written, so that any number of rows takes bounded memory
// (but for a hash of each key of a unique index, for the check of each row).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "JetFormat.h"
#include "JetIndex.h"

namespace quorlin::store {

class JetImage;

// How the pages of one level of an index tree are grouped under the nodes
// of the level above: `sizes` holds, per page in order, the bytes its entry
// takes in a node (its last key and pointers), `room` a node's room for
// entries. Each group names all its pages but the last by an entry, and the
// last as its tail. Every group but the last has two pages at least, so the
// level above is always smaller; no group is empty.
std::vector<std::vector<std::size_t>> NodeRuns(const std::vector<std::size_t>& sizes, std::size_t room);

class IndexMaintainer {
public:
    // Reads the indexes of `def` from `pages` and makes their entries from
    // the table's rows, reading every data page of the table (and keeping
    // none). Throws Damaged when a tree or a data page cannot be read,
    // Unsupported when a key of one of its columns cannot be made (type, sort
    // order or character).
    IndexMaintainer(std::shared_ptr<const jet::Pages> pages, const jet::TableDef& def);
    ~IndexMaintainer();

    bool empty() const noexcept { return indexes_.empty(); }
    // Whether an index's tree disagreed with the table's rows when it was
    // read: it is rebuilt from the rows at the next Write.
    bool rebuilding() const noexcept;

    // Makes the keys of a new row (cells in def.columns order, as stored)
    // and checks them: a duplicate key in a unique index, or a null in a
    // required one, throws StoreError(Unsupported) naming the index; a
    // character without a code throws too. Nothing is recorded yet.
    void Prepare(const std::vector<jet::Cell>& cells);
    // Records the entries of the row last prepared, placed at `where`.
    void Commit(jet::RowPointer where);

    // Writes every index that gained entries into `image`, and its root page
    // and entry count into the table definition there.
    void Write(JetImage& image, const jet::TableDef& def);

private:
    struct State;
    std::shared_ptr<const jet::Pages> pages_;
    jet::TableDef def_;
    std::vector<State> indexes_;
    // The row last prepared: its keys one after another, and where each
    // index's key ends (no entry: the same end as the one before, and absent).
    jet::Bytes pendingKeys_;
    std::vector<std::size_t> pendingEnds_;
    std::vector<bool> pendingPresent_;
};

// The memory the entries added to a table's indexes may take before they are
// sorted into runs in temporary files (8 MiB unless set; for tests), and
// the number of such runs written so far in the process.
void SetIndexSortBytes(std::size_t bytes) noexcept;
std::size_t IndexRunsWritten() noexcept;

} // namespace quorlin::store
