/*
 * Decides what the lookup pane does for its buttons, the Enter key, list clicks and keyword edits.
 * SearchClick and KeywordKeyPress can both end in searchTerms, unless the web search takes the
 * keyword, while DisplayTerm resolves a single term to a link. They share the global CurrentLink,
 * which has to be set before the viewer is opened because loading the viewer consumes it.
 */
#include "LookupHandlers.h"

#include "GlossaryIndex.h"
#include "SharedState.h"
#include "TermSearch.h"
#include "TextRules.h"

namespace lookup {
namespace {

// Runs one step of a handler; a step that fails is skipped.
template <typename Step>
void guarded(Step&& step)
{
    // Catches every exception type so that later steps still run, such as opening the viewer after
    // a scan that threw. What the failed step had already done is not undone.
    try {
        step();
    } catch (...) {
    }
}

QStringList glossariesInScope(const LookupPane& pane)
{
    return GlossaryNames(pane.ScopeEntries());
}

// The search over the glossaries in scope, shared by the Search button and
// the Enter key; `fromButton` selects the button's behaviour where they differ.
void searchTerms(LookupPane& pane, bool fromButton)
{
    const QString text = pane.Keyword();
    const QString prefix = ui::LowerText(ui::TrimSpaces(text));
    const bool exact = pane.ExactChosen();
    const bool wild = pane.WildCardChosen();
    auto scan = [&](const QStringList& names) {
        // The list is cleared before the mode is looked at, so with neither option chosen it
        // simply ends up empty. Exact wins if both are set.
        pane.ClearTerms();
        if (exact) {
            pane.ShowTerms(ScanGlossaries(names, ScanMode::Exact, prefix));
        } else if (wild) {
            // Unlike the exact prefix, the pattern is built from the untrimmed keyword.
            CurrentLink = BuildWildcardPattern(ui::LowerText(text));
            pane.ShowTerms(ScanGlossaries(names, ScanMode::WildCard, CurrentLink));
        }
    };

    if (IsAllScope(pane.Scope())) {
        // Only Enter can arrive with empty text, as SearchClick turns blank keywords away. Spaces
        // alone are not empty here and go on to the scan.
        if (!fromButton && text.isEmpty()) {
            pane.AskForSearchTerm();
            return;
        }
        guarded([&] { scan(glossariesInScope(pane)); });
        guarded([&] { pane.OpenViewer(QString(), true); });
        return;
    }

    const QString name = pane.Scope();
    if (!fromButton && text.isEmpty()) {
        guarded([&] { pane.ShowTerms(Glossary(name).Terms(ScanMode::Everything)); });
        pane.AskForSearchTerm();
        return;
    }
    guarded([&] { scan(QStringList{name}); });
    // The count comes from the pane, so a scan that threw after clearing the list is reported as
    // not found too.
    if (pane.TermCount() == 0) {
        pane.ShowTermNotFound();
        return;
    }
    // The button sends the viewer to the keyword without bringing it up;
    // Enter brings it up where it is.
    if (fromButton) {
        const QString keyword = ui::TrimSpaces(text);
        guarded([&] { pane.OpenViewer(keyword, false); });
    } else {
        guarded([&] { pane.OpenViewer(QString(), true); });
    }
}

} // namespace

void DisplayTerm(LookupPane& pane, bool fromButton)
{
    if (fromButton && pane.WebSearchChosen()) {
        pane.HandOffWebSearch(pane.Keyword());
        return;
    }
    const QString typed = ui::TrimSpaces(pane.Keyword());
    CurrentLink = fromButton ? ui::LowerText(typed) : typed;

    const QString scope = pane.Scope();
    if (IsAllScope(scope)) {
        guarded([&] { FindTermLink(glossariesInScope(pane), CurrentLink); });
        if (fromButton && pane.TermCount() == 0) {
            pane.ShowTermNotFound();
            return;
        }
        guarded([&] { pane.OpenViewerAtCurrentLink(); });
        return;
    }

    Glossary glossary(scope);
    if (fromButton && pane.Keyword().isEmpty()) {
        guarded([&] { pane.ShowTerms(glossary.Terms(ScanMode::Everything)); });
        pane.AskForSearchTerm();
        return;
    }
    // The copy runs the keyword box's change reaction; the term taken above
    // stays in CurrentLink.
    guarded([&] {
        if (pane.SelectedTerm() > 0)
            pane.SetKeyword(pane.SelectedTermText());
    });
    guarded([&] {
        if (glossary.RecordCount() > 0) {
            bool matched = false;
            const auto link = glossary.FindLink(CurrentLink, &matched);
            // Replaced only when a row matched and a link came back; otherwise the typed term
            // stays and the viewer opens with that.
            if (matched && link)
                CurrentLink = *link;
        }
    });
    if (pane.TermCount() == 0) {
        pane.ShowTermNotFound();
        return;
    }
    guarded([&] { pane.OpenViewerAtCurrentLink(); });
}

void SearchClick(LookupPane& pane)
{
    if (ui::LowerText(ui::TrimSpaces(pane.Keyword())).isEmpty()) {
        pane.AskForSearchTerm();
        return;
    }
    if (pane.WebSearchChosen()) {
        pane.HandOffWebSearch(pane.Keyword());
        return;
    }
    searchTerms(pane, true);
}

bool KeywordKeyPress(LookupPane& pane, int keyAscii)
{
    if (keyAscii != 13)
        return false;
    if (pane.WebSearchChosen()) {
        pane.HandOffWebSearch(pane.Keyword());
        return false;
    }
    searchTerms(pane, false);
    return false;
}

void TermClick(LookupPane& pane)
{
    guarded([&] {
        if (pane.SelectedTerm() > 0)
            pane.SetKeyword(pane.SelectedTermText());
    });
}

void KeywordChanged(LookupPane& pane)
{
    // Text that is not blank changes nothing, so copying a term into the box, which also triggers
    // this reaction, leaves the list as it is.
    if (!ui::IsBlank(pane.Keyword()))
        return;
    pane.ShowTerms(AllTerms(pane.ScopeEntries()));
}

} // namespace lookup
