// The About window: where it opens, and which clicks on its links open a page.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "FarewellSupport.h"
#include "QuorlinVersion.h"
#include "frmAbout.h"

using namespace quorlin;
using quorlin::links::frmAbout;

using quorlin::test::UrlCatcher;

namespace {

// Every caption that names the product and the About window's title read
// "Quorlin v" with the major and minor version of the build; the version
// itself is the build's three-part version.
TEST(ApplicationTitle, IsQuorlinVWithTheMajorAndMinorVersion)
{
    const QString major = QString::number(QUORLIN_VERSION_MAJOR);
    const QString minor = QString::number(QUORLIN_VERSION_MINOR);
    EXPECT_EQ(QString(QUORLIN_TITLE), QStringLiteral("Quorlin v") + major + '.' + minor);
    EXPECT_TRUE(QString(QUORLIN_VERSION).startsWith(major + '.' + minor + '.')) << QUORLIN_VERSION;
    frmAbout about;
    EXPECT_EQ(about.windowTitle(), QString(QUORLIN_TITLE));
    EXPECT_EQ(about.Label2->text(), QString(QUORLIN_TITLE));
}

// A window manager may offer a minimise button the window does not ask for:
// the modal window stays with its owner (transient for it) and is never left
// minimised on its own while the owner waits for it.
TEST(AboutWindow, BelongsToItsOwnerAndIsNotMinimisedAlone)
{
    QWidget owner;
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    frmAbout about(&owner);
    about.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    ASSERT_NE(about.windowHandle(), nullptr);
    EXPECT_EQ(about.windowHandle()->transientParent(), owner.windowHandle());
    EXPECT_FALSE(about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));

    about.setWindowState(about.windowState() | Qt::WindowMinimized);
    EXPECT_TRUE(quorlin::test::WaitUntil([&] { return !about.isMinimized(); }, 5000));
    EXPECT_TRUE(about.isVisible());
    EXPECT_TRUE(about.isModal());
    about.accept();
}

TEST(AboutWindow, OpensCentredOnTheScreenWhereverItsOwnerStands)
{
    QWidget owner;
    owner.setGeometry(20, 20, 320, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        frmAbout about(&owner);
        about.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        const QScreen* screen = about.screen();
        ASSERT_NE(screen, nullptr);
        const QPoint centre = screen->availableGeometry().center();
        EXPECT_LE((about.frameGeometry().center() - centre).manhattanLength(), 2)
            << "about at " << about.frameGeometry().center().x() << "," << about.frameGeometry().center().y();
        about.accept();
    }
}

TEST(AboutWindow, OnlyAClickEndingOverALinkOpensItsPage)
{
    farewell_test::UseLoopbackSite();
    const QString base = farewell_test::SiteBase;
    struct Case {
        const char* label;
        std::function<QLabel*(frmAbout&)> link;
        Qt::MouseButton button;
        bool releasedOver;
        QStringList opened;
    };
    const auto home = [](frmAbout& a) { return a.lblHomePage; };
    const auto coBrand = [](frmAbout& a) { return a.lblCoBrand; };
    const Case cases[] = {
        {"home page", home, Qt::LeftButton, true, {base + "?page=home-page"}},
        {"co-brand label opens the fully branded page", coBrand, Qt::LeftButton, true,
         {base + "?page=fully-branded"}},
        {"home page, dragged off", home, Qt::LeftButton, false, {}},
        {"co-brand label, dragged off", coBrand, Qt::LeftButton, false, {}},
        {"right button", home, Qt::RightButton, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        UrlCatcher urls;
        frmAbout about;
        about.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        QLabel* link = c.link(about);
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        const QPoint inside(3, 3);
        const QPoint release = c.releasedOver ? inside : QPoint(link->width() + 40, link->height() + 40);
        QTest::mousePress(link, c.button, {}, inside);
        QTest::mouseRelease(link, c.button, {}, release);
        EXPECT_EQ(urls.Texts(), c.opened);
        EXPECT_TRUE(about.isVisible()) << "a link leaves the window open";
        about.accept();
    }
}

} // namespace
