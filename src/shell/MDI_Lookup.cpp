// The main window's lookup handlers, which hand the lookup pane to the
// lookup logic, and the toolbar that steers the viewer.
#include "MDI.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QRadioButton>
#include <QTimer>

#include "LookupHandlers.h"
#include "Messages.h"
#include "SharedState.h"
#include "TermList.h"
#include "TermSearch.h"
#include "TextRules.h"
#include "WB.h"
#include "WebSearch.h"
#include "frmMain.h"

namespace {

// The lookup pane of the main window, as the lookup handlers see it.
class Pane final : public lookup::LookupPane {
public:
    explicit Pane(MDI* mdi) : mdi_(mdi) {}

    QString Keyword() const override { return mdi_->txtKey->text(); }
    void SetKeyword(const QString& text) override { mdi_->txtKey->setText(text); }
    QString Scope() const override { return mdi_->cboNames->currentText(); }
    QStringList ScopeEntries() const override { return mdi_->glossaryEntries(); }
    bool ExactChosen() const override { return mdi_->optExact->isChecked(); }
    bool WildCardChosen() const override { return mdi_->optWildCard->isChecked(); }
    bool WebSearchChosen() const override { return mdi_->optGoogle->isChecked(); }
    int TermCount() const override { return mdi_->lstKeys->Count(); }
    int SelectedTerm() const override { return mdi_->lstKeys->SelectedIndex(); }
    QString SelectedTermText() const override { return mdi_->lstKeys->SelectedText(); }
    void ShowTerms(const lookup::TermView& terms) override { mdi_->lstKeys->Show(terms); }
    void ClearTerms() override { mdi_->lstKeys->Clear(); }
    void OpenViewerAtCurrentLink() override { mdi_->OpenViewer(MDI::ViewerTarget::CurrentLink); }
    void OpenViewer(const QString& address, bool show) override { mdi_->OpenViewer(address, show); }
    void ShowTermNotFound() override { mdi_->ShowTermNotFound(); }
    void AskForSearchTerm() override
    {
        ui::ShowMessage(lookup::EnterSearchTermText(), QMessageBox::Information, QMessageBox::Ok, mdi_);
        mdi_->txtKey->setFocus();
    }
    void HandOffWebSearch(const QString& keyword) override { lookup::HandOffWebSearch(keyword); }

private:
    MDI* mdi_;
};

} // namespace

void MDI::cmdDisplay_Click()
{
    Pane pane(this);
    lookup::DisplayTerm(pane, true);
}

void MDI::lstKeys_Click()
{
    Pane pane(this);
    lookup::TermClick(pane);
}

void MDI::lstKeys_DblClick()
{
    Pane pane(this);
    lookup::DisplayTerm(pane, false);
}

void MDI::cmdSearch_Click()
{
    Pane pane(this);
    lookup::SearchClick(pane);
}

void MDI::txtKey_Change()
{
    Pane pane(this);
    lookup::KeywordChanged(pane);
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
    Pane pane(this);
    return lookup::KeywordKeyPress(pane, keyAscii);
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
        } catch (...) {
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
    handOff.zoom = zoom_;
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
