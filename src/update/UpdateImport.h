#pragma once
// Merging an update file into the installed glossaries. Qt-free: the menu
// handler of the main window calls these and turns the result into messages.
//
// An update file is a glossary-format database whose table "data" carries
// names (the glossary a row belongs to), Key and Link. Each row goes to the
// glossary the catalogue names (compared lower-cased) and is appended unless
// that glossary already holds a row with the same Link, counting rows this
// import appended earlier. A row naming a glossary the catalogue does not
// list is appended without that test when the glossary's file exists.
//
// The update file is read first, in parts, several at once. Then each
// glossary it names is locked (a row appender of the store, whose copy of the
// file's unchanged bytes starts at once), its links are read, and it is
// written once, atomically; several glossaries go through this at once, on
// threads that end before the import returns. Names that lead to one file
// are read together before that file is written. What the result lists
// follows the order in which the update file first names the glossaries. A row that its glossary cannot store (a
// character outside a Jet 3 file's code page, a value longer than its field)
// is left out and the glossary takes its other rows; a glossary that cannot
// be written is left exactly as it was.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "modDB.h"

namespace quorlin::update {

// Why a glossary could not be written, in a few words.
enum class FailureCause {
    Other,
    ReadOnly,         // the file, its folder or the file system may not be written
    DiskFull,         // no room left (or over the quota)
    RefusedByIndex,   // an index refused a row (a repeated or missing key) or cannot be kept
    Damaged,          // the file is damaged
    InUse,            // another program is writing it, or changed it meanwhile
};

struct GlossaryFailure {
    std::string glossary;   // the glossary's name as the catalogue spells it (or lower-cased)
    std::string path;
    modDB::ErrorKind kind;
    std::string message;
    FailureCause cause = FailureCause::Other;
};

// The cause of a store error that stopped a glossary's write.
FailureCause CauseOf(modDB::ErrorKind kind, const std::string& message);

// Why rows of the update file did not go in (besides being duplicates, rows
// a glossary cannot store, and glossaries that could not be written).
enum class DropReason {
    NoSuchGlossary,       // no file of that glossary's name (or a name that is no glossary's)
    UnreadableGlossary,   // the glossary's file cannot be read (damaged, another password, not a regular file, no Key or Link field)
    IncompleteRow,        // the row has no names, Key or Link value
};

struct DroppedRows {
    std::string glossary;   // as the catalogue spells it (or lower-cased); empty: the row names none
    DropReason reason = DropReason::NoSuchGlossary;
    std::int64_t rows = 0;
};

struct SkippedRows {
    std::string glossary;   // as the catalogue spells it (or lower-cased)
    std::int64_t rows = 0;
};

struct ImportResult {
    // The chosen file could not be read as an update file, or its table is
    // empty: nothing was walked.
    bool nothingToUpdate = false;
    std::int64_t rowsRead = 0;        // rows of the update table visited
    std::int64_t rowsAppended = 0;    // rows written into a glossary (committed)
    std::int64_t rowsDuplicate = 0;   // rows whose Link the target already held
    std::int64_t rowsNoTarget = 0;    // rows whose glossary file could not be opened or read
    std::int64_t rowsIncomplete = 0;  // rows without a names, Key or Link value
    std::int64_t rowsSkipped = 0;     // rows their glossary cannot store (its other rows were written)
    // Glossaries that could not be written. Each of them is exactly as it was
    // before the import; every other glossary keeps its new rows.
    std::vector<GlossaryFailure> failures;
    // Names of the glossaries that received rows and were written.
    std::vector<std::string> updated;
    // Glossaries that could not store some of their rows, with how many: the
    // rows were left out, the glossary took the others.
    std::vector<SkippedRows> skipped;
    // Written files whose folder could not be flushed afterwards: their rows
    // are in place but may not survive a crash of the machine.
    std::vector<std::string> warnings;
    // Temporary files of killed writers, removed from the glossary folder
    // before the walk.
    std::vector<std::string> staleRemoved;
    // The catalogue's path when it could not be read whole: the import
    // stopped before it wrote anything (no row was walked).
    std::string catalogueUnreadable;
    // Every row that did not go in for one of the DropReasons, counted by
    // reason and glossary, in the order the update file first names each.
    std::vector<DroppedRows> dropped;
};

// The import first removes the temporary files that a killed writer left in
// the glossary folder (RemoveStaleTemporaries). It builds its hash tables
// once: the catalogue's lower-cased names, and per target glossary an index
// of the links the update file brings it, marked as the glossary's own links
// are read and as rows are appended.
//
// A catalogue that cannot be read whole (missing, damaged, another password,
// no names field) stops the import before anything is written: without it
// the duplicate test could not be made.
//
// `progress`, when given, is called each time a glossary file has been
// read and written: how many are done, and how many there are in all. The
// calls come one at a time, from the threads that do the work.
ImportResult ImportUpdateFile(const std::string& updatePath);
ImportResult ImportUpdateFile(const std::string& updatePath,
                              const std::function<void(std::size_t done, std::size_t total)>& progress);

} // namespace quorlin::update
