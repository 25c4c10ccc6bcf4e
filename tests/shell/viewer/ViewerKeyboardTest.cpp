// The main window and the viewer by keyboard alone, with the real browser
// engine: from start-up to a displayed page and back, the keys that leave
// the page, the viewer's accelerators, and every link label.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "ViewerFixture.h"

using namespace quorlin;
using quorlin::shell::frmMain;

using namespace viewertest;
using quorlin::test::WaitUntil;

namespace {

constexpr int kWaitMs = 20000;

class ViewerKeyboard : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        if (HasFatalFailure())
            return;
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

    static QString FocusName()
    {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() + QStringLiteral(" (") + QLatin1String(focus->metaObject()->className())
                + QStringLiteral(")")
                     : QStringLiteral("none");
    }

    bool InPage() const
    {
        frmMain* viewer = frmMain::Loaded();
        return viewer && viewer->wb->PageHasFocus();
    }

    // The keyboard focus is in the page on both sides: in the view for Qt,
    // and the document has it for the browser engine, which hears of the
    // focus by a message of its own; a Tab sent before that lands elsewhere.
    bool WaitInPage()
    {
        return WaitUntil([&] { return InPage() && PageScript("document.hasFocus()").toBool(); }, kWaitMs);
    }

    QVariant PageScript(const char* script)
    {
        frmMain* viewer = frmMain::Loaded();
        auto* view = viewer ? viewer->wb->findChild<QWebEngineView*>() : nullptr;
        if (!view)
            return {};
        QVariant result;
        bool done = false;
        view->page()->runJavaScript(QString::fromLatin1(script), [&](const QVariant& v) {
            result = v;
            done = true;
        });
        WaitUntil([&] { return done; }, kWaitMs);
        return result;
    }

    bool WaitFocus(QWidget* widget) { return WaitUntil([widget] { return widget->hasFocus(); }, kWaitMs); }

    // The id of the page's focused element ("" for none).
    QString ActiveElement()
    {
        frmMain* viewer = frmMain::Loaded();
        auto* view = viewer ? viewer->wb->findChild<QWebEngineView*>() : nullptr;
        if (!view)
            return QStringLiteral("?");
        QString id = QStringLiteral("?");
        bool done = false;
        view->page()->runJavaScript(
            QStringLiteral("(function(){var e=document.activeElement;"
                           "return e&&e!==document.body?(e.id||e.tagName):'';})()"),
            [&](const QVariant& v) {
                id = v.toString();
                done = true;
            });
        WaitUntil([&] { return done; }, kWaitMs);
        return id;
    }

    quorlin::test::UrlCatcher urls;
};

} // namespace

TEST_F(ViewerKeyboard, FromStartUpToAPageAndBackToTheKeywordBoxWithoutTheMouse)
{
    server.SetPage("/second/tarot",
                   "<html><body><a id=\"first\" href=\"/a\">first</a> <a id=\"last\" href=\"/b\">last</a>"
                   "</body></html>");
    // The window opens ready for typing.
    ASSERT_TRUE(mdi->txtKey->hasFocus()) << FocusName().toStdString();
    QTest::keyClicks(mdi->txtKey, "Tarot");
    // Tab to the Display button: Search, the term list, Display; Space presses it.
    for (QWidget* expected : {static_cast<QWidget*>(mdi->cmdSearch), static_cast<QWidget*>(mdi->lstKeys),
                              static_cast<QWidget*>(mdi->cmdDisplay)}) {
        Press(Qt::Key_Tab);
        ASSERT_TRUE(expected->hasFocus()) << "expected " << expected->objectName().toStdString() << ", focus on "
                                          << FocusName().toStdString();
    }
    Press(Qt::Key_Space);
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(ViewerPath(), QString("/second/tarot"));

    // F6 goes into the page and back to where the focus was in the left pane.
    Press(Qt::Key_F6);
    ASSERT_TRUE(WaitUntil([&] { return InPage(); }, kWaitMs)) << FocusName().toStdString();
    Press(Qt::Key_F6);
    EXPECT_TRUE(WaitFocus(mdi->cmdDisplay)) << FocusName().toStdString();
    Press(Qt::Key_F6, Qt::ShiftModifier);
    ASSERT_TRUE(WaitUntil([&] { return InPage(); }, kWaitMs)) << FocusName().toStdString();
    Press(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_TRUE(WaitFocus(mdi->cmdDisplay)) << FocusName().toStdString();

    // Escape in the page goes to the keyword box, wherever the focus came from.
    Press(Qt::Key_F6);
    ASSERT_TRUE(WaitInPage());
    Press(Qt::Key_Tab);
    EXPECT_TRUE(WaitUntil([&] { return ActiveElement() == QString("first"); }, kWaitMs));
    Press(Qt::Key_Escape);
    EXPECT_TRUE(WaitFocus(mdi->txtKey)) << FocusName().toStdString();
    EXPECT_EQ(ViewerPath(), QString("/second/tarot"));
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(ViewerKeyboard, TabPastThePageWrapsToTheLeftPaneAndShiftTabComesBack)
{
    server.SetPage("/second/tarot",
                   "<html><body><a id=\"first\" href=\"/a\">first</a> <a id=\"last\" href=\"/b\">last</a>"
                   "</body></html>");
    mdi->txtKey->setText("Tarot");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(ViewerPath(), QString("/second/tarot"));
    mdi->txtKey->setFocus();

    Press(Qt::Key_F6);
    ASSERT_TRUE(WaitInPage());
    Press(Qt::Key_Tab);
    ASSERT_TRUE(WaitUntil([&] { return ActiveElement() == QString("first"); }, kWaitMs));
    Press(Qt::Key_Tab);
    ASSERT_TRUE(WaitUntil([&] { return ActiveElement() == QString("last"); }, kWaitMs));
    // Past the last element the engine hands the focus on: round to the selector.
    Press(Qt::Key_Tab);
    EXPECT_TRUE(WaitFocus(mdi->cboNames)) << FocusName().toStdString();

    // Shift+Tab from the selector goes back into the page (it is last in the
    // order), and before its first element on to the toolbar's last link.
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(WaitUntil([&] { return InPage(); }, kWaitMs)) << FocusName().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return ActiveElement() == QString("last"); }, kWaitMs));
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(WaitUntil([&] { return ActiveElement() == QString("first"); }, kWaitMs));
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(WaitFocus(mdi->Label4)) << FocusName().toStdString();
}

TEST_F(ViewerKeyboard, EveryLinkLabelIsReachedByTabAndOpensWithEnterOrSpace)
{
    // From the Display button on: the bottom band's visible link, Exit, the
    // toolbar's six buttons and its two links; the co-branding label lies
    // under another and is skipped.
    struct Stop {
        QWidget* widget;
        const char* page;  // the page a link opens, or null for a button
    };
    std::vector<Stop> stops = {{mdi->lblFullBrand, "fully-branded"}, {mdi->cmdExit, nullptr}};
    for (QAction* action : mdi->TB->actions())
        stops.push_back({mdi->TB->widgetForAction(action), nullptr});
    stops.push_back({mdi->Label61, "home-page"});
    stops.push_back({mdi->Label4, "home-page"});
    mdi->cmdDisplay->setFocus();
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.widget->objectName().toStdString() + " " + stop.widget->accessibleName().toStdString()
                     + (qobject_cast<QAbstractButton*>(stop.widget)
                            ? qobject_cast<QAbstractButton*>(stop.widget)->text().toStdString()
                            : std::string()));
        Press(Qt::Key_Tab);
        ASSERT_TRUE(stop.widget->hasFocus()) << FocusName().toStdString();
        if (!stop.page)
            continue;
        const QString page = QString("%1?page=%2").arg(server.Url("/quorlin/ssd.php"), stop.page);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            urls.Clear();
            Press(key);
            EXPECT_EQ(urls.Texts(), QStringList({page})) << key;
        }
        EXPECT_TRUE(stop.widget->hasFocus());
    }
    EXPECT_FALSE(mdi->lblCoBrand->hasFocus());
    EXPECT_EQ(mdi->lblCoBrand->focusPolicy(), Qt::NoFocus);
    // No viewer yet: Tab goes round to the selector.
    Press(Qt::Key_Tab);
    EXPECT_TRUE(mdi->cboNames->hasFocus()) << FocusName().toStdString();
    EXPECT_EQ(frmMain::Loaded(), nullptr);
}

TEST_F(ViewerKeyboard, AcceleratorsSteerALoadedViewerAndOpenNone)
{
    // Before any display the viewer's keys open nothing.
    mdi->txtKey->setFocus();
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_F5, Qt::KeyboardModifiers(Qt::NoModifier)},
          std::pair{Qt::Key_Escape, Qt::KeyboardModifiers(Qt::NoModifier)},
          std::pair{Qt::Key_Left, Qt::KeyboardModifiers(Qt::AltModifier)},
          std::pair{Qt::Key_Right, Qt::KeyboardModifiers(Qt::AltModifier)},
          std::pair{Qt::Key_Home, Qt::KeyboardModifiers(Qt::AltModifier)},
          std::pair{Qt::Key_E, Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)}})
        Press(key, modifiers);
    QApplication::processEvents();
    EXPECT_EQ(frmMain::Loaded(), nullptr);
    EXPECT_TRUE(server.Requests().isEmpty());

    mdi->txtKey->setText("Tarot");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitSettled());
    mdi->txtKey->setText("runes");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(ViewerPath(), QString("/third/runes"));

    // From the left pane and from inside the page alike.
    for (const bool inPage : {false, true}) {
        SCOPED_TRACE(inPage ? "in the page" : "in the left pane");
        if (inPage) {
            Press(Qt::Key_F6);
            ASSERT_TRUE(WaitUntil([&] { return InPage(); }, kWaitMs));
        } else {
            mdi->txtKey->setFocus();
        }
        Press(Qt::Key_Left, Qt::AltModifier);
        EXPECT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == QString("/second/tarot"); }, kWaitMs))
            << ViewerPath().toStdString();
        Press(Qt::Key_Right, Qt::AltModifier);
        EXPECT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == QString("/third/runes"); }, kWaitMs))
            << ViewerPath().toStdString();
        const int before = server.CountFor("/third/runes");
        Press(Qt::Key_F5);
        EXPECT_TRUE(WaitUntil([&] { return server.CountFor("/third/runes") > before && Settled(); }, kWaitMs));
        EXPECT_EQ(ViewerPath(), QString("/third/runes"));
    }

    // Home and Search, from the keyword box (which keeps Ctrl+E for itself)
    // and from inside the page.
    for (const bool inPage : {false, true}) {
        SCOPED_TRACE(inPage ? "in the page" : "in the keyword box");
        mdi->txtKey->setFocus();
        if (inPage) {
            Press(Qt::Key_F6);
            ASSERT_TRUE(WaitUntil([&] { return InPage(); }, kWaitMs));
        }
        Press(Qt::Key_Home, Qt::AltModifier);
        EXPECT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == QString("/home"); }, kWaitMs))
            << ViewerPath().toStdString();
        if (inPage) {
            ASSERT_TRUE(WaitUntil([&] { return InPage(); }, kWaitMs));
        }
        Press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == QString("/find"); }, kWaitMs))
            << ViewerPath().toStdString();
        EXPECT_EQ(mdi->txtKey->text(), QString("runes"));
    }

    // Escape stops a load in progress.
    server.Hold("/slow");
    mdi->txtKey->setFocus();
    frmMain::Loaded()->wb->Navigate(server.Url("/slow"));
    ASSERT_TRUE(WaitUntil([&] { return server.CountFor("/slow") == 1 && frmMain::Loaded()->wb->IsLoading(); }, kWaitMs));
    Press(Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return !frmMain::Loaded()->wb->IsLoading(); }, kWaitMs));
    EXPECT_TRUE(mdi->txtKey->hasFocus());
    server.Release();
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(ViewerKeyboard, TabReachesEveryToolbarButtonAndSpacePressesHomeAndSearch)
{
    // From the Exit button: the six buttons in their order, then the forum band.
    QList<QWidget*> buttons;
    for (QAction* action : mdi->TB->actions())
        buttons.append(mdi->TB->widgetForAction(action));
    ASSERT_EQ(buttons.size(), 6);
    mdi->cmdExit->setFocus();
    for (QWidget* button : buttons) {
        Press(Qt::Key_Tab);
        ASSERT_TRUE(button->hasFocus()) << "expected " << qobject_cast<QAbstractButton*>(button)->text().toStdString()
                                        << ", focus on " << FocusName().toStdString();
    }
    Press(Qt::Key_Tab);
    ASSERT_TRUE(mdi->Label61->hasFocus()) << FocusName().toStdString();
    // Shift+Tab comes back; the arrow keys go from button to button.
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(buttons[5]->hasFocus()) << FocusName().toStdString();
    Press(Qt::Key_Left);
    ASSERT_TRUE(buttons[4]->hasFocus()) << FocusName().toStdString();
    Press(Qt::Key_Right);
    ASSERT_TRUE(buttons[5]->hasFocus()) << FocusName().toStdString();
    // Nothing was opened on the way.
    EXPECT_EQ(frmMain::Loaded(), nullptr);

    // Space on Search before any display: the viewer loads, then opens the search page.
    Press(Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == QString("/find"); }, kWaitMs))
        << ViewerPath().toStdString();
    // Home is one Shift+Tab before Search.
    buttons[5]->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(buttons[4]->hasFocus()) << FocusName().toStdString();
    Press(Qt::Key_Space);
    EXPECT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == QString("/home"); }, kWaitMs))
        << ViewerPath().toStdString();
    EXPECT_EQ(server.CountFor("/home"), 1);
    EXPECT_EQ(server.CountFor("/find"), 1);
    EXPECT_TRUE(answerer.Seen().empty());
}
