// The display, search and Enter-key handlers of the main window on real
// widgets, table-driven. Offline, so the viewer shows its notice, never
// starts the browser engine and leaves CurrentLink as the handlers set it.
#include <functional>

#include <QLabel>
#include <QPluginLoader>
#include <QPushButton>
#include <QToolBar>

#include "LogCapture.h"
#include "LookupHandlerCases.h"
#include "Messages.h"
#include "TermSearch.h"
#include "ViewerFixture.h"

using namespace quorlin;
using quorlin::shell::ViewerLayout;
using quorlin::shell::ComputeViewerLayout;
using quorlin::shell::ViewerLayoutInput;
using quorlin::shell::frmMain;

using namespace viewertest;
using quorlin::test::WaitUntil;

namespace {

using lookupcases::kAllTerms;
using lookupcases::Message;
using lookupcases::Mode;
// As the box shows it: its lone carriage return is a line break there.
const QString kNotFound = QStringLiteral("Keyword not found - Please search in google\n"
                                         "Or write to us so that we can add the term in our dictionary");
const QString kEnterTerm = QStringLiteral("Please Enter Search Term");

class Handlers : public ViewerFixture {
protected:
    bool Online() const override { return false; }

    void SetUp() override
    {
        ViewerFixture::SetUp();
        plugin = loader.instance();
        ASSERT_NE(plugin, nullptr) << loader.errorString().toStdString();
    }

    // Puts the window into a case's starting state: the mode, the scope, the
    // keyword box (its change reaction runs), then the list and the selection.
    void Arrange(Mode mode, const char* scope, const char* text, bool emptyList, const char* select = nullptr)
    {
        if (frmMain* viewer = frmMain::Loaded()) {
            viewer->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        (mode == Mode::Exact ? mdi->optExact : mode == Mode::WildCard ? mdi->optWildCard : mdi->optGoogle)->setChecked(true);
        Scope(QString::fromUtf8(scope));
        mdi->txtKey->setText("x");
        mdi->lstKeys->Clear();
        mdi->lstKeys->AddItems(kAllTerms);
        mdi->txtKey->setText(QString::fromUtf8(text));
        if (emptyList)
            mdi->lstKeys->Clear();
        if (select)
            mdi->lstKeys->Select(static_cast<int>(Items(mdi->lstKeys).indexOf(QString::fromUtf8(select))) + 1);
        mdi->CurrentLink = "before";
        answerer.Clear();
        plugin->setProperty("calls", QStringList());
    }

    void Arrange(const lookupcases::Start& start)
    {
        Arrange(start.mode, start.scope, start.text, start.emptyList, start.select);
    }

    // The texts of the messages a case expects, in the form the box shows them.
    static QStringList Texts(const std::vector<Message>& messages)
    {
        QStringList texts;
        for (Message message : messages)
            texts.append(message == Message::NotFound ? kNotFound : kEnterTerm);
        return texts;
    }

    // A link on the test server for "/..." and a literal value otherwise.
    QString Value(const char* text) const
    {
        const QString value = QString::fromUtf8(text);
        return value.startsWith('/') ? server.Url(value) : value;
    }

    QStringList Messages() const
    {
        QStringList texts;
        // Compared in the form the box shows them: the lone CR becomes a line break.
        for (const auto& seen : answerer.Seen())
            texts.append(seen.text);
        return texts;
    }
    QStringList PluginCalls() const
    {
        QStringList keywords;
        for (const QString& call : plugin->property("calls").toStringList())
            keywords.append(call.section('|', 0, 0));
        return keywords;
    }

    QPluginLoader loader{QStringLiteral(QUORLIN_TEST_PLUGIN_DIR "/libquorlin_test_websearch.so")};
    QObject* plugin = nullptr;
};

} // namespace

TEST_F(Handlers, DisplayAndDoubleClick)
{
    for (const lookupcases::DisplayCase& c : lookupcases::DisplayCases()) {
        SCOPED_TRACE(c.name);
        Arrange(c.start());
        const QStringList listBefore = Items(mdi->lstKeys);
        if (c.doubleClick)
            mdi->lstKeys_DblClick();
        else
            mdi->cmdDisplay_Click();
        EXPECT_EQ(mdi->CurrentLink, Value(c.out.currentLink));
        EXPECT_EQ(frmMain::Loaded() != nullptr, c.out.viewer);
        EXPECT_EQ(Messages(), Texts(c.out.messages));
        EXPECT_EQ(Items(mdi->lstKeys), c.out.list.value_or(listBefore));
        EXPECT_EQ(PluginCalls(), c.out.webSearches);
        if (c.out.keywordBox) {
            EXPECT_EQ(mdi->txtKey->text(), QString::fromUtf8(c.out.keywordBox));
        }
        for (const auto& seen : answerer.Seen()) {
            EXPECT_EQ(seen.icon, QMessageBox::Information);
            EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
    }
}

TEST_F(Handlers, ASingleClickOnlyCopiesTheSelectedTerm)
{
    Arrange(Mode::Exact, "All", "Tarot", false, "Runes");
    mdi->lstKeys_Click();
    EXPECT_EQ(mdi->txtKey->text(), QString("Runes"));
    EXPECT_EQ(mdi->CurrentLink, QString("before"));
    EXPECT_EQ(frmMain::Loaded(), nullptr);

    Arrange(Mode::Exact, "All", "Tarot", false);
    mdi->lstKeys_Click();
    EXPECT_EQ(mdi->txtKey->text(), QString("Tarot"));
    EXPECT_EQ(Items(mdi->lstKeys), kAllTerms);
}

TEST_F(Handlers, SearchButtonAndEnterKey)
{
    for (const lookupcases::SearchCase& c : lookupcases::SearchCases()) {
        SCOPED_TRACE(c.name);
        Arrange(c.start());
        const QStringList listBefore = Items(mdi->lstKeys);
        if (c.enter)
            EXPECT_FALSE(mdi->txtKey_KeyPress(13));
        else
            mdi->cmdSearch_Click();
        EXPECT_EQ(mdi->CurrentLink, Value(c.out.currentLink));
        EXPECT_EQ(frmMain::Loaded() != nullptr, c.out.viewer);
        EXPECT_EQ(Messages(), Texts(c.out.messages));
        EXPECT_EQ(Items(mdi->lstKeys), c.out.list.value_or(listBefore));
        EXPECT_EQ(PluginCalls(), c.out.webSearches);
    }
}

TEST_F(Handlers, RealClicksInTheTermList)
{
    mdi->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mdi.get()));
    QWidget* viewport = mdi->lstKeys->viewport();
    auto centreOf = [&](const char* term) {
        const QModelIndex index = mdi->lstKeys->model()->index(static_cast<int>(kAllTerms.indexOf(term)), 0);
        mdi->lstKeys->scrollTo(index);
        return mdi->lstKeys->visualRect(index).center();
    };

    // A click copies the term and does nothing else.
    Arrange(Mode::Exact, "All", "Tarot", false);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, centreOf("Runes"));
    EXPECT_EQ(mdi->txtKey->text(), QString("Runes"));
    EXPECT_EQ(mdi->CurrentLink, QString("before"));
    EXPECT_EQ(frmMain::Loaded(), nullptr);

    // A double click: its first click copies the term, the double click then
    // displays it; the button's release after it copies nothing again.
    Arrange(Mode::Google, "All", "Tarot", false);
    const QPoint runes = centreOf("Runes");
    QTest::mousePress(viewport, Qt::LeftButton, {}, runes);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, runes);
    EXPECT_EQ(mdi->txtKey->text(), QString("Runes"));
    EXPECT_EQ(frmMain::Loaded(), nullptr);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, runes);
    EXPECT_EQ(mdi->CurrentLink, server.Url("/third/runes"));
    EXPECT_NE(frmMain::Loaded(), nullptr);
    EXPECT_TRUE(PluginCalls().isEmpty());
    mdi->txtKey->setText("typed after");
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, runes);
    EXPECT_EQ(mdi->txtKey->text(), QString("typed after"));
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(Handlers, KeysOtherThanEnterDoNothing)
{
    for (int code : {int('a'), int('A'), int(' '), 8, 9, 10, 27, 0}) {
        SCOPED_TRACE(code);
        Arrange(Mode::Exact, "Second", "tar", false);
        EXPECT_FALSE(mdi->txtKey_KeyPress(code));
        EXPECT_EQ(Items(mdi->lstKeys), kAllTerms);
        EXPECT_EQ(mdi->CurrentLink, QString("before"));
        EXPECT_EQ(frmMain::Loaded(), nullptr);
        EXPECT_TRUE(answerer.Seen().empty());
    }
    Arrange(Mode::Google, "All", "tarot", false);
    EXPECT_FALSE(mdi->txtKey_KeyPress('x'));
    EXPECT_TRUE(PluginCalls().isEmpty());
}

TEST_F(Handlers, RealKeyPressesReachTheHandler)
{
    mdi->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mdi.get()));
    Arrange(Mode::Exact, "Second", "tar", false);
    mdi->txtKey->setFocus();
    QTest::keyClick(mdi->txtKey, Qt::Key_Escape);
    QTest::keyClick(mdi->txtKey, Qt::Key_Backspace);
    EXPECT_EQ(mdi->txtKey->text(), QString("ta"));
    EXPECT_EQ(Items(mdi->lstKeys), kAllTerms);
    QTest::keyClick(mdi->txtKey, Qt::Key_Return);
    EXPECT_EQ(Items(mdi->lstKeys), QStringList({"tarot", "Tarot reading"}));
    EXPECT_NE(frmMain::Loaded(), nullptr);
}

TEST_F(Handlers, ChoosingAModeOnlyReturnsTheFocus)
{
    mdi->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mdi.get()));
    struct Case {
        const char* name;
        QRadioButton* focusFirst;   // the control holding the focus before
        QRadioButton* chosen;
        std::function<void()> choose;
    };
    const Case cases[] = {
        {"mouse on wildcard", nullptr, mdi->optWildCard, [&] { QTest::mouseClick(mdi->optWildCard, Qt::LeftButton); }},
        {"mouse on web search", nullptr, mdi->optGoogle, [&] { QTest::mouseClick(mdi->optGoogle, Qt::LeftButton); }},
        {"mouse on exact", nullptr, mdi->optExact, [&] { QTest::mouseClick(mdi->optExact, Qt::LeftButton); }},
        {"arrow down from exact", mdi->optExact, mdi->optGoogle, [&] { QTest::keyClick(mdi->optExact, Qt::Key_Down); }},
        {"arrow up from exact", mdi->optExact, mdi->optWildCard, [&] { QTest::keyClick(mdi->optExact, Qt::Key_Up); }},
        {"space on web search", mdi->optGoogle, mdi->optGoogle, [&] { QTest::keyClick(mdi->optGoogle, Qt::Key_Space); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrange(Mode::Exact, "All", "tar", true);
        if (c.focusFirst)
            c.focusFirst->setFocus();
        else
            mdi->cmdSearch->setFocus();
        c.choose();
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.chosen->isChecked());
        EXPECT_EQ(mdi->focusWidget(), mdi->txtKey);
        EXPECT_TRUE(Items(mdi->lstKeys).isEmpty());
        EXPECT_EQ(mdi->CurrentLink, QString("before"));
        EXPECT_EQ(frmMain::Loaded(), nullptr);
        EXPECT_TRUE(PluginCalls().isEmpty());
        EXPECT_TRUE(answerer.Seen().empty());
    }
}

TEST_F(Handlers, NotFoundPutsTheFocusIntoTheKeywordBox)
{
    mdi->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mdi.get()));
    Arrange(Mode::Exact, "First", "zz", false);
    mdi->cmdSearch->setFocus();
    mdi->cmdSearch_Click();
    EXPECT_EQ(Messages(), QStringList{kNotFound});
    EXPECT_EQ(mdi->focusWidget(), mdi->txtKey);
}

// The window applies a handler's effects in the order given: the box's change
// reaction runs inside the step that sets the box, messages and the focus
// come as listed, the viewer is loaded on CurrentLink, and a step that fails
// leaves one line in the log while the next one still runs.
TEST_F(Handlers, TheWindowAppliesEffectsInOrder)
{
    namespace effect = lookup::effect;
    using At = effect::OpenViewer::At;
    mdi->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mdi.get()));
    Arrange(Mode::Exact, "Third", "Tarot", false);

    mdi->Apply({effect::ClearTerms{}, effect::SetKeyword{QStringLiteral("   ")}});
    EXPECT_EQ(Items(mdi->lstKeys), kAllTerms);

    const lookup::TermView third = lookup::Glossary(QStringLiteral("Third")).Terms(lookup::ScanMode::Everything);
    mdi->Apply({effect::ShowTerms{third}, effect::SetKeyword{QStringLiteral("Runes")},
                effect::SetCurrentLink{QStringLiteral("kept")}});
    EXPECT_EQ(Items(mdi->lstKeys), lookupcases::kThird);
    EXPECT_EQ(mdi->txtKey->text(), QString("Runes"));
    EXPECT_EQ(mdi->CurrentLink, QString("kept"));

    mdi->cmdSearch->setFocus();
    mdi->Apply({effect::ShowMessage{effect::Message::TermNotFound}, effect::ShowMessage{effect::Message::EnterSearchTerm},
                effect::FocusKeyword{}, effect::WebSearch{QStringLiteral(" x ")}});
    EXPECT_EQ(Messages(), QStringList({kNotFound, kEnterTerm}));
    EXPECT_EQ(mdi->focusWidget(), mdi->txtKey);
    EXPECT_EQ(PluginCalls(), QStringList{" x "});

    // Offline the load step leaves CurrentLink as it was.
    EXPECT_EQ(frmMain::Loaded(), nullptr);
    mdi->Apply({effect::OpenViewer{At::CurrentLink, QString(), true}});
    ASSERT_NE(frmMain::Loaded(), nullptr);
    EXPECT_EQ(mdi->workspace->activeSubWindow(), frmMain::Loaded());
    EXPECT_EQ(mdi->CurrentLink, QString("kept"));

    // Offline the browser goes nowhere: that step is skipped with one line.
    quorlin::test::LogCapture log;
    mdi->Apply({effect::OpenViewer{At::Address, QStringLiteral("somewhere"), false},
                effect::SetCurrentLink{QStringLiteral("after")}});
    EXPECT_EQ(log.In("quorlin.viewer"), QStringList{"navigation skipped: somewhere"});
    EXPECT_EQ(log.All().size(), 1);
    EXPECT_EQ(mdi->CurrentLink, QString("after"));
}

// ---- the viewer's size ----

TEST(ViewerLayoutRules, SizesFollowTheMainWindowsPanes)
{
    struct Case {
        ViewerLayoutInput in;
        std::optional<int> width, height, browser;
    };
    const Case cases[] = {
        {{9000, 8000, 3000, 645, 525, 540}, 5750, 8000, 5540},
        {{9900, 7080, 2925, 645, 525, 540}, 6725, 7080, 4620},
        {{3251, 2461, 3000, 645, 525, 540}, 1, 2461, 1},
        {{3250, 2460, 3000, 645, 525, 540}, std::nullopt, 2460, std::nullopt},
        {{2000, 1000, 3000, 645, 525, 540}, std::nullopt, 1000, std::nullopt},
        {{0, 0, 0, 0, 0, 0}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const ViewerLayout layout = ComputeViewerLayout(c.in);
        EXPECT_EQ(layout.viewerWidth, c.width) << c.in.mdiWidth << "x" << c.in.mdiHeight;
        EXPECT_EQ(layout.viewerHeight, c.height) << c.in.mdiWidth << "x" << c.in.mdiHeight;
        EXPECT_EQ(layout.browserHeight, c.browser) << c.in.mdiWidth << "x" << c.in.mdiHeight;
    }
}

TEST_F(Handlers, TheViewerSizesItselfWhenItsOwnSizeOrTheMainWindowsSizeChanges)
{
    mdi->showNormal();
    mdi->resize(900, 700);
    QCoreApplication::processEvents();
    mdi->OpenViewer();
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);
    QCoreApplication::processEvents();

    auto expected = [&] {
        ViewerLayoutInput in;
        in.mdiWidth = mdi->frameGeometry().width() * 15;
        in.mdiHeight = mdi->frameGeometry().height() * 15;
        in.picLeftWidth = mdi->picLeft->width() * 15;
        in.picTopHeight = mdi->picTop->height() * 15;
        in.picBottomHeight = mdi->picBottom->height() * 15;
        in.toolbarHeight = mdi->TB->height() * 15;
        return ComputeViewerLayout(in);
    };
    // The real toolbar, with its captions, is taller than the design's 540
    // twips: the browser's height follows the toolbar as it is.
    ASSERT_GT(mdi->TB->height(), 540 / 15);
    const ViewerLayout first = expected();
    ASSERT_TRUE(first.viewerWidth && first.browserHeight);
    EXPECT_EQ(viewer->width(), *first.viewerWidth / 15);
    EXPECT_EQ(viewer->height(), *first.viewerHeight / 15);
    EXPECT_EQ(viewer->wb->width(), viewer->contentsRect().width());
    EXPECT_EQ(viewer->wb->height(), *first.browserHeight / 15);
    EXPECT_EQ(viewer->wb->pos(), QPoint(0, 0));

    // Resizing the main window runs the viewer's resize step on the new sizes.
    mdi->resize(1000, 760);
    QCoreApplication::processEvents();
    const ViewerLayout second = expected();
    EXPECT_EQ(viewer->width(), *second.viewerWidth / 15);
    EXPECT_EQ(viewer->wb->height(), *second.browserHeight / 15);
    // And so does a change of the viewer's own size.
    viewer->resize(200, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer->width(), *second.viewerWidth / 15);
    EXPECT_EQ(viewer->wb->height(), *second.browserHeight / 15);

    // So low that the browser height is not positive: it keeps its height.
    const int browserHeight = viewer->wb->height();
    mdi->resize(1000, 120);
    QCoreApplication::processEvents();
    ASSERT_FALSE(expected().browserHeight.has_value()) << mdi->frameGeometry().height();
    viewer->resize(300, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer->wb->height(), browserHeight);
}

TEST_F(Handlers, TheCloseKeyClosesTheViewerAndTheNextUseLoadsItAgain)
{
    mdi->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mdi.get()));
    Arrange(Mode::Exact, "All", "Tarot", false);
    mdi->cmdDisplay_Click();
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);
    viewer->setFocus();
    QTest::keySequence(viewer, QKeySequence::Close);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmMain::Loaded(), nullptr);
    // Offline the load step left CurrentLink; closing does not touch it.
    EXPECT_EQ(mdi->CurrentLink, server.Url("/second/tarot"));
    mdi->cmdDisplay_Click();
    EXPECT_NE(frmMain::Loaded(), nullptr);

    // The key also works while the focus is in the left pane, with each of
    // its forms, Ctrl+F4 among them whatever the platform lists.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    keys.append(QKeySequence(Qt::CTRL | Qt::Key_W));
    keys.append(QKeySequence(Qt::CTRL | Qt::Key_F4));
    for (const QKeySequence& key : keys) {
        SCOPED_TRACE(key.toString().toStdString());
        if (!frmMain::Loaded())
            mdi->cmdDisplay_Click();
        ASSERT_NE(frmMain::Loaded(), nullptr);
        mdi->txtKey->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return mdi->txtKey->hasFocus(); }));
        QTest::keySequence(mdi->txtKey, key);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(frmMain::Loaded(), nullptr);
    }
    // Without a viewer the key does nothing to the main window.
    QTest::keySequence(mdi->txtKey, QKeySequence(QKeySequence::Close));
    EXPECT_TRUE(mdi->isVisible());
}

TEST_F(Handlers, TheTermListByKeyboard)
{
    mdi->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mdi.get()));
    lookup::TermList* list = mdi->lstKeys;

    // Moving the selection with the keys copies each term it reaches, as a
    // click does, and opens nothing.
    Arrange(Mode::Exact, "All", "", false);
    list->setFocus();
    ASSERT_EQ(list->SelectedIndex(), 0);
    struct Step { Qt::Key key; const char* term; };
    for (const Step& step : {Step{Qt::Key_Home, "Wands"}, Step{Qt::Key_Down, "Cups"}, Step{Qt::Key_End, "Slow"},
                             Step{Qt::Key_Up, "Runes"}}) {
        SCOPED_TRACE(step.term);
        QTest::keyClick(list, step.key);
        EXPECT_EQ(list->SelectedText(), QString(step.term));
        EXPECT_EQ(mdi->txtKey->text(), QString(step.term));
        EXPECT_EQ(mdi->CurrentLink, QString("before"));
        EXPECT_EQ(frmMain::Loaded(), nullptr);
    }
    // A key that does not move the selection leaves a term typed afterwards.
    mdi->txtKey->setText("typed");
    QTest::keyClick(list, Qt::Key_Shift);
    EXPECT_EQ(mdi->txtKey->text(), QString("typed"));

    // Enter displays the selected term, as a double click does: the term is
    // copied again first.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(mdi->txtKey->text(), QString("Runes"));
    EXPECT_EQ(mdi->CurrentLink, server.Url("/third/runes"));
    EXPECT_NE(frmMain::Loaded(), nullptr);
    EXPECT_TRUE(Messages().isEmpty());

    // The keypad's Enter as well, in one glossary.
    Arrange(Mode::Google, "First", "", false);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(mdi->CurrentLink, server.Url("/first/cups"));
    EXPECT_TRUE(Messages().isEmpty());
    EXPECT_TRUE(PluginCalls().isEmpty());

    // A term picked with the keys in one glossary, then the Display key: the
    // picked term is displayed, not the empty box's prompt.
    Arrange(Mode::Exact, "First", "", false);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_TRUE(list->hasFocus());
    QTest::keyClick(mdi.get(), Qt::Key_D, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return mdi->CurrentLink == server.Url("/first/cups"); })) << mdi->CurrentLink.toStdString();
    EXPECT_TRUE(Messages().isEmpty());

    // Enter with nothing selected opens nothing.
    Arrange(Mode::Exact, "All", "", false);
    list->setFocus();
    list->selectionModel()->clearSelection();
    ASSERT_EQ(list->SelectedIndex(), 0);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(frmMain::Loaded(), nullptr);
    EXPECT_EQ(mdi->CurrentLink, QString("before"));
}

// The list reports a double click wherever it falls, not only on an item:
// with "All" the viewer opens anyway, as the Display steps say.
TEST_F(Handlers, ADoubleClickOutsideTheItemsIsADoubleClickToo)
{
    struct Case {
        const char* label;
        bool emptyList;
    };
    for (const Case& c : {Case{"an empty term list", true}, Case{"below the last item", false}}) {
        SCOPED_TRACE(c.label);
        Arrange(Mode::Exact, "All", "", c.emptyList);
        if (!c.emptyList) {
            mdi->lstKeys->Clear();
            mdi->lstKeys->AddItems({"Wands"});
        }
        QWidget* area = mdi->lstKeys->viewport();
        const QPoint below(area->width() / 2, area->height() - 5);
        ASSERT_FALSE(mdi->lstKeys->indexAt(below).isValid());
        QTest::mouseDClick(area, Qt::LeftButton, Qt::NoModifier, below);
        EXPECT_NE(frmMain::Loaded(), nullptr);
        // The prepared term is the empty keyword box; nothing matched.
        EXPECT_EQ(mdi->CurrentLink, QString(""));
        EXPECT_TRUE(Messages().isEmpty());
    }
}
