#pragma once
// The lookup command of quorlin-glossary: a keyword looked up in a glossary
// folder as the program looks it up, for a terminal or a script. Matches come
// in three kinds, in this order: "exact" (the lower-cased key equals the
// trimmed, lower-cased keyword), "prefix" (it begins with it) and
// "suggestion" (the suggestion engine's folded prefix and typo matches not
// listed already). Each kind lists its rows glossary by glossary in
// catalogue order, and within a glossary in record order (suggestions in
// their own order, best first).
#include <iosfwd>
#include <optional>
#include <string>

namespace quorlin::tool {

struct LookupRequest {
    std::string folder;                   // holds pt.dll and the glossary files
    std::string keyword;                  // as typed; line breaks at the ends are dropped
    std::optional<std::string> glossary;  // one catalogue name, or every glossary
    bool json = false;                    // one JSON object per line instead of tab-separated text
};

// Writes the matches to `out`: each a line "term<TAB>glossary<TAB>link<TAB>kind"
// or {"term":…,"glossary":…,"link":…,"kind":…} (link null or empty when the row
// has none). Returns 0 when anything was found and 1 when nothing was; a
// glossary that cannot be read is named in a warning on `err` and skipped.
// Throws StoreError when the catalogue cannot be read, and LookupFailure for
// a glossary name the catalogue does not hold.
int RunLookup(const LookupRequest& request, const std::string& password, std::ostream& out, std::ostream& err);

struct LookupFailure {
    int status;
    std::string message;
};

} // namespace quorlin::tool
