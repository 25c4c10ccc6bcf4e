#pragma once
// The display lookup and the two scans of the search modes, as plain
// functions over the shared term index: each glossary's terms are matched in
// place over their lower-cased text and the results are row positions in
// record order. The lookup handlers turn the results into effects on
// lstKeys and CurrentLink.
#include <optional>
#include <QString>
#include <QStringList>

#include "TermIndex.h"

namespace quorlin::lookup {

// True when the selector's text, trimmed of spaces, is exactly "All".
bool IsAllScope(const QString& selectorText);

// The glossary names of a selector: its entries after the first ("All").
QStringList GlossaryNames(const QStringList& selectorEntries);

// The text with every "*" dropped; a text made only of stars keeps one star,
// so the pattern is empty only for an empty text.
QString BuildWildcardPattern(const QString& text);

// `loweredTerm` begins with `prefix` (a term shorter than the prefix never matches).
bool MatchesPrefix(const QString& loweredTerm, const QString& prefix);
// `pattern` occurs somewhere in `loweredTerm`.
bool MatchesPattern(const QString& loweredTerm, const QString& pattern);

enum class ScanMode {
    Exact,      // the lower-cased term begins with the needle
    WildCard,   // the needle occurs in the lower-cased term
    Everything, // every term, no test
};

// One glossary as the index holds it, looked up once; its rows can then be
// walked any number of times. A file that is missing or cannot be read
// behaves as a glossary without rows.
class Glossary {
public:
    explicit Glossary(const QString& name);
    explicit Glossary(GlossaryEntry entry);

    bool IsOpen() const noexcept { return entry_.state == FileState::Read; }
    qint64 RecordCount() const noexcept { return entry_.terms->size(); }

    // The matching rows, in record order (one run of a view). Rows without
    // a Key are not in the index.
    // The piece scan of a large glossary runs in up to `threads` parts side
    // by side (0: as many as the process may run).
    TermView Terms(ScanMode mode, const QString& needle = QString(), unsigned threads = 0) const;

    // The walk of the display: the first row whose lower-cased Key equals
    // the lower-cased term. `matched` tells whether a row matched; the result
    // is that row's Link (nullopt when the row has no Link).
    std::optional<QString> FindLink(const QString& term, bool* matched) const;

private:
    GlossaryEntry entry_;
};

// Replaces `link` by the Link of the first row, in the given glossaries in
// order, whose Key matches `link` without regard to case. Without a match
// `link` stays as it was. Unreadable glossaries contribute no match.
void FindTermLink(const QStringList& glossaryNames, QString& link);

// The terms of every glossary that match: one run per glossary, in order.
TermView ScanGlossaries(const QStringList& glossaryNames, ScanMode mode, const QString& needle);

// The two-line text of the not-found message (lines joined by a lone CR).
QString TermNotFoundText();
// The message shown when a search has no keyword.
QString EnterSearchTermText();

} // namespace quorlin::lookup
