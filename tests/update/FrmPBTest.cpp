/*
 * Takes the progress dialog through its life: loading, ticking, closing by itself or by the user,
 * and its icon and place on the screen. Where ticks are counted, Timer1 is stopped and
 * Timer1_Timer called directly, so the result does not depend on timing; one test keeps the real
 * timer wiring and runs the dialog modally. StepsDone and the bar advance together up to 50, and
 * one further tick accepts the dialog, stops the timer and sets the count back to 0.
 */
#include "frmPB.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "QuorlinVersion.h"

#include <vector>

using namespace quorlin;
using quorlin::update::frmPB;

namespace {

TEST(frmPB, LoadsWithAnEmptyBarAndARunningTimer)
{
    frmPB pb;
    // 50 steps at one per 100 ms fill the bar in about five seconds; the window closes one tick
    // later.
    EXPECT_EQ(pb.MaxSteps, 50);
    EXPECT_EQ(pb.StepsDone, 0);
    EXPECT_EQ(pb.PB->minimum(), 0);
    EXPECT_EQ(pb.PB->maximum(), 50);
    EXPECT_EQ(pb.PB->value(), 0);
    EXPECT_EQ(pb.Timer1->interval(), 100);
    EXPECT_TRUE(pb.Timer1->isActive());
    // The program's name and its version's first two numbers.
    EXPECT_EQ(pb.windowTitle(), QString("Quorlin v%1.%2").arg(QUORLIN_VERSION_MAJOR).arg(QUORLIN_VERSION_MINOR));
    EXPECT_EQ(pb.Label1->text(), "Please wait while Dictionary is Updating ....");

    const Qt::WindowFlags flags = pb.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(pb.font().family(), "Verdana");
    EXPECT_DOUBLE_EQ(pb.font().pointSizeF(), 8.25);

    // 15 twips to a pixel: client area 5925 x 1305, the bar at 195,720 sized 5520 x 300.
    EXPECT_EQ(pb.size(), QSize(395, 87));
    EXPECT_EQ(pb.PB->geometry(), QRect(13, 48, 368, 20));
    EXPECT_EQ(pb.Label1->pos(), QPoint(74, 16));
}

TEST(frmPB, EachTickFillsOneStepAndTheTickAfterFullCloses)
{
    frmPB pb;
    pb.Timer1->stop();   // the test drives the ticks
    pb.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pb));
    EXPECT_TRUE(pb.PB->isVisible());
    for (int tick = 1; tick <= 50; ++tick) {
        pb.Timer1_Timer();
        ASSERT_EQ(pb.StepsDone, tick);
        ASSERT_EQ(pb.PB->value(), tick);
        ASSERT_TRUE(pb.isVisible()) << "closed early at tick " << tick;
    }
    pb.Timer1_Timer();
    EXPECT_FALSE(pb.isVisible());
    EXPECT_EQ(pb.result(), QDialog::Accepted);
    EXPECT_EQ(pb.StepsDone, 0);
    EXPECT_FALSE(pb.Timer1->isActive());
    EXPECT_FALSE(pb.PB->isVisible());
}

TEST(frmPB, ModalRunWithItsOwnTimerShowsEveryValueInOrderAndReturns)
{
    frmPB pb;
    // Keep the real wiring of Timer1 but let its ticks come quickly.
    pb.Timer1->setInterval(1);
    // valueChanged fires only on a real change, so the starting 0 is absent; resetting the bar
    // while closing would add a trailing 0 and fail the comparison.
    std::vector<int> values;
    QObject::connect(pb.PB, &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
    bool stillOpenWhenFull = false;
    // The full bar must be reached while the window is still open, so filling and closing need
    // separate ticks.
    QObject::connect(pb.PB, &QProgressBar::valueChanged, [&](int v) {
        if (v == 50)
            stillOpenWhenFull = pb.isVisible();
    });
    // Safety net: a window that never closes itself fails instead of hanging.
    QTimer::singleShot(20000, &pb, [&] { pb.done(-1); });
    const int result = pb.exec();
    EXPECT_EQ(result, QDialog::Accepted);
    std::vector<int> expected;
    for (int v = 1; v <= 50; ++v)
        expected.push_back(v);
    EXPECT_EQ(values, expected);
    EXPECT_TRUE(stillOpenWhenFull);
    EXPECT_EQ(pb.StepsDone, 0);
}

TEST(frmPB, CloseBoxEndsTheWaitAndTheNextWindowStartsEmpty)
{
    {
        frmPB pb;
        pb.Timer1->stop();
        // The zero timer is queued here but fires only once exec runs its event loop, so the ticks
        // and the close reach an open modal window.
        QTimer::singleShot(0, &pb, [&] {
            for (int i = 0; i < 10; ++i)
                pb.Timer1_Timer();
            pb.close();
        });
        EXPECT_EQ(pb.exec(), QDialog::Rejected);
        EXPECT_EQ(pb.StepsDone, 0);
        EXPECT_FALSE(pb.Timer1->isActive());
    }
    {
        frmPB pb;
        pb.Timer1->stop();
        QTimer::singleShot(0, &pb, [&] {
            pb.Timer1_Timer();
            QTest::keyClick(&pb, Qt::Key_Escape);
        });
        EXPECT_EQ(pb.exec(), QDialog::Rejected);
        EXPECT_EQ(pb.StepsDone, 0);
    }
    // No progress may carry over from the two runs abandoned above, after 10 steps and after 1.
    frmPB next;
    EXPECT_EQ(next.StepsDone, 0);
    EXPECT_EQ(next.PB->value(), 0);
}

TEST(frmPB, CarriesTheIconOfTheWindowThatShowsIt)
{
    QWidget owner;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkBlue);
    owner.setWindowIcon(QIcon(pixmap));
    // Declared after its parent so that it is destroyed first; in the other order the owner's
    // destructor would try to delete this stack object.
    frmPB pb(&owner);
    EXPECT_EQ(pb.windowIcon().cacheKey(), owner.windowIcon().cacheKey());
}

TEST(frmPB, OpensCentredOnTheScreen)
{
    frmPB pb;
    pb.Timer1->stop();
    pb.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pb));
    const QScreen* screen = pb.screen();
    ASSERT_NE(screen, nullptr);
    const QPoint centre = screen->availableGeometry().center();
    const QPoint mine = pb.frameGeometry().center();
    // The horizontal and vertical offsets are added together; two pixels leave room for the
    // rounding of both centres to whole pixels.
    EXPECT_LE((centre - mine).manhattanLength(), 2);
    pb.close();
}

} // namespace
