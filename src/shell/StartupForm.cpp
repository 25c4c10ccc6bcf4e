#include "StartupForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include "AppIcon.h"
#include "MDI.h"
#include "Messages.h"
#include "modHelp.h"

StartupForm::StartupForm(const QString& lockName, QWidget* parent)
    : QWidget(parent)
    , lockName_(lockName)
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

QString StartupForm::DefaultLockName()
{
    const QByteArray fromEnv = qgetenv("QUORLIN_LOCK_NAME");
    if (!fromEnv.isEmpty())
        return QString::fromLocal8Bit(fromEnv);
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = QString::number(QDir::home().dirName().isEmpty() ? 0 : qHash(QDir::homePath()));
    return QStringLiteral("quorlin-%1.lock").arg(user);
}

void StartupForm::NameApplication(const QString& executablePath)
{
    QApplication::setApplicationName(QFileInfo(executablePath).completeBaseName());
}

QString StartupForm::LockPath(const QString& lockName)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(lockName);
}

void StartupForm::Form_Load()
{
    lock_ = std::make_unique<QLockFile>(LockPath(lockName_));
    // Only a lock whose owner is gone is stale; its age does not matter.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        // A lock we cannot take because its folder is unusable does not stop the program.
        if (lock_->error() == QLockFile::LockFailedError) {
            ended_ = true;
            ui::ShowMessage(QStringLiteral("Application is already running"));
            modHelp::UnloadAllForms();
            return;
        }
    }

    if (prepareRun_)
        prepareRun_();

    try {
        modHelp::UpdateReminder();
    } catch (...) {
        // The start goes on without a reminder.
    }

    mdi_ = new MDI;
    mdi_->setAttribute(Qt::WA_DeleteOnClose, false);
    mdi_->showMaximized();
}

void StartupForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    modHelp::UnloadAllForms();
}
