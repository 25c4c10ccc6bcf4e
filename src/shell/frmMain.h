#pragma once
// The definition viewer: the one child window of the main window's
// workspace that shows a term's page in the embedded browser WB. It is
// loaded on first use, consuming the address its owner hands it, and loaded
// again on the next use after the user closed it. Offline it shows
// lblCaption instead of the browser and never starts the browser engine.
//
// The viewer knows nothing of its owner: the main window hands it, on each
// use, the workspace it lives in, the connection state, the keyword and the
// sizes it lays out from, and tells it again whenever those sizes change.
#include <optional>
#include <QMdiSubWindow>
#include <QString>

class QLabel;
class QLineEdit;
class QMdiArea;

namespace quorlin::shell {

class FindBar;
class WB;

// The sizes the viewer gives itself and its browser, in twips, from the
// main window's outer size and its panes. A value is absent when the rule
// gives no positive length; that control then keeps its size.
struct ViewerLayoutInput {
    int mdiWidth = 0;
    int mdiHeight = 0;
    int picLeftWidth = 0;
    int picTopHeight = 0;
    int picBottomHeight = 0;
    int toolbarHeight = 0;
};
struct ViewerLayout {
    std::optional<int> viewerWidth;
    std::optional<int> viewerHeight;
    std::optional<int> browserHeight;
};
ViewerLayout ComputeViewerLayout(const ViewerLayoutInput& input);

// What the main window hands the viewer when it uses it.
struct ViewerHandOff {
    // The main window's workspace, which holds the viewer.
    QMdiArea* workspace = nullptr;
    // The connection state at start-up: online shows the browser.
    bool online = false;
    // The keyword box's text, trimmed, for the web-search form.
    QString keyword;
    // The main window's sizes, for the resize step.
    ViewerLayoutInput sizes;
    // The address the load step opens (the main window's CurrentLink); the
    // load consumes it as its step says, and the owner takes back what is left.
    QString address;
    // The page zoom the user chose last (1.0 is the page's own size).
    qreal zoom = 1.0;
};

// The web-search form put into the viewer when the address loaded is the search
// engine's address: 21 lines, each ended by CR LF, every attribute value
// HTML-escaped.
QString WebSearchFormTemplate(const QString& searchEngine, const QString& clientId);

class frmMain : public QMdiSubWindow {
    Q_OBJECT
public:
    // The loaded viewer, or null when it is not loaded.
    static frmMain* Loaded();
    // The viewer, loaded now into the hand-off's workspace when it is not
    // loaded yet: its load step runs on the hand-off's address, which it
    // consumes as the load step says. A loaded viewer is returned as it is
    // (the address untouched). Null when there is no workspace to hold it.
    static frmMain* Use(ViewerHandOff& handOff);

    WB* wb = nullptr;
    QLabel* lblCaption = nullptr;
    // Shown instead of the browser when it refused an address, naming it.
    QLabel* lblRefused = nullptr;
    QLineEdit* Text1 = nullptr;
    // Find in the page, over the page's top right corner; hidden until asked for.
    FindBar* findBar = nullptr;
    // Shows the find bar with the focus in it (online only); false offline.
    bool OpenFindBar();

    // The load step on `link`: online it opens `link` (the default address
    // when empty, the web-search form for `keyword` when it is the search
    // engine's address) and empties it; offline it leaves it. False when one
    // of its steps failed (the steps after it did not run, `link` is kept).
    bool Form_Load(bool online, QString& link, const QString& keyword);
    // The main window's sizes changed; the next resize step lays out from them.
    void SetLayoutInput(const ViewerLayoutInput& sizes);
    // The resize step.
    void Form_Resize();

    ~frmMain() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    explicit frmMain(QWidget* parent);
    bool showWebSearchForm(const QString& keyword);
    void placeRefusedNotice();
    void placeFindBar();

    ViewerLayoutInput sizes_;
    bool hasSizes_ = false;
};

} // namespace quorlin::shell
