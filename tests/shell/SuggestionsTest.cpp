// The main window with the suggestion list under its keyword box, on the
// real widgets: typing shows suggestions computed off the user-interface
// thread, the completer keys leave the lookup's own Enter alone, the setting
// switches the list off, and keywords pasted with line breaks find their term.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "MDI.h"
#include "QtTestSupport.h"
#include "QtTestText.h"
#include "SuggestionList.h"
#include "TermIndex.h"
#include "TermList.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::shell::MDI;

using namespace quorlin::test;

namespace {

// TermList counts from 1: three terms are Item(1) to Item(3), hence the loop up to and including
// Count().
QStringList terms(const lookup::TermList* list)
{
    QStringList out;
    for (int i = 1; i <= list->Count(); ++i)
        out.append(list->Item(i));
    return out;
}

// "Aura" stands in both glossaries, the other terms only in "tarot".
class SuggestingWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.Activate("http://quorlin.example/quorlin/ssd.php");
        modHelp::SetConnectionProbe([] { return false; });
        folder.WriteGlossaryRows("tarot", {{"The Fool", "http://127.0.0.1:9/tarot/fool"},
                                           {"The Star", "http://127.0.0.1:9/tarot/star"},
                                           {"Aura", "http://127.0.0.1:9/tarot/aura"}});
        folder.WriteGlossaryRows("psychic", {{"Aura", "http://127.0.0.1:9/psychic/aura"}});
        folder.WriteCatalogue({"Tarot", "Psychic"});
        // The index is shared by the whole process; terms from an earlier test's folder could
        // otherwise turn up as suggestions.
        lookup::SharedIndex().Clear();
    }
    void TearDown() override
    {
        // The window goes before the connection probe is taken away, so it never runs without it.
        mdi.reset();
        modHelp::SetConnectionProbe({});
    }
    // Returns only when the window is exposed and the keyword box has been given the focus, since
    // the tests send it keys straight away.
    MDI& open()
    {
        mdi = std::make_unique<MDI>();
        mdi->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mdi.get()));
        mdi->activateWindow();
        mdi->txtKey->setFocus();
        QApplication::processEvents();
        return *mdi;
    }

    AppFolder folder;
    SettingsFolder settings;
    UrlCatcher urls;
    MessageBoxAnswerer answerer;
    std::unique_ptr<MDI> mdi;
};

TEST_F(SuggestingWindow, TypingShowsSuggestionsAndReturnTakesOneWithoutSearching)
{
    MDI& w = open();
    const QStringList all = terms(w.lstKeys);
    QTest::keyClicks(w.txtKey, "the fol");
    // Suggestions are computed on another thread, so the list appears some time after the last key
    // and has to be waited for.
    ASSERT_TRUE(WaitUntil([&] { return w.lstSuggestions->isVisible(); }, 30000));
    EXPECT_EQ(w.lstSuggestions->Texts(), QStringList({"The Fool (Tarot)"}));
    EXPECT_TRUE(w.txtKey->hasFocus());
    EXPECT_EQ(terms(w.lstKeys), all) << "suggestions leave the term list alone";

    // Down selects the only entry. Return then puts the bare term into the box, without the
    // "(Tarot)" that the list shows behind it.
    QTest::keyClick(w.txtKey, Qt::Key_Down);
    QTest::keyClick(w.txtKey, Qt::Key_Return);
    EXPECT_EQ(w.txtKey->text(), QString("The Fool"));
    EXPECT_FALSE(w.lstSuggestions->isVisible());
    EXPECT_EQ(terms(w.lstKeys), all) << "taking a suggestion is not a search";
    EXPECT_TRUE(answerer.Seen().empty());

    // Enter with the list closed is the lookup's own: the search over "All".
    QTest::keyClick(w.txtKey, Qt::Key_Return);
    EXPECT_EQ(terms(w.lstKeys), QStringList({"The Fool"}));
}

TEST_F(SuggestingWindow, TheSettingSwitchesTheListOff)
{
    // Set before the window is built, so the window finds the setting when it is created.
    lookup::SetSuggestionsEnabled(false);
    MDI& w = open();
    EXPECT_FALSE(w.lstSuggestions->IsEnabled());
}

TEST_F(SuggestingWindow, PastedKeywordsWithLineBreaksFindTheirTerm)
{
    MDI& w = open();
    // A line feed, a carriage return with line feed, and the latter with a leading blank as well;
    // all three must find "The Fool".
    for (const char* pasted : {"The Fool\n", "The Fool\r\n", " The Fool\r\n"}) {
        SCOPED_TRACE(pasted);
        w.txtKey->clear();
        // Goes through the clipboard and paste(), because setText() would pass by the way a line
        // edit takes in pasted line breaks.
        QApplication::clipboard()->setText(QString::fromUtf8(pasted));
        w.txtKey->paste();
        // Emptied in each round, so that the link found in the round before cannot satisfy the
        // check.
        w.CurrentLink.clear();
        w.cmdDisplay_Click();
        EXPECT_EQ(w.CurrentLink, QString("http://127.0.0.1:9/tarot/fool"));
    }
}

} // namespace
