// The display lookup, the exact and wildcard scans and the web-search
// hand-off, over glossary files made by the store: the Qt Core logic, no
// widgets.
#include <gtest/gtest.h>

#include <QDir>
#include <QPluginLoader>

#include "AppFolder.h"
#include "BuildSettings.h"
#include "QtTestText.h"
#include "TermSearch.h"
#include "TestSupport.h"
#include "TextRules.h"
#include "WebSearch.h"

using namespace quorlin;

using quorlin::test::AppFolder;
using lookup::ScanMode;
using quorlin::test::Q;

namespace {

using Rows = std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>;

} // namespace

// Stars are removed wherever they stand. Only a keyword made of nothing but stars keeps one.
TEST(WildcardPattern, DropsStarsAndKeepsOneForAStarOnlyKeyword)
{
    struct Case { const char* text; const char* pattern; };
    // Spaces count as text: " * " is not a star-only keyword, so it loses its star and leaves the
    // two spaces.
    const Case cases[] = {
        {"tar*", "tar"},
        {"*tar*", "tar"},
        {"t*a*r", "tar"},
        {"*", "*"},
        {"***", "*"},
        {"", ""},
        {" tarot ", " tarot "},
        {" * ", "  "},
        {"a**", "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookup::BuildWildcardPattern(QString::fromUtf8(c.text)), QString::fromUtf8(c.pattern)) << c.text;
}

// Neither rule trims or changes case, so the rows give both strings in small letters. The prefix
// rule asks whether the term starts with the needle, the piece rule whether the needle occurs
// anywhere in it.
TEST(MatchRules, PrefixAndPieceOverLowerCasedTerms)
{
    struct Case { const char* term; const char* needle; bool prefix; bool piece; };
    // The two rules part on an empty needle, which the prefix rule accepts and the piece rule
    // refuses. A trailing space in the needle has to be in the term too: "tarot " is not found in
    // "tarot".
    const Case cases[] = {
        {"tarot", "tar", true, true},
        {"star", "tar", false, true},
        {"tar", "tarot", false, false},   // needle longer than the term
        {"tarot", "", true, false},       // empty prefix takes every term; empty piece none
        {"", "", true, false},
        {"", "a", false, false},
        {"tarot ", "tarot ", true, true},
        {"tarot", "tarot ", false, false},
        {"aaa", "aa", true, true},
        {"grüße", "üß", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookup::MatchesPrefix(QString::fromUtf8(c.term), QString::fromUtf8(c.needle)), c.prefix)
            << c.term << " / " << c.needle;
        EXPECT_EQ(lookup::MatchesPattern(QString::fromUtf8(c.term), QString::fromUtf8(c.needle)), c.piece)
            << c.term << " / " << c.needle;
    }
}

TEST(MatchRules, LowerCasingIsUnicodeAware)
{
    // Covers letters outside ASCII: Ä becomes ä and Ω becomes ω.
    EXPECT_EQ(ui::LowerText(QString::fromUtf8("ÄSTHETIK Ωμέγα TAROT")), QString::fromUtf8("ästhetik ωμέγα tarot"));
}

TEST(MatchRules, OnlyATrimmedAllIsTheAllScope)
{
    struct Case { const char* text; bool all; };
    // Only spaces are trimmed, so "\tAll" is not the scope, and the comparison minds the case.
    const Case cases[] = {
        {"All", true}, {"  All  ", true}, {"all", false}, {"ALL", false}, {"\tAll", false}, {"All Tarot", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookup::IsAllScope(QString::fromUtf8(c.text)), c.all) << c.text;
    // Takes the "All" entry out of the scope choices and keeps the rest in their order.
    EXPECT_EQ(lookup::GlossaryNames(Q({"All", "Tarot", "Runes"})), Q({"Tarot", "Runes"}));
}

TEST(Messages, NotFoundHasTwoLinesJoinedByALoneCarriageReturn)
{
    const QString text = lookup::TermNotFoundText();
    EXPECT_EQ(text, QString("Keyword not found - Please search in google\rOr write to us so that we can add the term in our dictionary"));
    // The lone \r is part of the text itself; turning it into a line break is left to the code
    // that displays the message.
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_EQ(lookup::EnterSearchTermText(), QString("Please Enter Search Term"));
}

// Small glossaries that overlap on purpose: "tarot" is in the second and the third, and "Nolink"
// has a link only in the third. That makes the order in which glossaries are searched visible in
// the results.
class GlossaryFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.WriteGlossaryRows("first", {{"Wands", "http://127.0.0.1/first/wands"}, {"Cups", "http://127.0.0.1/first/cups"}});
        // Holds the awkward rows: a key with a trailing space, a key in capitals, a row without a
        // key and a row without a link. Seven records therefore give six terms.
        folder.WriteGlossaryRows("second", {{"tarot", "http://127.0.0.1/second/tarot"},
                                            {"Aura ", "http://127.0.0.1/second/aura-space"},
                                            {"CHAKRA", "http://127.0.0.1/second/chakra"},
                                            {"Star", "http://127.0.0.1/second/star"},
                                            {std::nullopt, "http://127.0.0.1/second/null"},
                                            {"Nolink", std::nullopt},
                                            {"Banana", "http://127.0.0.1/second/banana"}});
        folder.WriteGlossaryRows("third", {{"Tarot", "http://127.0.0.1/third/tarot"},
                                           {"Nolink", "http://127.0.0.1/third/nolink"},
                                           {"Tarot reading", "http://127.0.0.1/third/reading"},
                                           {"ΨΥΧΉ", "http://127.0.0.1/third/psyche"},
                                           {"\u212Aarma", "http://127.0.0.1/third/karma-kelvin"},
                                           {"Key", "http://127.0.0.1/third/key"}});
        folder.WriteGlossaryRows("empty", {});
        // Two glossaries without terms: one is a proper file with no rows, the other has 4096
        // bytes of the letter x where a database should be.
        folder.WriteRaw("broken.dll", std::string(4096, 'x'));
        folder.Activate();
    }

    AppFolder folder;
};

TEST_F(GlossaryFiles, FindTermLinkTakesTheFirstMatchInOrder)
{
    // Where no link is found, the expected link is the term itself, spelled as it was typed.
    struct Case { QStringList names; const char* term; const char* link; };
    const Case cases[] = {
        // present in the second and the third glossary: the second wins
        {Q({"First", "Second", "Third"}), "tarot", "http://127.0.0.1/second/tarot"},
        {Q({"First", "Third", "Second"}), "tarot", "http://127.0.0.1/third/tarot"},
        // typed in capitals, stored in small letters, and the other way round
        {Q({"Second"}), "TAROT", "http://127.0.0.1/second/tarot"},
        {Q({"Second"}), "chakra", "http://127.0.0.1/second/chakra"},
        {Q({"Third"}), "ψυχή", "http://127.0.0.1/third/psyche"},
        // the Kelvin sign lower-cases to a plain k, on either side
        {Q({"Third"}), "KARMA", "http://127.0.0.1/third/karma-kelvin"},
        {Q({"Third"}), "\u212AEY", "http://127.0.0.1/third/key"},
        // a stored trailing space never matches the trimmed term
        {Q({"Second"}), "aura", "aura"},
        // missing, damaged and empty glossaries contribute nothing
        {Q({"Missing", "Broken", "Empty", "Third"}), "tarot reading", "http://127.0.0.1/third/reading"},
        // no match leaves the term
        {Q({"First", "Second", "Third"}), "pentacles", "pentacles"},
        // a matching row without a Link ends the walk with the term kept
        {Q({"Second", "Third"}), "nolink", "nolink"},
        {Q({}), "wands", "wands"},
    };
    for (const Case& c : cases) {
        // The argument goes in as the term and comes back as the link, so it has to be filled anew
        // for each case.
        QString link = QString::fromUtf8(c.term);
        lookup::FindTermLink(c.names, link);
        EXPECT_EQ(link, QString::fromUtf8(c.link)) << c.term << " in " << c.names.join(',').toStdString();
    }
}

// The result has one list for each name asked for, also when that glossary has no hit, so the
// position in the result tells the glossary.
TEST_F(GlossaryFiles, ScansReturnOneListPerGlossaryInRecordOrder)
{
    struct Case { ScanMode mode; const char* needle; QList<QStringList> expected; };
    const QStringList names = Q({"First", "Second", "Third"});
    // Exact matches from the start of a term and WildCard anywhere in it, so "tar" finds "Star"
    // only in the second mode. Exact with an empty needle lists everything, as does Everything,
    // which ignores its needle. The row without a key never appears.
    const Case cases[] = {
        {ScanMode::Exact, "tar", {Q({}), Q({"tarot"}), Q({"Tarot", "Tarot reading"})}},
        {ScanMode::Exact, "tarot reading!", {Q({}), Q({}), Q({})}},
        {ScanMode::Exact, "", {Q({"Wands", "Cups"}), Q({"tarot", "Aura ", "CHAKRA", "Star", "Nolink", "Banana"}),
                                Q({"Tarot", "Nolink", "Tarot reading", "ΨΥΧΉ", "\u212Aarma", "Key"})}},
        // needles arrive lower-cased: "k" finds the plain K and the Kelvin sign alike
        {ScanMode::Exact, "k", {Q({}), Q({}), Q({"\u212Aarma", "Key"})}},
        {ScanMode::WildCard, "ke", {Q({}), Q({}), Q({"Key"})}},
        {ScanMode::WildCard, "ψ", {Q({}), Q({}), Q({"ΨΥΧΉ"})}},
        {ScanMode::WildCard, "tar", {Q({}), Q({"tarot", "Star"}), Q({"Tarot", "Tarot reading"})}},
        {ScanMode::WildCard, "tarot ", {Q({}), Q({}), Q({"Tarot reading"})}},
        {ScanMode::WildCard, "a ", {Q({}), Q({"Aura "}), Q({})}},
        // "an" occurs twice in Banana and once in Wands: each term once
        {ScanMode::WildCard, "an", {Q({"Wands"}), Q({"Banana"}), Q({})}},
        {ScanMode::WildCard, "υχ", {Q({}), Q({}), Q({"ΨΥΧΉ"})}},
        {ScanMode::Everything, "ignored", {Q({"Wands", "Cups"}), Q({"tarot", "Aura ", "CHAKRA", "Star", "Nolink", "Banana"}),
                                           Q({"Tarot", "Nolink", "Tarot reading", "ΨΥΧΉ", "\u212Aarma", "Key"})}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookup::ScanGlossaries(names, c.mode, QString::fromUtf8(c.needle)).TextsByRun(), c.expected)
            << static_cast<int>(c.mode) << " " << c.needle;
    }
}

TEST_F(GlossaryFiles, TermsInTwoGlossariesAreListedForEach)
{
    // "Second" is asked for twice and answered twice: repeated names are not merged.
    const auto found = lookup::ScanGlossaries(Q({"Second", "Third", "Second"}), ScanMode::Exact, "tarot").TextsByRun();
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0], Q({"tarot"}));
    EXPECT_EQ(found[1], Q({"Tarot", "Tarot reading"}));
    EXPECT_EQ(found[2], Q({"tarot"}));
}

TEST_F(GlossaryFiles, UnreadableGlossariesHaveNoRows)
{
    // A name with a path in it has no rows either, although a glossary called "first" exists.
    for (const char* name : {"Missing", "Broken", "Empty", "../first", ""}) {
        lookup::Glossary glossary(QString::fromUtf8(name));
        EXPECT_EQ(glossary.RecordCount(), 0) << name;
        EXPECT_TRUE(glossary.Terms(ScanMode::Everything).empty()) << name;
        // Starts as true, so that the check below proves FindLink sets it to false when nothing
        // matches.
        bool matched = true;
        EXPECT_FALSE(glossary.FindLink("wands", &matched).has_value()) << name;
        EXPECT_FALSE(matched) << name;
    }
    // The case of the name does not matter: this opens the file that was written as "first".
    lookup::Glossary mixedCase("FiRsT");
    EXPECT_TRUE(mixedCase.IsOpen());
    EXPECT_EQ(mixedCase.RecordCount(), 2);
}

// Each walk has to begin at the first record again, wherever the one before it stopped. The last
// needle is found in the fourth row, after a walk over all rows and one that ended at the second.
TEST_F(GlossaryFiles, OneOpenServesSeveralWalks)
{
    lookup::Glossary glossary("Third");
    EXPECT_EQ(glossary.Terms(ScanMode::WildCard, "tarot").Texts(), Q({"Tarot", "Tarot reading"}));
    bool matched = false;
    // The key is stored as "Nolink", so the comparison ignores case here as well. The flag tells
    // about the match and the return value about the link, because a matching row can lack a link.
    EXPECT_EQ(glossary.FindLink("NOLINK", &matched), std::optional<QString>("http://127.0.0.1/third/nolink"));
    EXPECT_TRUE(matched);
    EXPECT_EQ(glossary.Terms(ScanMode::Exact, "ψ").Texts(), Q({"ΨΥΧΉ"}));
}

// ---- the web-search hand-off ----

class WebSearchHandOff : public ::testing::Test {
protected:
    void SetUp() override
    {
        quorlin::settings::BuildSettings settings;
        settings.SitePageBase = "http://127.0.0.1:9/quorlin/ssd.php";
        settings.WebSearchSentinel = "http://127.0.0.1:9";
        quorlin::settings::SetCurrentSettings(settings);
        lookup::SetWebSearchPluginFolder(QStringLiteral(QUORLIN_TEST_PLUGIN_DIR));
        // Qt keeps one root object for a loaded plugin library, whichever loader asks for it. The
        // factory seen here is therefore the one the hand-off uses, and its properties carry the
        // test's orders in and the recorded calls out.
        factory = loader.instance();
        ASSERT_NE(factory, nullptr) << loader.errorString().toStdString();
        // The factory outlives a single test, so the calls and the failure order left by an
        // earlier one are cleared.
        factory->setProperty("calls", QStringList());
        factory->setProperty("fail", QString());
    }
    void TearDown() override
    {
        // The folder is a process-wide setting, so it is not left pointing at the test plugin.
        lookup::SetWebSearchPluginFolder(QString());
    }
    QStringList calls() const { return factory->property("calls").toStringList(); }

    QPluginLoader loader{QStringLiteral(QUORLIN_TEST_PLUGIN_DIR "/libquorlin_test_websearch.so")};
    // Belongs to the loaded plugin, not to the fixture, which must not delete it.
    QObject* factory = nullptr;
};

TEST_F(WebSearchHandOff, PassesTheKeywordAsTypedAndTheHomePage)
{
    // Outer spaces, an empty keyword and markup all have to arrive unchanged: nothing is trimmed
    // or escaped before the plugin gets them.
    for (const char* keyword : {"  Tarot Cards ", "", "\t<b>\"x\"</b>"}) {
        factory->setProperty("calls", QStringList());
        lookup::HandOffWebSearch(QString::fromUtf8(keyword));
        // One entry in the form keyword|home page|search engine. The home page is SitePageBase
        // with "?page=home-page" added, and the engine is WebSearchSentinel.
        EXPECT_EQ(calls(), QStringList{QString::fromUtf8(keyword) + "|http://127.0.0.1:9/quorlin/ssd.php?page=home-page|http://127.0.0.1:9"});
        // the component lives only for the hand-off
        EXPECT_EQ(factory->property("live").toInt(), 0);
    }
}

TEST_F(WebSearchHandOff, FailuresAreSilent)
{
    // The plugin records the call before it throws, so one call is counted, and the live count of
    // 0 shows that the component was destroyed in spite of the exception.
    factory->setProperty("fail", QStringLiteral("throw"));
    EXPECT_NO_THROW(lookup::HandOffWebSearch("tarot"));
    EXPECT_EQ(calls().size(), 1);
    EXPECT_EQ(factory->property("live").toInt(), 0);

    // The factory now returns no component, so RunWebSearch is not reached and the count stays at
    // the 1 from above.
    factory->setProperty("fail", QStringLiteral("create"));
    EXPECT_EQ(lookup::CreateWebSearchComponent(), nullptr);
    EXPECT_NO_THROW(lookup::HandOffWebSearch("tarot"));
    EXPECT_EQ(calls().size(), 1);
}

TEST_F(WebSearchHandOff, AFolderWithoutPluginsGivesNoComponent)
{
    quorlin::test::TempDir empty;
    // Named like a plugin but holding plain text, so loading it fails. The second file does not
    // even have a library's name.
    quorlin::test::WriteFile(empty / "libnot_a_plugin.so", "not a shared object");
    quorlin::test::WriteFile(empty / "readme.txt", "plugins go here");
    lookup::SetWebSearchPluginFolder(QString::fromStdString(empty.path().string()));
    EXPECT_EQ(lookup::CreateWebSearchComponent(), nullptr);
    EXPECT_NO_THROW(lookup::HandOffWebSearch("tarot"));
    // A folder that does not exist has to behave like one without plugins.
    lookup::SetWebSearchPluginFolder(QString::fromStdString((empty / "absent").string()));
    EXPECT_EQ(lookup::CreateWebSearchComponent(), nullptr);
    // The real test plugin is still loaded in this process, yet it was not used, because the
    // folder decides.
    EXPECT_TRUE(calls().isEmpty());
}
