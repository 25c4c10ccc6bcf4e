// The main window's lookup handlers: the display, the search modes, the
// Enter key of the keyword box, and the toolbar that steers the viewer.
#include "MDI.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QRadioButton>
#include <QTimer>

#include "GlossaryIndex.h"
#include "Messages.h"
#include "SharedState.h"
#include "TermList.h"
#include "TermSearch.h"
#include "TextRules.h"
#include "WB.h"
#include "WebSearch.h"
#include "frmMain.h"

namespace {

// Runs one step of a handler; a step that fails is skipped.
template <typename Step>
void guarded(Step&& step)
{
    try {
        step();
    } catch (...) {
    }
}

QStringList selectorEntries(const QComboBox* box)
{
    QStringList entries;
    entries.reserve(box->count());
    for (int i = 0; i < box->count(); ++i)
        entries.append(box->itemText(i));
    return entries;
}

void askForSearchTerm(MDI* mdi)
{
    ui::ShowMessage(lookup::EnterSearchTermText(), QMessageBox::Information, QMessageBox::Ok, mdi);
    mdi->txtKey->setFocus();
}

} // namespace

// The display of a term (Display button and double click). `fromButton`
// selects the button's behaviour where the two differ.
static void displayTerm(MDI* mdi, bool fromButton)
{
    if (fromButton && mdi->optGoogle->isChecked()) {
        lookup::HandOffWebSearch(mdi->txtKey->text());
        return;
    }
    const QString typed = ui::TrimSpaces(mdi->txtKey->text());
    CurrentLink = fromButton ? ui::LowerText(typed) : typed;

    const QString scope = mdi->cboNames->currentText();
    if (lookup::IsAllScope(scope)) {
        guarded([&] { lookup::FindTermLink(lookup::GlossaryNames(selectorEntries(mdi->cboNames)), CurrentLink); });
        if (fromButton && mdi->lstKeys->Count() == 0) {
            mdi->ShowTermNotFound();
            return;
        }
        guarded([&] { mdi->OpenViewer(MDI::ViewerTarget::CurrentLink); });
        return;
    }

    lookup::Glossary glossary(scope);
    if (fromButton && mdi->txtKey->text().isEmpty()) {
        guarded([&] { mdi->lstKeys->Show(glossary.Terms(lookup::ScanMode::Everything)); });
        askForSearchTerm(mdi);
        return;
    }
    // The copy runs the keyword box's change reaction; the term taken above stays in CurrentLink.
    guarded([&] {
        if (mdi->lstKeys->SelectedIndex() > 0)
            mdi->txtKey->setText(mdi->lstKeys->SelectedText());
    });
    guarded([&] {
        if (glossary.RecordCount() > 0) {
            bool matched = false;
            const auto link = glossary.FindLink(CurrentLink, &matched);
            if (matched && link)
                CurrentLink = *link;
        }
    });
    if (mdi->lstKeys->Count() == 0) {
        mdi->ShowTermNotFound();
        return;
    }
    guarded([&] { mdi->OpenViewer(MDI::ViewerTarget::CurrentLink); });
}

void MDI::cmdDisplay_Click()
{
    displayTerm(this, true);
}

void MDI::lstKeys_Click()
{
    guarded([&] {
        if (lstKeys->SelectedIndex() > 0)
            txtKey->setText(lstKeys->SelectedText());
    });
}

void MDI::lstKeys_DblClick()
{
    displayTerm(this, false);
}

// The search over the glossaries in scope, shared by the Search button and
// the Enter key; `fromButton` selects the button's behaviour where they differ.
static void searchTerms(MDI* mdi, bool fromButton)
{
    const QString text = mdi->txtKey->text();
    const QString prefix = ui::LowerText(ui::TrimSpaces(text));
    const bool exact = mdi->optExact->isChecked();
    const bool wild = mdi->optWildCard->isChecked();
    auto scan = [&](const QStringList& names) {
        mdi->lstKeys->Clear();
        if (exact) {
            mdi->lstKeys->Show(lookup::ScanGlossaries(names, lookup::ScanMode::Exact, prefix));
        } else if (wild) {
            CurrentLink = lookup::BuildWildcardPattern(ui::LowerText(text));
            mdi->lstKeys->Show(lookup::ScanGlossaries(names, lookup::ScanMode::WildCard, CurrentLink));
        }
    };

    if (lookup::IsAllScope(mdi->cboNames->currentText())) {
        if (!fromButton && text.isEmpty()) {
            askForSearchTerm(mdi);
            return;
        }
        guarded([&] { scan(lookup::GlossaryNames(selectorEntries(mdi->cboNames))); });
        guarded([&] { mdi->OpenViewer(); });
        return;
    }

    const QString name = mdi->cboNames->currentText();
    if (!fromButton && text.isEmpty()) {
        guarded([&] { mdi->lstKeys->Show(lookup::Glossary(name).Terms(lookup::ScanMode::Everything)); });
        askForSearchTerm(mdi);
        return;
    }
    guarded([&] { scan(QStringList{name}); });
    if (mdi->lstKeys->Count() == 0) {
        mdi->ShowTermNotFound();
        return;
    }
    if (fromButton) {
        // The button sends the viewer to the keyword without bringing it up.
        const QString keyword = ui::TrimSpaces(text);
        guarded([&] { mdi->OpenViewer(keyword, false); });
    } else {
        guarded([&] { mdi->OpenViewer(); });
    }
}

void MDI::cmdSearch_Click()
{
    if (ui::LowerText(ui::TrimSpaces(txtKey->text())).isEmpty()) {
        askForSearchTerm(this);
        return;
    }
    if (optGoogle->isChecked()) {
        lookup::HandOffWebSearch(txtKey->text());
        return;
    }
    searchTerms(this, true);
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
    if (keyAscii != 13)
        return false;
    if (optGoogle->isChecked()) {
        lookup::HandOffWebSearch(txtKey->text());
        return false;
    }
    searchTerms(this, false);
    // The key goes on to the box as usual.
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
        const Operation operation = entry.second;
        guarded([this, operation] {
            frmMain* viewer = useViewer();
            if (!viewer)
                return;
            WB* browser = viewer->wb;
            switch (operation) {
            case Operation::Back: browser->GoBack(); break;
            case Operation::Forward: browser->GoForward(); break;
            case Operation::Refresh: browser->Refresh(); break;
            case Operation::Home: browser->GoHome(); break;
            case Operation::Search: browser->GoSearch(); break;
            case Operation::Stop: browser->Stop(); break;
            }
        });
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
    return handOff;
}

frmMain* MDI::useViewer()
{
    // The one place where the viewer's load consumes CurrentLink.
    return frmMain::Use(viewerHandOff(), CurrentLink);
}

void MDI::ShowTermNotFound()
{
    ui::ShowMessage(lookup::TermNotFoundText(), QMessageBox::Information, QMessageBox::Ok, this);
    txtKey->setFocus();
}

// The address is read only after the load, which may have emptied CurrentLink.
static void openViewer(MDI* mdi, frmMain* viewer, const QString& address, bool show)
{
    if (!viewer)
        return;
    if (!address.isEmpty())
        viewer->wb->Navigate(address);
    if (!show)
        return;
    viewer->show();
    mdi->workspace->setActiveSubWindow(viewer);
    viewer->raise();
}

void MDI::OpenViewer(ViewerTarget target, bool show)
{
    frmMain* viewer = useViewer();
    openViewer(this, viewer, target == ViewerTarget::CurrentLink ? CurrentLink : QString(), show);
}

void MDI::OpenViewer(const QString& address, bool show)
{
    frmMain* viewer = useViewer();
    openViewer(this, viewer, address, show);
}
