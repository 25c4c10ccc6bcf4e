#pragma once
// Qt helpers shared by the widget tests: the platform set-up, a temporary
// application folder with glossary files made through the store, a message
// box answerer, a catcher for addresses handed to the default browser and a
// private per-user settings folder.
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "AppFolder.h"
#include "TestSupport.h"

namespace quorlin::test {

// Chooses the offscreen platform when neither QT_QPA_PLATFORM nor DISPLAY is
// set, and disables the browser sandbox when running as root. Call before
// the QApplication is created.
void PrepareQtEnvironment();

// A per-user settings folder of its own for QSettings, for the life of the object.
class SettingsFolder {
public:
    SettingsFolder();
    ~SettingsFolder();
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

// What a message box showed.
struct SeenMessage {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool onTop = false;   // kept above windows that stay on top
};

// Answers every modal message box that appears while it lives: a timer finds
// the active modal widget, records it and presses the next queued answer
// (OK, or Yes when the box has no OK button, once the queue is empty).
class MessageBoxAnswerer : public QObject {
    Q_OBJECT
public:
    explicit MessageBoxAnswerer(std::deque<QMessageBox::StandardButton> answers = {});
    ~MessageBoxAnswerer() override;

    void Queue(QMessageBox::StandardButton answer) { answers_.push_back(answer); }
    const std::vector<SeenMessage>& Seen() const { return seen_; }
    void Clear() { seen_.clear(); }

private:
    void poll();

    QTimer timer_;
    std::deque<QMessageBox::StandardButton> answers_;
    std::vector<SeenMessage> seen_;
};

// Catches the addresses handed to QDesktopServices::openUrl for http and https.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher();
    ~UrlCatcher() override;
    const QList<QUrl>& Urls() const { return urls_; }
    QStringList Texts() const;
    void Clear() { urls_.clear(); }

public slots:
    void Open(const QUrl& url);

private:
    QList<QUrl> urls_;
};

// Runs the event loop until `done` holds or `timeoutMs` passes; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

} // namespace quorlin::test
