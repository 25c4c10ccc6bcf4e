#pragma once
// Creating new Jet database files: a Jet 4 (Access 2000) or Jet 3 (Access 97)
// file with an optional database password, the system objects a new database
// carries (MSysObjects with its containers and MSysDb, MSysACEs, MSysQueries,
// MSysRelationships) and one user table of text columns, optionally filled
// with initial rows. The file is written atomically: it appears complete or
// not at all.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GlossaryFiles.h"
#include "StoreError.h"
#include "StoreTypes.h"

namespace quorlin::store {

struct CreateOptions {
    JetVersion version = JetVersion::Jet4;
    // The database password (at most 20 characters); empty for none. Jet 4
    // stores it masked with the creation date, Jet 3 plain under the header's
    // fixed RC4 layer.
    std::string password;
    std::string table = "data";
    // Text columns, 255 characters each (compressed unicode in Jet 4).
    std::vector<std::string> columns = {"names", "Key", "Link"};
    // Memo columns after the text columns: long text, stored inline while
    // short and in long-value pages beyond that.
    std::vector<std::string> memoColumns;
    // When set, a Long Integer AutoNumber column of this name comes first;
    // initial rows then give the values of the other columns.
    std::string autonumberColumn;
    // The creation date as an OLE automation date (days since 1899-12-30);
    // 0 takes the current time.
    double creationDate = 0;
};

// The complete file in memory, pages encoded as they go to disk.
// Throws StoreError(Unsupported) for options that cannot be stored (no
// columns, names too long, duplicate column names, a password of more than
// 20 characters, text that does not fit its column or code page).
std::vector<std::uint8_t> BuildDatabaseImage(const CreateOptions& options, const std::vector<TextRow>& rows = {});

// Writes a new file at `path` (replacing any file there, atomically).
// Throws StoreError(Io) naming the file when it cannot be written; the old
// file, if any, is then left as it was. Returns what failed once the file was
// in place (see WriteFileAtomically).
WriteReport CreateDatabase(const std::string& path, const CreateOptions& options, const std::vector<TextRow>& rows = {});

// A new file written as its rows come: each row is encoded into pages as it
// is appended, the pages beyond the write window (see SetWriteWindowBytes)
// go into the file's temporary file, and Commit puts the file in place
// atomically, replacing any file at `path`. Nothing is visible before the
// commit; dropped without it, the temporary file is removed. The file is
// the one BuildDatabaseImage makes of the same options and rows.
// Throws StoreError as BuildDatabaseImage and CreateDatabase do, naming the file.
class DatabaseWriter {
public:
    DatabaseWriter(const std::string& path, const CreateOptions& options);
    ~DatabaseWriter();
    DatabaseWriter(const DatabaseWriter&) = delete;
    DatabaseWriter& operator=(const DatabaseWriter&) = delete;

    void Append(const TextRow& row);
    std::size_t rows() const noexcept;
    WriteReport Commit();

    // The pages held before the older half is written out (writers that
    // share one budget each take a part of it).
    void SetWindowPages(std::size_t pages);
    // The most pages held at once, and the pages written out before the commit.
    std::size_t peakHeldPages() const noexcept;
    std::size_t spilledPages() const noexcept;

private:
    struct State;
    CreateOptions options_;
    std::unique_ptr<State> state_;
};

// The current time as an OLE automation date.
double OleDateNow();

} // namespace quorlin::store
