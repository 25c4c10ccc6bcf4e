#include "StartupForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "AppIcon.h"
#include "MDI.h"
#include "Logging.h"
#include "Messages.h"
#include "modHelp.h"

namespace quorlin::shell {

namespace {

// The user's lock folder exists (made now if needed) as a real folder owned
// by the user that only the user may write; otherwise no lock can be trusted.
bool usableLockFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

StartupForm::StartupForm(const QString& glossaryFolder, QWidget* parent)
    : QWidget(parent)
    , lockPath_(LockPath(glossaryFolder))
{
    setObjectName(QStringLiteral("StartupForm"));
    // Every window without an icon of its own, such as the update question
    // and the other message boxes shown before the main window, shows this one.
    QApplication::setWindowIcon(quorlin::AppIcon());
    setWindowIcon(quorlin::AppIcon());
    IMGIcon.append(quorlin::AppIcon());
}

StartupForm::~StartupForm()
{
    delete mdi_;
}

void StartupForm::NameApplication(const QString& executablePath)
{
    QApplication::setApplicationName(QFileInfo(executablePath).completeBaseName());
}

QString StartupForm::LockFolder()
{
    // A fixed place, not the temporary or runtime folder the environment
    // names: every copy of the user must find the same lock.
    return QStringLiteral("/tmp/quorlin-%1").arg(::getuid());
}

QString StartupForm::LockPath(const QString& glossaryFolder)
{
    const QFileInfo info(glossaryFolder);
    QString real = info.canonicalFilePath();
    if (real.isEmpty())
        real = QDir::cleanPath(info.absoluteFilePath());
    const QByteArray key = QCryptographicHash::hash(QFile::encodeName(real), QCryptographicHash::Sha256).toHex();
    return QDir(LockFolder()).filePath(QStringLiteral("glossaries-%1.lock").arg(QString::fromLatin1(key.left(32))));
}

QString StartupForm::SocketPathFor(const QString& lockPath)
{
    QString path = lockPath;
    if (path.endsWith(QLatin1String(".lock")))
        path.chop(5);
    return path + QStringLiteral(".socket");
}

namespace {

// Asks the copy that holds the lock to show its window; waits a bounded
// time, and gives up silently (the message still tells the user).
void AskTheRunningCopyToComeForward(const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(5000))
        return;
    socket.write("front\n");
    socket.waitForBytesWritten(5000);
    socket.disconnectFromServer();
}

} // namespace

void StartupForm::ListenForSecondStarts()
{
    const QString path = SocketPathFor(lockPath_);
    // This copy holds the lock: a socket left there belongs to a copy that is gone.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path))
        return;   // no way to be called forward; the lock still works
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            BringToFront();
        }
    });
}

void StartupForm::BringToFront()
{
    // The main window, or once it is closed the window that took its place
    // (the farewell screen).
    QWidget* window = mdi_ && mdi_->isVisible() ? mdi_ : nullptr;
    if (!window) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->isVisible() && w->isWindow() && !w->inherits("QMessageBox"))
                window = w;
    }
    if (window) {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        window->show();
        window->raise();
        window->activateWindow();
    }
    emit BroughtToFront(window);
}

void StartupForm::Form_Load()
{
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // Only a lock whose owner is gone is stale; its age does not matter.
    lock_->setStaleLockTime(0);
    if (usableLockFolder(LockFolder()) && !lock_->tryLock(0)) {
        // A lock we cannot take because its folder is unusable does not stop the program.
        if (lock_->error() == QLockFile::LockFailedError) {
            ended_ = true;
            AskTheRunningCopyToComeForward(SocketPathFor(lockPath_));
            // Over every window of the running copy, the farewell screen
            // (which stays on top) included: a box hidden behind it would
            // leave this copy waiting unseen.
            ui::ShowMessageOnTop(QCoreApplication::translate("StartupForm", "Application is already running"));
            modHelp::UnloadAllForms();
            return;
        }
    }

    if (lock_->isLocked())
        ListenForSecondStarts();

    if (prepareRun_)
        prepareRun_();

    try {
        modHelp::UpdateReminder();
    } catch (const std::exception& error) {
        // The start goes on without a reminder.
        qCWarning(quorlin::log::links).noquote() << "skipped the update reminder -" << error.what();
    } catch (...) {
        qCWarning(quorlin::log::links).noquote() << "skipped the update reminder";
    }

    mdi_ = new MDI;
    mdi_->setAttribute(Qt::WA_DeleteOnClose, false);
    // Maximized, unless the user left it restored last time.
    mdi_->UseUserMemory();
    mdi_->ShowAsRemembered();
}

void StartupForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    modHelp::UnloadAllForms();
}

} // namespace quorlin::shell
