#pragma once
// Helpers of the farewell-screen tests: a catcher for message boxes that
// answers them with OK, a catcher for addresses handed to the default
// browser, and settings that point the maker's site at the loopback address.
#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "BuildSettings.h"

#include <ostream>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '{';
    for (qsizetype i = 0; i < texts.size(); ++i) {
        *out << (i ? ", " : " ");
        PrintTo(texts[i], out);
    }
    *out << " }";
}

namespace farewell_test {

inline const QString SiteBase = QStringLiteral("http://127.0.0.1:9/quorlin/ssd.php");
inline const QString ProductPage = QStringLiteral("http://127.0.0.1:9/quorlin/");

inline void UseLoopbackSite()
{
    quorlin::store::BuildSettings settings;
    settings.SitePageBase = SiteBase.toStdString();
    settings.ProductPageAddress = ProductPage.toStdString();
    quorlin::store::SetCurrentSettings(settings);
}

struct CaughtMessage {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers every message box that becomes the active modal window with its
// OK button and remembers what it showed.
class MessageCatcher : public QObject {
    Q_OBJECT
public:
    MessageCatcher()
    {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, &MessageCatcher::poll);
        timer_.start();
    }
    QList<CaughtMessage> messages;

    QStringList texts() const
    {
        QStringList out;
        for (const auto& m : messages)
            out << m.text;
        return out;
    }

private slots:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == answered_)
            return;
        answered_ = box;
        messages.append({box->text(), box->windowTitle(), box->icon()});
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    }

private:
    QTimer timer_;
    QPointer<QMessageBox> answered_;
};

// Receives every http and https address the program hands to the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~UrlCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> urls;

    QStringList encoded() const
    {
        QStringList out;
        for (const QUrl& url : urls)
            out << QString::fromUtf8(url.toEncoded());
        return out;
    }

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace farewell_test
