// The start-up sequence: one instance per user, checked with real second
// processes, and the hand-over to the maximized main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QUuid>

#include "QtTestSupport.h"
#include "MDI.h"
#include "StartupForm.h"
#include "modDB.h"
#include "modHelp.h"

using namespace quorlin::test;

namespace {

QString probePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/startup_probe");
}

QString uniqueLockName()
{
    return QStringLiteral("quorlin-test-%1.lock").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

struct ProbeRun {
    int exitCode = -1;
    QStringList lines;
};

ProbeRun runProbe(const AppFolder& folder, const QString& lockName)
{
    QProcess probe;
    probe.setProgram(probePath());
    probe.setArguments({folder.qpath(), lockName});
    probe.start();
    ProbeRun run;
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
        return run;
    }
    run.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    run.lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}

class StartUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.WriteGlossary("tarot", {"The Fool"});
        folder.WriteCatalogue({"Tarot"});
        folder.Activate();
    }
    AppFolder folder;
    SettingsFolder settings;
};

} // namespace

TEST_F(StartUp, SecondProcessIsRefusedAndEndsWithStatusZero)
{
    const QString lockName = uniqueLockName();
    // The first instance: a real process that holds the lock while it runs.
    QProcess first;
    first.setProgram(probePath());
    first.setArguments({folder.qpath(), lockName, QStringLiteral("wait")});
    first.start();
    ASSERT_TRUE(first.waitForStarted(20000));
    QString out;
    ASSERT_TRUE(WaitUntil([&] {
        first.waitForReadyRead(50);
        out += QString::fromUtf8(first.readAllStandardOutput());
        return out.contains("waiting");
    }, 60000)) << out.toStdString();
    EXPECT_TRUE(out.contains("shown:1 maximized:1")) << out.toStdString();
    EXPECT_FALSE(out.contains("message:"));

    const ProbeRun second = runProbe(folder, lockName);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.lines, QStringList({"message:Application is already running", "ended"}));

    // The first instance is unaffected and ends normally.
    EXPECT_EQ(first.state(), QProcess::Running);
    first.write("\n");
    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);

    // Once it is gone the next start goes through.
    const ProbeRun third = runProbe(folder, lockName);
    EXPECT_EQ(third.exitCode, 0);
    EXPECT_TRUE(third.lines.contains("shown:1 maximized:1")) << third.lines.join('|').toStdString();
    EXPECT_TRUE(third.lines.contains("startup-hidden:1"));
}

TEST_F(StartUp, LockLeftByACrashedRunIsTakenOver)
{
    const QString lockName = uniqueLockName();
    const QString path = StartupForm::LockPath(lockName);
    // A lock file naming a process that no longer exists.
    QProcess dead;
    dead.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(dead.waitForFinished(10000));
    const qint64 deadPid = dead.processId() > 0 ? dead.processId() : 2147480000;
    {
        QFile lock(path);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(QByteArray::number(deadPid) + "\nstartup_probe\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    const ProbeRun run = runProbe(folder, lockName);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.lines.contains("shown:1 maximized:1")) << run.lines.join('|').toStdString();
    EXPECT_FALSE(run.lines.join('|').contains("already running"));
    QFile::remove(path);
}

TEST_F(StartUp, LockNameCanBeOverridden)
{
    const QByteArray saved = qgetenv("QUORLIN_LOCK_NAME");
    qputenv("QUORLIN_LOCK_NAME", "custom-name.lock");
    EXPECT_EQ(StartupForm::DefaultLockName(), QString("custom-name.lock"));
    qunsetenv("QUORLIN_LOCK_NAME");
    EXPECT_TRUE(StartupForm::DefaultLockName().startsWith("quorlin-"));
    EXPECT_TRUE(StartupForm::DefaultLockName().endsWith(".lock"));
    if (!saved.isEmpty())
        qputenv("QUORLIN_LOCK_NAME", saved);
}

TEST_F(StartUp, InProcessSecondCopyEndsThroughUnloadAllForms)
{
    const QString lockName = uniqueLockName();
    QLockFile held(StartupForm::LockPath(lockName));
    ASSERT_TRUE(held.tryLock(0));
    int ended = 0;
    int prepared = 0;
    modHelp::SetEndRun([&] { ++ended; });
    MessageBoxAnswerer answerer;
    {
        StartupForm startup(lockName);
        startup.SetPrepareRun([&] { ++prepared; });
        startup.Form_Load();
        EXPECT_TRUE(startup.Ended());
        EXPECT_EQ(startup.MainWindow(), nullptr);
    }
    modHelp::SetEndRun({});
    modHelp::ResetUnloading();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(prepared, 0) << "a second copy leaves the glossary folders alone";
    EXPECT_TRUE(modHelp::StoredReminderText().isEmpty()) << "a second copy runs no reminder";
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, QString("Application is already running"));
    EXPECT_EQ(answerer.Seen()[0].title, QString("Quorlin"));
    EXPECT_EQ(answerer.Seen()[0].icon, QMessageBox::Information);
    EXPECT_EQ(answerer.Seen()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST_F(StartUp, TheRunningCopyPreparesItsFolderBeforeTheReminderAndTheMainWindow)
{
    // The glossary folder is only known once the run is prepared.
    TempDir elsewhere;
    modDB::SetAppPath(elsewhere.path().string());
    modHelp::SetConnectionProbe([] { return false; });
    MessageBoxAnswerer answerer;
    int prepared = 0;
    bool reminderNotYetRun = false;
    {
        StartupForm startup(uniqueLockName());
        startup.SetPrepareRun([&] {
            ++prepared;
            reminderNotYetRun = modHelp::StoredReminderText().isEmpty();
            modDB::SetAppPath(folder.path().string());
        });
        startup.Form_Load();
        ASSERT_FALSE(startup.Ended());
        ASSERT_NE(startup.MainWindow(), nullptr);
        EXPECT_EQ(prepared, 1);
        EXPECT_TRUE(reminderNotYetRun);
        EXPECT_FALSE(modHelp::StoredReminderText().isEmpty()) << "the first run stores its reminder date";
        QStringList names;
        for (int i = 0; i < startup.MainWindow()->cboNames->count(); ++i)
            names << startup.MainWindow()->cboNames->itemText(i);
        EXPECT_EQ(names, QStringList({"All", "Tarot"})) << "the main window loads from the prepared folder";
    }
    modHelp::SetConnectionProbe({});
    EXPECT_TRUE(answerer.Seen().empty());
}

// The window system appends a display name of the application to every
// window caption ("Quorlin v1.85 — ..."); the program sets none, so the
// display name stays the executable's own name.
TEST(ApplicationName, ComesFromTheExecutableAndAddsNothingToCaptions)
{
    const QString saved = QCoreApplication::applicationName();
    for (const char* path : {"/opt/quorlin/quorlin", "/usr/local/lib/quorlin/quorlin.bin", "relative/Glossary"}) {
        StartupForm::NameApplication(QString::fromLatin1(path));
        const QString base = QFileInfo(QString::fromLatin1(path)).completeBaseName();
        EXPECT_EQ(QCoreApplication::applicationName(), base) << path;
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), base) << path;
    }
    QCoreApplication::setApplicationName(saved);
}

// Message boxes shown before the main window exists (the update question,
// "Application is already running") have no parent to take an icon from:
// they show the application icon that the start-up window sets.
TEST(ApplicationIcon, WindowsWithoutAnIconOfTheirOwnShowTheStartUpWindowsIcon)
{
    QApplication::setWindowIcon(QIcon());
    StartupForm startup{QStringLiteral("quorlin-icon-test-%1.lock").arg(QUuid::createUuid().toString(QUuid::Id128))};
    ASSERT_FALSE(startup.IMGIcon.isEmpty());
    const QImage expected = startup.IMGIcon.first().pixmap(32, 32).toImage();
    ASSERT_FALSE(expected.isNull());

    QMessageBox box(QMessageBox::Information, QStringLiteral("Quorlin"), QStringLiteral("text"), QMessageBox::Ok);
    ASSERT_FALSE(box.windowIcon().isNull());
    EXPECT_EQ(box.windowIcon().pixmap(32, 32).toImage(), expected);
}
