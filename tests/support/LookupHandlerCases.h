#pragma once
// The glossary set of the lookup tests and the cases of the display and
// search handlers on the main window's real widgets (what the window shows
// afterwards). The lookup logic's own table (LookupHandlersTest.cpp) takes
// the same set and the same paths, as requests and the effects they give.
//
// The glossary set: First (Wands, Cups, Star), Second (tarot, "Aura ",
// CHAKRA, "Tarot reading"), Third (Tarot, Runes, Slow) and Ghost, which has
// no file. Links are the paths below ("/second/tarot"), on whatever base the
// test gives them.
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <QStringList>

namespace lookupcases {

// The terms of the whole set in selector order, and those of Third.
inline const QStringList kAllTerms = {"Wands", "Cups", "Star", "tarot", "Aura ", "CHAKRA", "Tarot reading", "Tarot", "Runes", "Slow"};
inline const QStringList kThird = {"Tarot", "Runes", "Slow"};

// Each glossary's rows as (term, link path), catalogue order.
inline std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> GlossarySet()
{
    return {
        {"First", {{"Wands", "/first/wands"}, {"Cups", "/first/cups"}, {"Star", "/first/star"}}},
        {"Second", {{"tarot", "/second/tarot"}, {"Aura ", "/second/aura"}, {"CHAKRA", "/second/chakra"},
                    {"Tarot reading", "/second/reading"}}},
        {"Third", {{"Tarot", "/third/tarot"}, {"Runes", "/third/runes"}, {"Slow", "/slow"}}},
    };
}

// Which of the three search options is chosen.
enum class Mode { Exact, WildCard, Google };
// The two messages of the handlers.
enum class Message { NotFound, EnterTerm };
inline void PrintTo(Message message, std::ostream* os)
{
    *os << (message == Message::NotFound ? "not found" : "enter a search term");
}

// What a case expects afterwards. `currentLink` is a link path ("/...") or a
// literal value; an absent list means "unchanged".
struct Outcome {
    const char* currentLink;
    bool viewer;
    std::vector<Message> messages;
    std::optional<QStringList> list = std::nullopt;
    QStringList webSearches = {};
    const char* keywordBox = nullptr;
};

// A starting state: the mode, the scope, the keyword box (its change
// reaction runs), then the list (kAllTerms, or emptied) and the selection.
struct Start {
    Mode mode;
    const char* scope;
    const char* text;
    bool emptyList;
    const char* select = nullptr;
};

struct DisplayCase {
    const char* name;
    bool doubleClick;
    Mode mode;
    const char* scope;
    const char* text;
    bool emptyList;
    const char* select;
    Outcome out;
    Start start() const { return {mode, scope, text, emptyList, select}; }
};

inline const std::vector<DisplayCase>& DisplayCases()
{
    static const std::vector<DisplayCase> cases = {
        {"first match in selector order", false, Mode::Exact, "All", "Tarot", false, nullptr, {"/second/tarot", true, {}}},
        {"capitals typed, small letters stored", false, Mode::Exact, "All", "  TAROT  ", false, nullptr, {"/second/tarot", true, {}}},
        {"small letters typed, capitals stored", false, Mode::WildCard, "All", "chakra", false, nullptr, {"/second/chakra", true, {}}},
        {"a tab is not trimmed", false, Mode::Exact, "All", "\tTarot", false, nullptr, {"\ttarot", true, {}}},
        {"a stored trailing space never matches", false, Mode::Exact, "All", "aura ", false, nullptr, {"aura", true, {}}},
        {"empty box, all glossaries", false, Mode::Exact, "All", "", false, nullptr, {"", true, {}}},
        {"found but the list is empty", false, Mode::Exact, "All", "Tarot", true, nullptr, {"/second/tarot", false, {Message::NotFound}}},
        {"one glossary, empty box", false, Mode::Exact, "Third", "", false, nullptr, {"", false, {Message::EnterTerm}, kThird}},
        {"one glossary, spaces only", false, Mode::Exact, "Third", "   ", false, "Runes", {"", true, {}, std::nullopt, {}, "Runes"}},
        {"one glossary keeps the typed term", false, Mode::Exact, "Second", "Tarot", false, "CHAKRA",
         {"/second/tarot", true, {}, std::nullopt, {}, "CHAKRA"}},
        {"one glossary without the term", false, Mode::Exact, "First", "Tarot", false, nullptr, {"tarot", true, {}}},
        {"one glossary whose file is missing", false, Mode::Exact, "Ghost", "Tarot", false, nullptr, {"tarot", true, {}}},
        {"missing glossary, empty list", false, Mode::Exact, "Ghost", "Tarot", true, nullptr, {"tarot", false, {Message::NotFound}}},
        {"web search with the text as typed", false, Mode::Google, "All", " Tarot ", false, nullptr,
         {"before", false, {}, std::nullopt, {" Tarot "}}},
        {"web search with an empty box", false, Mode::Google, "Third", "", false, nullptr, {"before", false, {}, std::nullopt, {""}}},
        {"double click trims and keeps case", true, Mode::Exact, "All", "  Tarot ", false, nullptr, {"/second/tarot", true, {}}},
        {"double click, no match keeps case", true, Mode::Exact, "All", "Zzz", false, nullptr, {"Zzz", true, {}}},
        {"double click, empty list opens anyway", true, Mode::Exact, "All", "Tarot", true, nullptr, {"/second/tarot", true, {}}},
        {"double click ignores the web search option", true, Mode::Google, "All", "Runes", false, nullptr, {"/third/runes", true, {}}},
        {"double click, one glossary, empty box", true, Mode::Exact, "Third", "", false, "Runes", {"", true, {}, std::nullopt, {}, "Runes"}},
        {"double click, one glossary, empty list", true, Mode::Exact, "Third", "Runes", true, nullptr, {"/third/runes", false, {Message::NotFound}}},
    };
    return cases;
}

struct SearchCase {
    const char* name;
    bool enter;
    Mode mode;
    const char* scope;
    const char* text;
    bool emptyList;
    Outcome out;
    Start start() const { return {mode, scope, text, emptyList}; }
};

inline const std::vector<SearchCase>& SearchCases()
{
    static const std::vector<SearchCase> cases = {
        {"spaces only", false, Mode::Exact, "All", "   ", false, {"before", false, {Message::EnterTerm}}},
        {"spaces only, web search", false, Mode::Google, "All", "   ", false, {"before", false, {Message::EnterTerm}}},
        {"spaces only, one glossary", false, Mode::WildCard, "Third", "   ", false, {"before", false, {Message::EnterTerm}}},
        {"prefix, all glossaries", false, Mode::Exact, "All", " TAR ", false, {"before", true, {}, QStringList{"tarot", "Tarot reading", "Tarot"}}},
        {"prefix longer than every term", false, Mode::Exact, "All", "tarot reading!", false, {"before", true, {}, QStringList{}}},
        {"pattern, all glossaries", false, Mode::WildCard, "All", "TAR*", false,
         {"tar", true, {}, QStringList{"Star", "tarot", "Tarot reading", "Tarot"}}},
        {"pattern keeps its spaces", false, Mode::WildCard, "All", "tarot ", false, {"tarot ", true, {}, QStringList{"Tarot reading"}}},
        {"pattern of stars only", false, Mode::WildCard, "All", "**", false, {"*", true, {}, QStringList{}}},
        {"prefix, one glossary", false, Mode::Exact, "Second", "tar", false, {"before", true, {}, QStringList{"tarot", "Tarot reading"}}},
        {"pattern, one glossary, each term once", false, Mode::WildCard, "Second", "A", false,
         {"a", true, {}, QStringList{"tarot", "Aura ", "CHAKRA", "Tarot reading"}}},
        {"one glossary without a match", false, Mode::Exact, "First", "tarot", false, {"before", false, {Message::NotFound}, QStringList{}}},
        {"one glossary whose file is missing", false, Mode::Exact, "Ghost", "tarot", false, {"before", false, {Message::NotFound}, QStringList{}}},
        {"pattern stays after no match", false, Mode::WildCard, "Third", "zz*", false, {"zz", false, {Message::NotFound}, QStringList{}}},
        {"web search", false, Mode::Google, "All", " Tarot ", false, {"before", false, {}, std::nullopt, {" Tarot "}}},
        {"Enter, web search with an empty box", true, Mode::Google, "All", "", false, {"before", false, {}, std::nullopt, {""}}},
        {"Enter, web search keeps spaces", true, Mode::Google, "Second", "  ", false, {"before", false, {}, std::nullopt, {"  "}}},
        {"Enter, empty box, all glossaries", true, Mode::Exact, "All", "", true, {"before", false, {Message::EnterTerm}, QStringList{}}},
        {"Enter, spaces, all glossaries, prefix", true, Mode::Exact, "All", "   ", true, {"before", true, {}, kAllTerms}},
        {"Enter, spaces, all glossaries, pattern", true, Mode::WildCard, "All", "   ", false, {"   ", true, {}, QStringList{}}},
        {"Enter, empty box, one glossary", true, Mode::WildCard, "Third", "", true, {"before", false, {Message::EnterTerm}, kThird}},
        {"Enter, spaces, one glossary", true, Mode::Exact, "Third", "   ", true, {"before", true, {}, kThird}},
        {"Enter, pattern, one glossary", true, Mode::WildCard, "Second", "ARO", false, {"aro", true, {}, QStringList{"tarot", "Tarot reading"}}},
        {"Enter, one glossary without a match", true, Mode::Exact, "First", "zz", false, {"before", false, {Message::NotFound}, QStringList{}}},
        {"Enter, prefix, all glossaries", true, Mode::Exact, "All", " tar ", false, {"before", true, {}, QStringList{"tarot", "Tarot reading", "Tarot"}}},
    };
    return cases;
}

} // namespace lookupcases
