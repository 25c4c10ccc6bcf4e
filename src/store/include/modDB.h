#pragma once
// The only way into the glossary files: OpenDatabase opens a connection to one
// file, OpenRecordset runs "select * from data" over it and fetches the whole
// table into memory. Text is UTF-8 throughout; a null field is std::nullopt,
// distinct from an empty string.
//
// Both routines first replace the caller's object with a new, closed one and
// only then open it: when an open fails, the variable holds a closed object,
// never the previous file's.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StoreError.h"

namespace quorlin::modDB {

using quorlin::store::ErrorKind;
using quorlin::store::StoreError;
using quorlin::store::UnstorableRow;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool IsOpen() const noexcept;
    const std::string& Path() const noexcept;

    struct Impl;
    Impl* impl() const noexcept { return impl_.get(); }

private:
    friend void OpenDatabase(Connection&, const std::string&);
    std::unique_ptr<Impl> impl_;
};

class Recordset {
public:
    Recordset();
    ~Recordset();
    Recordset(Recordset&&) noexcept;
    Recordset& operator=(Recordset&&) noexcept;
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    bool IsOpen() const noexcept;

    // The exact number of rows, available right after the open; 0 when closed.
    std::int64_t RecordCount() const noexcept;
    // Makes the first row current; throws NoCurrentRow on an empty or closed recordset.
    void MoveFirst();
    // Makes the following row current (past the last row there is no current row).
    void MoveNext();
    bool AtEnd() const noexcept;

    // The current row's value of a field, matched without regard to letter
    // case. Throws MissingField for an unknown name, NoCurrentRow without a
    // current row. Numbers, dates, booleans, money and GUIDs come as text.
    std::optional<std::string> Field(std::string_view name) const;
    // The same without a copy; the view lives as long as the recordset.
    std::optional<std::string_view> FieldView(std::string_view name) const;
    // Index of a field (case-insensitive), or -1; and by-index access for hot loops.
    int FieldIndex(std::string_view name) const noexcept;
    std::optional<std::string_view> FieldView(int index) const;
    std::vector<std::string> FieldNames() const;

    // Starts a new row that the following assignments fill.
    void AddNew();
    // Sets one field of the new row (name matched without regard to case).
    void SetField(std::string_view name, std::optional<std::string> value);
    // Writes the new row into the file (or into the open write batch). The row
    // is visible to every later OpenRecordset on the same file.
    void Update();

    struct Impl;

private:
    friend void OpenRecordset(Recordset&, Connection&, const std::string&);
    std::unique_ptr<Impl> impl_;
};

// A forward walk over the rows of "select * from data" that holds no copy of
// the table, for readers that keep their own form of what they need. Cells
// are decoded only when asked for.
class RowCursor {
public:
    RowCursor();
    ~RowCursor();
    RowCursor(RowCursor&&) noexcept;
    RowCursor& operator=(RowCursor&&) noexcept;
    RowCursor(const RowCursor&) = delete;
    RowCursor& operator=(const RowCursor&) = delete;

    bool IsOpen() const noexcept { return impl_ != nullptr; }
    // Index of a field (case-insensitive), or -1; the number of fields.
    int FieldIndex(std::string_view name) const noexcept;
    std::size_t FieldCount() const noexcept;
    // The row count the table records (the walk reports what is there).
    std::int64_t RecordedRows() const noexcept;
    // Moves to the following row (the first, on the first call); false past
    // the last. Throws Damaged on a page or row that does not read.
    bool Next();
    // Appends the current row's field as UTF-8 to `out`; false (nothing
    // appended) for a null value.
    bool AppendField(int index, std::string& out);
    // For readers that decode into a buffer of their own: the most bytes the
    // current row's field takes as UTF-8, or Null for a null value; then
    // WriteField writes it at `out` (with at least that room) and returns
    // the end of what it wrote.
    static constexpr std::size_t Null = static_cast<std::size_t>(-1);
    std::size_t FieldRoom(int index);
    char* WriteField(int index, char* out);

    struct Impl;

private:
    friend void OpenRowCursor(RowCursor&, Connection&, const std::string&);
    friend class RowParts;
    std::unique_ptr<Impl> impl_;
};

// The rows of "select * from data" split by runs of consecutive data pages,
// for a reader that walks the runs on threads of its own: the cursors of
// parts 0, 1, ... walked one after the other give the rows, and meet the
// damage, of one row cursor over the whole table, in the same order.
class RowParts {
public:
    RowParts();
    ~RowParts();
    RowParts(RowParts&&) noexcept;
    RowParts& operator=(RowParts&&) noexcept;
    RowParts(const RowParts&) = delete;
    RowParts& operator=(const RowParts&) = delete;

    bool IsOpen() const noexcept { return impl_ != nullptr; }
    std::size_t Count() const noexcept;
    // Index of a field (case-insensitive), or -1; the number of fields.
    int FieldIndex(std::string_view name) const noexcept;
    std::size_t FieldCount() const noexcept;
    // Opens a cursor over part `index` (below Count()). May be called, and
    // the cursor walked, on any thread while this object lives.
    void OpenPart(RowCursor& cursor, std::size_t index) const;

    struct Impl;

private:
    friend void OpenRowParts(RowParts&, Connection&, const std::string&, std::size_t);
    std::unique_ptr<Impl> impl_;
};

// Rows appended to the table "data" of one file and written in one atomic
// replacement, for a caller that decides row by row: a row the table cannot
// store is refused alone and the others still go in. The file is locked
// against other writers from the open until Commit or the object's end;
// nothing reaches the disk before Commit. It works apart from any write
// batch (and must not be used on a file an open batch holds). Objects for
// different files may be used on different threads at once.
class RowAppender {
public:
    RowAppender();
    ~RowAppender();
    RowAppender(RowAppender&&) noexcept;
    RowAppender& operator=(RowAppender&&) noexcept;
    RowAppender(const RowAppender&) = delete;
    RowAppender& operator=(const RowAppender&) = delete;

    bool IsOpen() const noexcept { return impl_ != nullptr; }
    // Index of a field (matched as a recordset matches it), or -1; the
    // number of fields.
    int FieldIndex(std::string_view name) const noexcept;
    std::size_t FieldCount() const noexcept;
    // Appends one row: one value per field, by index; nullopt is null.
    // Throws UnstorableRow, with nothing changed, for a row the table cannot
    // store; other StoreErrors for a file the appender cannot go on with.
    void Append(const std::vector<std::optional<std::string>>& values);
    // Rows appended so far.
    std::int64_t Appended() const noexcept;
    // Writes the file with the appended rows, atomically, and closes the
    // appender. Throws StoreError; the file is then exactly as it was. A
    // file written whose folder could not be flushed afterwards adds a line
    // to `warnings`: its rows are in place.
    void Commit(std::vector<std::string>* warnings = nullptr);

    struct Impl;

private:
    friend void OpenRowAppender(RowAppender&, const std::string&);
    std::unique_ptr<Impl> impl_;
};

// Opens a connection to the file at `path` with the process's DatabasePassword.
// Throws StoreError (MissingFile, NotDatabase, WrongPassword, Damaged, Unsupported, Io).
void OpenDatabase(Connection& connection, const std::string& path);
// Runs `statement` (only "select * from data", compared without regard to
// case and surrounding space) and fetches the table. Other statements throw Unsupported.
void OpenRecordset(Recordset& recordset, Connection& connection, const std::string& statement);
// The same statement as a forward row cursor over the connection's file.
void OpenRowCursor(RowCursor& cursor, Connection& connection, const std::string& statement);
// The same statement in parts of at most `pagesPerPart` data pages.
void OpenRowParts(RowParts& parts, Connection& connection, const std::string& statement, std::size_t pagesPerPart);

// Opens the file at `path` (with the process's DatabasePassword) for
// appending to its table "data", and locks it. Throws StoreError
// (MissingFile, NotDatabase, WrongPassword, Damaged, MissingTable,
// Unsupported, Io).
void OpenRowAppender(RowAppender& appender, const std::string& path);

// Process-wide store settings, set once at start-up.
void SetDatabasePassword(std::string password);
void SetAppPath(std::string folder);          // stored without a trailing separator
const std::string& AppPath() noexcept;

// The catalogue file, AppPath + "/pt.dll".
std::string CataloguePath();
// AppPath + "/" + lower-cased name + ".dll". A name that would lead out of
// the folder (a separator, exactly "." or "..", NUL or another control
// character, empty) gives an empty string, which OpenDatabase treats as a
// missing file. Dots elsewhere are ordinary characters ("a..b").
std::string GlossaryPath(std::string_view name);
// The program's one lower-casing rule (quorlin::text::LowerCase), here for
// the file names.
std::string LowerCase(std::string_view text);

// A write batch: while one is open, Update keeps appended rows in memory and
// every connection opened on the same file (within the process) sees them.
// Commit writes each changed file once, atomically.
struct BatchFailure {
    std::string path;
    ErrorKind kind;
    std::string message;
};
void BeginBatch();
bool BatchOpen() noexcept;
// Writes every changed file; returns the files that could not be written
// (each of those is left exactly as it was on disk). Ends the batch. A file
// written whose folder could not be flushed afterwards adds a line to
// `warnings`: its rows are in place.
std::vector<BatchFailure> CommitBatch(std::vector<std::string>* warnings = nullptr);
// Drops the batch's changes without writing anything.
void AbandonBatch() noexcept;

} // namespace quorlin::modDB
