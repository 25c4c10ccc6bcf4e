#include "QtTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QSettings>
#include <QThread>
#include <cstdlib>
#include <unistd.h>

#include "BuildSettings.h"
#include "JetCreate.h"
#include "modDB.h"

namespace quorlin::test {

namespace fs = std::filesystem;

void PrepareQtEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

SettingsFolder::SettingsFolder()
{
    const QString folder = QString::fromStdString(dir_.path().string());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

SettingsFolder::~SettingsFolder() = default;

MessageBoxAnswerer::MessageBoxAnswerer(std::deque<QMessageBox::StandardButton> answers)
    : answers_(std::move(answers))
{
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &MessageBoxAnswerer::poll);
    timer_.start();
}

MessageBoxAnswerer::~MessageBoxAnswerer() = default;

void MessageBoxAnswerer::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("quorlinAnswered").toBool())
        return;
    box->setProperty("quorlinAnswered", true);
    SeenMessage seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    seen_.push_back(seen);

    QMessageBox::StandardButton answer = QMessageBox::Ok;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    } else if (!(seen.buttons & QMessageBox::Ok)) {
        answer = (seen.buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Cancel;
    }
    if (QAbstractButton* button = box->button(answer))
        button->click();
    else
        box->reject();
}

UrlCatcher::UrlCatcher()
{
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
}

UrlCatcher::~UrlCatcher()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void UrlCatcher::Open(const QUrl& url)
{
    urls_.append(url);
}

QStringList UrlCatcher::Texts() const
{
    QStringList texts;
    for (const QUrl& url : urls_)
        texts.append(url.toString());
    return texts;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace quorlin::test
