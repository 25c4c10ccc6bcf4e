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
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <unistd.h>

#include "QtTestSupport.h"
#include "MDI.h"
#include "Program.h"
#include "StartupForm.h"
#include "modDB.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::shell::StartupForm;

using namespace quorlin::test;

namespace {

// The probe is looked up beside the test binary itself, so the build has to put both executables
// into the same directory.
QString probePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/startup_probe");
}

// What a finished probe left behind. An exitCode of -1 means that it crashed, never started or ran
// out of time; the probe's own main returns only 0 or 2, so the two cases cannot be mixed up.
struct ProbeRun {
    int exitCode = -1;
    QStringList lines;
};

// Runs the probe to its end and collects its report. Without the "wait" argument the probe prints
// its state and leaves by itself, so this blocks only as long as one start takes, at most a
// minute.
ProbeRun runProbe(const QString& folder, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess probe;
    probe.setProgram(probePath());
    probe.setArguments({folder});
    probe.setProcessEnvironment(env);
    probe.start();
    ProbeRun run;
    // A probe that hangs is killed and then waited for, so that it does not go on holding the lock
    // of the folder. The caller gets the untouched defaults, -1 and no lines.
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
        return run;
    }
    // After a crash exitCode() carries no meaning, so the exit status is asked first.
    run.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    // Every report line ends with a line break. Without SkipEmptyParts the list would end in an
    // empty string, and the comparison with kRefused would fail.
    run.lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}

// Gives each test an application folder of its own with a single glossary, listed in the catalogue
// as "Tarot". As the lock follows the folder, tests with different folders do not refuse each
// other's copies.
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

// A first copy: a real process that holds the lock while it runs, until
// Finish() lets it end.
class FirstCopy {
public:
    // Only starts the process. The lock is not held yet when the constructor returns, so call
    // WaitRunning() before starting a copy that is meant to be refused.
    FirstCopy(const QString& folder, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        process.setProgram(probePath());
        process.setArguments({folder, QStringLiteral("wait")});
        process.setProcessEnvironment(env);
        process.start();
    }
    // A failed ASSERT leaves the test before Finish(). Killing the process here keeps it from
    // holding the lock after the test is over.
    ~FirstCopy()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Waits until the copy runs its main window; false when it never did.
    bool WaitRunning()
    {
        if (!process.waitForStarted(20000))
            return false;
        // The poll also stops when the process ends, so a crash is noticed at once and not after
        // the full minute. That is why the text is looked for once more afterwards: it tells a
        // copy that is ready from one that has died.
        return WaitUntil([&] {
            process.waitForReadyRead(50);
            // Output may arrive in pieces, so it is gathered in `out` and the search runs over
            // everything read so far.
            out += QString::fromUtf8(process.readAllStandardOutput());
            return out.contains("waiting") || process.state() == QProcess::NotRunning;
        }, 60000) && out.contains("waiting");
    }
    // Waits until the copy's output holds `text`; false when it never did.
    bool WaitFor(const QString& text)
    {
        // `out` is never cleared, so text that was printed before this call counts too. Wait only
        // for text that cannot have appeared before the event being tested.
        return WaitUntil([&] {
            process.waitForReadyRead(50);
            out += QString::fromUtf8(process.readAllStandardOutput());
            return out.contains(text) || process.state() == QProcess::NotRunning;
        }, 60000) && out.contains(text);
    }
    // Ends the copy the normal way. The line on standard input wakes the probe's socket notifier,
    // which quits its event loop, and main returns 0. When the copy is still running after 20
    // seconds the result is -1 and the destructor kills it.
    int Finish()
    {
        process.write("\n");
        process.closeWriteChannel();
        if (!process.waitForFinished(20000))
            return -1;
        return process.exitCode();
    }
    QProcess process;
    QString out;
};

// The complete report of a refused copy. Tests compare the whole list, so an extra message or a
// "shown:" line from a main window that opened after all fails them as well.
const QStringList kRefused = {"message:Application is already running (on top)", "ended"};

// Three starts over one folder, in a fixed order: the first takes the lock, the second is refused
// while the first is alive, and the third succeeds because the first has gone.
TEST_F(StartUp, SecondProcessIsRefusedAndEndsWithStatusZero)
{
    FirstCopy first(folder.qpath());
    // The second start must not come before this. Otherwise the two would race for the lock, and
    // the first copy could be the one refused.
    ASSERT_TRUE(first.WaitRunning()) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains("shown:1 maximized:1")) << first.out.toStdString();
    EXPECT_FALSE(first.out.contains("message:"));

    // Blocks until the second copy is done. The first one runs in a process of its own, so it can
    // answer in the meantime.
    const ProbeRun second = runProbe(folder.qpath());
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.lines, kRefused);

    // The first instance brings its main window to the front, and ends normally.
    EXPECT_TRUE(first.WaitFor(QStringLiteral("front:MDI"))) << first.out.toStdString();
    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_EQ(first.Finish(), 0);

    // Once it is gone the next start goes through.
    const ProbeRun third = runProbe(folder.qpath());
    EXPECT_EQ(third.exitCode, 0);
    EXPECT_TRUE(third.lines.contains("shown:1 maximized:1")) << third.lines.join('|').toStdString();
    EXPECT_TRUE(third.lines.contains("startup-hidden:1"));
}

// However the environment of either copy differs, they find the same lock:
// it follows the user id and the glossary folder's real path alone.
TEST_F(StartUp, EnvironmentsOfTheTwoCopiesDoNotMatter)
{
    TempDir elsewhere;
    const QString other = QString::fromStdString(elsewhere.path().string());
    for (const char* sub : {"run", "tmp", "home", "sub"})
        ASSERT_TRUE(QDir().mkpath(other + "/" + sub));
    // The folder spelled "/sub/../." is resolved through "sub", so that directory has to exist.
    ASSERT_TRUE(QDir().mkpath(folder.qpath() + "/sub"));
    const QString link = other + "/link";
    ASSERT_TRUE(QFile::link(folder.qpath(), link));

    // One way in which a copy's surroundings differ: variables taken away, variables given another
    // value, or another spelling of the same folder.
    struct Change {
        const char* label;
        QStringList unset;
        QList<std::pair<QString, QString>> set;
        QString folder;   // the folder as this copy names it; the test's folder when empty
    };
    // Apart from the first entry, which changes nothing, each entry varies one aspect, so the
    // label in a failure names the cause.
    const QList<Change> seconds = {
        {"same environment", {}, {}, {}},
        {"no USER", {"USER", "LOGNAME"}, {}, {}},
        {"USER naming someone else", {}, {{"USER", "someone-else"}, {"LOGNAME", "someone-else"}}, {}},
        {"no XDG_RUNTIME_DIR", {"XDG_RUNTIME_DIR"}, {}, {}},
        {"another XDG_RUNTIME_DIR", {}, {{"XDG_RUNTIME_DIR", other + "/run"}}, {}},
        {"another TMPDIR", {}, {{"TMPDIR", other + "/tmp"}}, {}},
        {"another HOME", {}, {{"HOME", other + "/home"}}, {}},
        {"a lock name of its own", {}, {{"QUORLIN_LOCK_NAME", "own.lock"}}, {}},
        {"the folder through a link", {}, {}, link},
        {"the folder with . and ..", {}, {}, folder.qpath() + "/sub/../."},
    };
    // Starts from the test's own environment, so whatever a change does not mention stays equal in
    // both copies. Removal comes before insertion; a name in both lists would end up set.
    auto environment = [](const Change& change) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : change.unset)
            env.remove(name);
        for (const auto& [name, value] : change.set)
            env.insert(name, value);
        return env;
    };
    // The second of these first copies differs in several ways at once. Two first copies against
    // ten second ones make twenty starts that have to be refused.
    const QList<Change> firsts = {
        seconds[0],
        {"a first copy with no USER, no XDG_RUNTIME_DIR and its own TMPDIR", {"USER", "LOGNAME", "XDG_RUNTIME_DIR"},
         {{"TMPDIR", other + "/tmp"}}, link},
    };
    for (const Change& firstChange : firsts) {
        SCOPED_TRACE(std::string("first copy: ") + firstChange.label);
        FirstCopy first(firstChange.folder.isEmpty() ? folder.qpath() : firstChange.folder, environment(firstChange));
        ASSERT_TRUE(first.WaitRunning()) << first.out.toStdString();
        for (const Change& change : seconds) {
            SCOPED_TRACE(std::string("second copy: ") + change.label);
            const ProbeRun second = runProbe(change.folder.isEmpty() ? folder.qpath() : change.folder, environment(change));
            EXPECT_EQ(second.exitCode, 0);
            EXPECT_EQ(second.lines, kRefused);
        }
        // A copy over another glossary folder runs beside it.
        AppFolder another;
        // This folder has another real path and so another lock, which is why its copy may run
        // while `first` still holds its own. It needs no Activate(), since the probe gets the path
        // as its argument.
        another.WriteGlossary("tarot", {"The Fool"});
        another.WriteCatalogue({"Tarot"});
        const ProbeRun beside = runProbe(another.qpath());
        EXPECT_EQ(beside.exitCode, 0);
        EXPECT_TRUE(beside.lines.contains("shown:1 maximized:1")) << beside.lines.join('|').toStdString();
        // The first copy has to be gone before the next round, whose first copy uses the same lock
        // and would be refused.
        EXPECT_EQ(first.Finish(), 0);
    }
}

// The program itself, started with Qt's standard options: it takes them (no
// "Unknown option"), gets as far as holding the lock and answering second
// starts on its socket, and runs until it is ended. A copy of the portable
// program in a folder of its own, with a home of its own.
TEST(RealProgram, StartsWithQtsStandardOptions)
{
    // Both lists choose the offscreen platform, so the test needs no display.
    const QStringList argumentLists[] = {
        {"-platform", "offscreen", "-style", "Fusion", "-reverse"},
        {"-platform", "offscreen", "-qwindowgeometry", "640x480+0+0", "-session", "test-session"},
    };
    for (const QStringList& arguments : argumentLists) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        TempDir dir;
        const QString app = QString::fromStdString((dir / "app").string());
        ASSERT_TRUE(QDir().mkpath(app));
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString((dir / "home").string())));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORLIN_PROGRAM), app + "/quorlin"));
        // The literal "/" is joined to QUORLIN_APP_DIR at compile time, so the macro must expand
        // to a string literal.
        for (const QString& name : QDir(QStringLiteral(QUORLIN_APP_DIR)).entryList({"*.dll", "quorlin.conf"}, QDir::Files))
            ASSERT_TRUE(QFile::copy(QStringLiteral(QUORLIN_APP_DIR "/") + name, app + "/" + name)) << name.toStdString();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With these gone, the platform comes from the command line alone, and settings and data
        // go under the temporary HOME set below.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), QString::fromStdString((dir / "home").string()));
        QProcess program;
        program.setProgram(app + "/quorlin");
        program.setArguments(arguments);
        program.setProcessEnvironment(env);
        program.start();
        ASSERT_TRUE(program.waitForStarted(20000));
        // Socket and lock paths are worked out here with the same functions as in the program.
        // They agree because both run as the same user over the same folder.
        const QString socket = StartupForm::SocketPathFor(StartupForm::LockPath(app));
        // True when the socket accepts a connection, but also when the program has ended, which
        // saves waiting out the minute. The check after it therefore asks for the running state as
        // well.
        const bool listening = WaitUntil([&] {
            if (program.state() == QProcess::NotRunning)
                return true;
            QLocalSocket probe;
            probe.connectToServer(socket);
            return probe.waitForConnected(100);
        }, 60000);
        EXPECT_TRUE(listening && program.state() == QProcess::Running)
            << "exit " << program.exitCode() << ": " << program.readAllStandardError().toStdString();
        program.kill();
        program.waitForFinished();
        // Read after the program has finished, so that nothing it wrote late is missed.
        EXPECT_FALSE(program.readAllStandardError().contains("Unknown option"));
    }
}

// The engine's sandbox goes off for root only.
TEST(EngineForRoot, TheSandboxIsSwitchedOffForRootOnly)
{
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // qgetenv() gives an empty array both for an unset variable and for an empty one. This flag
    // tells them apart when the variable is restored.
    const bool wasSet = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // The user id is passed in, so both cases can be tried whoever runs the test. The ordinary
    // user comes first, because the call for root sets the variable that must still be missing
    // here.
    EXPECT_FALSE(shell::SwitchOffTheEngineSandboxForRoot(1000));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    EXPECT_TRUE(shell::SwitchOffTheEngineSandboxForRoot(0));
    EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("1"));
    // The environment belongs to the whole process and is handed on to the probes, so it goes back
    // to what it was.
    if (wasSet)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
    else
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
}

// The engine's diagnostics are off unless QT_LOGGING_RULES asks for them;
// warnings still come through.
TEST(EngineDiagnostics, StayOffStandardErrorUnlessAskedFor)
{
    const QByteArray saved = qgetenv("QT_LOGGING_RULES");
    const bool wasSet = qEnvironmentVariableIsSet("QT_LOGGING_RULES");
    // Categories with the engine's names follow the same filter rules as the engine's own, so the
    // engine need not be started.
    QLoggingCategory context("qt.webenginecontext");
    QLoggingCategory other("qt.webengine.compositor");
    qunsetenv("QT_LOGGING_RULES");
    // Switched on beforehand; otherwise the checks below would pass even if the call did nothing.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=true\nqt.webengine.*.debug=true"));
    ASSERT_TRUE(context.isInfoEnabled());
    shell::QuietEngineDiagnostics();
    EXPECT_FALSE(context.isInfoEnabled());
    EXPECT_FALSE(context.isDebugEnabled());
    EXPECT_FALSE(other.isDebugEnabled());
    EXPECT_TRUE(context.isWarningEnabled());

    // Asked for: the rules stay as they are.
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext.info=true");
    // The first call has left the category off, and changing the variable in a running process
    // does not make Qt read it again. The rule is therefore set by hand, to see whether the second
    // call leaves it alone.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=true"));
    shell::QuietEngineDiagnostics();
    EXPECT_TRUE(context.isInfoEnabled());

    // Filter rules hold for the whole process, so the ones set here are dropped for the tests that
    // follow.
    QLoggingCategory::setFilterRules(QString());
    if (wasSet)
        qputenv("QT_LOGGING_RULES", saved);
    else
        qunsetenv("QT_LOGGING_RULES");
}

TEST(LockPath, FollowsTheUserAndTheFoldersRealPath)
{
    TempDir a;
    TempDir b;
    const QString pathA = QString::fromStdString(a.path().string());
    const QString pathB = QString::fromStdString(b.path().string());
    ASSERT_TRUE(QDir().mkpath(pathA + "/sub"));
    ASSERT_TRUE(QFile::link(pathA, pathB + "/link"));
    const QString lock = StartupForm::LockPath(pathA);
    // The directory carries the user id, for example /tmp/quorlin-1000 for user 1000. It is /tmp
    // itself, so TMPDIR has no influence.
    EXPECT_EQ(QFileInfo(lock).path(), QStringLiteral("/tmp/quorlin-%1").arg(::getuid()));
    EXPECT_TRUE(QFileInfo(lock).fileName().endsWith(".lock"));
    // Three other spellings of one directory give one lock: a trailing slash, a detour through
    // "sub" and a symbolic link. The last two checks are the opposite case, directories that are
    // really different.
    EXPECT_EQ(StartupForm::LockPath(pathA + "/"), lock);
    EXPECT_EQ(StartupForm::LockPath(pathA + "/sub/.."), lock);
    EXPECT_EQ(StartupForm::LockPath(pathB + "/link"), lock);
    EXPECT_NE(StartupForm::LockPath(pathB), lock);
    EXPECT_NE(StartupForm::LockPath(pathA + "/sub"), lock);
}

TEST_F(StartUp, LockLeftByACrashedRunIsTakenOver)
{
    const QString path = StartupForm::LockPath(folder.qpath());
    // The folder may not exist yet when no copy has run for this user, and the file below could
    // not be created without it.
    ASSERT_TRUE(QDir().mkpath(StartupForm::LockFolder()));
    // A lock file naming a process that no longer exists.
    QProcess dead;
    dead.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(dead.waitForFinished(10000));
    // processId() is 0 once a process has ended, and 0 would not do as an owner. The large number
    // taken instead still fits a signed 32-bit process id.
    const qint64 deadPid = dead.processId() > 0 ? dead.processId() : 2147480000;
    {
        QFile lock(path);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Follows QLockFile's layout of process id, application name and host name, one to a line.
        // The host name has to be this machine's, because QLockFile can only check whether a
        // process is alive on its own host. Leaving the block closes the file before the probe
        // reads it.
        lock.write(QByteArray::number(deadPid) + "\nstartup_probe\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    const ProbeRun run = runProbe(folder.qpath());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.lines.contains("shown:1 maximized:1")) << run.lines.join('|').toStdString();
    EXPECT_FALSE(run.lines.join('|').contains("already running"));
    QFile::remove(path);
}

TEST_F(StartUp, InProcessSecondCopyEndsThroughUnloadAllForms)
{
    ASSERT_TRUE(QDir().mkpath(StartupForm::LockFolder()));
    // The lock is held by the test process itself, which is alive, so the form has to treat it as
    // a running copy.
    QLockFile held(StartupForm::LockPath(folder.qpath()));
    ASSERT_TRUE(held.tryLock(0));
    int ended = 0;
    int prepared = 0;
    // Counts the end of the run in place of the usual ending, so the test can go on and check that
    // it came exactly once.
    modHelp::SetEndRun([&] { ++ended; });
    // Has to exist before Form_Load(), which shows a message box that somebody must answer.
    MessageBoxAnswerer answerer;
    {
        StartupForm startup(folder.qpath());
        startup.SetPrepareRun([&] { ++prepared; });
        startup.Form_Load();
        EXPECT_TRUE(startup.Ended());
        EXPECT_EQ(startup.MainWindow(), nullptr);
    }
    // The hook refers to the local `ended` and modHelp outlives this test, so it must be taken out
    // before the function returns.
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
    // Above the running copy's windows, also the farewell screen, which stays on top.
    EXPECT_TRUE(answerer.Seen()[0].onTop);
}

TEST_F(StartUp, TheRunningCopyPreparesItsFolderBeforeTheReminderAndTheMainWindow)
{
    // The glossary folder is only known once the run is prepared.
    TempDir elsewhere;
    // Undoes the fixture's Activate(): until the hook below runs, the application path names a
    // folder without glossaries. "Tarot" in the name list can then only come from the hook's
    // change of path.
    modDB::SetAppPath(elsewhere.path().string());
    modHelp::SetConnectionProbe([] { return false; });
    MessageBoxAnswerer answerer;
    int prepared = 0;
    bool reminderNotYetRun = false;
    {
        StartupForm startup(QString::fromStdString(elsewhere.path().string()));
        startup.SetPrepareRun([&] {
            ++prepared;
            // Looks at the reminder from inside the hook. Still empty here but filled after
            // Form_Load() proves that preparing comes first.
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
        // Drops the directory and the last suffix: "quorlin.bin" gives "quorlin", and "Glossary"
        // stays as it is.
        const QString base = QFileInfo(QString::fromLatin1(path)).completeBaseName();
        EXPECT_EQ(QCoreApplication::applicationName(), base) << path;
        // Qt falls back to the application name while no display name is set, so equality here
        // shows that none was.
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), base) << path;
    }
    QCoreApplication::setApplicationName(saved);
}

// Message boxes shown before the main window exists (the update question,
// "Application is already running") have no parent to take an icon from:
// they show the application icon that the start-up window sets.
TEST(ApplicationIcon, WindowsWithoutAnIconOfTheirOwnShowTheStartUpWindowsIcon)
{
    // Without this an icon left by an earlier test could pass for the one that the start-up window
    // sets. Constructing the form is enough; Form_Load() is not called.
    QApplication::setWindowIcon(QIcon());
    TempDir glossaries;
    StartupForm startup{QString::fromStdString(glossaries.path().string())};
    ASSERT_FALSE(startup.IMGIcon.isEmpty());
    // QIcon has no comparison of its own, so both icons are drawn at 32 by 32 and compared as
    // images.
    const QImage expected = startup.IMGIcon.first().pixmap(32, 32).toImage();
    ASSERT_FALSE(expected.isNull());

    QMessageBox box(QMessageBox::Information, QStringLiteral("Quorlin"), QStringLiteral("text"), QMessageBox::Ok);
    ASSERT_FALSE(box.windowIcon().isNull());
    EXPECT_EQ(box.windowIcon().pixmap(32, 32).toImage(), expected);
}
