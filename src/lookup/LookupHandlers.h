#pragma once
// The decisions of the lookup handlers: the display (button and double
// click), the search (button and Enter key), the single click in the term
// list and the keyword box's change reaction. Each takes the lookup pane as
// it stands (LookupRequest) and returns what the main window is to do, in
// order (Effects, LookupEffects.h); it reads the glossaries through the term
// index and touches no widget, so every path can be tried without a display.
//
// A step whose read fails is skipped (one line in the quorlin.lookup log)
// and the handler goes on with the next, as the window's handlers do.
#include <QString>
#include <QStringList>

#include "LookupEffects.h"

namespace quorlin::lookup {

// Which of the three search options is chosen (None: none of them, so a
// search empties the term list and adds nothing).
enum class SearchOption { Exact, WildCard, WebSearch, None };

// The lookup pane as a handler finds it.
struct LookupRequest {
    QString keyword;           // the keyword box's text, as typed
    QString scope;             // the glossary selector's text
    QStringList scopeEntries;  // every entry of the selector, "All" first
    SearchOption option = SearchOption::Exact;
    int termCount = 0;         // the items of the term list
    int selectedTerm = 0;      // the selected item, counted from 1; 0 is none
    QString selectedTermText;  // its text
    int key = 0;               // the key typed (the keyword box's key press)
};

// The display of a term: the Display button (`fromButton`) or a double click.
Effects DisplayTerm(const LookupRequest& request, bool fromButton);
// The Search button.
Effects SearchClick(const LookupRequest& request);
// A key in the keyword box; only Enter (13) does anything. The key always
// goes on to the box.
Effects KeywordKeyPress(const LookupRequest& request);
// A single click in the term list copies the selected term into the box.
Effects TermClick(const LookupRequest& request);
// The keyword box changed: a blank box lists every term of every glossary.
Effects KeywordChanged(const LookupRequest& request);
// The user edited the keyword box (typing, pasting, deleting; not a text
// set by the program): with suggestions on, a keyword that is not blank asks
// for its suggestions and a blank one closes the list. Beside the change
// reaction above, which runs as before.
Effects KeywordEdited(const LookupRequest& request, bool suggestionsOn);

} // namespace quorlin::lookup
