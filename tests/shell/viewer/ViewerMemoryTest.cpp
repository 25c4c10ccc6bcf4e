// The main window's own commands with the real browser engine: the viewer
// follows the main window, the native window survives the first display,
// zoom (remembered across a restart), find in the page, print to PDF, copy
// as text, and the history and favourites as the user reaches them.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebEngineView>
#include <QWheelEvent>

#include "FindBar.h"
#include "RecordList.h"
#include "Remembered.h"
#include "ViewerFixture.h"

using namespace quorlin;
using quorlin::shell::FindBar;
using quorlin::shell::MDI;
using quorlin::shell::RecordList;
using quorlin::shell::WB;
using quorlin::shell::frmMain;

using namespace viewertest;
using quorlin::test::WaitUntil;
using quorlin::userdata::TermRecord;

namespace {

constexpr int kWaitMs = 20000;

class Memory : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        if (HasFatalFailure())
            return;
        server.SetPage("/second/tarot", "<html><head><title>Tarot</title></head><body>"
                                        "<p>The moon card.</p><p>A new moon rises.</p><p>Moon and sun.</p>"
                                        "</body></html>");
        mdi->UseUserMemory();
        mdi->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mdi.get()));
    }

    // A key pressed where the keyboard focus is, as a user presses it.
    static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
    }

    // Types the term and presses Display, with "All" chosen; waits for the page.
    bool Display(const char* term)
    {
        Scope(QStringLiteral("All"));
        mdi->txtKey->setText(QString::fromLatin1(term));
        mdi->txtKey->setFocus();
        mdi->cmdDisplay_Click();
        return WaitSettled();
    }

    // Makes the main window anew, as a new run does, reading the user's memory.
    void Restart()
    {
        mdi.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        mdi = std::make_unique<MDI>();
        mdi->UseUserMemory();
        mdi->ShowAsRemembered();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mdi.get()));
        mdi->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mdi.get()));
    }

    QString Base() const { return server.Base(); }

    quorlin::test::SettingsFolder settings;
};

} // namespace

TEST_F(Memory, TheViewerFollowsTheMainWindowsSize)
{
    mdi->showNormal();
    mdi->resize(900, 640);
    ASSERT_TRUE(Display("Tarot"));
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);

    for (const QSize size : {QSize(1200, 780), QSize(700, 560), QSize(1100, 900)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        mdi->resize(size);
        // Width: the main window's less the left pane's less 250 twips
        // (16.7 pixels, rounded to 17); height: the main window's; the
        // browser: the main window's height less the bands, the toolbar and
        // 750 twips (50 pixels).
        const auto wanted = [&] {
            const QRect frame = mdi->frameGeometry();
            return QSize(frame.width() - mdi->picLeft->width() - 17, frame.height());
        };
        ASSERT_TRUE(WaitUntil([&] { return viewer->size() == wanted(); }))
            << viewer->width() << "x" << viewer->height() << " wanted " << wanted().width() << "x" << wanted().height();
        EXPECT_EQ(viewer->wb->height(), mdi->frameGeometry().height() - mdi->picTop->height()
                                            - mdi->picBottom->height() - mdi->TB->height() - 50);
        EXPECT_EQ(viewer->wb->width(), viewer->contentsRect().width());
    }
}

TEST_F(Memory, TheFirstDisplayKeepsTheNativeWindowAndItsMaximizedState)
{
    mdi.reset();
    mdi = std::make_unique<MDI>();
    // The native window is there before the first show.
    ASSERT_TRUE(mdi->testAttribute(Qt::WA_WState_Created));
    const WId before = mdi->winId();
    const QWindow* handle = mdi->windowHandle();
    mdi->showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mdi.get()));
    ASSERT_TRUE(mdi->isMaximized());
    EXPECT_EQ(mdi->winId(), before);

    ASSERT_TRUE(Display("Tarot"));
    ASSERT_EQ(ViewerPath(), QStringLiteral("/second/tarot"));
    // Let whatever the engine's first page set going in the window settle.
    ASSERT_TRUE(WaitUntil([&] { return frmMain::Loaded()->wb->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(mdi->winId(), before);
    EXPECT_EQ(mdi->windowHandle(), handle);
    EXPECT_TRUE(mdi->isMaximized());
    EXPECT_TRUE(mdi->windowHandle()->windowStates().testFlag(Qt::WindowMaximized));
}

// The offscreen platform never makes a window anew; under a real X server
// (here a virtual one, when xvfb-run is installed) the window would be made
// anew by the first display if it were not made right from the start.
TEST_F(Memory, TheFirstDisplayKeepsTheNativeWindowUnderAnXServer)
{
    if (qEnvironmentVariableIsSet("QUORLIN_UNDER_XVFB"))
        GTEST_SKIP() << "already under the X server";
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty())
        GTEST_SKIP() << "xvfb-run is not installed";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QUORLIN_UNDER_XVFB"), QStringLiteral("1"));
    // Under a sanitizer, the X server's client libraries and the GL driver
    // they load (and unload, so their stacks have no names) keep memory to the
    // end: that run looks at the window only. The same test in this process,
    // offscreen, still runs with every check.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfbRun, {QStringLiteral("-a"), QCoreApplication::applicationFilePath(),
                          QStringLiteral("--gtest_filter=Memory.TheFirstDisplayKeepsTheNativeWindowAndItsMaximizedState")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

TEST_F(Memory, ZoomKeysChangeThePageAndTheZoomIsKeptAcrossARestart)
{
    ASSERT_TRUE(Display("Tarot"));
    WB* browser = frmMain::Loaded()->wb;
    Press(Qt::Key_Plus, Qt::ControlModifier);
    Press(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return qFuzzyCompare(browser->PageZoom(), 1.25); })) << browser->PageZoom();
    Press(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return qFuzzyCompare(browser->PageZoom(), 1.1); })) << browser->PageZoom();
    // Another site's page keeps the zoom.
    mdi->txtKey->setText(QStringLiteral("Wands"));
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitSettled());
    EXPECT_TRUE(qFuzzyCompare(browser->PageZoom(), 1.1)) << browser->PageZoom();

    Restart();
    EXPECT_TRUE(qFuzzyCompare(mdi->ViewerZoom(), 1.1));
    ASSERT_TRUE(Display("Tarot"));
    browser = frmMain::Loaded()->wb;
    EXPECT_TRUE(WaitUntil([&] { return qFuzzyCompare(browser->PageZoom(), 1.1); })) << browser->PageZoom();
    Press(Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return qFuzzyCompare(browser->PageZoom(), 1.0); })) << browser->PageZoom();
    Restart();
    EXPECT_TRUE(qFuzzyCompare(mdi->ViewerZoom(), 1.0));
}

TEST_F(Memory, CtrlAndTheWheelOverThePageZoomInTheSameStepsAndAreRemembered)
{
    ASSERT_TRUE(Display("Tarot"));
    WB* browser = frmMain::Loaded()->wb;
    auto* view = browser->findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return view->focusProxy() != nullptr; }, kWaitMs));
    QWidget* page = view->focusProxy();
    const auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(page->width() / 2.0, page->height() / 2.0);
        QWheelEvent event(at, page->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(page, &event);
    };
    wheel(120, Qt::ControlModifier);
    wheel(120, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return qFuzzyCompare(browser->PageZoom(), 1.25); })) << browser->PageZoom();
    wheel(-120, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return qFuzzyCompare(browser->PageZoom(), 1.1); })) << browser->PageZoom();
    // Without Ctrl the wheel scrolls and leaves the zoom.
    wheel(-120, Qt::NoModifier);
    EXPECT_TRUE(qFuzzyCompare(mdi->ViewerZoom(), 1.1));
    Restart();
    EXPECT_TRUE(qFuzzyCompare(mdi->ViewerZoom(), 1.1));
}

TEST_F(Memory, TheFindBarCountsTheMatchesAndStepsThroughThem)
{
    ASSERT_TRUE(Display("Tarot"));
    frmMain* viewer = frmMain::Loaded();
    Press(Qt::Key_F, Qt::ControlModifier);
    FindBar* bar = viewer->findBar;
    ASSERT_TRUE(bar->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), bar->findText);
    // The bar lies over the page, inside what the workspace shows of it.
    const QRect onScreen = QRect(bar->mapTo(mdi->workspace->viewport(), QPoint(0, 0)), bar->size());
    EXPECT_TRUE(mdi->workspace->viewport()->rect().contains(onScreen));

    QTest::keyClicks(bar->findText, QStringLiteral("moon"));
    EXPECT_TRUE(WaitUntil([&] { return bar->matchCount->text() == QStringLiteral("1 of 3"); }, kWaitMs))
        << bar->matchCount->text().toStdString();
    Press(Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([&] { return bar->matchCount->text() == QStringLiteral("2 of 3"); }, kWaitMs))
        << bar->matchCount->text().toStdString();
    Press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(WaitUntil([&] { return bar->matchCount->text() == QStringLiteral("1 of 3"); }, kWaitMs))
        << bar->matchCount->text().toStdString();
    QTest::mouseClick(bar->findPrevious, Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return bar->matchCount->text() == QStringLiteral("3 of 3"); }, kWaitMs))
        << bar->matchCount->text().toStdString();
    bar->findText->setFocus();
    bar->findText->selectAll();
    QTest::keyClicks(bar->findText, QStringLiteral("comet"));
    EXPECT_TRUE(WaitUntil([&] { return bar->matchCount->text() == QStringLiteral("No matches"); }, kWaitMs))
        << bar->matchCount->text().toStdString();

    // Escape closes the bar (and stops nothing: the window's Escape is not run).
    Press(Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(ViewerPath(), QStringLiteral("/second/tarot"));
}

TEST_F(Memory, RightToLeftTheFindBarStandsInTheMirroredCorner)
{
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    Restart();
    const bool displayed = Display("Tarot");
    Press(Qt::Key_F, Qt::ControlModifier);
    frmMain* viewer = frmMain::Loaded();
    FindBar* bar = viewer ? viewer->findBar : nullptr;
    const bool shown = bar && bar->isVisible();
    const QRect onScreen = shown ? QRect(bar->mapTo(mdi->workspace->viewport(), QPoint(0, 0)), bar->size()) : QRect();
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    ASSERT_TRUE(displayed);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(mdi->workspace->viewport()->rect().contains(onScreen));
    // Near the top left corner of what the workspace shows of the page.
    EXPECT_LT(onScreen.center().x(), mdi->workspace->viewport()->width() / 2);
    EXPECT_LE(onScreen.left(), 40);
    EXPECT_LE(onScreen.top(), 16);
}

TEST_F(Memory, PrintingToAPdfFileGivesADocument)
{
    ASSERT_TRUE(Display("Tarot"));
    quorlin::test::TempDir dir;
    const QString path = QString::fromStdString((dir / "page.pdf").string());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    QSignalSpy finished(frmMain::Loaded()->wb, &WB::PrintFinished);
    ASSERT_TRUE(mdi->PrintPageOn(&printer));
    ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }, 60000));
    EXPECT_TRUE(finished.first().first().toBool());
    QFile pdf(path);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.contains("/Page"));
    EXPECT_GT(bytes.size(), 1000);
}

TEST_F(Memory, CopyPageAsTextPutsThePagesWordsOnTheClipboard)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(Display("Tarot"));
    Press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(WaitUntil([&] {
        return QGuiApplication::clipboard()->text() == QStringLiteral("The moon card.\n\nA new moon rises.\n\nMoon and sun.");
    }, kWaitMs)) << QGuiApplication::clipboard()->text().toStdString();
}

TEST_F(Memory, TheHistoryListsDisplaysNewestFirstAndDisplaysTheChosenOne)
{
    ASSERT_TRUE(Display("Tarot"));
    ASSERT_TRUE(Display("Wands"));
    ASSERT_TRUE(Display("Wands"));
    // Not a term of any glossary: the viewer goes there, the history keeps nothing of it.
    ASSERT_TRUE(Display("nowhere-term"));
    using quorlin::userdata::HistoryEntry;
    ASSERT_EQ(mdi->History().Entries().size(), 2);
    EXPECT_EQ(mdi->History().Entries().at(0).record,
              (TermRecord{QStringLiteral("First"), QStringLiteral("Wands"), Base() + QStringLiteral("/first/wands")}));
    EXPECT_EQ(mdi->History().Entries().at(1).record,
              (TermRecord{QStringLiteral("Second"), QStringLiteral("Tarot"), Base() + QStringLiteral("/second/tarot")}));

    Press(Qt::Key_H, Qt::ControlModifier);
    RecordList* list = mdi->historyList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    ASSERT_EQ(list->entries->topLevelItemCount(), 2);
    EXPECT_EQ(list->entries->topLevelItem(0)->text(0), QStringLiteral("Wands"));
    EXPECT_EQ(list->entries->topLevelItem(0)->text(1), QStringLiteral("First"));
    EXPECT_EQ(list->entries->topLevelItem(1)->text(0), QStringLiteral("Tarot"));
    ASSERT_EQ(QApplication::focusWidget(), list->entries);
    QTest::keyClick(list->entries, Qt::Key_Down);
    QTest::keyClick(list->entries, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return ViewerPath() == QStringLiteral("/second/tarot"); }, kWaitMs));
    EXPECT_EQ(mdi->historyList(), nullptr);
    EXPECT_EQ(mdi->History().Entries().at(0).record.term, QStringLiteral("Tarot"));

    // Kept across a restart, and cleared from the list.
    Restart();
    ASSERT_EQ(mdi->History().Entries().size(), 3);
    mdi->ShowHistory();
    list = mdi->historyList();
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list->cmdRemove, Qt::LeftButton);
    EXPECT_EQ(list->entries->topLevelItemCount(), 0);
    Restart();
    EXPECT_TRUE(mdi->History().Entries().isEmpty());
}

TEST_F(Memory, FavouritesToggleListDisplayRemoveAndGoThroughCsv)
{
    const TermRecord tarot{QStringLiteral("Second"), QStringLiteral("Tarot"), Base() + QStringLiteral("/second/tarot")};
    const TermRecord wands{QStringLiteral("First"), QStringLiteral("Wands"), Base() + QStringLiteral("/first/wands")};
    // Nothing shown yet: the key does nothing.
    Press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(mdi->Favourites().Entries().isEmpty());

    ASSERT_TRUE(Display("Tarot"));
    Press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(mdi->Favourites().Entries(), QList<TermRecord>{tarot});
    Press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(mdi->Favourites().Entries().isEmpty());
    Press(Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(Display("Wands"));
    Press(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(mdi->Favourites().Entries(), (QList<TermRecord>{tarot, wands}));

    Press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    RecordList* list = mdi->favouritesList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    ASSERT_EQ(list->entries->topLevelItemCount(), 2);
    ASSERT_EQ(QApplication::focusWidget(), list->entries);
    QTest::keyClick(list->entries, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return ViewerPath() == QStringLiteral("/second/tarot"); }, kWaitMs));
    EXPECT_EQ(mdi->favouritesList(), nullptr);

    // A double click displays as well.
    mdi->ShowFavourites();
    list = mdi->favouritesList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    QTreeWidgetItem* second = list->entries->topLevelItem(1);
    ASSERT_NE(second, nullptr);
    const QPoint at = list->entries->visualItemRect(second).center();
    QTest::mouseClick(list->entries->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->entries->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(WaitUntil([&] { return ViewerPath() == QStringLiteral("/first/wands"); }, kWaitMs));
    EXPECT_EQ(mdi->History().Entries().at(0).record, wands);

    // Export, then a fresh run with no favourites imports them.
    quorlin::test::TempDir dir;
    const QString csv = QString::fromStdString((dir / "favourites.csv").string());
    QString error;
    ASSERT_TRUE(mdi->ExportFavourites(csv, &error)) << error.toStdString();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("glossary,term,link\r\nSecond,Tarot,%1/second/tarot\r\nFirst,Wands,%1/first/wands\r\n").arg(Base()));

    mdi->ShowFavourites();
    list = mdi->favouritesList();
    ASSERT_NE(list, nullptr);
    list->entries->setFocus();
    QTest::keyClick(list->entries, Qt::Key_Delete);
    EXPECT_EQ(mdi->Favourites().Entries(), QList<TermRecord>{wands});
    EXPECT_EQ(list->entries->topLevelItemCount(), 1);
    Restart();
    EXPECT_EQ(mdi->Favourites().Entries(), QList<TermRecord>{wands});
    EXPECT_EQ(mdi->ImportFavourites(csv, &error), 1) << error.toStdString();
    EXPECT_EQ(mdi->Favourites().Entries(), (QList<TermRecord>{wands, tarot}));

    // A file that is not a list of favourites changes nothing.
    QFile bad(csv);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("glossary,term\r\nonly,two\r\n");
    bad.close();
    EXPECT_EQ(mdi->ImportFavourites(csv, &error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("line 1"))) << error.toStdString();
    EXPECT_EQ(mdi->Favourites().Entries(), (QList<TermRecord>{wands, tarot}));
}
