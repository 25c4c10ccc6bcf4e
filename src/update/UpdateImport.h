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
// Nothing touches the disk during the walk. Afterwards every changed
// glossary file is written once, atomically, through a write batch of the
// store; a glossary that cannot take its rows is left exactly as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "modDB.h"

namespace update {

struct GlossaryFailure {
    std::string glossary;   // the glossary's name as the catalogue spells it (or lower-cased)
    std::string path;
    modDB::ErrorKind kind;
    std::string message;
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
    // Glossaries that could not be written. Each of them is exactly as it was
    // before the import; every other glossary keeps its new rows.
    std::vector<GlossaryFailure> failures;
    // Names of the glossaries that received rows and were written.
    std::vector<std::string> updated;
    // Temporary files of writers killed in an earlier run, removed from the
    // glossary folder before the walk.
    std::vector<std::string> staleRemoved;
};

// Both imports first remove the temporary files that a killed writer left in
// the glossary folder (RemoveStaleTemporaries).
//
// The import with hash tables built once: the catalogue's lower-cased names,
// and per target glossary the set of its links, grown as rows are appended.
ImportResult ImportUpdateFile(const std::string& updatePath);

// The same import done as a plain walk: for every update row the catalogue
// is walked from its first row, and a catalogued target glossary is opened
// afresh and walked for the duplicate test. It gives the same glossary files
// as ImportUpdateFile and serves as its reference in tests and benchmarks.
// It runs in one write batch; when a glossary refuses a row, the rows it
// took before are still written.
ImportResult ImportUpdateFileRowByRow(const std::string& updatePath);

} // namespace update
