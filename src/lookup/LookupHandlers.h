#pragma once
// The decisions of the lookup handlers: the display (button and double
// click), the search (button and Enter key), the single click in the term
// list and the keyword box's change reaction. They read and steer the lookup
// pane through LookupPane, which the main window implements over its widgets
// and the tests over plain values, so every path can be tried without a
// display.
#include <QString>
#include <QStringList>

#include "TermIndex.h"

namespace lookup {

// What the handlers see of the lookup pane and may do to it.
class LookupPane {
public:
    virtual ~LookupPane() = default;

    // The keyword box. Setting it runs the box's change reaction, as typing does.
    virtual QString Keyword() const = 0;
    virtual void SetKeyword(const QString& text) = 0;

    // The glossary selector: its current text and every entry ("All" first).
    virtual QString Scope() const = 0;
    virtual QStringList ScopeEntries() const = 0;

    // The three search options.
    virtual bool ExactChosen() const = 0;
    virtual bool WildCardChosen() const = 0;
    virtual bool WebSearchChosen() const = 0;

    // The term list; positions are counted from 1, 0 is no selection.
    virtual int TermCount() const = 0;
    virtual int SelectedTerm() const = 0;
    virtual QString SelectedTermText() const = 0;
    virtual void ShowTerms(const TermView& terms) = 0;
    virtual void ClearTerms() = 0;

    // The viewer is loaded (the load consumes CurrentLink), sent to an
    // address and shown. OpenViewerAtCurrentLink sends it to CurrentLink as
    // the load leaves it; OpenViewer to `address` (nowhere when empty) and
    // shows it only when `show` is true.
    virtual void OpenViewerAtCurrentLink() = 0;
    virtual void OpenViewer(const QString& address, bool show) = 0;

    // The messages, each of which puts the focus back into the keyword box.
    virtual void ShowTermNotFound() = 0;
    virtual void AskForSearchTerm() = 0;

    // The keyword goes to the web search as typed.
    virtual void HandOffWebSearch(const QString& keyword) = 0;
};

// The display of a term: the Display button (`fromButton`) or a double click.
void DisplayTerm(LookupPane& pane, bool fromButton);
// The Search button.
void SearchClick(LookupPane& pane);
// A key in the keyword box; only Enter (13) does anything. The key always
// goes on to the box, so the result is false.
bool KeywordKeyPress(LookupPane& pane, int keyAscii);
// A single click in the term list copies the selected term into the box.
void TermClick(LookupPane& pane);
// The keyword box changed: a blank box lists every term of every glossary.
void KeywordChanged(LookupPane& pane);

} // namespace lookup
