#pragma once
// The hidden start-up window: refuses a second copy of the program, runs the
// update reminder and shows the main window. It stays hidden for the rest of
// the run and holds the image list whose first image is the application icon.
#include <functional>
#include <memory>
#include <QIcon>
#include <QList>
#include <QWidget>

class QLocalServer;
class QLockFile;

namespace quorlin::shell {

class MDI;

class StartupForm : public QWidget {
    Q_OBJECT
public:
    // One copy runs per user and glossary folder: `glossaryFolder` is the
    // folder beside the executable, whose glossaries the run reads (or, when
    // installed, copies into the user's own folder).
    explicit StartupForm(const QString& glossaryFolder, QWidget* parent = nullptr);
    ~StartupForm() override;

    // The single-instance lock for a glossary folder: named after the
    // folder's real path (links and "." resolved), in the user's lock
    // folder. Only the user id and the file system decide it; no
    // environment variable changes it.
    static QString LockPath(const QString& glossaryFolder);
    // The user's lock folder, "/tmp/quorlin-<user id>", made by the first
    // start and readable by that user alone.
    static QString LockFolder();
    // The local socket of the copy that holds the lock at `lockPath`, beside
    // it: a second start connects to it, and the running copy brings its
    // window to the front.
    static QString SocketPathFor(const QString& lockPath);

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

signals:
    // A second start asked this copy to show itself; `window` is the window
    // brought to the front (nullptr when none was shown yet).
    void BroughtToFront(QWidget* window);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ListenForSecondStarts();
    void BringToFront();

    QString lockPath_;
    QLocalServer* server_ = nullptr;
    std::unique_ptr<QLockFile> lock_;
    std::function<void()> prepareRun_;
    MDI* mdi_ = nullptr;
    bool ended_ = false;
};

} // namespace quorlin::shell
