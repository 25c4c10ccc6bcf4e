#pragma once
// The display lookup and the two scans of the search modes, as plain
// functions over the glossary files. Each glossary is opened once per call
// and its rows are matched in memory; the handlers of the main window apply
// the results to lstKeys and CurrentLink.
#include <optional>
#include <QString>
#include <QStringList>

#include "modDB.h"

namespace lookup {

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

// One glossary file, opened and queried once; its rows can then be walked
// any number of times. A file that cannot be opened or queried behaves as a
// glossary without rows.
class Glossary {
public:
    explicit Glossary(const QString& name);
    Glossary(const Glossary&) = delete;
    Glossary& operator=(const Glossary&) = delete;

    bool IsOpen() const noexcept { return open_; }
    qint64 RecordCount() const noexcept;

    // The stored Key of every matching row, in record order. Rows without a
    // Key are passed over.
    QStringList Terms(ScanMode mode, const QString& needle = QString());

    // The walk of the display: the first row whose lower-cased Key equals
    // the lower-cased term. `matched` tells whether a row matched; the result
    // is that row's Link (nullopt when the row has no Link).
    std::optional<QString> FindLink(const QString& term, bool* matched);

private:
    template <typename Visit>
    void walk(Visit&& visit);

    modDB::Connection connection_;
    modDB::Recordset records_;
    bool open_ = false;
};

// Replaces `link` by the Link of the first row, in the given glossaries in
// order, whose Key matches `link` without regard to case. Without a match
// `link` stays as it was. Unreadable glossaries contribute no match.
void FindTermLink(const QStringList& glossaryNames, QString& link);

// The terms of every glossary that match, one list per glossary in order
// (so the term list can take each glossary in one insertion).
QList<QStringList> ScanGlossaries(const QStringList& glossaryNames, ScanMode mode, const QString& needle);

// The two-line text of the not-found message (lines joined by a lone CR).
QString TermNotFoundText();
// The message shown when a search has no keyword.
QString EnterSearchTermText();

} // namespace lookup
