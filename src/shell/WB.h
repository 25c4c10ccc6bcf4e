#pragma once
// The viewer's embedded browser. This is the only place that touches Qt
// WebEngine: the rest of the program sees the operations below and nothing
// else. Every operation returns at once. A request for a page (navigate,
// back, forward, refresh, home, search) starts at once and replaces one
// that has not finished. The operations on the document (replace the body,
// set a field, click an element) run in order after one another, and
// NavigateAfter waits its turn behind them.
//
// Addresses come from glossary and update files, so only http and https
// addresses are opened. Text that is not an address is resolved the way an
// address bar resolves it: a host name gets "http://", anything else becomes
// a search on the browser's search page. Script addresses, local files and
// other schemes are refused, and Refused names them.
#include <deque>
#include <functional>
#include <QUrl>
#include <QWidget>

class QPrinter;
class QWebEngineView;

namespace quorlin::shell {

class WB : public QWidget {
    Q_OBJECT
public:
    explicit WB(QWidget* parent = nullptr);
    ~WB() override;

    // Offline, every operation is refused and no browser engine is started.
    void SetOnline(bool online);
    bool IsOnline() const noexcept { return online_; }

    // ---- the browser's operations; false when refused or impossible ----
    bool Navigate(const QString& address);
    bool GoBack();
    bool GoForward();
    // Reloads the page; a page still loading is reloaded once it is there,
    // unless a later request or Stop comes first.
    bool Refresh();
    bool GoHome();
    bool GoSearch();
    // Stops the load in progress (and a refresh waiting for it); queued
    // document operations go on.
    bool Stop();
    // Navigates once the document operations asked for before have run
    // (after the page a submitted form leads to has loaded).
    bool NavigateAfter(const QString& address);
    // Sizes in twips (15 twips per pixel); the browser stays at the top-left corner.
    void SetWidthTwips(int twips);
    void SetHeightTwips(int twips);
    // The body of the current document becomes `html`. A browser that holds
    // no document yet gets an empty one first.
    bool ReplaceBody(const QString& html);
    // The first element named `name` takes `value` as its value.
    bool SetFieldValue(const QString& name, const QString& value);
    // Clicks the first element named `name`; a submit button submits its form,
    // and later operations wait for the resulting page.
    bool ClickElement(const QString& name);

    // Where a text given to Navigate leads; an invalid URL when it is refused.
    static QUrl ResolveAddress(const QString& text, const QString& searchPage);

    // ---- state, for the viewer and its tests ----
    QUrl CurrentUrl() const;
    bool IsLoading() const noexcept { return loading_; }
    bool IsBusy() const noexcept { return !queue_.empty() || running_ || refreshWhenLoaded_; }
    bool HasEngine() const noexcept { return view_ != nullptr; }

    // ---- the page's tools (WB_Page.cpp) ----
    // The zoom factor (1.0 is the page's own size), applied to the page on
    // screen and kept for every later page. Asked for before the engine
    // starts, it applies once it does.
    void SetZoom(qreal factor);
    qreal Zoom() const noexcept { return zoom_; }
    // The factor the engine's page has now (0 without a page).
    qreal PageZoom() const;
    // Looks for `text` in the page, forward from the current match or, with
    // `backward`, back; FindFinished gives the outcome. An empty text ends
    // the search and its highlight. False without a page.
    bool Find(const QString& text, bool backward = false);
    // Prints the page on `printer` (a paper printer or a PDF file);
    // PrintFinished follows. False without a page or while one prints.
    bool Print(QPrinter* printer);
    bool IsPrinting() const noexcept { return printing_; }
    // The page's text without its markup, handed to `done`; false without a page.
    bool PagePlainText(std::function<void(const QString&)> done);

    // ---- the keyboard focus ----
    // Puts the keyboard focus into the page; false when there is no page to
    // take it (offline, not started, or not shown).
    bool FocusPage();
    // Whether the keyboard focus is in the page.
    bool PageHasFocus() const;

signals:
    void LoadFinished(bool ok);
    // A request for a page was accepted and started.
    void RequestStarted();
    // Navigate refused `address` (nothing of it was opened or run).
    void Refused(const QString& address);
    // A search in the page ended: the current match (counted from 1, 0 for
    // none) and how many there are.
    void FindFinished(int activeMatch, int matches);
    void PrintFinished(bool ok);
    // Ctrl and the wheel over the page ask for one zoom step in (+1) or out
    // (-1); the owner chooses the zoom (SetZoom), so the wheel goes through
    // the same steps as the keys.
    void ZoomStepRequested(int direction);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Step { Done, WaitLoad, WaitScript };
    using Operation = std::function<Step()>;

    QWebEngineView* view();
    // Connects the page's tools to a newly made view.
    void setUpPageTools();
    void enqueue(Operation op);
    void pump();
    void resume();
    void runScript(const QString& script, std::function<void(const QVariant&)> then);
    // Starts loading `url` now.
    void startLoad(const QUrl& url);
    // Drops what a new request replaces: queued document operations and a
    // refresh waiting for its page.
    void replacePending();
    bool isSameDocument(const QUrl& url) const;
    QUrl resolve(const QString& address);
    QString searchPage() const;
    QString homePage() const;

    QWebEngineView* view_ = nullptr;
    std::deque<Operation> queue_;
    bool online_ = true;
    bool running_ = false;    // an operation is waiting for its page or script
    bool waitingLoad_ = false;
    bool loading_ = false;
    bool hasDocument_ = false;
    bool refreshWhenLoaded_ = false;
    bool dying_ = false;
    quint64 waitToken_ = 0;
    qreal zoom_ = 1.0;
    bool printing_ = false;
};

} // namespace quorlin::shell
