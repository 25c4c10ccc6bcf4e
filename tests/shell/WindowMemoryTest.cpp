// The main window's remembered placement across restarts, and its own menus
// beside the design's: where they stand, their letters and keys, and the
// new controls by keyboard, for screen readers and in a dark palette.
#include <set>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "Contrast.h"
#include "FindBar.h"
#include "MDI.h"
#include "QtTestSupport.h"
#include "QtTestText.h"
#include "RecordList.h"
#include "Remembered.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::shell::FindBar;
using quorlin::shell::MDI;
using quorlin::shell::RecordList;

using quorlin::test::WaitUntil;

namespace {

// Each Start() stands for one run of the program, while the settings folder lasts for the whole
// test. What one window stores, the next one can read, as across real restarts.
class WindowMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.WriteCatalogue({"Tarot"});
        folder.WriteGlossary("tarot", {"The Fool", "Aura"});
        folder.Activate();
        modHelp::SetConnectionProbe([] { return false; });
    }
    void TearDown() override
    {
        mdi.reset();
        modHelp::SetConnectionProbe({});
        // The palette belongs to the application, so a dark one would otherwise reach the
        // following tests.
        QApplication::setPalette(QPalette());
    }

    // A run's start: the window reads the user's memory and is first shown.
    MDI& Start()
    {
        // The old window is destroyed first, because assigning the new one directly would have
        // both alive for a moment. A reference from an earlier Start() is dangling from here on.
        mdi.reset();
        mdi = std::make_unique<MDI>();
        mdi->UseUserMemory();
        mdi->ShowAsRemembered();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mdi.get()));
        return *mdi;
    }

    // Opens the settings file anew on each call, so tests see what has been written out and not
    // what a window merely holds in memory.
    QSettings StoredSettings() const
    {
        return QSettings(QString::fromStdString((settings.path() / "quorlin-test.conf").string()), QSettings::IniFormat);
    }

    quorlin::test::AppFolder folder;
    quorlin::test::SettingsFolder settings;
    quorlin::test::MessageBoxAnswerer answerer;
    std::unique_ptr<MDI> mdi;
};

// The mnemonic letter of a caption ("F&avourites" gives 'a'), or 0.
QChar Mnemonic(const QString& text)
{
    // Stops one short of the end so that the character after an ampersand always exists; a lone
    // ampersand at the very end marks nothing.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            // A doubled ampersand is a literal one and both are skipped. "A&&B&C" therefore gives
            // 'c', not 'b'.
            if (text.at(i + 1) == QLatin1Char('&')) {
                ++i;
                continue;
            }
            return text.at(i + 1).toLower();
        }
    }
    return QChar();
}

// Starts from Fusion's standard palette, so that the roles not set here have defined colours too.
// The factory hands over ownership of the style, which is why it is held in a unique_ptr.
QPalette DarkPalette()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p = fusion->standardPalette();
    const QColor window(0x35, 0x35, 0x35), base(0x24, 0x24, 0x24), text(0xee, 0xee, 0xee);
    // A palette keeps separate colours for each group; setting only the active one would leave
    // inactive and disabled controls light.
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

} // namespace

TEST_F(WindowMemory, TheFirstStartOpensMaximizedAtTheDesignsRestoredSize)
{
    // A window that is never shown still has the size the design gives it, which makes it the
    // measure for the restored size.
    const QSize designed = MDI().size();
    MDI& w = Start();
    EXPECT_TRUE(w.isMaximized());
    // For a maximized window size() would be that of the screen; normalGeometry() is what it
    // returns to.
    EXPECT_EQ(w.normalGeometry().size(), designed);
}

TEST_F(WindowMemory, TheRestoredGeometryAndTheStateAreKeptAcrossRestarts)
{
    MDI& first = Start();
    first.showNormal();
    first.setGeometry(120, 90, 820, 610);
    // The window system may apply a geometry later than the call, so it is waited for before
    // looking at the file.
    ASSERT_TRUE(WaitUntil([&] { return first.geometry() == QRect(120, 90, 820, 610); }));
    // Written as it changed: a run killed now leaves it for the next one.
    EXPECT_EQ(StoredSettings().value(QStringLiteral("Window/Geometry")).toRect(), QRect(120, 90, 820, 610));
    EXPECT_FALSE(StoredSettings().value(QStringLiteral("Window/Maximized")).toBool());

    // This destroys `first`, which must not be used any more.
    MDI& second = Start();
    EXPECT_FALSE(second.isMaximized());
    EXPECT_EQ(second.geometry(), QRect(120, 90, 820, 610));

    // Maximized, the restored geometry is still the one to come back to.
    second.showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return second.isMaximized(); }));
    // Maximizing changes the stored flag. That the stored rectangle survives it shows in the third
    // start.
    EXPECT_TRUE(StoredSettings().value(QStringLiteral("Window/Maximized")).toBool());
    MDI& third = Start();
    EXPECT_TRUE(third.isMaximized());
    EXPECT_EQ(third.normalGeometry(), QRect(120, 90, 820, 610));
}

TEST_F(WindowMemory, AGeometryOffEveryScreenIsNotUsed)
{
    // Copied as a value, since the next Start() destroys the window it comes from. Nothing is
    // remembered yet, so this is the design's own placement.
    const QRect centred = Start().normalGeometry();
    // A position far beyond the screens, as left by a monitor that is no longer there. The flag
    // false is still honoured although the rectangle is dropped.
    quorlin::userdata::RememberPlacement({QRect(60000, 60000, 800, 600), false});
    MDI& w = Start();
    EXPECT_FALSE(w.isMaximized());
    // Where the design puts it: centred on the screen.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(w.geometry()));
    // The offsets across and down are added up, so 2 and 2 pixels pass while 3 and 2 do not.
    EXPECT_LE((w.geometry().center() - centred.center()).manhattanLength(), 4);
}

TEST_F(WindowMemory, TheNewMenusStandBetweenFileAndHelpWithLettersOfTheirOwn)
{
    MDI& w = Start();
    QStringList titles;
    for (QAction* action : w.menuBar()->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{"&File", "&View", "F&avourites", "&Help"}));

    // No letter of the menu bar is taken twice, nor by a control of the window.
    std::set<QChar> taken;
    // The label is not a button, so its text is fetched separately; the cast holds for the other
    // three only.
    for (QWidget* control : std::initializer_list<QWidget*>{w.Label1, w.cmdSearch, w.cmdDisplay, w.cmdExit}) {
        const QString text = control == w.Label1 ? w.Label1->text() : static_cast<QPushButton*>(control)->text();
        ASSERT_FALSE(Mnemonic(text).isNull()) << text.toStdString();
        taken.insert(Mnemonic(text));
    }
    // The letters are f, v, a and h. insert() reports false in `second` when a letter is already
    // there, be it from a control or from an earlier title.
    for (const QString& title : titles)
        EXPECT_TRUE(taken.insert(Mnemonic(title)).second) << title.toStdString();

    // Inside each new menu every entry has a caption and a letter of its own.
    for (QMenu* menu : {w.mnuView, w.mnuFavourites}) {
        // A new set for each menu, because the same letter may be used again in another menu.
        std::set<QChar> letters;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            EXPECT_FALSE(Mnemonic(action->text()).isNull()) << action->text().toStdString();
            EXPECT_TRUE(letters.insert(Mnemonic(action->text())).second) << action->text().toStdString();
        }
    }

    // The keys, one command each, over every command of the window.
    const std::pair<QAction*, QKeySequence> keys[] = {
        {w.mnuZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Plus)},  {w.mnuZoomOut, QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        {w.mnuZoomReset, QKeySequence(Qt::CTRL | Qt::Key_0)},  {w.mnuFind, QKeySequence(Qt::CTRL | Qt::Key_F)},
        {w.mnuPrint, QKeySequence(Qt::CTRL | Qt::Key_P)},      {w.mnuCopyText, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        {w.mnuHistory, QKeySequence(Qt::CTRL | Qt::Key_H)},    {w.mnuFavourite, QKeySequence(Qt::CTRL | Qt::Key_D)},
        {w.mnuFavouritesList, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
    };
    for (const auto& [action, key] : keys)
        EXPECT_TRUE(action->shortcuts().contains(key)) << action->objectName().toStdString();
    // One set serves both loops, so a key shared by an action and a QShortcut is found too. Qt
    // treats a key with two takers as ambiguous and triggers neither command.
    std::set<QString> seen;
    for (QAction* action : w.findChildren<QAction*>()) {
        for (const QKeySequence& key : action->shortcuts())
            EXPECT_TRUE(seen.insert(key.toString()).second) << key.toString().toStdString();
    }
    for (QShortcut* shortcut : w.findChildren<QShortcut*>()) {
        for (const QKeySequence& key : shortcut->keys())
            EXPECT_TRUE(seen.insert(key.toString()).second) << key.toString().toStdString();
    }
}

TEST_F(WindowMemory, TheFavouritesListOpensByItsLettersAndItsKey)
{
    MDI& w = Start();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Alt+A opens the menu by the letter marked in "F&avourites". The next key goes to the menu
    // itself, as it is the menu that is open then.
    QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return w.mnuFavourites->isVisible(); }, 3000));
    QTest::keyClick(w.mnuFavourites, Qt::Key_S);
    ASSERT_TRUE(WaitUntil([&] { return w.favouritesList() && w.favouritesList()->isVisible(); }, 3000));
    w.favouritesList()->close();
    // The window drops its pointer some time after the list is closed, so this waits for it to
    // become null.
    ASSERT_TRUE(WaitUntil([&] { return w.favouritesList() == nullptr; }, 3000));

    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Sent to the keyword box, to show that the key also works while text is being edited.
    QTest::keyClick(w.txtKey, Qt::Key_H, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return w.historyList() && w.historyList()->isVisible(); }, 3000));
}

TEST_F(WindowMemory, TheNewControlsAreNamedReachedByTabAndReadableInADarkPalette)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The palette is set before the window is built, so every control starts out with it.
        QApplication::setPalette(dark ? DarkPalette() : QPalette());
        MDI& w = Start();
        // As a child of the window it is deleted along with it by mdi.reset() at the end of the
        // round.
        FindBar& bar = *new FindBar(&w);  // the window owns it
        bar.Open();
        w.ShowFavourites();
        w.ShowHistory();
        RecordList* favourites = w.favouritesList();
        RecordList* history = w.historyList();
        ASSERT_TRUE(favourites && history);

        // Named for screen readers.
        for (QWidget* control : std::initializer_list<QWidget*>{bar.findText, bar.findPrevious, bar.findNext,
                                                                bar.findClose, bar.matchCount, favourites->entries,
                                                                history->entries}) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        }
        for (QPushButton* button : {favourites->cmdShow, favourites->cmdRemove, favourites->cmdClose,
                                    history->cmdShow, history->cmdRemove, history->cmdClose})
            EXPECT_FALSE(button->text().isEmpty());

        // The find bar's controls follow each other by Tab.
        const auto nextTabStop = [](QWidget* from) {
            QWidget* next = from->nextInFocusChain();
            while (next != from && !((next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && next->isVisible()))
                next = next->nextInFocusChain();
            return next;
        };
        EXPECT_EQ(nextTabStop(bar.findText), bar.findPrevious);
        EXPECT_EQ(nextTabStop(bar.findPrevious), bar.findNext);
        EXPECT_EQ(nextTabStop(bar.findNext), bar.findClose);

        // Text on its own background reaches the readable contrast.
        bar.matchCount->setText(QStringLiteral("1 of 3"));
        for (QWidget* control : std::initializer_list<QWidget*>{&bar, bar.matchCount, bar.findText, favourites->entries}) {
            // A style may adjust a widget's palette only when the widget is polished, so that is
            // forced before the colours are read.
            control->ensurePolished();
            const QPalette& p = control->palette();
            // Takes the roles the control really paints with: a text field and a plain label use
            // different ones.
            const QColor background = p.color(control->backgroundRole());
            const QColor text = p.color(control->foregroundRole());
            EXPECT_GE(ui::ContrastRatio(text, background), ui::kTextContrast)
                << control->objectName().toStdString() << " " << text.name().toStdString() << " on "
                << background.name().toStdString();
        }
        favourites->close();
        history->close();
        // The next round needs a window built under the other palette.
        mdi.reset();
    }
}

TEST_F(WindowMemory, AListThatCannotBeReadIsNamedToTheUserAndKeptAside)
{
    const QString path = quorlin::userdata::UserFile(QStringLiteral("favourites.json"));
    ASSERT_FALSE(path.isEmpty());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
    }
    MDI& w = Start();
    // The message may come after the window is shown, so it is waited for; front() below needs at
    // least one entry.
    ASSERT_TRUE(WaitUntil([&] { return !answerer.Seen().empty(); }, 5000));
    const QString text = answerer.Seen().front().text;
    EXPECT_TRUE(text.contains(QStringLiteral("favourites could not be read"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("favourites.json.damaged"))) << text.toStdString();
    EXPECT_TRUE(w.Favourites().Entries().isEmpty());
    // The unreadable file is kept under its own name with ".damaged" added, byte for byte, so the
    // user's entries are not lost.
    QFile kept(path + QStringLiteral(".damaged"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{ not json"));
}
