#include "LookupHandlers.h"

#include <exception>
#include <optional>
#include <utility>

#include "GlossaryIndex.h"
#include "Logging.h"
#include "TermSearch.h"
#include "TextRules.h"

namespace quorlin::lookup {
namespace {

// Runs one step of a handler; a step that fails is skipped and leaves one
// line in the log.
template <typename Step>
void guarded(const char* what, Step&& step)
{
    try {
        step();
    } catch (const std::exception& error) {
        qCWarning(quorlin::log::lookup).noquote() << "skipped:" << what << "-" << error.what();
    } catch (...) {
        qCWarning(quorlin::log::lookup).noquote() << "skipped:" << what << "- unknown failure";
    }
}

// What the blank-box reaction shows for `keyword`: every glossary's terms
// when the box is blank, nothing otherwise.
std::optional<TermView> refillFor(const QString& keyword, const QStringList& entries)
{
    if (!ui::IsBlank(keyword))
        return std::nullopt;
    return AllTerms(entries);
}

// The effects of one handler as they are decided, with the pane's state as
// they leave it: the decisions further on read the term count and the
// keyword as the window will have them at that point.
class Plan {
public:
    explicit Plan(const LookupRequest& request)
        : entries_(request.scopeEntries), keyword_(request.keyword), termCount_(request.termCount)
    {
    }

    void ClearTerms()
    {
        out_.emplace_back(effect::ClearTerms{});
        termCount_ = 0;
        refillPending_ = false;
    }
    void ShowTerms(TermView terms)
    {
        termCount_ = static_cast<int>(terms.size());
        refillPending_ = false;
        out_.emplace_back(effect::ShowTerms{std::move(terms)});
    }
    // The box's change reaction runs inside the window's step (and only
    // when the text changes); what it leaves in the list is worked out here
    // when a later decision needs it.
    void SetKeyword(const QString& text)
    {
        const bool changes = text != keyword_;
        keyword_ = text;
        out_.emplace_back(effect::SetKeyword{text});
        if (changes)
            refillPending_ = true;
    }
    void SetCurrentLink(const QString& link) { out_.emplace_back(effect::SetCurrentLink{link}); }
    // A message, then the focus back into the keyword box.
    void Tell(effect::Message message)
    {
        out_.emplace_back(effect::ShowMessage{message});
        out_.emplace_back(effect::FocusKeyword{});
    }
    void OpenViewer(effect::OpenViewer::At at, const QString& address, bool bringForward)
    {
        out_.emplace_back(effect::OpenViewer{at, address, bringForward});
    }
    void WebSearch(const QString& keyword) { out_.emplace_back(effect::WebSearch{keyword}); }

    int TermCount()
    {
        if (refillPending_) {
            refillPending_ = false;
            guarded("the blank-box refill", [&] {
                if (auto terms = refillFor(keyword_, entries_))
                    termCount_ = static_cast<int>(terms->size());
            });
        }
        return termCount_;
    }

    Effects Take() { return std::move(out_); }

private:
    QStringList entries_;
    QString keyword_;
    int termCount_;
    bool refillPending_ = false;
    Effects out_;
};

using At = effect::OpenViewer::At;
using effect::Message;

// The search over the glossaries in scope, shared by the Search button and
// the Enter key; `fromButton` selects the button's behaviour where they differ.
void searchTerms(Plan& plan, const LookupRequest& request, bool fromButton)
{
    const QString& text = request.keyword;
    const QString prefix = ui::LowerText(ui::TrimSpaces(text));
    auto scan = [&](const QStringList& names) {
        plan.ClearTerms();
        if (request.option == SearchOption::Exact) {
            plan.ShowTerms(ScanGlossaries(names, ScanMode::Exact, prefix));
        } else if (request.option == SearchOption::WildCard) {
            const QString pattern = BuildWildcardPattern(ui::LowerText(text));
            plan.SetCurrentLink(pattern);
            plan.ShowTerms(ScanGlossaries(names, ScanMode::WildCard, pattern));
        }
    };

    if (IsAllScope(request.scope)) {
        if (!fromButton && text.isEmpty()) {
            plan.Tell(Message::EnterSearchTerm);
            return;
        }
        guarded("the search over every glossary", [&] { scan(GlossaryNames(request.scopeEntries)); });
        plan.OpenViewer(At::Nothing, QString(), true);
        return;
    }

    const QString& name = request.scope;
    if (!fromButton && text.isEmpty()) {
        guarded("the glossary's terms", [&] { plan.ShowTerms(Glossary(name).Terms(ScanMode::Everything)); });
        plan.Tell(Message::EnterSearchTerm);
        return;
    }
    guarded("the search in one glossary", [&] { scan(QStringList{name}); });
    if (plan.TermCount() == 0) {
        plan.Tell(Message::TermNotFound);
        return;
    }
    // The button sends the viewer to the keyword without bringing it up;
    // Enter brings it up where it is.
    if (fromButton)
        plan.OpenViewer(At::Address, ui::TrimSpaces(text), false);
    else
        plan.OpenViewer(At::Nothing, QString(), true);
}

} // namespace

Effects DisplayTerm(const LookupRequest& request, bool fromButton)
{
    Plan plan(request);
    if (fromButton && request.option == SearchOption::WebSearch) {
        plan.WebSearch(request.keyword);
        return plan.Take();
    }
    // The prepared term goes into CurrentLink first; a match replaces it.
    const QString typed = ui::TrimSpaces(request.keyword);
    const QString term = fromButton ? ui::LowerText(typed) : typed;
    plan.SetCurrentLink(term);
    QString link = term;

    if (IsAllScope(request.scope)) {
        guarded("the term's link", [&] { FindTermLink(GlossaryNames(request.scopeEntries), link); });
        if (link != term)
            plan.SetCurrentLink(link);
        if (fromButton && plan.TermCount() == 0) {
            plan.Tell(Message::TermNotFound);
            return plan.Take();
        }
        plan.OpenViewer(At::CurrentLink, QString(), true);
        return plan.Take();
    }

    Glossary glossary(request.scope);
    if (fromButton && request.keyword.isEmpty()) {
        guarded("the glossary's terms", [&] { plan.ShowTerms(glossary.Terms(ScanMode::Everything)); });
        plan.Tell(Message::EnterSearchTerm);
        return plan.Take();
    }
    // The copy runs the keyword box's change reaction; the term prepared
    // above is the one looked up.
    if (request.selectedTerm > 0)
        plan.SetKeyword(request.selectedTermText);
    guarded("the term's link", [&] {
        if (glossary.RecordCount() > 0) {
            bool matched = false;
            const auto found = glossary.FindLink(link, &matched);
            if (matched && found)
                link = *found;
        }
    });
    if (link != term)
        plan.SetCurrentLink(link);
    if (plan.TermCount() == 0) {
        plan.Tell(Message::TermNotFound);
        return plan.Take();
    }
    plan.OpenViewer(At::CurrentLink, QString(), true);
    return plan.Take();
}

Effects SearchClick(const LookupRequest& request)
{
    Plan plan(request);
    if (ui::LowerText(ui::TrimSpaces(request.keyword)).isEmpty())
        plan.Tell(Message::EnterSearchTerm);
    else if (request.option == SearchOption::WebSearch)
        plan.WebSearch(request.keyword);
    else
        searchTerms(plan, request, true);
    return plan.Take();
}

Effects KeywordKeyPress(const LookupRequest& request)
{
    Plan plan(request);
    if (request.key != 13)
        return plan.Take();
    if (request.option == SearchOption::WebSearch)
        plan.WebSearch(request.keyword);
    else
        searchTerms(plan, request, false);
    return plan.Take();
}

Effects TermClick(const LookupRequest& request)
{
    Plan plan(request);
    if (request.selectedTerm > 0)
        plan.SetKeyword(request.selectedTermText);
    return plan.Take();
}

Effects KeywordChanged(const LookupRequest& request)
{
    Plan plan(request);
    guarded("the blank-box refill", [&] {
        if (auto terms = refillFor(request.keyword, request.scopeEntries))
            plan.ShowTerms(std::move(*terms));
    });
    return plan.Take();
}

Effects KeywordEdited(const LookupRequest& request, bool suggestionsOn)
{
    if (!suggestionsOn)
        return {};
    if (ui::IsBlank(request.keyword))
        return {effect::CloseSuggestions{}};
    return {effect::Suggest{request.keyword, request.scope, request.scopeEntries}};
}

} // namespace quorlin::lookup
