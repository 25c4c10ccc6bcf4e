// Where the viewer appears in the main window as the user sees it: a main
// window shown maximized, as at start-up, a display, and the part of the
// viewer's browser or notice that is really left on the screen.
#include <QLabel>
#include <QMdiArea>

#include "ViewerFixture.h"

using namespace quorlin;
using quorlin::shell::frmMain;

using namespace viewertest;

namespace {

// The part of `widget` that its ancestors up to the top-level window leave
// uncovered by their own edges, in the widget's coordinates.
QRect UnclippedPart(const QWidget* widget)
{
    QRect part = widget->rect();
    QPoint offset(0, 0);
    for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        offset += w->pos();
        const QWidget* parent = w->parentWidget();
        if (!parent)
            break;
        part &= parent->rect().translated(-offset);
    }
    return part;
}

template <bool IsOnline>
class Placement : public ViewerFixture {
protected:
    bool Online() const override { return IsOnline; }

    frmMain* DisplayInMaximizedWindow()
    {
        mdi.reset();
        mdi = std::make_unique<MDI>();
        mdi->showMaximized();
        if (!QTest::qWaitForWindowExposed(mdi.get()))
            return nullptr;
        mdi->txtKey->setText("Tarot");
        mdi->cmdDisplay_Click();
        return frmMain::Loaded();
    }
};

using OfflinePlacement = Placement<false>;
using OnlinePlacement = Placement<true>;

} // namespace

TEST_F(OfflinePlacement, TheWholeNoticeIsLeftOnTheScreen)
{
    frmMain* viewer = DisplayInMaximizedWindow();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(viewer->isVisible());
    EXPECT_EQ(mdi->workspace->activeSubWindow(), viewer);
    ASSERT_TRUE(viewer->lblCaption->isVisible());
    EXPECT_EQ(UnclippedPart(viewer->lblCaption), viewer->lblCaption->rect());
    EXPECT_EQ(viewer->widget()->geometry(), viewer->contentsRect());
}

TEST_F(OnlinePlacement, TheBrowserFillsTheViewerAfterEveryResize)
{
    frmMain* viewer = DisplayInMaximizedWindow();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(viewer->wb->isVisible());
    ASSERT_GT(viewer->wb->width(), 0);
    ASSERT_GT(viewer->wb->height(), 0);
    EXPECT_EQ(UnclippedPart(viewer->wb).size(), viewer->wb->size());

    // A smaller viewer still shows its browser from the top-left corner.
    viewer->resize(viewer->width() / 2, viewer->height() / 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer->widget()->geometry(), viewer->contentsRect());
    EXPECT_EQ(UnclippedPart(viewer->wb).topLeft(), QPoint(0, 0));
    EXPECT_FALSE(UnclippedPart(viewer->wb).isEmpty());
}
