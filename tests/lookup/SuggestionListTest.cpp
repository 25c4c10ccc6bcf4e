// The suggestion list under a keyword box, on real widgets: its keys (Down,
// Up, Return, Escape, a click), the focus staying in the box, answers that
// come out of order, the switch, and the box's one-line rule. The jobs that
// compute the answers are run by the test, in the order it chooses, so that
// nothing depends on timing.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "AppFolder.h"
#include "KeywordBox.h"
#include "QtTestSupport.h"
#include "QtTestText.h"
#include "SuggestionList.h"
#include "TermIndex.h"

using namespace quorlin;

namespace {

using quorlin::test::AppFolder;

// Keeps the jobs; the test runs them.
struct HeldJobs {
    // Requests in the order they were made. An erased job shifts the later ones down by one, so an
    // index passed to RunAt counts only the jobs still held.
    std::deque<std::function<void()>> jobs;
    // The runner captures this, so the HeldJobs object must still exist whenever a request is
    // made.
    lookup::SuggestionRequests::Runner runner()
    {
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    void RunAt(std::size_t i, bool deliver = true)
    {
        // The job leaves the deque before it runs, so the deque is already in order should the job
        // queue another one. An index past the end throws from at().
        auto job = std::move(jobs.at(i));
        jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(i));
        job();
        // The answer travels to the list through the event queue.
        if (deliver)
            QCoreApplication::sendPostedEvents();
    }
};

// Each test types into a real line edit and decides itself when a held job is run. The scope and
// the glossary files are the other inputs.
class SuggestionBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.Activate();
        // "Tarot" is in both glossaries, so a search over all of them has to tell the two apart.
        // The last term is split into two literals because the c of "clair" is a hex digit and
        // would be read as part of the \x89 escape.
        folder.WriteGlossary("tarot", {"Tarot", "Tarot Cards", "The Fool", "\xC3\x89" "clair"});
        folder.WriteGlossary("psychic", {"Aura", "Tarot"});
        folder.WriteCatalogue({"Tarot", "Psychic"});
        // The index is shared by the whole process, so it is emptied before each test, which then
        // works from the files written above.
        lookup::SharedIndex().Clear();
        window.resize(300, 100);
        box = new QLineEdit(&window);
        box->setGeometry(10, 10, 200, 24);
        requests = new lookup::SuggestionRequests(&window, held.runner());
        // The lambda reads the member scope each time it is called, so a test can switch the scope
        // between two keystrokes.
        list = new lookup::SuggestionList(box, [this] { return lookup::SuggestionList::Scope{scope, {"All", "Tarot", "Psychic"}}; },
                                          requests);
        window.show();
        // hasFocus() is true only in an active window, so the window has to be exposed and
        // activated before the focus checks can hold.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        box->setFocus();
        QApplication::processEvents();
    }

    // Types `text` and answers the request it made last.
    void type(const QString& text)
    {
        // Each key makes its own request: "tar" into an empty box queues three jobs, and the last
        // one stands for the whole text.
        QTest::keyClicks(box, text);
        ASSERT_FALSE(held.jobs.empty());
        held.RunAt(held.jobs.size() - 1);
        // The older jobs are thrown away without running, so the next call starts from an empty
        // queue and its check proves that a new request was made.
        held.jobs.clear();
    }

    AppFolder folder;
    quorlin::test::SettingsFolder settings;
    QWidget window;
    // A child of window, which deletes it.
    QLineEdit* box = nullptr;
    HeldJobs held;
    lookup::SuggestionRequests* requests = nullptr;
    lookup::SuggestionList* list = nullptr;
    QString scope = "All";
};

// Over "All" a row reads "term (glossary)"; with a single glossary as scope it is the bare term.
// "Tarot" comes from both glossaries before the longer "Tarot Cards".
TEST_F(SuggestionBox, ShowsPrefixMatchesThenTyposEachWithItsGlossaryOverAll)
{
    type("tar");
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->Texts(), QStringList({"Tarot (Tarot)", "Tarot (Psychic)", "Tarot Cards (Tarot)"}));
    EXPECT_TRUE(box->hasFocus());
    // Showing the list chooses nothing: the row stays -1 until Down is pressed.
    EXPECT_EQ(list->CurrentRow(), -1);

    box->clear();
    // Typed without the accent and the capital, the term is still found and shown as the glossary
    // spells it.
    type("eclair");
    EXPECT_EQ(list->Texts(), QStringList({"\u00C9clair (Tarot)"}));

    box->clear();
    scope = "Tarot";
    // One letter too many, so no term starts with it and the answer comes from the typo matching.
    type("tarrot");
    // mid(0, 1) cuts the expected list to "Tarot" alone: "Tarot Cards" is too far from "tarrot".
    EXPECT_EQ(list->Texts(), QStringList({"Tarot", "Tarot Cards"}).mid(0, 1));
}

TEST_F(SuggestionBox, NothingCloseShowsNoList)
{
    // The list is opened first, so that the check below covers an open list going away and not
    // just one that was never shown.
    type("tar");
    ASSERT_TRUE(list->isVisible());
    type("qqq");  // "tarqqq": no term is close
    EXPECT_FALSE(list->isVisible());
}

TEST_F(SuggestionBox, DownMovesInReturnPutsTheSuggestionIntoTheBox)
{
    type("tar");
    // Counts only the Enter presses that the box reports as its own.
    QSignalSpy returned(box, &QLineEdit::returnPressed);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(list->CurrentRow(), 0);
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    // The list has three rows, so the four Downs go from -1 to 0, 1, 2 and then 2 again.
    QTest::keyClick(box, Qt::Key_Down);  // stays on the last
    EXPECT_EQ(list->CurrentRow(), 2);
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(list->CurrentRow(), 1);
    EXPECT_TRUE(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Return);
    // Row 1 reads "Tarot (Psychic)", yet the box gets the term without its glossary.
    EXPECT_EQ(box->text(), QString("Tarot"));
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(returned.count(), 0) << "choosing a suggestion is not the box's Enter";
    // Return with the list closed is the box's own again.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(returned.count(), 1);
}

TEST_F(SuggestionBox, ReturnWithoutAChoiceReachesTheBoxAndEscapeCloses)
{
    type("tar");
    QSignalSpy returned(box, &QLineEdit::returnPressed);
    // The list is open but its row is -1, so there is nothing to choose: the key goes through to
    // the box, the list closes and the typed text stays.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(returned.count(), 1);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(box->text(), QString("tar"));

    type("o");
    ASSERT_TRUE(list->isVisible());
    // Escape takes away only the list; the text and the focus are untouched.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(box->text(), QString("taro"));
    EXPECT_TRUE(box->hasFocus());
    // Typing on asks again.
    type("t");
    EXPECT_TRUE(list->isVisible());
}

TEST_F(SuggestionBox, AClickPutsTheSuggestionIntoTheBox)
{
    // Long enough to leave a single row, so the click below can only hit that one.
    type("tarot ca");
    ASSERT_EQ(list->Texts(), QStringList({"Tarot Cards (Tarot)"}));
    auto* view = list->findChild<QListWidget*>();
    ASSERT_NE(view, nullptr);
    QSignalSpy chosen(list, &lookup::SuggestionList::Chosen);
    // Item views take their mouse events on the viewport, and visualItemRect gives its rectangle
    // in viewport coordinates.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->item(0)).center());
    EXPECT_EQ(box->text(), QString("Tarot Cards"));
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_FALSE(list->isVisible());
}

TEST_F(SuggestionBox, ALaterKeystrokesAnswerReplacesAnEarlierOneThatEndsAfterIt)
{
    QSignalSpy ready(requests, &lookup::SuggestionRequests::Ready);
    QTest::keyClicks(box, "ta");        // jobs 0 and 1: "t", "ta"
    QTest::keyClicks(box, "rot ca");    // jobs 2..7; the last is "tarot ca"
    ASSERT_EQ(held.jobs.size(), 8u);
    // Removing the last job leaves the others at their places, so 1 is still "ta" and 0 is still
    // "t" in the calls that follow.
    held.RunAt(7);                      // the latest ends first
    ASSERT_EQ(ready.count(), 1);
    // The first argument of Ready is the text the answer belongs to.
    EXPECT_EQ(ready.at(0).at(0).toString(), QString("tarot ca"));
    EXPECT_EQ(list->Texts(), QStringList({"Tarot Cards (Tarot)"}));
    held.RunAt(1);                      // "ta" ends after it: dropped
    held.RunAt(0);
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(list->Texts(), QStringList({"Tarot Cards (Tarot)"}));
}

TEST_F(SuggestionBox, AnAnswerOnItsWayWhenTheNextKeyComesIsDropped)
{
    QSignalSpy ready(requests, &lookup::SuggestionRequests::Ready);
    QTest::keyClicks(box, "tar");
    // Without delivery the answer stays in the event queue, which lets the next key arrive between
    // computing and showing.
    held.RunAt(2, false);               // "tar" computed, its answer not yet delivered
    QTest::keyClicks(box, "o");         // "taro" asked for meanwhile
    // Delivers the "tar" answer now that "taro" is the latest request. It was current when
    // computed, so it has to be judged on delivery.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ready.count(), 0);
    EXPECT_FALSE(list->isVisible());
    held.RunAt(held.jobs.size() - 1);
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toString(), QString("taro"));
    EXPECT_TRUE(list->isVisible());
}

TEST_F(SuggestionBox, SwitchedOffItAsksNothingAndShowsNothing)
{
    list->SetEnabled(false);
    QTest::keyClicks(box, "tar");
    // No job was queued at all: the switch stops the request itself and does not merely hide the
    // answer.
    EXPECT_TRUE(held.jobs.empty());
    EXPECT_FALSE(list->isVisible());
    list->SetEnabled(true);
    // The box still holds "tar", so this asks for "taro".
    type("o");
    EXPECT_TRUE(list->isVisible());
}

TEST_F(SuggestionBox, TheBoxsMenuEntrySwitchesTheListAndKeepsTheChoice)
{
    QAction* entry = list->SwitchAction();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isCheckable());
    EXPECT_TRUE(entry->isChecked());
    EXPECT_EQ(entry->text(), QString("Suggest as You Type"));
    type("tar");
    ASSERT_TRUE(list->isVisible());
    // Triggering the checkable entry works like a click in the menu: it closes the open list,
    // turns the list off and stores the choice.
    entry->trigger();
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(list->IsEnabled());
    EXPECT_FALSE(lookup::SuggestionsEnabled());
    QTest::keyClicks(box, "o");
    EXPECT_TRUE(held.jobs.empty());
    entry->trigger();
    EXPECT_TRUE(lookup::SuggestionsEnabled());
    // The other direction: a change made through the list has to uncheck the entry as well.
    list->SetEnabled(false);  // the caller's switch keeps the entry in step
    EXPECT_FALSE(entry->isChecked());
}

TEST(SuggestionSetting, IsOnUntilTheUserSwitchesItOff)
{
    quorlin::test::SettingsFolder settings;
    EXPECT_TRUE(lookup::SuggestionsEnabled());
    lookup::SetSuggestionsEnabled(false);
    EXPECT_FALSE(lookup::SuggestionsEnabled());
    lookup::SetSuggestionsEnabled(true);
    EXPECT_TRUE(lookup::SuggestionsEnabled());
}

TEST(SuggestionSetting, LivesInTheUsersSettingsFileAndHonoursWhereEarlierBuildsKeptIt)
{
    quorlin::test::SettingsFolder settings;
    const QString key = QStringLiteral("Settings/SuggestAsYouType");
    // With only this value stored, the setting reads as off, so this place is still looked at.
    // Once the setter has written true, the new value wins over the false that remains here.
    QSettings().setValue(key, false);  // the default organisation's settings
    EXPECT_FALSE(lookup::SuggestionsEnabled());
    lookup::SetSuggestionsEnabled(true);
    EXPECT_TRUE(lookup::SuggestionsEnabled());
    // The application name stands in the organisation's place and the application is left empty,
    // which selects the organisation-wide file rather than the default one used above.
    const QSettings file(QCoreApplication::applicationName(), QString());
    ASSERT_TRUE(file.contains(key));
    EXPECT_TRUE(file.value(key).toBool());
}

TEST(KeywordBox, KeepsOneLineForPastedAndSetText)
{
    QLineEdit box;
    lookup::KeepOneLine(&box);
    // Records every text the box reports, including those on the way to the final one, which the
    // loop at the end goes through.
    QSignalSpy changed(&box, &QLineEdit::textChanged);
    struct Row {
        const char* pasted;
        const char* kept;
    };
    // A line break at the end is dropped, a leading space stays, and a break in the middle becomes
    // one space, also when it is the two characters \r\n.
    for (const Row& r : {Row{"The Fool\n", "The Fool"}, Row{"The Fool\r\n", "The Fool"}, Row{" The Fool\r\n", " The Fool"},
                         Row{"The\r\nFool", "The Fool"}}) {
        SCOPED_TRACE(r.pasted);
        box.clear();
        QApplication::clipboard()->setText(QString::fromUtf8(r.pasted));
        box.paste();
        EXPECT_EQ(box.text(), QString(r.kept));
        // Setting the text directly takes another way into the box than pasting, and the result
        // has to be the same.
        box.setText(QString::fromUtf8(r.pasted));
        EXPECT_EQ(box.text(), QString(r.kept));
    }
    // No change reaction ever saw a line break.
    for (const QList<QVariant>& args : changed)
        EXPECT_FALSE(args.at(0).toString().contains('\n') || args.at(0).toString().contains('\r'));
}

} // namespace
