#pragma once
// The Jet 3 / Jet 4 database engine: opens a file (or bytes already in
// memory), checks the database password, lists the user tables and reads a
// whole table into one compact in-memory block of UTF-8 text. No Qt.
//
// Every failure is a StoreError; a damaged or hostile file gives
// ErrorKind::Damaged, never a crash or an out-of-bounds read.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StoreError.h"
#include "StoreTypes.h"

namespace quorlin::store {

class DiskFile;

namespace jet {
class Pages;
struct TableDef;
}

struct ColumnInfo {
    std::string name;
    int type = 0;
    int number = 0;           // column number; columns are listed in this order
    int length = 0;           // declared length in bytes (Jet 4 text: 2 per character)
    int flags = 0;            // 0x01 fixed, 0x02 nullable, 0x04 autonumber
    bool compressedUnicode = false;
};

struct TableInfo {
    std::string name;
    std::uint32_t tdefPage = 0;
    std::vector<ColumnInfo> columns;  // sorted by column number
    std::int64_t rowCount = 0;        // as the table definition records it
    int indexCount = 0;               // logical indexes
};

// A table read into memory: every cell's text lies in one contiguous UTF-8
// buffer; a cell is found through its end offset. Null is not empty.
class TableData {
public:
    std::size_t rowCount() const noexcept { return columns_.empty() ? 0 : ends_.size() / columns_.size(); }
    std::size_t columnCount() const noexcept { return columns_.size(); }
    const std::vector<std::string>& columnNames() const noexcept { return columns_; }
    // Index of a column matched without regard to ASCII letter case, or -1.
    int columnIndex(std::string_view name) const noexcept;
    // nullopt for a null cell. Row and column must be in range.
    std::optional<std::string_view> cell(std::size_t row, std::size_t column) const noexcept;
    // Bytes of text held (without the offsets).
    std::size_t textBytes() const noexcept { return text_.size(); }
    // Bytes of memory held, text and offsets.
    std::size_t memoryBytes() const noexcept;

    // Building (used by the engine, and by code that appends rows in memory).
    explicit TableData(std::vector<std::string> columnNames = {});
    void reserve(std::size_t rows, std::size_t textBytes);
    std::string& text() noexcept { return text_; }   // append a cell's bytes here, then call endCell
    void endCell(bool isNull);                        // closes the cell that ends at text().size()
    void shrinkToFit();

private:
    friend class JetDatabase;  // fills the text block in place while reading a table
    static constexpr std::uint32_t NullBit = 0x80000000u;
    std::vector<std::string> columns_;
    std::string text_;
    std::vector<std::uint32_t> ends_;   // one per cell, row-major; NullBit marks a null cell
};

// A forward walk over the rows of one table in scan order: every reader of
// rows (a whole-table read, a recordset, a dump) goes through it, so that
// nothing is held in memory just to be walked once. Cells are decoded when
// asked for, as the text a desktop program shows.
class TableCursor {
public:
    TableCursor(TableCursor&&) noexcept;
    TableCursor& operator=(TableCursor&&) noexcept;
    ~TableCursor();

    const std::vector<std::string>& columnNames() const noexcept;
    std::size_t columnCount() const noexcept;
    // The row count the table definition records (the walk may find fewer
    // or more in a damaged file; it reports what is there).
    std::int64_t recordedRows() const noexcept;
    // Moves to the following row (the first, on the first call); false past
    // the last. Throws Damaged on a page or row that does not read.
    bool Next();
    // Appends the current row's cell `column` as UTF-8 to `out`; false (and
    // nothing appended) for null. Views and text of a row last until Next.
    bool AppendCell(std::size_t column, std::string& out);
    // For writers that encode straight into a buffer of their own: the most
    // bytes the current row's cell `column` takes as UTF-8, or Null; then
    // WriteCell writes it at `out` (with at least that room) and returns its end.
    static constexpr std::size_t Null = static_cast<std::size_t>(-1);
    std::size_t CellRoom(std::size_t column);
    char* WriteCell(std::size_t column, char* out);

private:
    friend class JetDatabase;
    friend class TableParts;
    struct State;
    explicit TableCursor(std::unique_ptr<State> state);
    // A cursor over `dataPages` of `def` (none: no rows).
    static TableCursor Over(std::shared_ptr<const jet::Pages> pages, std::shared_ptr<const jet::TableDef> def,
                            std::vector<std::string> names, std::optional<std::vector<std::uint32_t>> dataPages);
    std::unique_ptr<State> state_;
};

// A table's rows split by runs of consecutive data pages, for a reader that
// walks the runs apart, on threads of its own: the cursors of parts 0, 1, ...
// walked one after the other give the rows, and meet the damage, of one
// cursor over the whole table, in the same order. Each cursor reads only
// its own run's pages (and the pages its rows point to).
class TableParts {
public:
    TableParts(TableParts&&) noexcept;
    TableParts& operator=(TableParts&&) noexcept;
    ~TableParts();

    const std::vector<std::string>& columnNames() const noexcept;
    std::size_t count() const noexcept;
    // A cursor over part `index` (below count()). Safe to call, and the
    // cursor safe to walk, on any thread while this object lives.
    TableCursor cursor(std::size_t index) const;

private:
    friend class JetDatabase;
    struct Shared;
    explicit TableParts(std::shared_ptr<const Shared> shared);
    std::shared_ptr<const Shared> shared_;
};

class JetDatabase {
public:
    // Reads the file (through the process-wide file source, see FileSource.h)
    // and checks `password`. An empty password opens only a file without one.
    // Throws StoreError: MissingFile, Io, NotDatabase, WrongPassword, Damaged, Unsupported.
    static JetDatabase Open(const std::string& path, std::string_view password);
    // The same over a regular file already opened (see FileSource.h).
    static JetDatabase OpenFile(std::shared_ptr<const DiskFile> file, std::string_view password);
    // The same over bytes already in memory; `path` only names the file in errors.
    static JetDatabase OpenBytes(const std::string& path, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                 std::string_view password);

    JetDatabase(JetDatabase&&) noexcept;
    JetDatabase& operator=(JetDatabase&&) noexcept;
    ~JetDatabase();

    const std::string& path() const noexcept;
    JetVersion version() const noexcept;
    int pageSize() const noexcept;
    int codePage() const noexcept;
    std::uint32_t pageCount() const noexcept;
    bool rc4Encoded() const noexcept;
    bool hasPassword() const noexcept;

    // The user tables in catalogue order (system tables left out).
    std::vector<TableInfo> userTables() const;
    // A user table by name (ASCII case ignored); nullopt when absent.
    std::optional<TableInfo> findTable(std::string_view name) const;
    // Reads every row of a user table in scan order. Throws MissingTable.
    TableData readTable(std::string_view name) const;
    // Reads the table whose definition starts at `tdefPage` (system tables too).
    TableData readTableAt(std::uint32_t tdefPage) const;
    // A cursor over a user table's rows. Throws MissingTable.
    TableCursor openCursor(std::string_view name) const;
    // A cursor over the table whose definition starts at `tdefPage`.
    TableCursor cursorAt(std::uint32_t tdefPage, std::string name = {}) const;
    // A user table's rows in parts of at most `pagesPerPart` data pages
    // (see TableParts). Throws MissingTable, and Damaged when the table's
    // page map lists pages past the end of the file, as openCursor does.
    TableParts openParts(std::string_view name, std::size_t pagesPerPart) const;

    // The decoded pages, for code that works on the file layout (JetFormat.h).
    const jet::Pages& pages() const noexcept { return *pages_; }

private:
    struct CatalogEntry {
        std::string name;
        std::uint32_t tdefPage;
    };
    JetDatabase(std::shared_ptr<const jet::Pages> pages, std::vector<CatalogEntry> catalog);
    static JetDatabase OpenPages(std::shared_ptr<const jet::Pages> pages, std::string_view password);
    const CatalogEntry* find(std::string_view name) const noexcept;
    static std::vector<CatalogEntry> ReadCatalog(std::shared_ptr<const jet::Pages> pages);
    static TableCursor CursorOver(std::shared_ptr<const jet::Pages> pages, std::uint32_t tdefPage, std::string name);
    static TableData ReadWhole(TableCursor cursor);

    std::shared_ptr<const jet::Pages> pages_;
    std::vector<CatalogEntry> catalog_;
};

} // namespace quorlin::store
