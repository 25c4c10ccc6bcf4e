#pragma once
// The main window: a multiple-document parent around a QMdiArea workspace,
// with the toolbar TB, the bands picTop and picBottom and the lookup pane
// picLeft. Every handler is a plain method so tests can call it directly;
// the widgets' signals only forward to them.
//
// The handlers are split by concern over several files:
//   MDI.cpp         construction, layout, load, resize, filter, reset, site links, About
//   MDI_Lookup.cpp  display, search modes, Enter key, toolbar
//   MDI_Update.cpp  File, Update
//   MDI_Exit.cpp    File, Exit; the Exit button; unloading
//   MDI_Keys.cpp    the viewer's keys and the focus between pane and page
//   MDI_Memory.cpp  the View and Favourites menus: zoom, find, print, copy,
//                   the history and the favourites
//   MDI_Window.cpp  the native window made before the first show, and the
//                   remembered placement
#include <memory>
#include <optional>

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <QPrinter>

#include "FavouritesStore.h"
#include "HistoryStore.h"
#include "LookupHandlers.h"
#include "Remembered.h"
#include "TermRecord.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;
class QToolBar;
class QWidget;

namespace quorlin::lookup { class SuggestionList; class TermList; }

namespace quorlin::shell {

class RecordList;
class frmMain;
struct ViewerHandOff;
struct ViewerLayoutInput;

class MDI : public QMainWindow {
    Q_OBJECT
public:
    explicit MDI(QWidget* parent = nullptr);
    ~MDI() override;

    // The one main window of the run (null before it is created and after it is gone).
    static MDI* instance();

    // ---- controls (names as the window's design gives them) ----
    QToolBar* TB = nullptr;
    QWidget* Picture1 = nullptr;
    QLabel* Label61 = nullptr;
    QLabel* Label4 = nullptr;
    QWidget* picTop = nullptr;
    QWidget* picLeft = nullptr;
    QComboBox* cboNames = nullptr;
    QRadioButton* optWildCard = nullptr;
    QRadioButton* optExact = nullptr;
    QRadioButton* optGoogle = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtKey = nullptr;
    QPushButton* cmdSearch = nullptr;
    lookup::TermList* lstKeys = nullptr;
    QPushButton* cmdDisplay = nullptr;
    QWidget* picBottom = nullptr;
    QLabel* lblCoBrand = nullptr;
    QLabel* lblFullBrand = nullptr;
    QPushButton* cmdExit = nullptr;
    // Suggestions as the user types, under txtKey (beside the lookup itself).
    lookup::SuggestionList* lstSuggestions = nullptr;
    QMdiArea* workspace = nullptr;
    // The toolbar's images, 24 x 24, one per button in button order.
    QList<QIcon> IL;

    // ---- state ----
    // The address the next load of the viewer opens (a wildcard search also
    // leaves its pattern here); the viewer's load step consumes it.
    QString CurrentLink;
    // 1 when the computer was online at start-up (the load step's check), 0 otherwise.
    qint32 ConnectedState = 0;

    QMenu* mnuFile = nullptr;
    QAction* mnuUpdate = nullptr;
    QAction* mnuExit = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuOnline = nullptr;
    QAction* mnuVisit = nullptr;
    QAction* mnuUpdateSoftware = nullptr;
    QAction* mnuAbout = nullptr;
    QAction* mnuMakeMoney = nullptr;

    // The menus of this program's own commands, between File and Help.
    QMenu* mnuView = nullptr;
    QAction* mnuZoomIn = nullptr;
    QAction* mnuZoomOut = nullptr;
    QAction* mnuZoomReset = nullptr;
    QAction* mnuFind = nullptr;
    QAction* mnuPrint = nullptr;
    QAction* mnuCopyText = nullptr;
    QAction* mnuHistory = nullptr;
    QAction* mnuClearHistory = nullptr;
    QMenu* mnuFavourites = nullptr;
    QAction* mnuFavourite = nullptr;
    QAction* mnuFavouritesList = nullptr;
    QAction* mnuExportFavourites = nullptr;
    QAction* mnuImportFavourites = nullptr;

    // ---- handlers ----
    // MDI.cpp
    void MDIForm_Load();
    void MDIForm_Resize();
    void cboNames_Click();
    void txtKey_Change();
    // The user edited txtKey: the suggestions (beside the change reaction).
    void txtKey_Edited();
    void lblCoBrand_Click();
    void lblFullBrand_Click();
    void Label61_Click();
    void Label4_Click();
    void mnuOnline_Click();
    void mnuVisit_Click();
    void mnuUpdateSoftware_Click();
    void mnuAbout_Click();
    void mnuMakeMoney_Click();
    // MDI_Lookup.cpp
    void cmdDisplay_Click();
    void lstKeys_Click();
    void lstKeys_DblClick();
    void cmdSearch_Click();
    void optExact_Click();
    void optWildCard_Click();
    void optGoogle_Click();
    // Returns true when the key was consumed.
    bool txtKey_KeyPress(int keyAscii);
    void TB_ButtonClick(const QString& buttonKey);

    // Steps shared by the display and the searches (MDI_Lookup.cpp).
    // The lookup pane as the lookup handlers take it; `key` for a key press.
    lookup::LookupRequest lookupRequest(int key = 0) const;
    // Applies a lookup handler's effects in order, each step on its own: a
    // step that fails is skipped (one line in the quorlin.shell log).
    void Apply(const lookup::Effects& effects);
    // The selector's entries, "All" first.
    QStringList glossaryEntries() const;
    // What the viewer is sent to once it is loaded: nothing more, or
    // CurrentLink as it stands after the load (the load consumes it).
    enum class ViewerTarget { Nothing, CurrentLink };
    // Loads the viewer when needed, then navigates it to the target and,
    // when `show` is set, shows it as the active child window. A navigation
    // the browser refuses is ignored.
    void OpenViewer(ViewerTarget target = ViewerTarget::Nothing, bool show = true);
    // The same, navigating to `address` once the viewer is loaded.
    void OpenViewer(const QString& address, bool show = true);
    // MDI_Update.cpp
    void mnuUpdate_Click();
    // MDI_Exit.cpp
    void mnuExit_Click();
    void cmdExit_Click();
    void MDIForm_Unload();

    // ---- the user's own memory (MDI_Window.cpp, MDI_Memory.cpp) ----
    // From now on the window keeps, for the user, its placement, the zoom,
    // the history and the favourites, reading what earlier runs left. A
    // window that is never told so keeps them for its own life only.
    void UseUserMemory();
    // The first show: at the remembered placement, else maximized.
    void ShowAsRemembered();
    // The zoom the viewer has or will have.
    qreal ViewerZoom() const;
    void ZoomIn();
    void ZoomOut();
    void ZoomReset();
    // The keys act on a loaded viewer only, as the other viewer keys do.
    void FindInPage();
    // The print dialog, then the page on the printer chosen.
    void PrintPage();
    // The page on `printer` (which must live until WB::PrintFinished); false without a page.
    bool PrintPageOn(QPrinter* printer);
    void CopyPageText();
    // The term the viewer shows, when a display or a list put it there.
    std::optional<quorlin::userdata::TermRecord> ShownTerm() const;
    // Opens the viewer on the record, as a display does, and records it.
    void DisplayRecord(const quorlin::userdata::TermRecord& record);
    void ShowHistory();
    void ClearHistory();
    void ToggleFavourite();
    void ShowFavourites();
    // Export and import with the standard file dialogs, and the steps behind them.
    void ExportFavouritesAs();
    void ImportFavouritesFrom();
    bool ExportFavourites(const QString& path, QString* error);
    // The number of favourites added, or -1 (with `error`) when the file was refused.
    int ImportFavourites(const QString& path, QString* error);
    const quorlin::userdata::HistoryStore& History() const { return *history_; }
    const quorlin::userdata::FavouritesStore& Favourites() const { return *favourites_; }
    // The lists, while they are open (null otherwise).
    RecordList* historyList() const;
    RecordList* favouritesList() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildPanes();
    void buildLookupPane();
    void buildBottomBand();
    void connectControls();
    void buildMenus();
    void buildToolbar();
    // MDI_Keys.cpp: the keys that steer the viewer and move the focus
    // between the left pane and the page.
    void buildNavigationKeys();
    void viewerKey(const QString& buttonKey);
    void switchPane();
    void leavePage();
    void dockPanes();
    // The sizes the viewer lays out from, in twips.
    ViewerLayoutInput viewerSizes() const;
    void buildViewerKeys();
    // MDI_Memory.cpp and MDI_Window.cpp
    void buildUserMenus();
    void prepareNativeWindow();
    void rememberPlacement();
    // What a display of `link` (read before the viewer's load consumes it)
    // shows: the term in the keyword box and the glossary in scope whose row
    // for it has that link; nothing when no glossary has.
    std::optional<quorlin::userdata::TermRecord> displayedRecord(const QString& link) const;
    void recordShown(const quorlin::userdata::TermRecord& record);
    void refreshLists();
    // One zoom step in (+1) or out (-1), from the keys or the wheel.
    void zoomStep(int direction);
    // What the viewer needs from this window; the one hand-off to it.
    ViewerHandOff viewerHandOff() const;
    // The viewer, loaded now on CurrentLink when it is not loaded (the load
    // may consume CurrentLink).
    frmMain* useViewer();
    void apply(const lookup::Effect& step);
    bool loaded_ = false;
    // The left pane's control that last held the focus; F6 from the page returns there.
    QPointer<QWidget> paneFocus_;

    std::unique_ptr<quorlin::userdata::HistoryStore> history_;
    std::unique_ptr<quorlin::userdata::FavouritesStore> favourites_;
    bool remembering_ = false;
    // A list's entry is being displayed: it is recorded as it is.
    bool displayingRecord_ = false;
    std::optional<quorlin::userdata::WindowPlacement> lastPlacement_;
    qreal zoom_ = 1.0;
    std::optional<quorlin::userdata::TermRecord> shown_;
    QPointer<frmMain> shownIn_;
    QPointer<RecordList> historyList_;
    QPointer<RecordList> favouritesList_;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace quorlin::shell
