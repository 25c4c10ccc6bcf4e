// The decisions of the display, search, click and keyword-box handlers over
// a plain pane: the same cases the main window's handlers are tried with on
// real widgets, here without a display.
#include <gtest/gtest.h>

#include <ostream>

#include "AppFolder.h"
#include "LookupHandlerCases.h"
#include "LookupHandlers.h"
#include "QtTestText.h"
#include "SharedState.h"

using lookupcases::kAllTerms;
using lookupcases::Message;
using lookupcases::Mode;
using quorlin::test::AppFolder;

namespace {

const QString kBase = QStringLiteral("http://terms.test");

// A lookup pane made of plain values. Setting the keyword runs the change
// reaction, as the real box does; the viewer is a record of its uses.
class PlainPane final : public lookup::LookupPane {
public:
    QString keyword;
    QString scope;
    QStringList entries;
    Mode mode = Mode::Exact;
    QStringList terms;
    int selected = 0;
    bool viewerLoaded = false;
    std::vector<Message> messages;
    QStringList webSearches;

    QString Keyword() const override { return keyword; }
    void SetKeyword(const QString& text) override
    {
        keyword = text;
        lookup::KeywordChanged(*this);
    }
    QString Scope() const override { return scope; }
    QStringList ScopeEntries() const override { return entries; }
    bool ExactChosen() const override { return mode == Mode::Exact; }
    bool WildCardChosen() const override { return mode == Mode::WildCard; }
    bool WebSearchChosen() const override { return mode == Mode::Google; }
    int TermCount() const override { return static_cast<int>(terms.size()); }
    int SelectedTerm() const override { return selected; }
    QString SelectedTermText() const override { return selected > 0 ? terms.at(selected - 1) : QString(); }
    void ShowTerms(const lookup::TermView& view) override
    {
        terms = view.Texts();
        selected = 0;
    }
    void ClearTerms() override
    {
        terms.clear();
        selected = 0;
    }
    void OpenViewerAtCurrentLink() override { viewerLoaded = true; }
    void OpenViewer(const QString&, bool) override { viewerLoaded = true; }
    void ShowTermNotFound() override { messages.push_back(Message::NotFound); }
    void AskForSearchTerm() override { messages.push_back(Message::EnterTerm); }
    void HandOffWebSearch(const QString& text) override { webSearches.append(text); }
};

class LookupHandlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::optional<std::string>> catalogue;
        for (const auto& [name, rows] : lookupcases::GlossarySet()) {
            catalogue.emplace_back(name);
            std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> stored;
            for (const auto& [term, path] : rows)
                stored.emplace_back(term, kBase.toStdString() + path);
            folder.WriteGlossaryRows(QString::fromStdString(name).toLower().toStdString(), stored);
        }
        catalogue.emplace_back("Ghost");
        folder.WriteCatalogue(catalogue);
        folder.Activate();
        pane.entries = QStringList{"All", "First", "Second", "Third", "Ghost"};
    }

    // The pane in a case's starting state, as the main window's test puts its widgets.
    void Arrange(const lookupcases::Start& start)
    {
        pane = PlainPane{};
        pane.entries = QStringList{"All", "First", "Second", "Third", "Ghost"};
        pane.mode = start.mode;
        pane.scope = QString::fromUtf8(start.scope);
        pane.terms = kAllTerms;
        pane.keyword = QString::fromUtf8(start.text);
        if (start.emptyList)
            pane.terms.clear();
        if (start.select)
            pane.selected = static_cast<int>(pane.terms.indexOf(QString::fromUtf8(start.select))) + 1;
        CurrentLink = "before";
    }

    void Expect(const lookupcases::Outcome& out, const QStringList& listBefore) const
    {
        const QString link = QString::fromUtf8(out.currentLink);
        EXPECT_EQ(CurrentLink, link.startsWith('/') ? kBase + link : link);
        EXPECT_EQ(pane.viewerLoaded, out.viewer);
        EXPECT_EQ(pane.messages, out.messages);
        EXPECT_EQ(pane.terms, out.list.value_or(listBefore));
        EXPECT_EQ(pane.webSearches, out.webSearches);
        if (out.keywordBox) {
            EXPECT_EQ(pane.keyword, QString::fromUtf8(out.keywordBox));
        }
    }

    AppFolder folder;
    PlainPane pane;
};

} // namespace

TEST_F(LookupHandlers, DisplayAndDoubleClick)
{
    for (const lookupcases::DisplayCase& c : lookupcases::DisplayCases()) {
        SCOPED_TRACE(c.name);
        Arrange(c.start());
        const QStringList listBefore = pane.terms;
        lookup::DisplayTerm(pane, !c.doubleClick);
        Expect(c.out, listBefore);
    }
}

TEST_F(LookupHandlers, SearchButtonAndEnterKey)
{
    for (const lookupcases::SearchCase& c : lookupcases::SearchCases()) {
        SCOPED_TRACE(c.name);
        Arrange(c.start());
        const QStringList listBefore = pane.terms;
        if (c.enter)
            EXPECT_FALSE(lookup::KeywordKeyPress(pane, 13));
        else
            lookup::SearchClick(pane);
        Expect(c.out, listBefore);
    }
}

TEST_F(LookupHandlers, KeysOtherThanEnterDoNothing)
{
    for (int code : {int('a'), int(' '), 8, 9, 10, 27, 0}) {
        SCOPED_TRACE(code);
        Arrange({Mode::Google, "Second", "tar", false});
        EXPECT_FALSE(lookup::KeywordKeyPress(pane, code));
        Expect({"before", false, {}}, kAllTerms);
    }
}

TEST_F(LookupHandlers, AClickCopiesTheSelectedTermAndABlankBoxListsEverything)
{
    Arrange({Mode::Exact, "Third", "Tarot", false, "Runes"});
    lookup::TermClick(pane);
    EXPECT_EQ(pane.keyword, QString("Runes"));
    Expect({"before", false, {}}, kAllTerms);

    // Nothing selected: the box keeps its text.
    Arrange({Mode::Exact, "Third", "Tarot", false});
    lookup::TermClick(pane);
    EXPECT_EQ(pane.keyword, QString("Tarot"));

    // Only a blank box refills the list, with every glossary's terms whatever the scope.
    Arrange({Mode::Exact, "Third", "Tarot", true});
    lookup::KeywordChanged(pane);
    EXPECT_TRUE(pane.terms.isEmpty());
    pane.keyword = "   ";
    lookup::KeywordChanged(pane);
    EXPECT_EQ(pane.terms, kAllTerms);
}
