#pragma once
// The hidden start-up window: refuses a second copy of the program, runs the
// update reminder and shows the main window. It stays hidden for the rest of
// the run and holds the image list whose first image is the application icon.
#include <functional>
#include <memory>
#include <QIcon>
#include <QList>
#include <QWidget>

class QLockFile;
class MDI;

class StartupForm : public QWidget {
    Q_OBJECT
public:
    // `lockName` names the single-instance lock in the user's runtime folder.
    explicit StartupForm(const QString& lockName = DefaultLockName(), QWidget* parent = nullptr);
    ~StartupForm() override;

    // "quorlin-<user>.lock", or the value of QUORLIN_LOCK_NAME when set.
    static QString DefaultLockName();
    // The lock file's full path for a lock name.
    static QString LockPath(const QString& lockName);

    // Names the application after its executable (the per-user settings
    // live under that name). No display name is set: the window system
    // would append it to every caption, and the captions are fixed texts.
    static void NameApplication(const QString& executablePath);

    // Work that only the one running copy may do, such as choosing and
    // filling the glossary folder: run by Form_Load once the single-instance
    // check has passed, before the update reminder and the main window. A
    // second copy never runs it, so it leaves every file as it was.
    void SetPrepareRun(std::function<void()> prepare) { prepareRun_ = std::move(prepare); }

    // The start-up sequence. Afterwards Ended() tells whether the run is over
    // (a second copy); otherwise the main window is shown.
    void Form_Load();
    bool Ended() const noexcept { return ended_; }

    QList<QIcon> IMGIcon;
    MDI* MainWindow() const noexcept { return mdi_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString lockName_;
    std::unique_ptr<QLockFile> lock_;
    std::function<void()> prepareRun_;
    MDI* mdi_ = nullptr;
    bool ended_ = false;
};
