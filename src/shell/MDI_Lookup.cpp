// The main window's lookup handlers, which hand the lookup pane to the
// lookup logic and apply the effects it returns, and the toolbar that steers
// the viewer.
#include "MDI.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QRadioButton>
#include <QTimer>

#include <exception>
#include <variant>

#include "LookupHandlers.h"
#include "SuggestionList.h"
#include "Messages.h"
#include "Logging.h"
#include "TermList.h"
#include "TermSearch.h"
#include "TextRules.h"
#include "WB.h"
#include "WebSearch.h"
#include "frmMain.h"

namespace quorlin::shell {

lookup::LookupRequest MDI::lookupRequest(int key) const
{
    lookup::LookupRequest request;
    request.keyword = txtKey->text();
    request.scope = cboNames->currentText();
    request.scopeEntries = glossaryEntries();
    request.option = optGoogle->isChecked()      ? lookup::SearchOption::WebSearch
                     : optExact->isChecked()    ? lookup::SearchOption::Exact
                     : optWildCard->isChecked() ? lookup::SearchOption::WildCard
                                                : lookup::SearchOption::None;
    request.termCount = lstKeys->Count();
    request.selectedTerm = lstKeys->SelectedIndex();
    request.selectedTermText = lstKeys->SelectedText();
    request.key = key;
    return request;
}

void MDI::apply(const lookup::Effect& step)
{
    namespace effect = lookup::effect;
    std::visit(lookup::Overloaded{
                   [this](const effect::ClearTerms&) { lstKeys->Clear(); },
                   [this](const effect::ShowTerms& e) { lstKeys->Show(e.terms); },
                   // The box's change reaction (txtKey_Change) runs inside setText.
                   [this](const effect::SetKeyword& e) { txtKey->setText(e.text); },
                   [this](const effect::SetCurrentLink& e) { CurrentLink = e.link; },
                   [this](const effect::ShowMessage& e) {
                       const QString text = e.message == effect::Message::TermNotFound ? lookup::TermNotFoundText()
                                                                                       : lookup::EnterSearchTermText();
                       ui::ShowMessage(text, QMessageBox::Information, QMessageBox::Ok, this);
                   },
                   [this](const effect::FocusKeyword&) { txtKey->setFocus(); },
                   [this](const effect::OpenViewer& e) {
                       switch (e.at) {
                       case effect::OpenViewer::At::Nothing: OpenViewer(ViewerTarget::Nothing, e.bringForward); break;
                       case effect::OpenViewer::At::CurrentLink: OpenViewer(ViewerTarget::CurrentLink, e.bringForward); break;
                       case effect::OpenViewer::At::Address: OpenViewer(e.address, e.bringForward); break;
                       }
                   },
                   [](const effect::WebSearch& e) { lookup::HandOffWebSearch(e.keyword); },
                   [this](const effect::Suggest& e) { lstSuggestions->Request(e.keyword, e.scope, e.scopeEntries); },
                   [this](const effect::CloseSuggestions&) { lstSuggestions->Close(); },
               },
               step);
}

void MDI::Apply(const lookup::Effects& effects)
{
    for (const lookup::Effect& effect : effects) {
        try {
            apply(effect);
        } catch (const std::exception& error) {
            qCWarning(quorlin::log::shell).noquote() << "skipped:" << lookup::Describe(effect) << "-" << error.what();
        } catch (...) {
            qCWarning(quorlin::log::shell).noquote() << "skipped:" << lookup::Describe(effect) << "- unknown failure";
        }
    }
}

void MDI::cmdDisplay_Click()
{
    Apply(lookup::DisplayTerm(lookupRequest(), true));
}

void MDI::lstKeys_Click()
{
    Apply(lookup::TermClick(lookupRequest()));
}

void MDI::lstKeys_DblClick()
{
    Apply(lookup::DisplayTerm(lookupRequest(), false));
}

void MDI::cmdSearch_Click()
{
    Apply(lookup::SearchClick(lookupRequest()));
}

void MDI::txtKey_Edited()
{
    Apply(lookup::KeywordEdited(lookupRequest(), lstSuggestions->IsEnabled()));
}

void MDI::txtKey_Change()
{
    Apply(lookup::KeywordChanged(lookupRequest()));
}

// Puts the focus into the keyword box now, and again once the current event
// is handled: an option chosen with the arrow keys is clicked first and only
// then given the focus by the keyboard navigation.
static void focusKeywordBox(QLineEdit* box)
{
    box->setFocus();
    QTimer::singleShot(0, box, [box] { box->setFocus(); });
}

void MDI::optExact_Click()
{
    focusKeywordBox(txtKey);
}

void MDI::optWildCard_Click()
{
    focusKeywordBox(txtKey);
}

void MDI::optGoogle_Click()
{
    focusKeywordBox(txtKey);
}

bool MDI::txtKey_KeyPress(int keyAscii)
{
    Apply(lookup::KeywordKeyPress(lookupRequest(keyAscii)));
    // The key always goes on to the box.
    return false;
}

void MDI::TB_ButtonClick(const QString& buttonKey)
{
    // Compared exactly, in this order.
    enum class Operation { Back, Forward, Refresh, Home, Search, Stop };
    static const std::pair<const char*, Operation> keys[] = {
        {"Back", Operation::Back},  {"Forward", Operation::Forward}, {"Refresh", Operation::Refresh},
        {"Home", Operation::Home},  {"Search", Operation::Search},   {"Stop", Operation::Stop},
    };
    for (const auto& entry : keys) {
        if (buttonKey != QLatin1String(entry.first))
            continue;
        // A step that fails is skipped.
        try {
            frmMain* viewer = useViewer();
            if (!viewer)
                return;
            WB* browser = viewer->wb;
            switch (entry.second) {
            case Operation::Back: browser->GoBack(); break;
            case Operation::Forward: browser->GoForward(); break;
            case Operation::Refresh: browser->Refresh(); break;
            case Operation::Home: browser->GoHome(); break;
            case Operation::Search: browser->GoSearch(); break;
            case Operation::Stop: browser->Stop(); break;
            }
        } catch (const std::exception& error) {
            qCWarning(quorlin::log::viewer).noquote() << "skipped: toolbar button" << buttonKey << "-" << error.what();
        } catch (...) {
            qCWarning(quorlin::log::viewer).noquote() << "skipped: toolbar button" << buttonKey << "- unknown failure";
        }
        return;
    }
}

ViewerHandOff MDI::viewerHandOff() const
{
    ViewerHandOff handOff;
    handOff.workspace = workspace;
    handOff.online = ConnectedState == 1;
    handOff.keyword = ui::TrimSpaces(txtKey->text());
    handOff.sizes = viewerSizes();
    handOff.address = CurrentLink;
    handOff.zoom = zoom_;
    return handOff;
}

frmMain* MDI::useViewer()
{
    // The one place where the viewer's load consumes CurrentLink: what the
    // load leaves of the address, also when one of its steps throws.
    ViewerHandOff handOff = viewerHandOff();
    struct TakeBack {
        QString& link;
        const QString& left;
        ~TakeBack() { link = left; }
    } takeBack{CurrentLink, handOff.address};
    frmMain* viewer = frmMain::Use(handOff);
    // Ctrl and the wheel zoom as the keys do (MDI_Memory.cpp).
    if (viewer)
        connect(viewer->wb, &WB::ZoomStepRequested, this, &MDI::zoomStep, Qt::UniqueConnection);
    return viewer;
}

// The address is read only after the load, which may have emptied CurrentLink.
static void openViewer(MDI* mdi, frmMain* viewer, const QString& address, bool show)
{
    if (!viewer)
        return;
    if (!address.isEmpty() && !viewer->wb->Navigate(address))
        qCWarning(quorlin::log::viewer).noquote() << "navigation skipped:" << address;
    if (!show)
        return;
    viewer->show();
    mdi->workspace->setActiveSubWindow(viewer);
    viewer->raise();
}

void MDI::OpenViewer(ViewerTarget target, bool show)
{
    // The term a display shows goes into the history (MDI_Memory.cpp).
    const auto record = target == ViewerTarget::CurrentLink ? displayedRecord(CurrentLink) : std::nullopt;
    frmMain* viewer = useViewer();
    openViewer(this, viewer, target == ViewerTarget::CurrentLink ? CurrentLink : QString(), show);
    if (record && viewer)
        recordShown(*record);
}

void MDI::OpenViewer(const QString& address, bool show)
{
    frmMain* viewer = useViewer();
    openViewer(this, viewer, address, show);
}

} // namespace quorlin::shell
