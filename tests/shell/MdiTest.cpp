// The main window driven through its real widgets: controls and menus, the
// load step, the glossary filter, the reset on a blank keyword box, the
// resize rules, the site links and the About window.
#include <gtest/gtest.h>

#include "QuorlinVersion.h"

#include <algorithm>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMap>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "MDI.h"
#include "QtTestSupport.h"
#include "TermList.h"
#include "frmAbout.h"
#include "modDB.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::links::frmAbout;
using quorlin::shell::MDI;

using namespace quorlin::test;

namespace {

// Every page the tests expect is this base followed by a page parameter, and SetUp hands the same
// constant to the folder, so both sides of those checks share one source.
constexpr const char* kBase = "http://quorlin.example/quorlin/ssd.php";

// Converts twips to pixels at 15 twips per pixel, rounded to the nearest: adding 7 before the
// integer division turns 2875 into 2882 / 15 = 192 and 500 into 507 / 15 = 33. Division truncates
// toward zero, so the rounding holds only for lengths that are not negative.
int px(int twips) { return (twips + 7) / 15; }

// Copies the index list in display order, duplicates included, so that a test can compare content
// and order in one step. Item() counts from 1, hence the loop from 1 up to and including Count().
QStringList terms(const lookup::TermList* list)
{
    QStringList out;
    for (int i = 1; i <= list->Count(); ++i)
        out.append(list->Item(i));
    return out;
}

// Counts from 0, unlike terms(): the position of an entry here is the index that choose() takes,
// with the built-in "All" at 0 and the first catalogue name at 1.
QStringList entries(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

// A separator is written as "-", so a comparison with the expected list also checks where the
// groups of the menu are divided.
QStringList actionTexts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        out.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Tests write their glossary files first and call open() afterwards, because the window reads the
// catalogue and the glossaries while it is being shown. Files changed after open() are seen only
// when a filter, a reset or another command reads them again.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder has to be active before a test creates the window. The probe is shared state
        // outside the fixture; one that answers false keeps the result independent of the network
        // of the machine.
        folder.Activate(kBase);
        modHelp::SetConnectionProbe([] { return false; });
    }
    // Puts an empty function in place of the probe so that the lambda does not stay behind for the
    // next test. This runs before the fixture's members are destroyed, so the window still exists
    // at this point.
    void TearDown() override { modHelp::SetConnectionProbe({}); }

    // The sample set: Tarot (capitalised), an empty catalogue row, Psychic.
    void writeSample()
    {
        // "Aura" stands in both glossaries on purpose: the full index must list it twice, once for
        // each source, which shows that loading does not merge equal terms.
        folder.WriteGlossary("tarot", {"The Fool", "The Star", "Aura"});
        folder.WriteGlossary("psychic", {"Aura", "Clairvoyance"});
        folder.WriteCatalogue({"Tarot", "", "Psychic"});
    }

    // Shows a new window and waits until it is exposed, by which time the load step has filled the
    // selector and the list. The fixture keeps ownership; the returned reference is valid until
    // mdi is replaced or the fixture ends.
    MDI& open()
    {
        mdi = std::make_unique<MDI>();
        mdi->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mdi.get()));
        return *mdi;
    }

    // Acts as a user picking an entry. setCurrentIndex() alone does not emit activated(), which Qt
    // keeps for user choices, so the signal is sent by hand. It also goes out when the index is
    // unchanged, which the test for choosing the same entry twice depends on.
    void choose(int index)
    {
        mdi->cboNames->setCurrentIndex(index);
        emit mdi->cboNames->activated(index);
    }

    AppFolder folder;
    SettingsFolder settings;
    UrlCatcher urls;
    MessageBoxAnswerer answerer;
    // Declared last and therefore destroyed first, so the window is gone before the message
    // answerer, the URL catcher and the folders it works with.
    std::unique_ptr<MDI> mdi;
};

} // namespace

TEST_F(MainWindow, ControlsCaptionsAndMenus)
{
    writeSample();
    MDI& w = open();
    EXPECT_EQ(w.windowTitle(), QString(QUORLIN_TITLE));
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_EQ(MDI::instance(), &w);
    // Restored, the client area below the menu bar is 9900 x 7080 twips.
    EXPECT_EQ(w.width(), px(9900));
    // The menu bar is part of the window's height but not of the 7080 twips, so it is taken off
    // first. The expected area is 660 x 472 pixels.
    EXPECT_EQ(w.height() - w.menuBar()->height(), px(7080));

    const std::pair<QAbstractButton*, const char*> buttons[] = {
        {w.optWildCard, "Use WildCard (*)"}, {w.optExact, "Exact Search"}, {w.optGoogle, "Google Search"},
        {w.cmdSearch, "&Search"}, {w.cmdDisplay, "&Display"}, {w.cmdExit, "E&xit"},
    };
    for (const auto& [button, caption] : buttons)
        EXPECT_EQ(button->text(), QString(caption));
    EXPECT_TRUE(w.optExact->isChecked());
    EXPECT_FALSE(w.optWildCard->isChecked());
    EXPECT_EQ(w.Label1->text(), QString("Type in the Key&word to find:"));
    EXPECT_EQ(w.Label1->buddy(), w.txtKey);
    EXPECT_TRUE(w.txtKey->text().isEmpty());
    EXPECT_FALSE(w.cboNames->isEditable());
    EXPECT_TRUE(w.lblCoBrand->text().contains("Put your site's name &  link here."));
    EXPECT_TRUE(w.lblFullBrand->text().startsWith("Home Business Opportunity."));

    EXPECT_EQ(w.mnuFile->title(), QString("&File"));
    EXPECT_EQ(actionTexts(w.mnuFile), QStringList({"&Update", "-", "E&xit"}));
    EXPECT_EQ(w.mnuHelp->title(), QString("&Help"));
    EXPECT_EQ(actionTexts(w.mnuHelp),
              QStringList({"&Online Help", "&Visit Us Online", "-", "Check for Software &Update", "-",
                           "&About Software", "Make Money &Online"}));
    // The entry is visible but disabled, so its handler can be reached in a test only by a direct
    // call, as the site link test does.
    EXPECT_FALSE(w.mnuMakeMoney->isEnabled());

    QStringList keys;
    for (const QAction* a : w.TB->actions()) {
        keys.append(a->text());
        EXPECT_FALSE(a->icon().pixmap(24, 24).isNull()) << a->text().toStdString();
    }
    EXPECT_EQ(keys, QStringList({"Back", "Forward", "Stop", "Refresh", "Home", "Search"}));
    ASSERT_EQ(w.IL.size(), 6);
    // Equal cache keys mean that the action uses the very icon held in IL, so this ties each
    // toolbar position to the same position in IL instead of merely checking that some picture is
    // there.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(w.TB->actions().at(i)->icon().cacheKey(), w.IL.at(i).cacheKey()) << i;
    EXPECT_EQ(w.TB->iconSize(), QSize(24, 24));

    // Bands and pane docked around the workspace.
    EXPECT_EQ(w.picTop->height(), px(645));
    EXPECT_EQ(w.picBottom->height(), px(525));
    EXPECT_EQ(w.picLeft->width(), px(2925));
    // These three equalities say that the pane starts where the top band ends, stops where the
    // bottom band begins and touches the workspace, with no gap and no overlap.
    EXPECT_EQ(w.picLeft->y(), w.picTop->height());
    EXPECT_EQ(w.picLeft->y() + w.picLeft->height(), w.picBottom->y());
    EXPECT_EQ(w.workspace->x(), w.picLeft->width());

    // The home-business offer lies over the co-branding offer.
    EXPECT_EQ(w.lblFullBrand->geometry(), w.lblCoBrand->geometry());
    // The two offers have the same geometry, so only the stacking order decides which one the user
    // sees and clicks. childAt() returns the topmost child at the point.
    EXPECT_EQ(w.picBottom->childAt(w.lblCoBrand->geometry().center()), w.lblFullBrand);

    // Link pointers: a hand on every link but Label4.
    for (QLabel* link : {w.lblCoBrand, w.lblFullBrand, w.Label61})
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor) << link->objectName().toStdString();
    EXPECT_EQ(w.Label4->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(MainWindow, ToolbarButtonsShowTheirKeyUnderTheImageClearOfTheBand)
{
    writeSample();
    MDI& w = open();
    QApplication::processEvents();
    // At least the design's 540 twips, and tall enough for every button.
    EXPECT_GE(w.TB->height(), px(540));
    for (QAction* action : w.TB->actions()) {
        SCOPED_TRACE(action->text().toStdString());
        auto* button = qobject_cast<QToolButton*>(w.TB->widgetForAction(action));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_EQ(button->text(), action->data().toString());
        // The tooltip is the key word, followed by the viewer's key.
        static const QMap<QString, QString> keys = {
            {"Back", " (Alt+Left)"}, {"Forward", " (Alt+Right)"}, {"Stop", " (Esc)"}, {"Refresh", " (F5)"},
            {"Home", " (Alt+Home)"}, {"Search", " (Ctrl+Shift+E)"}};
        // The fallback "?" makes an action with a key word outside the table fail the comparison
        // rather than pass with a bare tooltip.
        EXPECT_EQ(button->toolTip(), action->data().toString() + keys.value(action->data().toString(), "?"));
        EXPECT_EQ(button->iconSize(), QSize(24, 24));
        // The caption is not cut: the button has the room it asks for, inside the toolbar.
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_GE(button->height(), button->sizeHint().height());
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()));
        EXPECT_TRUE(w.TB->rect().contains(button->geometry()));
        EXPECT_TRUE(button->isVisible());
        // The advertisement band never covers a button.
        EXPECT_FALSE(button->geometry().intersects(w.Label4->geometry()));
        EXPECT_FALSE(button->geometry().intersects(w.Picture1->geometry()));
        // Comparing rectangles finds only overlaps with the two named widgets. Asking the toolbar
        // what lies at the centre of the button also catches any other child placed on top of it.
        EXPECT_EQ(w.TB->childAt(button->geometry().center()), button);
    }
    // The band keeps its design shape: Picture1 480 twips right of Label4, the design tops.
    EXPECT_EQ(w.Picture1->x() - w.Label4->x(), px(2880) - px(2400));
    EXPECT_EQ(w.Label4->y(), px(300));
    EXPECT_EQ(w.Picture1->y(), px(60));
    EXPECT_GE(w.Label4->x(), px(2400));
    // A real click on a button runs the toolbar handler.
    bool clicked = false;
    QObject::connect(w.TB->actions().constFirst(), &QAction::triggered, &w, [&clicked] { clicked = true; });
    QTest::mouseClick(w.TB->widgetForAction(w.TB->actions().constFirst()), Qt::LeftButton);
    EXPECT_TRUE(clicked);
}

// The part of the toolbar, in its own coordinates, where a label's text is
// drawn (the label's alignment inside its contents), and the part of the
// toolbar that the label and its containers leave on screen.
QRect TextOnToolbar(const QLabel* label, const QToolBar* toolbar)
{
    // alignedRect() places the text size by the alignment without clipping it, so a text too wide
    // for its label gives a rectangle that sticks out. The caller relies on that to notice a cut
    // word.
    const QRect text = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                           QSize(label->fontMetrics().horizontalAdvance(label->text()),
                                                 label->fontMetrics().height()),
                                           label->contentsRect());
    return QRect(label->mapTo(toolbar, text.topLeft()), text.size());
}

// Starts with the whole toolbar and intersects it with the widget and each of its parents up to
// the toolbar, since a child is clipped by every container around it. The toolbar must be an
// ancestor of the widget, as mapTo() requires. With no common area the result is an empty
// rectangle.
QRect VisibleOnToolbar(const QWidget* widget, const QToolBar* toolbar)
{
    QRect visible = toolbar->rect();
    for (const QWidget* w = widget; w && w != toolbar; w = w->parentWidget())
        visible &= QRect(w->mapTo(toolbar, QPoint(0, 0)), w->size());
    return visible;
}

TEST_F(MainWindow, EveryWordOfTheToolbarBandStaysVisible)
{
    writeSample();
    // Restored (660 pixels wide), where the captioned buttons leave the
    // band less room than its design widths, and maximized, where it has
    // them all and keeps its design fonts.
    for (const bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "maximized" : "restored");
        // Each pass needs a fresh window, because the fonts are read before it is shown and may be
        // reduced afterwards to fit the band. The new window is constructed before the assignment
        // destroys the previous one.
        mdi = std::make_unique<MDI>();
        const QFont design61 = mdi->Label61->font();
        const QFont design4 = mdi->Label4->font();
        if (maximized)
            mdi->showMaximized();
        else
            mdi->showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mdi.get()));
        QApplication::processEvents();
        MDI& w = *mdi;
        // The restored case proves something only at the narrow width of 660 pixels, so any other
        // width stops the test here.
        if (!maximized) {
            ASSERT_EQ(w.width(), px(9900));
        }
        for (const QLabel* label : {w.Label61, w.Label4}) {
            SCOPED_TRACE(label->objectName().toStdString());
            const QRect text = TextOnToolbar(label, w.TB);
            const QRect visible = VisibleOnToolbar(label, w.TB);
            EXPECT_GE(text.left(), visible.left());
            EXPECT_LE(text.right(), visible.right());
            // Shrinking the font is an accepted way to make the words fit, but not below 5 points,
            // where they would be visible without being readable.
            EXPECT_GE(label->font().pointSizeF(), 5.0);
        }
        // The design fonts are required only if the window has room for the band: 192 + 435 pixels
        // for its left edge and width, plus 200 to spare, makes 827. On a narrower screen a
        // smaller font is allowed even when maximized.
        if (maximized && w.width() >= px(2880) + px(6525) + 200) {
            EXPECT_EQ(w.Label61->font(), design61);
            EXPECT_EQ(w.Label4->font(), design4);
        }
        // The whole forum address is in the link's text.
        EXPECT_TRUE(w.Label61->text().endsWith("quorlin.example/forum"));
    }
}

TEST_F(MainWindow, LoadFillsSelectorAndIndexInOrder)
{
    writeSample();
    MDI& w = open();
    // The empty catalogue row leaves no entry. The order is that of the catalogue, Tarot before
    // Psychic, and the index follows it glossary by glossary without sorting the terms.
    EXPECT_EQ(entries(w.cboNames), QStringList({"All", "Tarot", "Psychic"}));
    EXPECT_EQ(w.cboNames->currentText(), QString("All"));
    EXPECT_EQ(terms(w.lstKeys), QStringList({"The Fool", "The Star", "Aura", "Aura", "Clairvoyance"}));
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(MainWindow, ColumnIsNarrowerThanTheListAtLoadAndKeepsItsWidth)
{
    writeSample();
    // Record the list's width as the load step sees it.
    mdi = std::make_unique<MDI>();
    MDI* window = mdi.get();
    int widthAtLoad = -1;
    // Connected between construction and show(), because the load step runs during showing. The
    // selector's first text change marks the moment of loading; the negative start value makes
    // later changes leave the recorded width alone.
    QObject::connect(window->cboNames, &QComboBox::currentTextChanged, window,
                     [&widthAtLoad, window] { if (widthAtLoad < 0) widthAtLoad = window->lstKeys->width(); });
    mdi->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mdi.get()));
    ASSERT_GT(widthAtLoad, 0);
    const int column = mdi->lstKeys->header()->sectionSize(0);
    // The column is 200 twips narrower than the list was at load. A list of 192 pixels gives 192 *
    // 15 - 200 = 2680 twips, which rounds to 179 pixels.
    EXPECT_EQ(column, px(widthAtLoad * 15 - 200));
    EXPECT_EQ(mdi->lstKeys->model()->headerData(0, Qt::Horizontal).toString(), QString("Keywords"));
    // The sizes go up, down and up again, so a column that followed the list in either direction
    // would be noticed.
    for (const QSize size : {QSize(1000, 760), QSize(700, 520), QSize(1200, 900)}) {
        mdi->resize(size);
        QApplication::processEvents();
        EXPECT_EQ(mdi->lstKeys->header()->sectionSize(0), column);
    }
}

TEST_F(MainWindow, MissingCatalogueIsReportedWithAnEmptyName)
{
    folder.WriteGlossary("tarot", {"The Fool"});
    MDI& w = open();
    ASSERT_EQ(answerer.Seen().size(), 1u);
    const SeenMessage& m = answerer.Seen().front();
    EXPECT_EQ(m.title, QString("Quorlin"));
    EXPECT_EQ(m.icon, QMessageBox::Critical);
    EXPECT_EQ(m.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The message is the one used for a missing glossary with an empty name put in, which explains
    // the leading space and the double space before "Dictionary".
    EXPECT_EQ(m.text, QString(" Dictionary is missing\nPlease download  Dictionary Database\nOr Reinstall the Software"));
    EXPECT_EQ(entries(w.cboNames), QStringList({"All"}));
    // The tarot glossary is on disk, yet nothing is listed: glossaries are found through the
    // catalogue and not by looking through the folder.
    EXPECT_EQ(w.lstKeys->Count(), 0);
}

TEST_F(MainWindow, MissingGlossaryStaysInTheSelectorAndOnlyTheFilterReportsIt)
{
    folder.WriteGlossary("a", {"a1"});
    folder.WriteGlossary("c", {"c1"});
    folder.WriteCatalogue({"A", "Runes", "C"});
    MDI& w = open();
    EXPECT_TRUE(answerer.Seen().empty());
    EXPECT_EQ(entries(w.cboNames), QStringList({"All", "A", "Runes", "C"}));
    // At start-up a missing glossary is passed over in silence and loading goes on with the next
    // one, so "c1" is present although "Runes" comes before it.
    EXPECT_EQ(terms(w.lstKeys), QStringList({"a1", "c1"}));

    choose(3);
    EXPECT_EQ(terms(w.lstKeys), QStringList({"c1"}));
    // Entry 2 is "Runes". The message shows the lower-cased name, the form that is also used for
    // the glossary's file, and not the spelling in the selector.
    choose(2);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text,
              QString("runes Dictionary is missing\nPlease download runes Dictionary Database\nOr Reinstall the Software"));
    EXPECT_EQ(answerer.Seen()[0].icon, QMessageBox::Critical);
    // The list keeps what it showed before.
    EXPECT_EQ(terms(w.lstKeys), QStringList({"c1"}));
}

TEST_F(MainWindow, AllStopsAtTheFirstMissingGlossary)
{
    for (const char* name : {"a", "b", "c", "d", "e"})
        folder.WriteGlossary(name, {std::string(name) + "1"});
    folder.WriteCatalogue({"A", "B", "C", "D", "E"});
    MDI& w = open();
    // Removed only after the window has loaded, so start-up is not affected and the filter is the
    // first to meet the gap.
    folder.Remove("c.dll");
    choose(1);
    EXPECT_EQ(terms(w.lstKeys), QStringList({"a1"}));
    // The filter on "All" empties the list, reads a and b, reports c and stops, so d and e are
    // left out although their files exist. Start-up differs: it skips the gap and carries on.
    choose(0);
    EXPECT_EQ(terms(w.lstKeys), QStringList({"a1", "b1"}));
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_TRUE(answerer.Seen()[0].text.startsWith("c Dictionary is missing"));
}

TEST_F(MainWindow, ChoosingTheSameEntryAgainRerunsTheFilter)
{
    writeSample();
    MDI& w = open();
    choose(2);
    EXPECT_EQ(terms(w.lstKeys), QStringList({"Aura", "Clairvoyance"}));
    // Rewriting the file between two identical choices shows that the filter reads from disk each
    // time and does not reuse terms it has already loaded.
    folder.WriteGlossary("psychic", {"Telepathy"});
    choose(2);
    EXPECT_EQ(terms(w.lstKeys), QStringList({"Telepathy"}));
    folder.Remove("psychic.dll");
    choose(2);
    EXPECT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(terms(w.lstKeys), QStringList({"Telepathy"}));
}

TEST_F(MainWindow, KeyboardChoiceRunsTheFilter)
{
    writeSample();
    MDI& w = open();
    w.cboNames->setFocus();
    // Goes through the combo box's own key handling, where Qt emits activated() itself. This
    // covers the real path that choose() only imitates.
    QTest::keyClick(w.cboNames, Qt::Key_Down);
    EXPECT_EQ(w.cboNames->currentText(), QString("Tarot"));
    EXPECT_EQ(terms(w.lstKeys), QStringList({"The Fool", "The Star", "Aura"}));
}

TEST_F(MainWindow, EmptyGlossaryEmptiesTheListWithoutAMessage)
{
    folder.WriteGlossary("tarot", {"The Fool"});
    folder.WriteGlossary("blank", {});
    folder.WriteCatalogue({"Tarot", "Blank"});
    MDI& w = open();
    choose(2);
    // A glossary that exists without rows counts as a valid result, so the old terms are cleared.
    // A missing one leaves them standing and brings up a message.
    EXPECT_EQ(w.lstKeys->Count(), 0);
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(MainWindow, CatalogueEntryNamedAllReadsAllDll)
{
    folder.WriteGlossary("tarot", {"The Fool"});
    folder.WriteGlossary("all", {"Everything"});
    folder.WriteCatalogue({"Tarot", "All"});
    MDI& w = open();
    EXPECT_EQ(entries(w.cboNames), QStringList({"All", "Tarot", "All"}));
    // Entry 2 comes from the catalogue and entry 0 is built in, but both give the full index. The
    // terms of the catalogue's own "All" glossary appear there as one part among the others, after
    // "The Fool".
    for (int index : {2, 0}) {
        choose(index);
        EXPECT_EQ(terms(w.lstKeys), QStringList({"The Fool", "Everything"})) << index;
    }
}

TEST_F(MainWindow, BlankKeywordBoxRestoresTheFullIndex)
{
    writeSample();
    MDI& w = open();
    const QStringList full = terms(w.lstKeys);
    choose(2);
    const QStringList single = terms(w.lstKeys);
    ASSERT_NE(single, full);

    w.txtKey->setFocus();
    // One typed letter must leave the filtered list alone; only the step back to an empty box
    // brings the full index back.
    QTest::keyClicks(w.txtKey, "a");
    EXPECT_EQ(terms(w.lstKeys), single);
    QTest::keyClick(w.txtKey, Qt::Key_Backspace);
    EXPECT_EQ(terms(w.lstKeys), full);
    // The selector itself is not changed.
    EXPECT_EQ(w.cboNames->currentText(), QString("Psychic"));

    struct Case { QString text; bool restores; };
    // Spaces alone count as blank, but a tab does not, and neither does a word with spaces around
    // it.
    const Case cases[] = {{"   ", true}, {"\t", false}, {" x ", false}, {"", true}};
    for (const Case& c : cases) {
        // The box gets a non-blank text first, so that the text of the case is a real change and
        // setText() emits its signal. choose(2) then narrows the list again, since the case before
        // may have restored it.
        w.txtKey->setText("z");
        choose(2);
        w.txtKey->setText(c.text);
        EXPECT_EQ(terms(w.lstKeys), c.restores ? full : single) << c.text.toStdString();
    }
    // A glossary missing by now is skipped without a message.
    folder.Remove("tarot.dll");
    w.txtKey->setText("q");
    w.txtKey->clear();
    // The last case left the full index in the list, so seeing only the two Psychic terms proves
    // that the reset read the files again and passed over the removed one.
    EXPECT_EQ(terms(w.lstKeys), QStringList({"Aura", "Clairvoyance"}));
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(MainWindow, UnicodeGlossaryNamesReachOneFileEverywhere)
{
    // Capital B with hook and capital I with dot above: lower-cased by one
    // rule, at start-up, in the filter, the reset, the display and the search.
    const std::string bird = "\xC6\x81ird";
    const std::string istanbul = "\xC4\xB0stanbul";
    // The file is written under the name that modDB::LowerCase() yields, while the catalogue below
    // keeps the capitals. A step that lower-cased by another rule would look for a different file
    // and find none.
    folder.WriteGlossaryRows(modDB::LowerCase(bird), {{"Hawk", "http://127.0.0.1:9/bird/hawk"},
                                                      {"\xC6\x81IRDSONG", "http://127.0.0.1:9/bird/song"}});
    folder.WriteGlossaryRows(modDB::LowerCase(istanbul), {{"Bosphorus", "http://127.0.0.1:9/ist/bosphorus"},
                                                          {"\xC4\xB0znik", "http://127.0.0.1:9/ist/iznik"}});
    folder.WriteCatalogue({bird, istanbul});
    const QString qbird = QString::fromStdString(bird);
    const QString qistanbul = QString::fromStdString(istanbul);
    const QStringList all = {"Hawk", "\u0181IRDSONG", "Bosphorus", "\u0130znik"};

    MDI& w = open();
    EXPECT_EQ(entries(w.cboNames), QStringList({"All", qbird, qistanbul}));
    EXPECT_EQ(terms(w.lstKeys), all);
    choose(1);
    EXPECT_EQ(terms(w.lstKeys), QStringList({"Hawk", "\u0181IRDSONG"}));
    choose(2);
    EXPECT_EQ(terms(w.lstKeys), QStringList({"Bosphorus", "\u0130znik"}));
    choose(0);
    EXPECT_EQ(terms(w.lstKeys), all);
    choose(1);
    w.txtKey->setText("x");
    w.txtKey->clear();
    EXPECT_EQ(terms(w.lstKeys), all);

    // The display, in one glossary and in all, typed in either case.
    struct Display { int scope; const char* typed; const char* link; };
    for (const Display& d : {Display{1, "\xC9\x93irdsong", "http://127.0.0.1:9/bird/song"},
                             Display{2, "IZNIK", "http://127.0.0.1:9/ist/iznik"},
                             Display{0, "\xC4\xB0ZNIK", "http://127.0.0.1:9/ist/iznik"}}) {
        SCOPED_TRACE(d.typed);
        choose(d.scope);
        // The first row is a different term from the typed one in every case, so the expected link
        // can only come from the text in the box and not from the selection.
        w.lstKeys->Select(1);
        w.txtKey->setText(QString::fromUtf8(d.typed));
        w.cmdDisplay_Click();
        EXPECT_EQ(w.CurrentLink, QString(d.link));
    }

    // The searches, in one glossary and in all.
    struct Search { int scope; bool exact; const char* typed; QStringList found; };
    // A part of the term is enough in both modes: "iz" finds its term with Exact Search, while
    // "RDS" with the wildcard option lies in the middle of the word.
    for (const Search& s : {Search{1, true, "\xC6\x81I", {"\u0181IRDSONG"}},
                            Search{2, true, "iz", {"\u0130znik"}},
                            Search{0, false, "RDS", {"\u0181IRDSONG"}},
                            Search{0, false, "\xC4\xB0Z", {"\u0130znik"}}}) {
        SCOPED_TRACE(s.typed);
        // The scope is chosen before the search, so each case starts from that scope's full list
        // and not from the single hit of the previous case.
        choose(s.scope);
        (s.exact ? w.optExact : w.optWildCard)->setChecked(true);
        w.txtKey->setText(QString::fromUtf8(s.typed));
        w.cmdSearch_Click();
        EXPECT_EQ(terms(w.lstKeys), s.found);
    }
    // The streamed text is evaluated only when the check fails, that is, when there is at least
    // one message, so front() is not called on an empty container.
    EXPECT_TRUE(answerer.Seen().empty()) << answerer.Seen().front().text.toStdString();
}

TEST_F(MainWindow, EnterAndSpacePressTheFocusedButton)
{
    writeSample();
    MDI& w = open();
    const QStringList full = terms(w.lstKeys);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        w.txtKey->setText("the");
        // Emptied before each key, because otherwise the hits of the previous key would still be
        // there and a key without effect would pass.
        w.lstKeys->Clear();
        w.cmdSearch->setFocus();
        QTest::keyClick(w.cmdSearch, key);
        EXPECT_EQ(terms(w.lstKeys), QStringList({"The Fool", "The Star"})) << key;
    }
    // Guards the test itself: if the sample's full index equalled the two hits, the checks above
    // could not tell a search from a reload.
    EXPECT_NE(full, QStringList({"The Fool", "The Star"}));
}

TEST_F(MainWindow, ResizeRules)
{
    writeSample();
    MDI& w = open();
    const QSize sizes[] = {{900, 700}, {1280, 800}, {760, 540}, {1600, 1000}, {700, 420}};
    for (const QSize& size : sizes) {
        w.resize(size);
        QApplication::processEvents();
        // The rules are computed from the outer size with the window frame. Reading it back,
        // rather than using the requested size, keeps the expectations right when the platform
        // adds a frame or a minimum size applies.
        const QRect frame = w.frameGeometry();
        SCOPED_TRACE(QString("%1x%2").arg(frame.width()).arg(frame.height()).toStdString());
        const int pane = w.picLeft->width() * 15;
        // The rule's 5200 twips count the design's toolbar; a taller one is taken off as well.
        const int toolbarGrowth = std::max(0, w.TB->height() * 15 - 540);
        // With a frame 700 pixels high and a toolbar of 36 pixels, 10500 - 5200 = 5300 twips give
        // 353 pixels. A toolbar of 50 pixels is 210 twips over the design, which leaves 5090 twips
        // or 339 pixels.
        EXPECT_EQ(w.lstKeys->height(), px(frame.height() * 15 - 5200 - toolbarGrowth));
        EXPECT_EQ(w.cmdDisplay->y(), w.lstKeys->y() + w.lstKeys->height());
        EXPECT_EQ(w.cmdDisplay->height(), px(500));
        for (QWidget* c : {static_cast<QWidget*>(w.cboNames), static_cast<QWidget*>(w.txtKey),
                           static_cast<QWidget*>(w.lstKeys), static_cast<QWidget*>(w.cmdSearch),
                           static_cast<QWidget*>(w.cmdDisplay)})
            EXPECT_EQ(c->x(), 0) << c->objectName().toStdString();
        EXPECT_EQ(w.cboNames->width(), px(pane - 75));
        EXPECT_EQ(w.txtKey->width(), px(pane - 75));
        EXPECT_EQ(w.lstKeys->width(), px(pane - 50));
        EXPECT_EQ(w.cmdSearch->width(), px(pane - 50));
        EXPECT_EQ(w.cmdDisplay->width(), px(pane - 50));
        // The 300 twips keep 20 pixels between the button's right edge and the outer width of the
        // window.
        EXPECT_EQ(w.cmdExit->x(), px(frame.width() * 15 - w.cmdExit->width() * 15 - 300));
        // Controls that keep their design positions.
        EXPECT_EQ(w.cboNames->y(), 0);
        EXPECT_EQ(w.txtKey->y(), px(1470));
        EXPECT_EQ(w.lstKeys->y(), px(2280));
        EXPECT_EQ(w.optExact->geometry(), QRect(px(90), px(615), px(2205), px(315)));
        EXPECT_EQ(w.Label1->geometry(), QRect(px(120), px(1200), px(2445), px(195)));
        EXPECT_EQ(w.picLeft->width(), px(2925));
    }
    // With the design pane width the widths are 2850 and 2875 twips.
    EXPECT_EQ(w.cboNames->width(), px(2850));
    EXPECT_EQ(w.lstKeys->width(), px(2875));
}

// What the user sees at the bottom of the pane: the whole Display button,
// above the band with the Exit button, at every window height that leaves
// the list a height of its own.
TEST_F(MainWindow, DisplayButtonStaysClearOfTheBottomBand)
{
    writeSample();
    MDI& w = open();
    for (const QSize& size : {QSize(900, 700), QSize(1280, 800), QSize(1600, 1000), QSize(760, 540)}) {
        w.resize(size);
        QApplication::processEvents();
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        QWidget* client = w.centralWidget();
        // The button and the band have different parents, so the button's rectangle is mapped into
        // the central widget before the two are compared.
        const QRect button(w.cmdDisplay->mapTo(client, QPoint(0, 0)), w.cmdDisplay->size());
        // QRect::bottom() is the last row inside the rectangle, so the button may end at the
        // latest on the row just above the band's top.
        EXPECT_LE(button.bottom(), w.picBottom->geometry().top() - 1);
        EXPECT_LE(button.bottom(), w.picLeft->geometry().bottom());
        EXPECT_GE(w.lstKeys->height(), 0);
    }

    // The room between the button and the band does not depend on how tall
    // the toolbar's captions make it.
    const auto gapBelowDisplay = [&w](int toolbarTwips) {
        w.TB->setFixedHeight(px(toolbarTwips));
        w.resize(1000, 760);
        QApplication::processEvents();
        w.resize(1000, 750);
        QApplication::processEvents();
        const QRect button(w.cmdDisplay->mapTo(w.centralWidget(), QPoint(0, 0)), w.cmdDisplay->size());
        return w.picBottom->geometry().top() - button.bottom();
    };
    const int designGap = gapBelowDisplay(540);
    EXPECT_GT(designGap, 0);
    // These heights are 50, 60 and 80 pixels. They and the design's 540 twips are whole multiples
    // of 15, so rounding cannot shift the gap by a pixel and the comparison may be exact.
    for (const int taller : {750, 900, 1200})
        EXPECT_EQ(gapBelowDisplay(taller), designGap) << taller;
}

TEST_F(MainWindow, LowWindowKeepsTheListHeight)
{
    writeSample();
    MDI& w = open();
    w.resize(900, 700);
    QApplication::processEvents();
    const int kept = w.lstKeys->height();
    // Without lifting the minimum size the window would refuse to become low enough for this case.
    w.setMinimumSize(0, 0);
    w.resize(900, 300);
    QApplication::processEvents();
    // At 300 pixels the height is 4500 twips before any frame is added, which is less than the
    // 5200 the rule subtracts. The computed list height would be negative, so the last valid one
    // has to stay and the Display button with it.
    ASSERT_LT(w.frameGeometry().height() * 15, 5200) << "the window did not get low enough";
    EXPECT_EQ(w.lstKeys->height(), kept);
    EXPECT_EQ(w.cmdDisplay->y(), w.lstKeys->y() + kept);
}

TEST_F(MainWindow, SiteLinksOpenExactlyTheirPageOnce)
{
    writeSample();
    MDI& w = open();
    struct Case { const char* element; std::function<void()> click; const char* page; };
    // QTest delivers the click straight to the given widget, so lblCoBrand can be tested although
    // lblFullBrand lies over it. The point is near the corner but inside the label.
    const auto clickLabel = [](QLabel* label) { QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(4, 4)); };
    const Case cases[] = {
        {"mnuVisit", [&] { w.mnuVisit->trigger(); }, "home-page"},
        {"mnuOnline", [&] { w.mnuOnline->trigger(); }, "help-web-page"},
        {"mnuUpdateSoftware", [&] { w.mnuUpdateSoftware->trigger(); }, "download-web-page"},
        {"mnuMakeMoney", [&] { w.mnuMakeMoney_Click(); }, "fully-branded"},
        {"Label61", [&] { clickLabel(w.Label61); }, "home-page"},
        {"Label4", [&] { clickLabel(w.Label4); }, "home-page"},
        {"lblFullBrand", [&] { clickLabel(w.lblFullBrand); }, "fully-branded"},
        {"lblCoBrand", [&] { clickLabel(w.lblCoBrand); }, "co-brand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // Cleared before each click, so the comparison with a one-element list checks both the
        // page and that it was opened once.
        urls.Clear();
        c.click();
        EXPECT_EQ(urls.Texts(), QStringList({QString("%1?page=%2").arg(kBase, c.page)}));
    }
    // A press dragged off a link before the release, or another button, opens nothing.
    for (QLabel* label : {w.Label61, w.Label4, w.lblFullBrand}) {
        SCOPED_TRACE(label->objectName().toStdString());
        urls.Clear();
        QTest::mousePress(label, Qt::LeftButton, {}, QPoint(4, 4));
        // The release is to the left of and below the label. A link has to check where the button
        // is let go and not react to the press alone.
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(-5, label->height() + 5));
        QTest::mouseClick(label, Qt::RightButton, {}, QPoint(4, 4));
        EXPECT_TRUE(urls.Urls().isEmpty());
    }
    // The unavailable menu entry cannot be chosen.
    urls.Clear();
    // trigger() on a disabled action does nothing, unlike the direct call of the handler in the
    // table above.
    w.mnuMakeMoney->trigger();
    EXPECT_TRUE(urls.Urls().isEmpty());
    // A click in the bottom band lands on the home-business offer.
    const QPoint inBand = w.lblCoBrand->geometry().center();
    // Here the target is looked up by position, as for a real pointer, so the stacking of the two
    // offers decides which page opens.
    QTest::mouseClick(w.picBottom->childAt(inBand), Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(urls.Texts(), QStringList({QString("%1?page=fully-branded").arg(kBase)}));
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(MainWindow, MnemonicMovesFocusToTheKeywordBox)
{
    writeSample();
    MDI& w = open();
    // Qt matches shortcuts against the active window, so the test waits for activation before
    // sending the key. Focus is put on the selector first, which makes the later check prove a
    // move.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.cboNames->setFocus();
    // The letter comes from "Key&word" in Label1, whose buddy is the keyword box; a label's
    // mnemonic passes the focus to its buddy.
    QTest::keyClick(&w, Qt::Key_W, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return w.txtKey->hasFocus(); }));
}

TEST_F(MainWindow, AboutIsModalAndItsLinksKeepItOpen)
{
    writeSample();
    MDI& w = open();
    bool checked = false;
    // Opening the About window blocks the trigger() call below until the dialog closes. The checks
    // are therefore queued beforehand and run inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        WaitUntil([] { return qobject_cast<frmAbout*>(QApplication::activeModalWidget()) != nullptr; });
        auto* about = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
        // Without a dialog the checks are skipped and the flag stays false, which the expectation
        // after trigger() turns into a failure.
        if (!about)
            return;
        EXPECT_TRUE(about->isModal());
        EXPECT_EQ(about->windowTitle(), QString(QUORLIN_TITLE));
        // The label of this name in the About window leads to the fully branded page, unlike its
        // namesake in the main window, which opens the co-branding page.
        QTest::mouseClick(about->lblCoBrand, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseClick(about->lblHomePage, Qt::LeftButton, {}, QPoint(3, 3));
        EXPECT_TRUE(about->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), about);
        checked = true;
        // Has to come last: closing the dialog is what lets trigger() return to the test.
        QTest::keyClick(about, Qt::Key_Escape);
    });
    w.mnuAbout->trigger();
    EXPECT_TRUE(checked);
    EXPECT_EQ(urls.Texts(), QStringList({QString("%1?page=fully-branded").arg(kBase),
                                         QString("%1?page=home-page").arg(kBase)}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(AboutWindow, EnterAndEscapeClose)
{
    struct Case { Qt::Key key; int result; };
    for (const Case c : {Case{Qt::Key_Return, QDialog::Accepted}, Case{Qt::Key_Enter, QDialog::Accepted},
                         Case{Qt::Key_Escape, QDialog::Rejected}}) {
        frmAbout about;
        // open() shows the dialog without waiting for it to close, so the test can go on and send
        // the key itself. Each case gets a new dialog, as the previous one has already been closed
        // with a result.
        about.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        about.activateWindow();
        (void)QTest::qWaitForWindowActive(&about);
        EXPECT_TRUE(about.cmdOK->isDefault());
        EXPECT_EQ(QApplication::focusWidget(), about.cmdOK);
        // The key goes where a user's key press would go. If nothing has the focus, the dialog
        // receives it, so a failed focus check above does not lead to a null widget here.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &about, c.key);
        EXPECT_FALSE(about.isVisible()) << c.key;
        EXPECT_EQ(about.result(), c.result) << c.key;
    }
}

TEST(AboutWindow, LayoutAndTexts)
{
    frmAbout about;
    // The dialog is not shown in this test, so its size and positions must already be set by the
    // constructor. The expected size is 471 x 228 pixels.
    EXPECT_EQ(about.size(), QSize(px(7065), px(3420)));
    EXPECT_EQ(about.Label2->text(), QString(QUORLIN_TITLE));
    EXPECT_EQ(about.lblCoBrand->text(), QString("Click here for more details."));
    EXPECT_EQ(about.Label3->text(), QString("Home Business Opportunity. Start your own Internet business and make "
                                            "money online. Get this software fully branded for your website."));
    EXPECT_EQ(about.cmdOK->geometry(), QRect(px(5745), px(3000), px(1260), px(345)));
    EXPECT_EQ(about.lblHomePage->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(about.Picture1->pixmap().isNull());
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
}

