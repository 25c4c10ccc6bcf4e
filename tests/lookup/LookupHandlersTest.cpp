// The decisions of the display, search, click and keyword-box handlers, as
// a plain table: a request (the pane as the handler finds it) and the
// effects that come back, in order. No widgets: the glossary files are read
// through the term index, as the window's handlers read them.
#include <gtest/gtest.h>

#include <ostream>

#include "AppFolder.h"
#include "LogCapture.h"
#include "LookupHandlerCases.h"
#include "LookupHandlers.h"
#include "QtTestText.h"

using namespace quorlin;

using lookup::SearchOption;
using lookupcases::kAllTerms;
using quorlin::test::AppFolder;

namespace {

// The entry points a row can drive. Run turns the value into a call: Display and DoubleClick share
// lookup::DisplayTerm and differ in its flag, and Enter is the one value for which Request fills
// in a key code. A new value needs a branch in Run, or its rows get an empty list of effects.
enum class Handler { Display, DoubleClick, Search, Enter, Click, Change };

// One row: the state of the pane, the handler to run on it and the effects expected. Rows are
// filled by position, here and in the Request({...}) calls of the later tests, so a field added or
// moved in the middle shifts the values in all of them.
struct Case {
    const char* name;
    Handler handler;
    SearchOption option;
    // "All" stands for every glossary; another value names one entry of the selector, such as
    // "Third".
    const char* scope;
    const char* keyword;
    bool emptyList;               // the list is empty, else it shows every term
    // nullptr leaves the request's selection fields as they are by default.
    const char* select;           // the selected term, if any
    QStringList effects;          // as lookup::Describe writes them
};

// The terms of First, Second and Third, one glossary after the other. Terms that differ only in
// case both stay, "tarot" from Second and "Tarot" from Third, and the space in "Aura " belongs to
// the stored term. Expected where blank text lists everything: Enter on spaces with a prefix
// search over all glossaries, and a change to a blank box.
const QString kEverything = QStringLiteral("ShowTerms [Wands|Cups|Star|tarot|Aura |CHAKRA|Tarot reading|Tarot|Runes|Slow]");

// clang-format off
const std::vector<Case>& Cases()
{
    using H = Handler;
    using O = SearchOption;
    // Two searches show how the options differ. The prefix " TAR " is trimmed and finds tarot,
    // Tarot reading and Tarot. The pattern "TAR*" loses its star, becomes "tar" and matches
    // anywhere in a term, so Star is found too. Just one star is dropped ("**" leaves "*") and
    // spaces count: "tarot " finds only Tarot reading. A pattern also goes into CurrentLink, which
    // a prefix does not.
    static const std::vector<Case> cases = {
        // The Display button: the prepared term goes into CurrentLink, a match replaces it.
        {"first match in selector order", H::Display, O::Exact, "All", "Tarot", false, nullptr,
         {"SetCurrentLink \"tarot\"", "SetCurrentLink \"/second/tarot\"", "OpenViewer CurrentLink forward"}},
        {"capitals typed, small letters stored", H::Display, O::Exact, "All", "  TAROT  ", false, nullptr,
         {"SetCurrentLink \"tarot\"", "SetCurrentLink \"/second/tarot\"", "OpenViewer CurrentLink forward"}},
        {"small letters typed, capitals stored", H::Display, O::WildCard, "All", "chakra", false, nullptr,
         {"SetCurrentLink \"chakra\"", "SetCurrentLink \"/second/chakra\"", "OpenViewer CurrentLink forward"}},
        {"a tab is not trimmed", H::Display, O::Exact, "All", "\tTarot", false, nullptr,
         {"SetCurrentLink \"\ttarot\"", "OpenViewer CurrentLink forward"}},
        {"a stored trailing space never matches", H::Display, O::Exact, "All", "aura ", false, nullptr,
         {"SetCurrentLink \"aura\"", "OpenViewer CurrentLink forward"}},
        {"empty box, all glossaries", H::Display, O::Exact, "All", "", false, nullptr,
         {"SetCurrentLink \"\"", "OpenViewer CurrentLink forward"}},
        {"found but the list is empty", H::Display, O::Exact, "All", "Tarot", true, nullptr,
         {"SetCurrentLink \"tarot\"", "SetCurrentLink \"/second/tarot\"", "ShowMessage TermNotFound", "FocusKeyword"}},
        {"one glossary, empty box", H::Display, O::Exact, "Third", "", false, nullptr,
         {"SetCurrentLink \"\"", "ShowTerms [Tarot|Runes|Slow]", "ShowMessage EnterSearchTerm", "FocusKeyword"}},
        {"one glossary, spaces only", H::Display, O::Exact, "Third", "   ", false, "Runes",
         {"SetCurrentLink \"\"", "SetKeyword \"Runes\"", "OpenViewer CurrentLink forward"}},
        {"one glossary keeps the typed term", H::Display, O::Exact, "Second", "Tarot", false, "CHAKRA",
         {"SetCurrentLink \"tarot\"", "SetKeyword \"CHAKRA\"", "SetCurrentLink \"/second/tarot\"", "OpenViewer CurrentLink forward"}},
        {"one glossary without the term", H::Display, O::Exact, "First", "Tarot", false, nullptr,
         {"SetCurrentLink \"tarot\"", "OpenViewer CurrentLink forward"}},
        {"one glossary whose file is missing", H::Display, O::Exact, "Ghost", "Tarot", false, nullptr,
         {"SetCurrentLink \"tarot\"", "OpenViewer CurrentLink forward"}},
        {"missing glossary, empty list", H::Display, O::Exact, "Ghost", "Tarot", true, nullptr,
         {"SetCurrentLink \"tarot\"", "ShowMessage TermNotFound", "FocusKeyword"}},
        {"web search with the text as typed", H::Display, O::WebSearch, "All", " Tarot ", false, nullptr,
         {"WebSearch \" Tarot \""}},
        {"web search with an empty box", H::Display, O::WebSearch, "Third", "", false, nullptr,
         {"WebSearch \"\""}},
        // A double click.
        {"double click trims and keeps case", H::DoubleClick, O::Exact, "All", "  Tarot ", false, nullptr,
         {"SetCurrentLink \"Tarot\"", "SetCurrentLink \"/second/tarot\"", "OpenViewer CurrentLink forward"}},
        {"double click, no match keeps case", H::DoubleClick, O::Exact, "All", "Zzz", false, nullptr,
         {"SetCurrentLink \"Zzz\"", "OpenViewer CurrentLink forward"}},
        {"double click, empty list opens anyway", H::DoubleClick, O::Exact, "All", "Tarot", true, nullptr,
         {"SetCurrentLink \"Tarot\"", "SetCurrentLink \"/second/tarot\"", "OpenViewer CurrentLink forward"}},
        {"double click ignores the web search option", H::DoubleClick, O::WebSearch, "All", "Runes", false, nullptr,
         {"SetCurrentLink \"Runes\"", "SetCurrentLink \"/third/runes\"", "OpenViewer CurrentLink forward"}},
        {"double click, one glossary, empty box", H::DoubleClick, O::Exact, "Third", "", false, "Runes",
         {"SetCurrentLink \"\"", "SetKeyword \"Runes\"", "OpenViewer CurrentLink forward"}},
        {"double click, one glossary, empty list", H::DoubleClick, O::Exact, "Third", "Runes", true, nullptr,
         {"SetCurrentLink \"Runes\"", "SetCurrentLink \"/third/runes\"", "ShowMessage TermNotFound", "FocusKeyword"}},
        // The Search button.
        {"spaces only", H::Search, O::Exact, "All", "   ", false, nullptr,
         {"ShowMessage EnterSearchTerm", "FocusKeyword"}},
        {"spaces only, web search", H::Search, O::WebSearch, "All", "   ", false, nullptr,
         {"ShowMessage EnterSearchTerm", "FocusKeyword"}},
        {"spaces only, one glossary", H::Search, O::WildCard, "Third", "   ", false, nullptr,
         {"ShowMessage EnterSearchTerm", "FocusKeyword"}},
        {"prefix, all glossaries", H::Search, O::Exact, "All", " TAR ", false, nullptr,
         {"ClearTerms", "ShowTerms [tarot|Tarot reading|Tarot]", "OpenViewer forward"}},
        {"prefix longer than every term", H::Search, O::Exact, "All", "tarot reading!", false, nullptr,
         {"ClearTerms", "ShowTerms []", "OpenViewer forward"}},
        {"pattern, all glossaries", H::Search, O::WildCard, "All", "TAR*", false, nullptr,
         {"ClearTerms", "SetCurrentLink \"tar\"", "ShowTerms [Star|tarot|Tarot reading|Tarot]", "OpenViewer forward"}},
        {"pattern keeps its spaces", H::Search, O::WildCard, "All", "tarot ", false, nullptr,
         {"ClearTerms", "SetCurrentLink \"tarot \"", "ShowTerms [Tarot reading]", "OpenViewer forward"}},
        {"pattern of stars only", H::Search, O::WildCard, "All", "**", false, nullptr,
         {"ClearTerms", "SetCurrentLink \"*\"", "ShowTerms []", "OpenViewer forward"}},
        {"prefix, one glossary", H::Search, O::Exact, "Second", "tar", false, nullptr,
         {"ClearTerms", "ShowTerms [tarot|Tarot reading]", "OpenViewer \"tar\" behind"}},
        {"pattern, one glossary, each term once", H::Search, O::WildCard, "Second", "A", false, nullptr,
         {"ClearTerms", "SetCurrentLink \"a\"", "ShowTerms [tarot|Aura |CHAKRA|Tarot reading]", "OpenViewer \"A\" behind"}},
        {"pattern, one glossary, the trimmed keyword as the address", H::Search, O::WildCard, "Second", "A ", false, nullptr,
         {"ClearTerms", "SetCurrentLink \"a \"", "ShowTerms [Aura ]", "OpenViewer \"A\" behind"}},
        {"one glossary without a match", H::Search, O::Exact, "First", "tarot", false, nullptr,
         {"ClearTerms", "ShowTerms []", "ShowMessage TermNotFound", "FocusKeyword"}},
        {"one glossary whose file is missing", H::Search, O::Exact, "Ghost", "tarot", false, nullptr,
         {"ClearTerms", "ShowTerms []", "ShowMessage TermNotFound", "FocusKeyword"}},
        {"pattern stays after no match", H::Search, O::WildCard, "Third", "zz*", false, nullptr,
         {"ClearTerms", "SetCurrentLink \"zz\"", "ShowTerms []", "ShowMessage TermNotFound", "FocusKeyword"}},
        {"web search", H::Search, O::WebSearch, "All", " Tarot ", false, nullptr, {"WebSearch \" Tarot \""}},
        // The Enter key.
        {"Enter, web search with an empty box", H::Enter, O::WebSearch, "All", "", false, nullptr, {"WebSearch \"\""}},
        {"Enter, web search keeps spaces", H::Enter, O::WebSearch, "Second", "  ", false, nullptr, {"WebSearch \"  \""}},
        {"Enter, empty box, all glossaries", H::Enter, O::Exact, "All", "", true, nullptr,
         {"ShowMessage EnterSearchTerm", "FocusKeyword"}},
        {"Enter, spaces, all glossaries, prefix", H::Enter, O::Exact, "All", "   ", true, nullptr,
         {"ClearTerms", kEverything, "OpenViewer forward"}},
        {"Enter, spaces, all glossaries, pattern", H::Enter, O::WildCard, "All", "   ", false, nullptr,
         {"ClearTerms", "SetCurrentLink \"   \"", "ShowTerms []", "OpenViewer forward"}},
        {"Enter, empty box, one glossary", H::Enter, O::WildCard, "Third", "", true, nullptr,
         {"ShowTerms [Tarot|Runes|Slow]", "ShowMessage EnterSearchTerm", "FocusKeyword"}},
        {"Enter, spaces, one glossary", H::Enter, O::Exact, "Third", "   ", true, nullptr,
         {"ClearTerms", "ShowTerms [Tarot|Runes|Slow]", "OpenViewer forward"}},
        {"Enter, pattern, one glossary", H::Enter, O::WildCard, "Second", "ARO", false, nullptr,
         {"ClearTerms", "SetCurrentLink \"aro\"", "ShowTerms [tarot|Tarot reading]", "OpenViewer forward"}},
        {"Enter, one glossary without a match", H::Enter, O::Exact, "First", "zz", false, nullptr,
         {"ClearTerms", "ShowTerms []", "ShowMessage TermNotFound", "FocusKeyword"}},
        {"Enter, prefix, all glossaries", H::Enter, O::Exact, "All", " tar ", false, nullptr,
         {"ClearTerms", "ShowTerms [tarot|Tarot reading|Tarot]", "OpenViewer forward"}},
        // A single click in the list and the keyword box's change.
        {"a click copies the selected term", H::Click, O::Exact, "Third", "Tarot", false, "Runes", {"SetKeyword \"Runes\""}},
        {"a click without a selection does nothing", H::Click, O::Exact, "Third", "Tarot", false, nullptr, {}},
        {"a box with text leaves the list", H::Change, O::Exact, "Third", "T", true, nullptr, {}},
        {"a blank box lists every glossary whatever the scope", H::Change, O::Exact, "Third", "   ", true, nullptr, {kEverything}},
        {"a tab is not blank", H::Change, O::Exact, "All", "\t", false, nullptr, {}},
    };
    // The table is static, so the reference stays valid after the return. It is built at the first
    // call, from a running test, when kEverything already has its value to copy into the rows.
    return cases;
}
// clang-format on

class LookupHandlers : public ::testing::Test {
protected:
    // Runs before each test of the fixture: writes one file per glossary, then the catalogue that
    // names them, and activates the folder last, when its contents are complete.
    void SetUp() override
    {
        // The folder's writers take optional strings, so the plain names and rows are wrapped on
        // the way.
        std::vector<std::optional<std::string>> catalogue;
        for (const auto& [name, rows] : lookupcases::GlossarySet()) {
            catalogue.emplace_back(name);
            std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> stored;
            for (const auto& [term, path] : rows)
                stored.emplace_back(term, path);
            // The file goes by the name in small letters, "Second" as "second"; the
            // unreadable-file test relies on this when it overwrites second.dll and third.dll.
            folder.WriteGlossaryRows(QString::fromStdString(name).toLower().toStdString(), stored);
        }
        // Ghost is in the catalogue but gets no file. Its rows expect the same effects as those of
        // First, which exists but lacks the term: a missing file counts as no match.
        catalogue.emplace_back("Ghost");
        folder.WriteCatalogue(catalogue);
        folder.Activate();
    }

    // The pane of a case: every term listed (or none), the selected one by position.
    static lookup::LookupRequest Request(const Case& c)
    {
        lookup::LookupRequest request;
        request.keyword = QString::fromUtf8(c.keyword);
        request.scope = QString::fromUtf8(c.scope);
        // The selector's entries in their order. Both Second and Third hold a term that "Tarot"
        // matches; the rows for "All" expect /second/tarot, the one that comes first here.
        request.scopeEntries = QStringList{"All", "First", "Second", "Third", "Ghost"};
        request.option = c.option;
        const QStringList list = c.emptyList ? QStringList() : kAllTerms;
        // The handlers get the size of the list, not its contents. Zero is what turns a Display
        // into TermNotFound, even when the term itself was found.
        request.termCount = static_cast<int>(list.size());
        if (c.select) {
            // Positions count from one, with zero for no selection. indexOf gives -1 for a term
            // that is not in the list, so adding one yields zero in that case as well. The
            // comparison minds case: "Tarot" does not stop at the earlier "tarot".
            request.selectedTerm = static_cast<int>(list.indexOf(QString::fromUtf8(c.select))) + 1;
            request.selectedTermText = QString::fromUtf8(c.select);
        }
        // 13 is the carriage return that the Enter key sends. KeywordKeyPress answers other codes
        // with no effects, so without it the Enter rows would come back empty.
        request.key = c.handler == Handler::Enter ? 13 : 0;
        return request;
    }

    // Calls the handler of a row. The flag of DisplayTerm separates the button (true) from the
    // double click (false). The button puts the term in small letters, obeys the web search option
    // and reports an empty list. The double click keeps the case, ignores web search and, over all
    // glossaries, opens the viewer even with an empty list; within one glossary an empty list
    // still gives TermNotFound.
    static lookup::Effects Run(Handler handler, const lookup::LookupRequest& request)
    {
        switch (handler) {
        case Handler::Display: return lookup::DisplayTerm(request, true);
        case Handler::DoubleClick: return lookup::DisplayTerm(request, false);
        case Handler::Search: return lookup::SearchClick(request);
        case Handler::Enter: return lookup::KeywordKeyPress(request);
        case Handler::Click: return lookup::TermClick(request);
        case Handler::Change: return lookup::KeywordChanged(request);
        }
        // Not reached by the named values, which all return above. It is there because an enum may
        // hold other values, and the function must return something for them.
        return {};
    }

    // GoogleTest makes a new fixture object for each test, so a file overwritten in one test is
    // written afresh by SetUp for the next.
    AppFolder folder;
};

} // namespace

// Runs the whole table against the files of a single SetUp. Effects are compared as ordered lists,
// so a swapped, extra or absent one fails the row. EXPECT lets the remaining rows run, and the
// trace names the row that failed.
TEST_F(LookupHandlers, EveryRequestGivesItsEffectsInOrder)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookup::Describe(Run(c.handler, Request(c))), c.effects);
    }
}

TEST_F(LookupHandlers, KeysOtherThanEnterDoNothing)
{
    // Line feed (10) is among the codes that must do nothing: only 13 counts as Enter.
    for (int code : {int('a'), int(' '), 8, 9, 10, 27, 0}) {
        SCOPED_TRACE(code);
        for (SearchOption option : {SearchOption::WebSearch, SearchOption::Exact}) {
            // "tar" has matches in Second, and web search acts on whatever is in the box, so with
            // Enter both options would give effects. An empty result can therefore come only from
            // the key.
            lookup::LookupRequest request = Request({"", Handler::Enter, option, "Second", "tar", false, nullptr, {}});
            // Replaces the 13 that Request sets for Handler::Enter.
            request.key = code;
            EXPECT_TRUE(lookup::KeywordKeyPress(request).empty());
        }
    }
}

// The copy into the box runs the box's change reaction inside it, so the
// emptiness test after it sees the list as the reaction leaves it: a blank
// term copied in refills the list with every term, and the viewer opens.
TEST_F(LookupHandlers, TheEmptinessTestSeesTheListAsTheCopysReactionLeavesIt)
{
    lookup::LookupRequest request = Request({"", Handler::Display, SearchOption::Exact, "Third", "Runes", true, nullptr, {}});
    // The selection is set by hand because the row asks for an empty list, in which Request would
    // find no position.
    request.selectedTerm = 1;
    request.selectedTermText = QStringLiteral("   ");
    // The term is prepared from the box before the copy, so "Runes" is still what is looked up and
    // /third/runes is found although the box now holds spaces. The refill of the list is not among
    // the effects, but it shows in the viewer opening instead of TermNotFound.
    EXPECT_EQ(lookup::Describe(lookup::DisplayTerm(request, true)),
              QStringList({"SetCurrentLink \"runes\"", "SetKeyword \"   \"", "SetCurrentLink \"/third/runes\"",
                           "OpenViewer CurrentLink forward"}));
    // The same copy of a term that leaves the box as it was runs no reaction.
    request.keyword = QStringLiteral("   ");
    // Box and selected term are both three spaces, so nothing changes and the list stays at zero
    // terms. The trimmed keyword is empty, hence the empty CurrentLink and no link from a match.
    EXPECT_EQ(lookup::Describe(lookup::DisplayTerm(request, true)),
              QStringList({"SetCurrentLink \"\"", "SetKeyword \"   \"", "ShowMessage TermNotFound", "FocusKeyword"}));
    // A term with text leaves the empty list empty.
    request.keyword = QStringLiteral("Runes");
    request.selectedTermText = QStringLiteral("Slow");
    // The box does change here, from "Runes" to "Slow", but text that is not blank does not refill
    // the list. The link to /third/runes is still set before the message appears.
    EXPECT_EQ(lookup::Describe(lookup::DisplayTerm(request, true)),
              QStringList({"SetCurrentLink \"runes\"", "SetKeyword \"Slow\"", "SetCurrentLink \"/third/runes\"",
                           "ShowMessage TermNotFound", "FocusKeyword"}));
}

// A glossary file that cannot be read is skipped as one without terms and
// leaves one line in the store's log, which is quiet unless turned on.
TEST_F(LookupHandlers, AnUnreadableGlossaryLeavesOneLineInTheStoreLog)
{
    // Runes is stored in Third and not in Second. For Second the effects would be the same with a
    // readable file, so that half is about the silent log; for Third the absence of /third/runes
    // shows that the file was skipped.
    const auto request = [](const char* scope) {
        return Request({"", Handler::Display, SearchOption::Exact, scope, "Runes", false, nullptr, {}});
    };
    {
        // The block ends this capture before the second one begins, so the two do not overlap.
        quorlin::test::LogCapture quiet(false);
        // Replaces the glossary written by SetUp with 4096 bytes that do not form a readable file.
        folder.WriteRaw("second.dll", std::string(4096, 'x'));
        EXPECT_EQ(lookup::Describe(lookup::DisplayTerm(request("Second"), true)),
                  QStringList({"SetCurrentLink \"runes\"", "OpenViewer CurrentLink forward"}));
        EXPECT_EQ(quiet.All(), QStringList());
    }
    quorlin::test::LogCapture log;
    folder.WriteRaw("third.dll", std::string(4096, 'x'));
    EXPECT_EQ(lookup::Describe(lookup::DisplayTerm(request("Third"), true)),
              QStringList({"SetCurrentLink \"runes\"", "OpenViewer CurrentLink forward"}));
    const QStringList lines = log.In("quorlin.store");
    // ASSERT, because front() below must not be called on an empty list. On failure the message
    // prints everything captured.
    ASSERT_EQ(lines.size(), 1) << log.All().join('\n').toStdString();
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("cannot read "))) << lines.front().toStdString();
    EXPECT_TRUE(lines.front().contains(QStringLiteral("third.dll"))) << lines.front().toStdString();
    // Counts the lines of all categories, so the skipped file may not be reported a second time
    // elsewhere.
    EXPECT_EQ(log.All().size(), 1);
}

// An edit of the box asks for suggestions (beside the change reaction),
// with the pane's scope, and a blank one closes the list; switched off, none.
TEST(KeywordEdited, AsksForSuggestionsOrClosesTheList)
{
    // No fixture is needed: these requests are answered without any glossary files. Only the
    // keyword changes from case to case.
    lookup::LookupRequest request;
    request.scope = "Tarot";
    request.scopeEntries = {"All", "Tarot", "Psychic"};
    struct Case {
        const char* keyword;
        bool on;
        QStringList effects;
    };
    // The keyword is passed on as typed, so " The Fool " keeps its outer spaces; trimming matters
    // only in deciding whether the box is blank. With suggestions off, even "tarr" gives no
    // effect.
    for (const Case& c : {Case{"tarr", true, {"Suggest \"tarr\" \"Tarot\""}}, Case{" The Fool ", true, {"Suggest \" The Fool \" \"Tarot\""}},
                          Case{"   ", true, {"CloseSuggestions"}}, Case{"", true, {"CloseSuggestions"}},
                          Case{"tarr", false, {}}}) {
        SCOPED_TRACE(c.keyword);
        request.keyword = QString::fromUtf8(c.keyword);
        EXPECT_EQ(lookup::Describe(lookup::KeywordEdited(request, c.on)), c.effects);
    }
    // The request still holds "tarr" from the last case, which gave nothing while switched off;
    // switched on, it must give one Suggest.
    const lookup::Effects asked = lookup::KeywordEdited(request, true);
    ASSERT_EQ(asked.size(), 1u);
    // The described text shows just the keyword and the scope, so the selector entries are
    // compared on the effect itself. std::get throws if the effect is of another kind, which fails
    // the test.
    EXPECT_EQ(std::get<lookup::effect::Suggest>(asked.front()).scopeEntries, request.scopeEntries);
}
