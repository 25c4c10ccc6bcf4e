#include "WB.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "Addresses.h"
#include "BuildSettings.h"
#include "TextRules.h"
#include "Twips.h"

namespace quorlin::shell {

namespace {

// How long an operation waits for its page or script before the next one runs anyway.
constexpr int kWaitLimitMs = 15000;

// A JavaScript string literal holding `text` exactly.
QString scriptLiteral(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

bool isHttp(const QUrl& url)
{
    const QString scheme = url.scheme();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

bool hasWhiteSpace(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            return true;
    }
    return false;
}

// A host name, an IPv4 address or "localhost", optionally with a port, in
// front of an optional path, query or fragment.
bool looksLikeHost(const QString& text)
{
    static const QRegularExpression host(QStringLiteral(
        "^(?:localhost|(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?\\.)+(?:[A-Za-z]{2,63}|[0-9]{1,3})"
        "|\\[[0-9A-Fa-f:.]+\\])(?::[0-9]{1,5})?(?:[/?#].*)?$"));
    return host.match(text).hasMatch();
}

} // namespace

WB::WB(QWidget* parent)
    : QWidget(parent)
{
}

WB::~WB()
{
    // Pending script callbacks may run while the page goes; they check dying_.
    dying_ = true;
    queue_.clear();
    if (view_)
        view_->disconnect(this);
    delete view_;
    view_ = nullptr;
}

void WB::SetOnline(bool online)
{
    online_ = online;
    if (!online_) {
        queue_.clear();
        running_ = false;
        waitingLoad_ = false;
        refreshWhenLoaded_ = false;
        if (view_)
            view_->stop();
    }
}

QString WB::searchPage() const
{
    return ui::FromStd(quorlin::settings::CurrentSettings().BrowserSearchPage);
}

QString WB::homePage() const
{
    return ui::FromStd(quorlin::settings::CurrentSettings().BrowserHomePage);
}

QUrl WB::ResolveAddress(const QString& text, const QString& searchPage)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return QUrl();

    // Local paths: never opened from here.
    if (address.startsWith(QLatin1Char('/')) || address.startsWith(QLatin1Char('\\'))
        || address.startsWith(QLatin1Char('~')) || address.startsWith(QLatin1String("./"))
        || address.startsWith(QLatin1String("../")))
        return QUrl();

    static const QRegularExpression schemeRx(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(.*)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch scheme = schemeRx.match(address);
    if (scheme.hasMatch()) {
        const QString name = scheme.captured(1).toLower();
        const QString rest = scheme.captured(2);
        if (name == QLatin1String("http") || name == QLatin1String("https")) {
            const QUrl url(address, QUrl::TolerantMode);
            return url.isValid() && isHttp(url) ? url : QUrl();
        }
        static const QRegularExpression portRx(QStringLiteral("^[0-9]{1,5}(?:[/?#].*)?$"));
        const bool hostWithPort = portRx.match(rest).hasMatch() && looksLikeHost(address);
        if (!hostWithPort) {
            // A drive letter, a script, a local file or any other scheme.
            if (name.size() == 1 || !hasWhiteSpace(address))
                return QUrl();
            static const QStringList refused = {
                QStringLiteral("javascript"), QStringLiteral("vbscript"), QStringLiteral("file"),
                QStringLiteral("data"),       QStringLiteral("blob"),     QStringLiteral("filesystem"),
                QStringLiteral("about"),      QStringLiteral("chrome"),   QStringLiteral("qrc"),
                QStringLiteral("view-source"),
            };
            if (refused.contains(name))
                return QUrl();
            // Words with a colon in them: searched for, like any other text.
        }
    }

    if (!hasWhiteSpace(address) && looksLikeHost(address)) {
        const QUrl url(QStringLiteral("http://") + address, QUrl::TolerantMode);
        return url.isValid() && isHttp(url) ? url : QUrl();
    }

    return ui::SearchResultAddress(searchPage, address);
}

QWebEngineView* WB::view()
{
    if (view_ || !online_ || dying_)
        return view_;
    view_ = new QWebEngineView(this);
    view_->setGeometry(rect());
    view_->show();
    setUpPageTools();
    connect(view_, &QWebEngineView::loadStarted, this, [this]() { loading_ = true; });
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (dying_)
            return;
        loading_ = false;
        hasDocument_ = true;
        emit LoadFinished(ok);
        if (refreshWhenLoaded_) {
            refreshWhenLoaded_ = false;
            loading_ = true;
            view_->reload();
        }
        if (waitingLoad_)
            resume();
    });
    return view_;
}

bool WB::FocusPage()
{
    if (!view_ || dying_ || !view_->isVisible())
        return false;
    view_->setFocus(Qt::OtherFocusReason);
    return true;
}

bool WB::PageHasFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    return view_ && focus && (focus == view_ || view_->isAncestorOf(focus));
}

void WB::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (view_)
        view_->setGeometry(rect());
}

void WB::enqueue(Operation op)
{
    queue_.push_back(std::move(op));
    pump();
}

void WB::pump()
{
    while (!running_ && !queue_.empty() && !dying_) {
        Operation op = std::move(queue_.front());
        queue_.pop_front();
        // The operation's script answers under this token.
        const quint64 token = ++waitToken_;
        const Step step = op();
        if (step == Step::Done)
            continue;
        running_ = true;
        waitingLoad_ = (step == Step::WaitLoad);
        QTimer::singleShot(kWaitLimitMs, this, [this, token]() {
            if (running_ && token == waitToken_)
                resume();
        });
    }
}

void WB::resume()
{
    running_ = false;
    waitingLoad_ = false;
    ++waitToken_;
    pump();
}

void WB::runScript(const QString& script, std::function<void(const QVariant&)> then)
{
    QPointer<WB> guard(this);
    const quint64 token = waitToken_;
    view()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                  [guard, token, then = std::move(then)](const QVariant& result) {
                                      // Late answers for an operation a new request dropped are ignored.
                                      if (!guard || guard->dying_ || token != guard->waitToken_)
                                          return;
                                      then(result);
                                  });
}

void WB::replacePending()
{
    queue_.clear();
    running_ = false;
    waitingLoad_ = false;
    refreshWhenLoaded_ = false;
    ++waitToken_;
}

// A jump to a fragment of the page on screen stays in that page: the engine
// reports no load for it.
bool WB::isSameDocument(const QUrl& url) const
{
    if (!view_ || !hasDocument_ || !url.hasFragment())
        return false;
    return url.adjusted(QUrl::RemoveFragment) == view_->url().adjusted(QUrl::RemoveFragment);
}

void WB::startLoad(const QUrl& url)
{
    if (!isSameDocument(url))
        loading_ = true;
    view_->load(url);
    emit RequestStarted();
}

QUrl WB::resolve(const QString& address)
{
    const QUrl url = ResolveAddress(address, searchPage());
    if (!url.isValid() && !address.trimmed().isEmpty())
        emit Refused(address);
    return url;
}

bool WB::Navigate(const QString& address)
{
    if (!online_)
        return false;
    const QUrl url = resolve(address);
    if (!url.isValid() || !view())
        return false;
    replacePending();
    startLoad(url);
    return true;
}

bool WB::NavigateAfter(const QString& address)
{
    if (!online_)
        return false;
    const QUrl url = resolve(address);
    if (!url.isValid() || !view())
        return false;
    enqueue([this, url]() {
        startLoad(url);
        return Step::Done;
    });
    return true;
}

bool WB::GoBack()
{
    if (!online_ || !view_ || !view_->history()->canGoBack())
        return false;
    replacePending();
    view_->back();
    emit RequestStarted();
    return true;
}

bool WB::GoForward()
{
    if (!online_ || !view_ || !view_->history()->canGoForward())
        return false;
    replacePending();
    view_->forward();
    emit RequestStarted();
    return true;
}

bool WB::Refresh()
{
    if (!online_ || !view_)
        return false;
    replacePending();
    if (loading_) {
        // Reloaded once it is there; nothing waits behind it.
        refreshWhenLoaded_ = true;
    } else {
        loading_ = true;
        view_->reload();
    }
    emit RequestStarted();
    return true;
}

bool WB::GoHome()
{
    return Navigate(homePage());
}

bool WB::GoSearch()
{
    return Navigate(searchPage());
}

bool WB::Stop()
{
    if (!online_ || !view_)
        return false;
    refreshWhenLoaded_ = false;
    view_->stop();
    loading_ = false;
    return true;
}

void WB::SetWidthTwips(int twips)
{
    if (twips > 0)
        resize(ui::Twips(twips), height());
}

void WB::SetHeightTwips(int twips)
{
    if (twips > 0)
        resize(width(), ui::Twips(twips));
}

bool WB::ReplaceBody(const QString& html)
{
    if (!online_ || !view())
        return false;
    enqueue([this]() {
        if (loading_)
            return Step::WaitLoad; // replace the body of the page being loaded, once it is there
        if (hasDocument_)
            return Step::Done;
        loading_ = true;
        view_->setHtml(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body></body></html>"));
        return Step::WaitLoad;
    });
    const QString script = QStringLiteral("(function(h){if(!document.body)return false;"
                                          "document.body.innerHTML=h;return true;})(%1)")
                               .arg(scriptLiteral(html));
    enqueue([this, script]() {
        runScript(script, [this](const QVariant&) { resume(); });
        return Step::WaitScript;
    });
    return true;
}

bool WB::SetFieldValue(const QString& name, const QString& value)
{
    if (!online_ || !view())
        return false;
    const QString script = QStringLiteral("(function(n,v){var e=document.getElementsByName(n)[0];"
                                          "if(!e)return false;e.value=v;return true;})(%1,%2)")
                               .arg(scriptLiteral(name), scriptLiteral(value));
    enqueue([this, script]() {
        runScript(script, [this](const QVariant&) { resume(); });
        return Step::WaitScript;
    });
    return true;
}

bool WB::ClickElement(const QString& name)
{
    if (!online_ || !view())
        return false;
    const QString script = QStringLiteral("(function(n){var e=document.getElementsByName(n)[0];"
                                          "if(!e)return 'none';var f=e.form;var t=(e.type||'').toLowerCase();"
                                          "e.click();return (f&&(t==='submit'||t==='image'))?'submit':'clicked';})(%1)")
                               .arg(scriptLiteral(name));
    enqueue([this, script]() {
        runScript(script, [this](const QVariant& result) {
            if (result.toString() == QLatin1String("submit")) {
                // Wait for the page the form submits to (the wait limit still applies).
                waitingLoad_ = true;
                return;
            }
            resume();
        });
        return Step::WaitScript;
    });
    return true;
}

QUrl WB::CurrentUrl() const
{
    return view_ ? view_->url() : QUrl();
}

} // namespace quorlin::shell
