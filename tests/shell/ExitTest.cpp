// Leaving the program: every way of closing the main window leads to the
// farewell screen with the main window and the viewer gone, and closing the
// farewell screen ends a real run with status 0 and no lock left behind.
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMdiArea>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QUuid>
#include <QWindow>

#include "MDI.h"
#include "QtTestSupport.h"
#include "StartupForm.h"
#include "frmMain.h"
#include "frmNagScreen2.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::links::frmNagScreen2;
using quorlin::shell::MDI;
using quorlin::shell::StartupForm;
using quorlin::shell::frmMain;

using namespace quorlin::test;

namespace {

// Captureless lambdas convert to this plain function pointer, so an entry may use nothing but the
// window it is given.
struct ClosePath {
    const char* label;
    void (*close)(MDI&);
};

// The last two entries call the handlers directly, without a click or a menu action. The window
// system entry needs a window already shown, since windowHandle() is null before the native window
// exists.
const ClosePath MainClosePaths[] = {
    {"File, Exit", [](MDI& w) { w.mnuExit->trigger(); }},
    {"Exit button", [](MDI& w) { QTest::mouseClick(w.cmdExit, Qt::LeftButton); }},
    {"close box", [](MDI& w) { w.close(); }},
    {"window system", [](MDI& w) { w.windowHandle()->close(); }},
    {"mnuExit_Click", [](MDI& w) { w.mnuExit_Click(); }},
    {"cmdExit_Click", [](MDI& w) { w.cmdExit_Click(); }},
};

// Walks the top-level widgets because instance() returns a single pointer and could not reveal a
// second screen. A hidden screen still waiting for its deletion is not counted.
int farewellScreens()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<frmNagScreen2*>(w) && w->isVisible() ? 1 : 0;
    return n;
}

QList<QWidget*> visibleWindows()
{
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            out << w;
    return out;
}

class LeavingTheMainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.WriteGlossary("tarot", {"The Fool", "The Star"});
        folder.WriteCatalogue({"Tarot"});
        folder.Activate("http://127.0.0.1:9/quorlin/ssd.php");
        modHelp::SetConnectionProbe([] { return false; });
        modHelp::ResetUnloading();
        // The hook captures the fixture, so TearDown must clear it before the fixture is
        // destroyed.
        modHelp::SetEndRun([this] { ++runEnded; });
    }
    void TearDown() override
    {
        // A test may finish with the farewell screen still up, so it is deleted here, while the
        // end-of-run hook can still reach a live counter.
        if (frmNagScreen2* f = frmNagScreen2::instance())
            delete f;
        mdi.reset();
        modHelp::SetEndRun({});
        modHelp::SetConnectionProbe({});
        modHelp::ResetUnloading();
    }
    // The new window is built before the assignment releases an old one, so a caller that opens
    // repeatedly resets mdi first to avoid having two at once.
    MDI& open()
    {
        mdi = std::make_unique<MDI>();
        mdi->show();
        // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mdi.get()));
        return *mdi;
    }

    AppFolder folder;
    SettingsFolder settings;
    MessageBoxAnswerer answerer;
    UrlCatcher urls;
    std::unique_ptr<MDI> mdi;
    int runEnded = 0;
};

TEST_F(LeavingTheMainWindow, EveryClosePathShowsTheFarewellScreenAndTakesTheViewerAlong)
{
    for (const ClosePath& path : MainClosePaths) {
        SCOPED_TRACE(path.label);
        // SetUp runs once for the whole loop, so each pass must restore the unloading state and
        // the counter itself.
        modHelp::ResetUnloading();
        runEnded = 0;
        MDI& w = open();
        mdi->OpenViewer();
        QPointer<frmMain> viewer = frmMain::Loaded();
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(viewer->isVisible());

        path.close(w);

        QPointer<frmNagScreen2> farewell = frmNagScreen2::instance();
        ASSERT_TRUE(farewell);
        EXPECT_TRUE(farewell->isVisible());
        EXPECT_FALSE(farewell->isModal());
        EXPECT_FALSE(w.isVisible());
        // The viewer may be released only once the event loop runs again, hence the wait; the
        // QPointer turns null when that happens.
        EXPECT_TRUE(WaitUntil([&] { return viewer.isNull(); })) << "the viewer is closed and released";
        EXPECT_EQ(frmMain::Loaded(), nullptr);
        EXPECT_TRUE(w.workspace->subWindowList().isEmpty());
        // The run goes on: the farewell screen is the only window left.
        EXPECT_EQ(runEnded, 0);
        EXPECT_FALSE(modHelp::Unloading());
        EXPECT_EQ(visibleWindows(), QList<QWidget*>{farewell.data()});

        // Closing the farewell screen ends the run; the main window's second
        // close on the way brings no second farewell screen.
        farewell->close();
        // A counter, not a flag, so that ending the run twice would show as 2.
        EXPECT_EQ(runEnded, 1);
        EXPECT_EQ(farewellScreens(), 0);
        EXPECT_TRUE(visibleWindows().isEmpty());
        EXPECT_TRUE(WaitUntil([&] { return farewell.isNull(); })) << "the farewell screen is released";
        mdi.reset();
    }
    EXPECT_TRUE(answerer.Seen().empty());
    EXPECT_TRUE(urls.Urls().isEmpty());
}

TEST_F(LeavingTheMainWindow, WorksWithoutAViewerAndShowsOneFarewellScreen)
{
    MDI& w = open();
    ASSERT_EQ(frmMain::Loaded(), nullptr);
    w.close();
    EXPECT_EQ(farewellScreens(), 1);
    // Closing the hidden main window again changes nothing.
    w.close();
    EXPECT_EQ(farewellScreens(), 1);
    EXPECT_EQ(runEnded, 0);
}

TEST_F(LeavingTheMainWindow, EndingTheRunWhileTheMainWindowIsOpenShowsNoFarewell)
{
    MDI& w = open();
    mdi->OpenViewer();
    QPointer<frmMain> viewer = frmMain::Loaded();
    ASSERT_TRUE(viewer);
    modHelp::UnloadAllForms();
    EXPECT_EQ(runEnded, 1);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(frmNagScreen2::instance(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return viewer.isNull(); }));
}

// ---- a whole run as a child process ----

QString probePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/exit_probe");
}

struct RunCase {
    const char* mainClose;
    const char* farewellClose;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of RunCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.mainClose << "_then_" << c.farewellClose;
}

class WholeRun : public ::testing::TestWithParam<RunCase> {
protected:
    void SetUp() override
    {
        folder.WriteGlossary("tarot", {"The Fool"});
        folder.WriteCatalogue({"Tarot"});
    }
    AppFolder folder;
};

TEST_P(WholeRun, EndsWithStatusZeroAndReleasesTheLock)
{
    const QString lockPath = StartupForm::LockPath(folder.qpath());
    QProcess probe;
    probe.setProgram(probePath());
    probe.setArguments({folder.qpath(), QString::fromLatin1(GetParam().mainClose),
                        QString::fromLatin1(GetParam().farewellClose)});
    // Kept apart so that Qt's warnings on standard error cannot slip between the stage lines
    // compared below.
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.start();
    ASSERT_TRUE(probe.waitForStarted(20000));
    // Longer than the probe's own 30 second limit, so a stuck event loop normally reports
    // "timeout" with status 3 before this kill is needed.
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
        FAIL() << "the run did not end";
    }
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const std::string shown = lines.join(u'|').toStdString() + " / "
        + QString::fromUtf8(probe.readAllStandardError()).toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << shown;
    EXPECT_EQ(probe.exitCode(), 0) << shown;
    // Status 0 alone is not enough: the probe also returns 0 after printing "ended" when start-up
    // stops early. Only the full sequence of lines proves that every stage was reached.
    EXPECT_EQ(lines, (QStringList{"main-shown:1", "viewer-shown:1", "farewell-shown:1", "main-hidden:1",
                                  "viewer-gone:1", "startup-hidden:1", "lock-held:1", "loop-ended"}))
        << shown;
    EXPECT_FALSE(QFile::exists(lockPath)) << lockPath.toStdString();
    // Does nothing after a good run; after a failed check it clears the leftover lock file.
    QFile::remove(lockPath);
}

// Four of the twelve possible pairs: each way of closing the main window once, and each way of
// closing the farewell screen at least once.
INSTANTIATE_TEST_SUITE_P(
    ClosePaths, WholeRun,
    ::testing::Values(RunCase{"menu", "button"}, RunCase{"button", "closebox"}, RunCase{"closebox", "windowsystem"},
                      RunCase{"windowsystem", "button"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the first case becomes
        // menu_then_button.
        return std::string(info.param.mainClose) + "_then_" + info.param.farewellClose;
    });

} // namespace
