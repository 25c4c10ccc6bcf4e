#pragma once
// What a lookup handler asks the main window to do: an ordered list of
// effects, which the window applies one after the other, each step on its
// own (a step that fails is skipped and the next one runs).
//
// To add an effect: declare its struct in namespace effect, add it to the
// Effect variant, give it a line in Describe (LookupEffects.cpp) and apply it
// in the main window (MDI::Apply). Every visitor over Effect handles each
// alternative, so the build names each place a new effect is still missing.
#include <variant>
#include <vector>

#include <QString>
#include <QStringList>

#include "TermIndex.h"

namespace quorlin::lookup {
namespace effect {

// Empties the term list.
struct ClearTerms {};
// Shows these terms in the term list in place of what it held.
struct ShowTerms {
    TermView terms;
};
// Sets the keyword box's text. The box's change reaction (KeywordChanged)
// runs inside this step when the text changes, as it does for typing.
struct SetKeyword {
    QString text;
};
// Sets the main window's CurrentLink.
struct SetCurrentLink {
    QString link;
};
// One of the two fixed messages (information icon, OK button only).
enum class Message { TermNotFound, EnterSearchTerm };
struct ShowMessage {
    Message message;
};
// Puts the input focus into the keyword box.
struct FocusKeyword {};
// Loads the viewer when it is not loaded (its load step runs on CurrentLink
// and may consume it), then navigates it to the target, read after the
// load, and, when `bringForward` is set, shows it as the active child window.
struct OpenViewer {
    enum class At {
        Nothing,      // no navigation
        CurrentLink,  // CurrentLink as the load leaves it (empty: none)
        Address,      // `address` (empty: none)
    };
    At at = At::Nothing;
    QString address;
    bool bringForward = true;
};
// Hands the keyword, exactly as given, to the web-search component.
struct WebSearch {
    QString keyword;
};
// Asks for the suggestions of the keyword over the scope (the selector's
// text and entries); the list under the keyword box shows the answer when it
// comes, off the user-interface thread (SuggestionRequests.h).
struct Suggest {
    QString keyword;
    QString scope;
    QStringList scopeEntries;
};
// Closes the suggestion list and drops any answer still to come.
struct CloseSuggestions {};

} // namespace effect

using Effect = std::variant<effect::ClearTerms, effect::ShowTerms, effect::SetKeyword, effect::SetCurrentLink,
                            effect::ShowMessage, effect::FocusKeyword, effect::OpenViewer, effect::WebSearch,
                            effect::Suggest, effect::CloseSuggestions>;
using Effects = std::vector<Effect>;

// One line naming an effect and its values, for test output and the log:
// "ShowTerms [tarot|Tarot reading]", "SetCurrentLink \"/x\"", "OpenViewer CurrentLink forward".
QString Describe(const Effect& effect);
QStringList Describe(const Effects& effects);

// Builds visitors from lambdas: std::visit(Overloaded{[](const A&) {...}, ...}, effect).
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace quorlin::lookup
