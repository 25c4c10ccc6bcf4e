#pragma once
// Appending rows to one table of a JetImage: rows go into the free space of
// the table's last data page or onto new pages, long memo values into
// long-value (LVAL) pages, and the usage maps (global, owned pages, free
// space), the table definition's row count and next autonumber are kept in
// step, and so are the table's indexes (IndexMaintainer, JetIndexWriter.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "JetFormat.h"
#include "JetImage.h"

namespace quorlin::store {

class JetDatabase;
class IndexMaintainer;
class ParentCheck;

class TableAppender {
public:
    // For a table with indexes, reads them whole first: Damaged when one
    // cannot be read, Unsupported when its keys cannot be made.
    TableAppender(JetImage& image, jet::TableDef def);
    TableAppender(TableAppender&&) noexcept;
    ~TableAppender();

    const jet::TableDef& def() const noexcept { return def_; }
    // Index into def().columns of a column named `name` (ASCII case
    // ignored), or -1.
    int ColumnIndex(std::string_view name) const noexcept;
    // Appends one row: `values` holds one entry per column of def().columns,
    // text as the reader shows it (see JetFormat.h); nullopt is null (an
    // autonumber column then takes its next number). A row that cannot be
    // stored throws UnstorableRow before anything is changed.
    void Append(const std::vector<std::optional<std::string>>& values);
    // Writes the usage maps and the table definition's counters. May be
    // called again after more appends.
    void Flush();
    std::uint32_t appended() const noexcept { return appended_; }

private:
    struct State;
    struct Prepared;
    // The phases of Append, in order; the first two may refuse the row.
    void EncodeValues(const std::vector<std::optional<std::string>>& values, Prepared& row) const;
    void LayOut(Prepared& row) const;
    void StoreLongValues(Prepared& row);
    std::vector<std::uint8_t> RowBytes(const Prepared& row) const;
    jet::RowPointer PlaceOnDataPage(const std::vector<std::uint8_t>& row);

    JetImage* image_;
    jet::TableDef def_;
    std::unique_ptr<State> state_;
    std::unique_ptr<IndexMaintainer> indexes_;
    std::unique_ptr<ParentCheck> parents_;   // enforced relationships this table refers through
    std::uint32_t appended_ = 0;
};

// The definition of `table` in `db`, for appending. Throws MissingTable.
jet::TableDef TableToAppend(const JetDatabase& db, const std::string& path, std::string_view table);

} // namespace quorlin::store
