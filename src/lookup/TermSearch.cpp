/*
 * Searches glossaries held by SharedIndex for terms and resolves a term to its Link.
 * ScanGlossaries fetches the entries, lets Glossary::Terms make one view for each and joins the
 * views in order, while FindTermLink goes through the names one by one with FindLink. Terms passes
 * its needle on as given, whereas FindLink lower-cases its term first.
 */
#include "TermSearch.h"

#include <algorithm>

#include <QCoreApplication>

#include "Concurrently.h"
#include "GlossaryIndex.h"
#include "GlossaryText.h"
#include "TextRules.h"

namespace quorlin::lookup {

bool IsAllScope(const QString& selectorText)
{
    return quorlin::text::IsAllScope(ui::ToStd(selectorText));
}

QStringList GlossaryNames(const QStringList& selectorEntries)
{
    // An empty list of entries gives an empty result.
    return selectorEntries.mid(1);
}

QString BuildWildcardPattern(const QString& text)
{
    QString pattern;
    pattern.reserve(text.size());
    for (const QChar c : text) {
        if (c != QLatin1Char('*'))
            pattern.append(c);
    }
    // "ab*c" becomes "abc", and "**" becomes "*", which MatchesPattern then looks for as a literal
    // star.
    if (pattern.isEmpty() && !text.isEmpty())
        pattern = QStringLiteral("*");
    return pattern;
}

bool MatchesPrefix(const QString& loweredTerm, const QString& prefix)
{
    // An empty prefix matches every term, unlike the empty pattern in MatchesPattern.
    return loweredTerm.size() >= prefix.size() && loweredTerm.startsWith(prefix);
}

bool MatchesPattern(const QString& loweredTerm, const QString& pattern)
{
    if (pattern.isEmpty())
        return false; // no start position can hold an empty piece
    return loweredTerm.contains(pattern);
}

Glossary::Glossary(const QString& name)
    : entry_(SharedIndex().Glossary(name))
{
}

// The entry must carry a terms object even when its file could not be read, because the methods
// dereference it without a test.
Glossary::Glossary(GlossaryEntry entry)
    : entry_(std::move(entry))
{
}

TermView Glossary::Terms(ScanMode mode, const QString& needle, unsigned threads) const
{
    TermView view;
    if (mode == ScanMode::Everything) {
        view.AppendAll(entry_.terms);
        return view;
    }
    const std::string bytes = ui::ToStd(needle);
    std::vector<GlossaryTerms::Row> rows;
    if (mode == ScanMode::Exact)
        entry_.terms->FindPrefix(bytes, rows);
    else
        entry_.terms->FindPiece(bytes, rows, threads);
    view.AppendRows(entry_.terms, std::move(rows));
    return view;
}

// Tells three outcomes apart: no row, a row without Link, and a row with one. The first two both
// return nullopt, so only `matched`, which may be null, separates them.
std::optional<QString> Glossary::FindLink(const QString& term, bool* matched) const
{
    const auto row = entry_.terms->FindEqual(ui::ToStd(ui::LowerText(term)));
    if (matched)
        *matched = row.has_value();
    if (!row)
        return std::nullopt;
    if (const auto link = entry_.terms->Link(*row))
        return ui::FromStd(*link);
    return std::nullopt;
}

void FindTermLink(const QStringList& glossaryNames, QString& link)
{
    // The first glossary with a matching row decides; the Link found is not looked up again.
    for (const QString& name : glossaryNames) {
        const Glossary glossary(name);
        bool matched = false;
        const auto found = glossary.FindLink(link, &matched);
        if (matched) {
            // A matching row without a Link ends the walk and leaves the term.
            if (found)
                link = *found;
            return;
        }
    }
}

TermView ScanGlossaries(const QStringList& glossaryNames, ScanMode mode, const QString& needle)
{
    std::vector<GlossaryEntry> entries = SharedIndex().Glossaries(glossaryNames);
    // The glossaries' terms do not change: the piece scans of several
    // glossaries run side by side (each large one in parts of its own), and
    // their runs are put together in selector order.
    std::vector<TermView> views(entries.size());
    const std::size_t usable = quorlin::tasks::UsableThreads();
    // With 8 usable threads and 3 glossaries each scan gets 2; with 2 threads and 5 glossaries the
    // lower bound gives 1, since 0 would mean no limit.
    const bool side = mode == ScanMode::WildCard && entries.size() > 1;
    // The threads are shared out: each glossary's scan gets its part of them.
    const auto each = static_cast<unsigned>(side ? std::max<std::size_t>(1, usable / entries.size()) : 0);
    // Each call touches only its own slots of entries and views, so no lock is needed. It moves
    // the entry out, so an index may be scanned only once.
    auto scan = [&](std::size_t i) { views[i] = Glossary(std::move(entries[i])).Terms(mode, needle, each); };
    if (side)
        quorlin::tasks::RunConcurrently(entries.size(), usable, scan);
    else
        for (std::size_t i = 0; i < entries.size(); ++i)
            scan(i);
    // Joined by index, so the order does not depend on which scan ended first.
    TermView out;
    for (const TermView& view : views)
        out.Append(view);
    return out;
}

QString TermNotFoundText()
{
    return QCoreApplication::translate("lookup", "Keyword not found - Please search in google") + QChar(13)
        + QCoreApplication::translate("lookup", "Or write to us so that we can add the term in our dictionary");
}

QString EnterSearchTermText()
{
    return QCoreApplication::translate("lookup", "Please Enter Search Term");
}

} // namespace quorlin::lookup
