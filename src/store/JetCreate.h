#pragma once
// Creating new Jet database files: a Jet 4 (Access 2000) or Jet 3 (Access 97)
// file with an optional database password, the system objects a new database
// carries (MSysObjects with its containers and MSysDb, MSysACEs, MSysQueries,
// MSysRelationships) and one user table of text columns, optionally filled
// with initial rows. The file is written atomically: it appears complete or
// not at all.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AtomicFile.h"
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

// The current time as an OLE automation date.
double OleDateNow();

} // namespace quorlin::store
