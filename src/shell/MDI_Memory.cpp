// The main window's own commands beside the menus of its design: the View
// menu (zoom, find in the page, print, copy the page's text, the history)
// and the Favourites menu. Each acts on a loaded viewer only: like the
// viewer's other keys, none of them loads the viewer, except displaying an
// entry of a list, which opens it as a display does.
#include "MDI.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>

#include "FavouritesCsv.h"
#include "ListFile.h"
#include "Logging.h"
#include "Messages.h"
#include "RecordList.h"
#include "TermSearch.h"
#include "TextRules.h"
#include "WB.h"
#include "frmMain.h"

namespace quorlin::shell {

using quorlin::userdata::FavouritesStore;
using quorlin::userdata::HistoryStore;
using quorlin::userdata::TermRecord;

namespace {

// The object name gives each action a fixed handle that does not change with the translated text.
// The default empty list of keys leaves a command without a shortcut, as for clearing the history.
// The window context lets a key work while the menu is closed, as long as the window is active.
QAction* addCommand(QMenu* menu, const QString& name, const QString& text, const QList<QKeySequence>& keys = {})
{
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

} // namespace

// Needs mnuHelp to exist already, since both menus are inserted in front of it. The stores made
// here have no file behind them; UseUserMemory later swaps in the ones that do. Calling this after
// UseUserMemory would put stores without a file back. The handlers reach the stores through the
// members at the time of the call, so the swap needs no new connections.
void MDI::buildUserMenus()
{
    history_ = std::make_unique<HistoryStore>();
    favourites_ = std::make_unique<FavouritesStore>();

    // Between the design's File and Help menus; Alt+V and Alt+A are taken
    // by no menu or control of the window.
    mnuView = new QMenu(tr("&View"), this);
    mnuView->setObjectName(QStringLiteral("mnuView"));
    menuBar()->insertMenu(mnuHelp->menuAction(), mnuView);
    // The platform may bind several keys to zooming in, so the whole list is kept and Ctrl+= is
    // added to it rather than put in its place.
    QList<QKeySequence> zoomIn = QKeySequence::keyBindings(QKeySequence::ZoomIn);
    // Ctrl+= is Ctrl+Plus without Shift on most keyboards.
    zoomIn.append(QKeySequence(Qt::CTRL | Qt::Key_Equal));
    mnuZoomIn = addCommand(mnuView, QStringLiteral("mnuZoomIn"), tr("Zoom &In"), zoomIn);
    mnuZoomOut = addCommand(mnuView, QStringLiteral("mnuZoomOut"), tr("Zoom &Out"),
                            QKeySequence::keyBindings(QKeySequence::ZoomOut));
    mnuZoomReset = addCommand(mnuView, QStringLiteral("mnuZoomReset"), tr("&Actual Size"),
                              {QKeySequence(Qt::CTRL | Qt::Key_0)});
    mnuView->addSeparator();
    mnuFind = addCommand(mnuView, QStringLiteral("mnuFind"), tr("&Find in Page..."),
                         {QKeySequence(Qt::CTRL | Qt::Key_F)});
    mnuPrint = addCommand(mnuView, QStringLiteral("mnuPrint"), tr("&Print..."), {QKeySequence(Qt::CTRL | Qt::Key_P)});
    mnuCopyText = addCommand(mnuView, QStringLiteral("mnuCopyText"), tr("&Copy Page as Text"),
                             {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)});
    mnuView->addSeparator();
    mnuHistory = addCommand(mnuView, QStringLiteral("mnuHistory"), tr("&History..."),
                            {QKeySequence(Qt::CTRL | Qt::Key_H)});
    mnuClearHistory = addCommand(mnuView, QStringLiteral("mnuClearHistory"), tr("Clear Histor&y"));

    mnuFavourites = new QMenu(tr("F&avourites"), this);
    mnuFavourites->setObjectName(QStringLiteral("mnuFavourites"));
    // View already stands before Help at this point, so this one lands between the two: View,
    // Favourites, Help.
    menuBar()->insertMenu(mnuHelp->menuAction(), mnuFavourites);
    mnuFavourite = addCommand(mnuFavourites, QStringLiteral("mnuFavourite"), tr("&Add to Favourites"),
                              {QKeySequence(Qt::CTRL | Qt::Key_D)});
    mnuFavouritesList = addCommand(mnuFavourites, QStringLiteral("mnuFavouritesList"), tr("&Show Favourites..."),
                                   {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)});
    mnuFavourites->addSeparator();
    mnuExportFavourites = addCommand(mnuFavourites, QStringLiteral("mnuExportFavourites"), tr("&Export..."));
    mnuImportFavourites = addCommand(mnuFavourites, QStringLiteral("mnuImportFavourites"), tr("&Import..."));
    // The toggle names what it will do for the term shown.
    connect(mnuFavourites, &QMenu::aboutToShow, this, [this] {
        const auto shown = ShownTerm();
        mnuFavourite->setText(shown && favourites_->Contains(*shown) ? tr("&Remove from Favourites")
                                                                     : tr("&Add to Favourites"));
        mnuFavourite->setEnabled(shown.has_value());
    });
    // A disabled action ignores its shortcut too, and the state is worked out only when the menu
    // opens. Left disabled, Ctrl+D would stay dead after a term is displayed later. Enabling it
    // with nothing shown does no harm, because ToggleFavourite checks for itself.
    connect(mnuFavourites, &QMenu::aboutToHide, this, [this] { mnuFavourite->setEnabled(true); });

    connect(mnuZoomIn, &QAction::triggered, this, [this] { ZoomIn(); });
    connect(mnuZoomOut, &QAction::triggered, this, [this] { ZoomOut(); });
    connect(mnuZoomReset, &QAction::triggered, this, [this] { ZoomReset(); });
    connect(mnuFind, &QAction::triggered, this, [this] { FindInPage(); });
    connect(mnuPrint, &QAction::triggered, this, [this] { PrintPage(); });
    connect(mnuCopyText, &QAction::triggered, this, [this] { CopyPageText(); });
    connect(mnuHistory, &QAction::triggered, this, [this] { ShowHistory(); });
    connect(mnuClearHistory, &QAction::triggered, this, [this] { ClearHistory(); });
    connect(mnuFavourite, &QAction::triggered, this, [this] { ToggleFavourite(); });
    connect(mnuFavouritesList, &QAction::triggered, this, [this] { ShowFavourites(); });
    connect(mnuExportFavourites, &QAction::triggered, this, [this] { ExportFavouritesAs(); });
    connect(mnuImportFavourites, &QAction::triggered, this, [this] { ImportFavouritesFrom(); });
}

// Switches from memory that lasts for this run to the user's files. It belongs after
// buildUserMenus and before ShowAsRemembered, which reads lastPlacement_. Whatever the earlier
// stores held is dropped with them. Until remembering_ is set, neither the zoom nor the window
// placement is written.
void MDI::UseUserMemory()
{
    remembering_ = true;
    history_ = std::make_unique<HistoryStore>(quorlin::userdata::UserFile(QStringLiteral("history.json")));
    favourites_ = std::make_unique<FavouritesStore>(quorlin::userdata::UserFile(QStringLiteral("favourites.json")));
    // With no remembered zoom the present value stays in force.
    if (const auto zoom = quorlin::userdata::RememberedZoom())
        zoom_ = *zoom;
    // Only a viewer that is loaded already needs telling; one loaded later gets zoom_ through
    // viewerHandOff.
    if (frmMain* viewer = frmMain::Loaded())
        viewer->wb->SetZoom(zoom_);
    lastPlacement_ = quorlin::userdata::RememberedPlacement();
    refreshLists();

    // A list that could not be read is named to the user once the window is up.
    QStringList notes;
    if (!history_->Warning().isEmpty())
        notes.append(tr("The history could not be read and starts empty.\r%1").arg(history_->Warning()));
    if (!favourites_->Warning().isEmpty())
        notes.append(tr("The favourites could not be read and start empty.\r%1").arg(favourites_->Warning()));
    if (!notes.isEmpty()) {
        // The zero timer fires once the event loop runs, so the message box does not hold up the
        // start. The text is captured by value because notes is gone by then, and having the
        // window as context cancels the call if the window is destroyed first.
        QTimer::singleShot(0, this, [this, text = notes.join(QStringLiteral("\r\r"))] {
            ui::ShowMessage(text, QMessageBox::Warning, QMessageBox::Ok, this);
        });
    }
}

// ---- zoom ----

qreal MDI::ViewerZoom() const
{
    return zoom_;
}

// With no viewer loaded the zoom is not lost: the callers have already put it in zoom_, which
// viewerHandOff passes to the next viewer.
static void applyZoom(qreal zoom, bool remember)
{
    if (frmMain* viewer = frmMain::Loaded())
        viewer->wb->SetZoom(zoom);
    if (remember)
        quorlin::userdata::RememberZoom(zoom);
}

// Serves the menu commands and the wheel steps that useViewer connects to it. Only the sign of the
// direction counts, and 0 steps out just as -1 does.
void MDI::zoomStep(int direction)
{
    zoom_ = direction > 0 ? quorlin::userdata::ZoomInStep(zoom_) : quorlin::userdata::ZoomOutStep(zoom_);
    applyZoom(zoom_, remembering_);
}

void MDI::ZoomIn()
{
    zoomStep(1);
}

void MDI::ZoomOut()
{
    zoomStep(-1);
}

void MDI::ZoomReset()
{
    zoom_ = 1.0;
    applyZoom(zoom_, remembering_);
}

// ---- find, print, copy ----

void MDI::FindInPage()
{
    // A viewer can be loaded yet hidden, and a find bar opened there would not be seen.
    if (frmMain* viewer = frmMain::Loaded(); viewer && viewer->isVisible())
        viewer->OpenFindBar();
}

void MDI::PrintPage()
{
    frmMain* viewer = frmMain::Loaded();
    // The window keeps just one printer, in printer_. Starting a second job would replace it below
    // and destroy the printer the running job still draws on, so a print in progress ends the
    // command here.
    if (!viewer || !viewer->wb->HasEngine() || viewer->wb->IsPrinting())
        return;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(viewer->wb->CurrentUrl().toDisplayString());
    QPrintDialog dialog(printer.get(), this);
    dialog.setWindowTitle(tr("Print the page"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The printer moves into the member before the job starts, because the job goes on after this
    // method returns and a local printer would be destroyed under it.
    printer_ = std::move(printer);
    PrintPageOn(printer_.get());
}

// True means that the job was started, not that it succeeded; the outcome comes with
// PrintFinished. The printer is not owned here, so a caller that passes its own must keep it alive
// until then. The viewer is looked up afresh, since the print dialog runs an event loop in which
// it may have gone.
bool MDI::PrintPageOn(QPrinter* printer)
{
    frmMain* viewer = frmMain::Loaded();
    if (!viewer)
        return false;
    WB* browser = viewer->wb;
    if (!browser->Print(printer))
        return false;
    // The printer lives until the engine has finished with it.
    connect(browser, &WB::PrintFinished, this, [this, printer](bool ok) {
        if (!ok)
            qCWarning(quorlin::log::viewer) << "the page could not be printed";
        // Frees the printer only if it is the one the window owns; a printer passed in by another
        // caller is left to that caller. The connection is single-shot, as otherwise handlers from
        // earlier jobs would run again with pointers to printers already freed.
        if (printer_.get() == printer)
            printer_.reset();
    }, Qt::SingleShotConnection);
    return true;
}

void MDI::CopyPageText()
{
    // The callback captures nothing, so it does not depend on this window or the viewer still
    // being there when the text arrives.
    if (frmMain* viewer = frmMain::Loaded())
        viewer->wb->PagePlainText([](const QString& text) { QGuiApplication::clipboard()->setText(text); });
}

// ---- what the viewer shows ----

std::optional<TermRecord> MDI::ShownTerm() const
{
    // A term counts as shown only in the viewer it was recorded for. Once that viewer is unloaded
    // or another has taken its place, the answer is empty. Moving to another page inside the same
    // viewer is not noticed here.
    if (!shown_ || !shownIn_ || shownIn_ != frmMain::Loaded())
        return std::nullopt;
    return shown_;
}

// The one place that sets the shown term, so call it after the viewer is loaded: shownIn_ takes
// whichever viewer is loaded now. The time is kept in UTC and turned into local time only for the
// list.
void MDI::recordShown(const TermRecord& record)
{
    shown_ = record;
    shownIn_ = frmMain::Loaded();
    history_->Add(record, QDateTime::currentDateTimeUtc());
    refreshLists();
}

// The term is the keyword box's text as the display left it; the glossary
// is the first one in scope whose row for that term has this link.
std::optional<TermRecord> MDI::displayedRecord(const QString& link) const
{
    // While DisplayRecord runs it records the entry itself, with the glossary it already knows;
    // answering here as well would add the same display to the history twice.
    if (displayingRecord_ || link.isEmpty() || ConnectedState != 1)
        return std::nullopt;
    const QString term = ui::TrimSpaces(txtKey->text());
    if (term.isEmpty())
        return std::nullopt;
    const QString scope = cboNames->currentText();
    const QStringList names = lookup::IsAllScope(scope) ? lookup::GlossaryNames(glossaryEntries()) : QStringList{scope};
    const QString lowered = ui::LowerText(term);
    // The first glossary that matches the term settles the answer, even if its link is another
    // one. If A and B both have the term and the link is B's, A is met first and the result is
    // empty; B is not tried.
    for (const QString& name : names) {
        bool matched = false;
        const auto found = lookup::Glossary(name).FindLink(lowered, &matched);
        if (matched) {
            if (found && *found == link)
                return TermRecord{name, term, link};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The effects of a display: the link becomes CurrentLink, and the viewer
// opens on it (loaded on it when it is not loaded) and comes forward.
void MDI::DisplayRecord(const TermRecord& record)
{
    namespace effect = lookup::effect;
    // The flag keeps OpenViewer from recording this display through displayedRecord. Apply catches
    // what a failing effect throws, so the flag is cleared afterwards. The link has to be set
    // first, because the second effect opens whatever CurrentLink holds.
    displayingRecord_ = true;
    Apply({effect::SetCurrentLink{record.link},
           effect::OpenViewer{effect::OpenViewer::At::CurrentLink, QString(), true}});
    displayingRecord_ = false;
    // Apply reports no failure, so the loaded viewer and the connection are checked before the
    // entry goes into the history.
    if (frmMain::Loaded() && ConnectedState == 1)
        recordShown(record);
}

// ---- the lists ----

static QList<QStringList> historyRows(const HistoryStore& history)
{
    // Rows keep the order of Entries(), because the list hands back a row number that ShowHistory
    // uses as an index into the store.
    QList<QStringList> rows;
    const QLocale locale;
    for (const auto& entry : history.Entries())
        rows.append({entry.record.term, entry.record.glossary,
                     locale.toString(entry.time.toLocalTime(), QLocale::ShortFormat)});
    return rows;
}

static QList<QStringList> favouriteRows(const FavouritesStore& favourites)
{
    // Same order as the store here too: the row number picks the entry to display or to remove.
    QList<QStringList> rows;
    for (const auto& record : favourites.Entries())
        rows.append({record.term, record.glossary});
    return rows;
}

// Call after every change to a store, since an open list with old rows would send row numbers that
// point at other entries. A list that has not been opened yet is passed over and gets its rows
// when it is shown.
void MDI::refreshLists()
{
    if (historyList_)
        historyList_->SetRows(historyRows(*history_));
    if (favouritesList_)
        favouritesList_->SetRows(favouriteRows(*favourites_));
}

RecordList* MDI::historyList() const { return historyList_.data(); }
RecordList* MDI::favouritesList() const { return favouritesList_.data(); }

static void bringUp(RecordList* list)
{
    list->show();
    list->raise();
    list->activateWindow();
    list->entries->setFocus(Qt::ShortcutFocusReason);
}

void MDI::ShowHistory()
{
    // The window is made and connected once and then reused; connecting on every call would
    // display a chosen entry several times.
    if (!historyList_) {
        historyList_ = new RecordList(RecordList::Kind::History, this);
        connect(historyList_, &RecordList::Chosen, this, [this](int row) {
            // Guards the index against a row of -1 or one past the end, for instance 3 when the
            // store holds three entries.
            if (row < 0 || row >= history_->Entries().size())
                return;
            // A copy, not a reference: displaying the entry adds to the same history store, which
            // can move or drop the element while the record is still in use.
            const TermRecord record = history_->Entries().at(row).record;
            historyList_->close();
            DisplayRecord(record);
        });
        connect(historyList_, &RecordList::ClearRequested, this, [this] { ClearHistory(); });
    }
    historyList_->SetRows(historyRows(*history_));
    bringUp(historyList_);
}

void MDI::ClearHistory()
{
    // Only the stored history goes. The term now shown stays known, so it can still be added to
    // the favourites.
    history_->Clear();
    refreshLists();
}

void MDI::ToggleFavourite()
{
    if (const auto shown = ShownTerm()) {
        favourites_->Toggle(*shown);
        refreshLists();
    }
}

void MDI::ShowFavourites()
{
    if (!favouritesList_) {
        favouritesList_ = new RecordList(RecordList::Kind::Favourites, this);
        connect(favouritesList_, &RecordList::Chosen, this, [this](int row) {
            if (row < 0 || row >= favourites_->Entries().size())
                return;
            // Copied so that the record no longer depends on the store while the display runs.
            const TermRecord record = favourites_->Entries().at(row);
            favouritesList_->close();
            DisplayRecord(record);
        });
        connect(favouritesList_, &RecordList::RemoveRequested, this, [this](int row) {
            favourites_->Remove(row);
            refreshLists();
        });
    }
    favouritesList_->SetRows(favouriteRows(*favourites_));
    bringUp(favouritesList_);
}

// ---- export and import ----

static QString csvFilter()
{
    return MDI::tr("CSV files (*.csv);;All files (*)");
}

void MDI::ExportFavouritesAs()
{
    const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QStringLiteral("/") + tr("favourites") + QStringLiteral(".csv");
    const QString path = QFileDialog::getSaveFileName(this, tr("Export Favourites"), start, csvFilter());
    // An empty path means the dialog was cancelled, which is no error and gets no message.
    if (path.isEmpty())
        return;
    QString error;
    if (!ExportFavourites(path, &error))
        ui::ShowMessage(tr("The favourites could not be exported.\r%1").arg(error), QMessageBox::Critical,
                        QMessageBox::Ok, this);
}

void MDI::ImportFavouritesFrom()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Import Favourites"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        csvFilter());
    if (path.isEmpty())
        return;
    QString error;
    const int added = ImportFavourites(path, &error);
    // Only a negative count is a failure. 0 is a successful import that added nothing, and it is
    // reported as such.
    if (added < 0)
        ui::ShowMessage(tr("The favourites could not be imported.\r%1").arg(error), QMessageBox::Critical,
                        QMessageBox::Ok, this);
    else
        ui::ShowMessage(tr("%n favourite(s) added.", nullptr, added), QMessageBox::Information, QMessageBox::Ok,
                        this);
}

bool MDI::ExportFavourites(const QString& path, QString* error)
{
    return quorlin::userdata::WriteFileAtomically(path, quorlin::userdata::FavouritesToCsv(favourites_->Entries()),
                                                  error);
}

// Returns the number added, or -1 if the file cannot be opened, is too large or cannot be parsed.
// The favourites are touched only after the whole file has been parsed, so a failure leaves them
// as they were. The error pointer may be null in the checks made here.
int MDI::ImportFavourites(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return -1;
    }
    // Checked before readAll, which would otherwise bring a file of any size into memory.
    if (file.size() > quorlin::userdata::kMaxListFileBytes) {
        if (error)
            *error = tr("%1 is too large for a list of favourites.").arg(path);
        return -1;
    }
    const auto records = quorlin::userdata::FavouritesFromCsv(file.readAll(), error);
    if (!records)
        return -1;
    const int added = favourites_->Import(*records);
    refreshLists();
    return added;
}

} // namespace quorlin::shell
