// What keyboard and screen-reader users meet, and how the windows look under
// a dark palette and another language: the accessibility tree of the main
// window, the viewer, the About window, the update window and the farewell
// screen; the menus' letters and keys, none used twice; the contrast of
// every fixed colour; the translators of a German run.
#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <memory>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QKeyEvent>
#include <QMap>
#include <QMdiArea>
#include <QMetaEnum>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "Contrast.h"
#include "LinkLabel.h"
#include "MDI.h"
#include "QtTestSupport.h"
#include "TermList.h"
#include "Translators.h"
#include "frmAbout.h"
#include "frmMain.h"
#include "frmNagScreen2.h"
#include "frmPB.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::links::frmAbout;
using quorlin::links::frmNagScreen2;
using quorlin::shell::MDI;
using quorlin::shell::frmMain;
using quorlin::update::frmPB;

using namespace quorlin::test;

namespace {

constexpr const char* kBase = "http://quorlin.example/quorlin/ssd.php";

QString page(const char* name) { return QString("%1?page=%2").arg(kBase, name); }

// One node of the tree a screen reader walks.
struct Node {
    QString object;
    QString role;
    QString name;
    QString description;
    bool focusable = false;
    bool invisible = false;
};

QString roleName(QAccessible::Role role)
{
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

void walk(QAccessibleInterface* node, QList<Node>& out, int depth = 0)
{
    if (!node || !node->isValid() || depth > 40)
        return;
    Node row;
    row.object = node->object() ? node->object()->objectName() : QString();
    row.role = roleName(node->role());
    row.name = node->text(QAccessible::Name);
    row.description = node->text(QAccessible::Description);
    row.focusable = node->state().focusable;
    row.invisible = node->state().invisible;
    out.append(row);
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), out, depth + 1);
}

QList<Node> tree(QWidget* window)
{
    QList<Node> nodes;
    walk(QAccessible::queryAccessibleInterface(window), nodes);
    return nodes;
}

// The table as a screen reader would read it, for the test's log.
void print(const char* title, const QList<Node>& nodes, const QStringList& objects)
{
    std::cout << "\n" << title << "\n"
              << std::left << std::setw(20) << "object" << std::setw(14) << "role" << std::setw(10) << "focus"
              << std::setw(10) << "shown" << "name / description\n";
    for (const Node& n : nodes) {
        if (!objects.contains(n.object))
            continue;
        std::cout << std::setw(20) << n.object.toStdString() << std::setw(14) << n.role.toStdString()
                  << std::setw(10) << (n.focusable ? "yes" : "no") << std::setw(10) << (n.invisible ? "no" : "yes")
                  << n.name.left(60).toStdString()
                  << (n.description.isEmpty() ? "" : " / " + n.description.left(60).toStdString()) << "\n";
    }
}

struct Expected {
    const char* object;
    const char* role;      // empty: checked apart
    QString name;          // exact
    QString description;   // exact; empty: not checked
    bool focusable;
    bool shown;
};

void check(const QList<Node>& nodes, const std::vector<Expected>& expected)
{
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.object);
        const auto it = std::find_if(nodes.begin(), nodes.end(),
                                     [&](const Node& n) { return n.object == QLatin1String(e.object); });
        ASSERT_NE(it, nodes.end()) << "not in the accessibility tree";
        if (*e.role) {
            EXPECT_EQ(it->role, QString::fromLatin1(e.role));
        }
        EXPECT_EQ(it->name, e.name);
        if (!e.description.isEmpty()) {
            EXPECT_EQ(it->description, e.description);
        }
        EXPECT_EQ(it->focusable, e.focusable);
        EXPECT_EQ(!it->invisible, e.shown);
    }
}

QStringList objectsOf(const std::vector<Expected>& expected)
{
    QStringList out;
    for (const Expected& e : expected)
        out.append(QString::fromLatin1(e.object));
    return out;
}

// The Fusion style's own palette, the light one the dark variant starts from.
QPalette fusionPalette()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
}

QPalette darkPalette()
{
    QPalette p = fusionPalette();
    const QColor window(0x35, 0x35, 0x35), base(0x24, 0x24, 0x24), text(0xee, 0xee, 0xee);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ButtonText, text);
    }
    return p;
}

// The colours a label's style sheet gives it, as painted.
std::pair<QColor, QColor> shownColours(QWidget* w)
{
    w->ensurePolished();
    return {w->palette().color(w->backgroundRole()), w->palette().color(w->foregroundRole())};
}

class Access : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.Activate(kBase);
        folder.WriteGlossary("tarot", {"The Fool", "Aura"});
        folder.WriteCatalogue({"Tarot"});
        modHelp::SetConnectionProbe([] { return false; });
        modHelp::ResetUnloading();
        modHelp::SetEndRun([] {});
    }
    void TearDown() override
    {
        farewell.reset();
        mdi.reset();
        modHelp::SetConnectionProbe({});
        modHelp::SetEndRun({});
        modHelp::ResetUnloading();
        ui::RemoveTranslators();
        QApplication::setPalette(QPalette());
    }
    MDI& openMain()
    {
        mdi = std::make_unique<MDI>();
        mdi->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mdi.get()));
        return *mdi;
    }
    frmNagScreen2& openFarewell()
    {
        farewell = std::make_unique<frmNagScreen2>(frmNagScreen2::SeededSource(1));
        farewell->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(farewell.get()));
        return *farewell;
    }

    AppFolder folder;
    SettingsFolder settings;
    UrlCatcher urls;
    MessageBoxAnswerer answerer;
    std::unique_ptr<MDI> mdi;
    std::unique_ptr<frmNagScreen2> farewell;
};

const QString kFullBrand = QStringLiteral(
    "Home Business Opportunity. Start your own Internet business and make money online. "
    "Get this software fully branded for your website. Click here for more details.");

} // namespace

TEST_F(Access, MainWindowTreeNamesRolesAndFocus)
{
    MDI& w = openMain();
    const std::vector<Expected> expected = {
        {"cboNames", "ComboBox", "Glossary", "", true, true},
        {"optWildCard", "RadioButton", "Use WildCard (*)", "", true, true},
        {"optExact", "RadioButton", "Exact Search", "", true, true},
        {"optGoogle", "RadioButton", "Google Search", "", true, true},
        {"txtKey", "EditableText", "Keyword", "Type in the Keyword to find:", true, true},
        {"cmdSearch", "Button", "Search", "", true, true},
        {"lstKeys", "", "Terms", "", true, true},
        {"cmdDisplay", "Button", "Display", "", true, true},
        {"lblFullBrand", "Link", kFullBrand, page("fully-branded"), true, true},
        // Under the home-business offer: nobody sees it, so nobody hears it.
        {"lblCoBrand", "Link", w.lblCoBrand->text(), page("co-brand"), false, false},
        {"cmdExit", "Button", "Exit", "", true, true},
        {"Label61", "Link", w.Label61->text(), page("home-page"), true, true},
        {"Label4", "Link", "Orvessa Dream Interpreter - the meaning of your dreams, A to Z", page("home-page"), true, true},
        {"MDI", "Window", "Quorlin v1.85", "", false, true},
        {"TB", "ToolBar", "Browser toolbar", "", false, true},
        {"TB_Back", "Button", "Back", "One page back in the viewer", true, true},
        {"TB_Forward", "Button", "Forward", "One page forward in the viewer", true, true},
        {"TB_Stop", "Button", "Stop", "Stop loading the page", true, true},
        {"TB_Refresh", "Button", "Refresh", "Load the page again", true, true},
        {"TB_Home", "Button", "Home", "Open the browser's home page", true, true},
        {"TB_Search", "Button", "Search", "Open the browser's search page", true, true},
    };
    // The toolbar's buttons are named after their actions.
    for (QAction* action : w.TB->actions())
        w.TB->widgetForAction(action)->setObjectName(action->objectName());
    const QList<Node> nodes = tree(&w);
    print("Main window", nodes, objectsOf(expected));
    // The term list is a list of terms whatever view shows it.
    const auto list = QAccessible::queryAccessibleInterface(w.lstKeys);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->role() == QAccessible::List || list->role() == QAccessible::Tree
                || list->role() == QAccessible::Table)
        << roleName(list->role()).toStdString();
    // Its items are the terms, first to last, each read out by its text.
    ASSERT_GT(w.lstKeys->Count(), 1);
    EXPECT_EQ(list->childCount(), w.lstKeys->Count());
    for (const int position : {1, w.lstKeys->Count()}) {
        QAccessibleInterface* item = list->child(position - 1);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name), w.lstKeys->Item(position));
        EXPECT_EQ(list->indexOfChild(item), position - 1);
    }
    EXPECT_EQ(list->child(w.lstKeys->Count()), nullptr);
    check(nodes, expected);
    // Every toolbar button says what it does.
    for (QAction* action : w.TB->actions()) {
        auto* button = QAccessible::queryAccessibleInterface(w.TB->widgetForAction(action));
        EXPECT_FALSE(button->text(QAccessible::Description).isEmpty()) << action->text().toStdString();
    }
    // A screen reader opens a link with its press action, as Enter does.
    auto* link = QAccessible::queryAccessibleInterface(w.lblFullBrand)->actionInterface();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->actionNames().contains(QAccessibleActionInterface::pressAction()));
    link->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(urls.Texts(), QStringList({page("fully-branded")}));
    auto* covered = QAccessible::queryAccessibleInterface(w.lblCoBrand)->actionInterface();
    ASSERT_NE(covered, nullptr);
    EXPECT_FALSE(covered->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

TEST_F(Access, ViewerTreeNamesTheSubWindowAndHidesWhatIsNotShown)
{
    // Offline, the viewer shows its notice and never starts the browser engine.
    MDI& w = openMain();
    w.OpenViewer();
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return viewer->isVisible(); }, 5000));
    const std::vector<Expected> expected = {
        {"frmMain", "Window", "Definition viewer", "", true, true},
        {"lblCaption", "StaticText", "You must be connected to the internet in order to use this software.", "",
         false, true},
        // The browser, the refusal notice and the form template are hidden.
        {"WB", "", "", "", false, false},
        {"lblRefused", "StaticText", "", "", false, false},
        {"Text1", "EditableText", "", "", true, false},
    };
    // The viewer is one of the workspace's windows, reached from the main window.
    const QList<Node> nodes = tree(&w);
    print("Viewer", nodes, objectsOf(expected));
    check(nodes, expected);
    // Taller than the workspace (its height is the main window's), it is on
    // screen all the same: screen readers take "off screen" for not showing.
    ASSERT_GT(viewer->height(), w.workspace->viewport()->height());
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(viewer)->state().offscreen);
    // Hidden, it is reported hidden.
    viewer->hide();
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(viewer)->state().invisible);
    viewer->close();
}

TEST_F(Access, UpdateWindowTreeNamesTheProgressBar)
{
    frmPB pb;
    pb.Timer1->stop();
    pb.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pb));
    pb.PB->setValue(20);
    const std::vector<Expected> expected = {
        {"frmPB", "Dialog", "Quorlin v1.85", "", false, true},
        {"Label1", "StaticText", "Please wait while Dictionary is Updating ....", "", false, true},
        {"PB", "ProgressBar", "Dictionary update", "", false, true},
    };
    const QList<Node> nodes = tree(&pb);
    print("Update window", nodes, objectsOf(expected));
    check(nodes, expected);
    // The bar tells how far it is, as a value out of its range.
    auto* value = QAccessible::queryAccessibleInterface(pb.PB)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 20);
    EXPECT_EQ(value->maximumValue().toInt(), 50);
    pb.close();
}

TEST_F(Access, AboutTreeNamesRolesAndFocus)
{
    frmAbout about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    const std::vector<Expected> expected = {
        {"frmAbout", "Dialog", "Quorlin v1.85", "", false, true},
        {"Picture1", "Graphic", "Quorlin icon", "", false, true},
        // The line above the button is a separator, not a frame.
        {"Line1", "Separator", "", "", false, true},
        {"cmdOK", "Button", "OK", "", true, true},
        {"lblHomePage", "Link", about.lblHomePage->text(), page("home-page"), true, true},
        {"lblCoBrand", "Link", "Click here for more details.", page("fully-branded"), true, true},
        {"Label3", "StaticText", about.Label3->text(), "", false, true},
    };
    const QList<Node> nodes = tree(&about);
    print("About window", nodes, objectsOf(expected));
    check(nodes, expected);

    // Tab from OK reaches both links; Enter and Space open them and the window stays.
    about.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    ASSERT_TRUE(about.cmdOK->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(about.lblHomePage->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(about.lblCoBrand->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(urls.Texts(), QStringList({page("home-page"), page("fully-branded")}));
    EXPECT_TRUE(about.isVisible());
    EXPECT_EQ(about.result(), 0);
}

TEST_F(Access, FarewellTreeNamesEachBoxByItsRole)
{
    frmNagScreen2& f = openFarewell();
    const std::vector<Expected> expected = {
        // A window of its own: a frame, as the main window is.
        {"frmNagScreen2", "Window", "Quorlin v1.85", "", false, true},
        {"picNagscreen2Icon", "Graphic", "Quorlin icon", "", false, true},
        {"lblNagScreen2Caption", "StaticText", "Quorlin v1.85", "", false, true},
        {"cmdClose", "Button", "Exit", "", true, true},
        {"txtName", "EditableText", "Your name", "", true, true},
        {"txtEmail", "EditableText", "Your e-mail address", "", true, true},
        {"txtFriendName", "EditableText", "Your friend's name", "", true, true},
        {"txtFriendEmail", "EditableText", "Your friend's e-mail address", "", true, true},
        // Below the frame's visible area: hidden from sight, still reached by Tab.
        {"txtMessage", "EditableText", "Your message", "", true, false},
        {"cmdSubmit", "Button", "Refer A Friend Now", "", true, true},
        {"Check1", "CheckBox", f.Check1->text(), "", true, true},
        {"lblGoToHome", "Link", "Click Here To Visit Orvessa Softwares",
         QString(kBase) + "?page=orvessasoftwares", true, true},
    };
    const QList<Node> nodes = tree(&f);
    print("Farewell screen", nodes, objectsOf(expected));
    check(nodes, expected);

    // The hidden message box is still read and written as a text box.
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(f.txtMessage);
    ASSERT_NE(box->textInterface(), nullptr);
    ASSERT_NE(box->editableTextInterface(), nullptr);
    EXPECT_EQ(box->textInterface()->text(0, box->textInterface()->characterCount()), QString("Your Message\n"));
    box->editableTextInterface()->insertText(0, "Hi. ");
    EXPECT_EQ(f.txtMessage->text(), QString("Hi. Your Message\r\n"));
    EXPECT_TRUE(box->state().multiLine);
    // Nor are its inner parts offered (each would be reported showing).
    EXPECT_EQ(box->childCount(), 0);
    // Where part of it can be seen it is reported showing, with its parts.
    f.txtMessage->move(f.txtMessage->x(), f.Frame2->height() - 10);
    EXPECT_FALSE(box->state().invisible);
    EXPECT_GT(box->childCount(), 0);

    // The link is reached by Tab after the forum box and opens with Enter.
    f.Check1->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(f.lblGoToHome->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    EXPECT_EQ(urls.Texts(), QStringList({QString(kBase) + "?page=orvessasoftwares"}));
}

// The main window's keys: the menu bar's letters, the controls' letters and
// every key of an action or a shortcut, each used once, and none kept by the
// keyword box for its own editing (it would take the key before the window).
TEST_F(Access, EveryKeyOfTheMainWindowIsUsedOnceAndReachesTheWindow)
{
    MDI& w = openMain();
    QMap<QKeySequence, QStringList> uses;
    for (QAction* menu : w.menuBar()->actions()) {
        const QKeySequence letter = QKeySequence::mnemonic(menu->text());
        if (!letter.isEmpty())
            uses[letter].append(QString("menu ") + menu->text());
    }
    for (QAbstractButton* button : w.findChildren<QAbstractButton*>()) {
        const QKeySequence letter = QKeySequence::mnemonic(button->text());
        if (!letter.isEmpty() && button->window() == &w)
            uses[letter].append(button->objectName());
    }
    for (QLabel* label : w.findChildren<QLabel*>()) {
        const QKeySequence letter = QKeySequence::mnemonic(label->text());
        if (label->buddy() && !letter.isEmpty())
            uses[letter].append(label->objectName());
    }
    for (QAction* action : w.findChildren<QAction*>())
        for (const QKeySequence& key : action->shortcuts())
            uses[key].append(action->objectName());
    for (QShortcut* shortcut : w.findChildren<QShortcut*>())
        for (const QKeySequence& key : shortcut->keys())
            uses[key].append(shortcut->objectName());
    for (auto it = uses.cbegin(); it != uses.cend(); ++it) {
        SCOPED_TRACE(it.key().toString().toStdString());
        EXPECT_EQ(it.value().size(), 1) << it.value().join(", ").toStdString();
        // Held by the keyword box's editing, the key would never reach the
        // window (under the X11 key scheme Ctrl+E is; the offscreen platform
        // binds fewer keys).
        QKeyEvent override(QEvent::ShortcutOverride, it.key()[0].key(), it.key()[0].keyboardModifiers());
        override.ignore();
        QApplication::sendEvent(w.txtKey, &override);
        EXPECT_FALSE(override.isAccepted());
    }
    // Every toolbar button has a key, named in its tooltip.
    for (QAction* action : w.TB->actions()) {
        SCOPED_TRACE(action->text().toStdString());
        auto* key = w.findChild<QShortcut*>(QString("key") + action->data().toString());
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(action->toolTip(),
                  QString("%1 (%2)").arg(action->text(), key->key().toString(QKeySequence::NativeText)));
    }
    EXPECT_EQ(w.findChild<QShortcut*>("keyHome")->key(), QKeySequence(Qt::ALT | Qt::Key_Home));
    EXPECT_EQ(w.findChild<QShortcut*>("keySearch")->key(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
}

TEST_F(Access, FocusedLinkShowsItsFocus)
{
    MDI& w = openMain();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (QLabel* label : {w.lblFullBrand, w.Label61, w.Label4}) {
        SCOPED_TRACE(label->objectName().toStdString());
        w.cmdSearch->setFocus();
        const QImage plain = label->grab().toImage();
        label->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(label->hasFocus());
        EXPECT_NE(label->grab().toImage(), plain);
    }
}

TEST_F(Access, SharedMnemonicOpensTheAvailableEntry)
{
    MDI& w = openMain();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Alt+H opens the Help menu; O is shared by Online Help and the unavailable Make Money Online.
    QTest::keyClick(&w, Qt::Key_H, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return w.mnuHelp->isVisible(); }, 3000));
    QTest::keyClick(w.mnuHelp, Qt::Key_O);
    EXPECT_TRUE(WaitUntil([&] { return !urls.Urls().isEmpty(); }, 3000));
    EXPECT_EQ(urls.Texts(), QStringList({page("help-web-page")}));
    EXPECT_FALSE(w.mnuHelp->isVisible());
    // A letter no other entry shares still works as Qt makes it work.
    urls.Clear();
    QTest::keyClick(&w, Qt::Key_H, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return w.mnuHelp->isVisible(); }, 3000));
    QTest::keyClick(w.mnuHelp, Qt::Key_V);
    EXPECT_TRUE(WaitUntil([&] { return !urls.Urls().isEmpty(); }, 3000));
    EXPECT_EQ(urls.Texts(), QStringList({page("home-page")}));
    // The captions stay as designed.
    EXPECT_EQ(w.mnuMakeMoney->text(), QString("Make Money &Online"));
    EXPECT_FALSE(w.mnuMakeMoney->isEnabled());
}

TEST_F(Access, F1OpensHelpAndCtrlQLeavesThroughTheExitSequence)
{
    MDI& w = openMain();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(w.mnuOnline->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(w.mnuExit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QTest::keyClick(w.txtKey, Qt::Key_F1);
    EXPECT_EQ(urls.Texts(), QStringList({page("help-web-page")}));

    // Ctrl+Q runs File, Exit: the main window goes and the farewell screen comes.
    QTest::keyClick(w.txtKey, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([] { return frmNagScreen2::instance() != nullptr; }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return !w.isVisible(); }, 5000));
    if (frmNagScreen2* screen = frmNagScreen2::instance())
        farewell.reset(screen);
}

TEST(Contrast, RatiosFollowWcag)
{
    EXPECT_NEAR(ui::ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ui::ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(ui::ContrastRatio(QColor(0, 0, 255), Qt::white), 8.59, 0.01);
    EXPECT_NEAR(ui::ContrastRatio(Qt::white, QColor(255, 0, 0)), 4.00, 0.01);
    EXPECT_NEAR(ui::ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    // A colour that already reads is kept as it is.
    EXPECT_EQ(ui::WithContrast(QColor(0, 0, 255), Qt::white), QColor(0, 0, 255));
}

TEST_F(Access, DarkPaletteGivesEveryFixedColourReadableContrastAndLightKeepsTheDesign)
{
    struct Place { const char* what; std::function<QWidget*()> widget; QColor lightBackground; QColor lightText; };
    std::unique_ptr<frmAbout> about;
    const auto run = [&](bool dark) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkPalette() : fusionPalette());
        ASSERT_EQ(ui::IsDarkPalette(QApplication::palette()), dark);
        MDI& w = openMain();
        about = std::make_unique<frmAbout>();
        about->show();
        frmNagScreen2& f = openFarewell();
        const QColor window = QApplication::palette().color(QPalette::Window);
        const Place places[] = {
            {"Label61 (forum band)", [&] { return w.Label61; }, QColor(255, 255, 255), QColor(0, 0, 255)},
            {"Label4 (program band)", [&] { return w.Label4; }, QColor(255, 0, 0), QColor(255, 255, 255)},
            {"lblFullBrand", [&] { return w.lblFullBrand; }, window, QColor(0, 0, 255)},
            {"lblCoBrand", [&] { return w.lblCoBrand; }, window, QColor(0, 0, 255)},
            {"About lblHomePage", [&] { return about->lblHomePage; }, window, QColor(0, 0, 255)},
            {"About lblCoBrand", [&] { return about->lblCoBrand; }, window, QColor(0, 0, 255)},
            {"Farewell window", [&] { return static_cast<QWidget*>(&f); }, QColor(255, 255, 255),
             QApplication::palette().color(QPalette::WindowText)},
        };
        for (const Place& p : places) {
            SCOPED_TRACE(p.what);
            const auto [background, text] = shownColours(p.widget());
            const double ratio = ui::ContrastRatio(text, background);
            std::cout << (dark ? "dark  " : "light ") << std::left << std::setw(24) << p.what << " text "
                      << text.name().toStdString() << " on " << background.name().toStdString() << ": "
                      << std::fixed << std::setprecision(2) << ratio << ":1\n";
            if (dark) {
                EXPECT_GE(ratio, ui::kTextContrast);
                // No glaring band is left: the background is darker than the text.
                EXPECT_LT(ui::RelativeLuminance(background), ui::RelativeLuminance(text));
            } else {
                EXPECT_EQ(background, p.lightBackground);
                EXPECT_EQ(text, p.lightText);
            }
        }
        // The forum band's box behind the label follows the label.
        const QColor box = shownColours(w.Picture1).first;
        EXPECT_EQ(box, shownColours(w.Label61).first);
        farewell.reset();
        about.reset();
        mdi.reset();
    };
    run(false);
    run(true);
}

TEST_F(Access, GermanLocaleTranslatesQtsOwnTextsAndKeepsOursExact)
{
    const auto cancelText = [] {
        QFileDialog dialog(nullptr, QString(), QString());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto* box = dialog.findChild<QDialogButtonBox*>();
        return box && box->button(QDialogButtonBox::Cancel) ? box->button(QDialogButtonBox::Cancel)->text()
                                                            : QString("?");
    };
    ui::RemoveTranslators();
    const QString english = cancelText();
    EXPECT_EQ(QString(english).remove('&'), QString("Cancel"));

    const ui::InstalledTranslations installed = ui::InstallTranslators(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_TRUE(installed.qt) << "Qt's German catalogue is missing (Debian: qt6-translations-l10n)";
    EXPECT_FALSE(installed.program) << "no catalogue of our own texts is shipped";
    EXPECT_EQ(QString(cancelText()).remove('&'), QString("Abbrechen"));

    MDI& w = openMain();
    EXPECT_EQ(w.windowTitle(), QString("Quorlin v1.85"));
    EXPECT_EQ(w.cmdSearch->text(), QString("&Search"));
    EXPECT_EQ(w.cmdDisplay->text(), QString("&Display"));
    EXPECT_EQ(w.Label1->text(), QString("Type in the Key&word to find:"));
    EXPECT_EQ(w.mnuOnline->text(), QString("&Online Help"));
    EXPECT_EQ(w.mnuMakeMoney->text(), QString("Make Money &Online"));
    EXPECT_EQ(w.lblFullBrand->text(), kFullBrand);
    EXPECT_EQ(w.TB->actions().constFirst()->text(), QString("Back"));
    EXPECT_EQ(w.cboNames->accessibleName(), QString("Glossary"));
    frmNagScreen2& f = openFarewell();
    EXPECT_EQ(f.Frame2->title(), QString("Refer A Friend"));
    EXPECT_EQ(f.cmdSubmit->text(), QString("Refer A Friend &Now"));
    EXPECT_EQ(f.windowTitle(), QString("Quorlin v1.85"));

    // Back to English: the translators go.
    ui::RemoveTranslators();
    EXPECT_EQ(cancelText(), english);
}

TEST_F(Access, AddedCatalogueIsChosenByTheLocale)
{
    // The test's own catalogue (tests/shell/i18n/quorlin_de.ts), built by the
    // same CMake rule as the program's.
    const QStringList folders{QStringLiteral(":/test-i18n")};
    const auto french = ui::InstallTranslators(QLocale(QLocale::French, QLocale::France), folders);
    EXPECT_FALSE(french.program);
    {
        MDI& w = openMain();
        EXPECT_EQ(w.cmdSearch->text(), QString("&Search"));
        mdi.reset();
    }
    const auto german = ui::InstallTranslators(QLocale(QLocale::German, QLocale::Austria), folders);
    ASSERT_TRUE(german.program);
    MDI& w = openMain();
    EXPECT_EQ(w.cmdSearch->text(), QString("&Suchen"));
    // Texts the catalogue does not translate stay English.
    EXPECT_EQ(w.cmdDisplay->text(), QString("&Display"));
}
