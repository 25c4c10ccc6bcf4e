#pragma once
// The definition viewer: the one child window of the main window's
// workspace that shows a term's page in the embedded browser WB. It is
// loaded on first use, consuming CurrentLink, and loaded again on the next
// use after the user closed it. Offline it shows lblCaption instead of the
// browser and never starts the browser engine.
#include <optional>
#include <QMdiSubWindow>

class QLabel;
class QLineEdit;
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

// The web-search form put into the viewer when CurrentLink is the search
// engine's address: 21 lines, each ended by CR LF, every attribute value
// HTML-escaped.
QString WebSearchFormTemplate(const QString& searchEngine, const QString& clientId);

class frmMain : public QMdiSubWindow {
    Q_OBJECT
public:
    // The loaded viewer, or null when it is not loaded.
    static frmMain* Loaded();
    // The viewer, loaded now (its load step runs) when it is not loaded yet;
    // null when there is no main window to hold it.
    static frmMain* Use();

    WB* wb = nullptr;
    QLabel* lblCaption = nullptr;
    QLineEdit* Text1 = nullptr;

    // The load step; false when one of its steps failed (the steps after it
    // did not run).
    bool Form_Load();
    // The resize step.
    void Form_Resize();

    ~frmMain() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    explicit frmMain(QWidget* parent);
    bool showWebSearchForm();
};

// Shared steps of the display and the searches.
// The not-found message, then the focus into the keyword box.
void ShowTermNotFound();
// Loads the viewer when needed, then navigates it to *address (read after the
// load; nothing when null or empty) and, when `show` is set, shows it as the
// active child window. A navigation the browser refuses is ignored.
void OpenViewer(const QString* address, bool show = true);
