// The suggestion engine: a table of keywords and the first suggestion they
// must give over a small glossary (typos, accents, decomposed input, case,
// spacing, punctuation, Cyrillic, Greek, CJK), keywords that must give none,
// the order over several glossaries, and the typo search against a plain
// full-matrix distance over every key of a random glossary.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Fold.h"
#include "Suggestions.h"

namespace {

using quorlin::text::Suggest;
using quorlin::text::SuggestIndex;

struct Glossary {
    std::vector<std::string> keys;
    SuggestIndex index;
    explicit Glossary(std::vector<std::string> k, unsigned threads = 1)
        : keys(std::move(k))
        , index(static_cast<SuggestIndex::Row>(keys.size()),
                [this](SuggestIndex::Row r, std::string&) { return std::string_view(keys[r]); }, threads)
    {
    }
};

const std::vector<std::string>& SampleKeys()
{
    static const std::vector<std::string> keys = {
        "Tarot", "The Fool", "The Magician", "Aura", "Chakra", "Pendulum", "\xC3\x89" "clair",   // Éclair
        "Crystal ball", "Rider-Waite", "\xD0\x9C\xD0\xB8\xD1\x80",                                 // Мир
        "\xCE\xA8\xCF\x85\xCF\x87\xCE\xAE",                                                        // Ψυχή
        "\xE5\xA1\x94\xE7\xBD\x97\xE7\x89\x8C",                                                    // 塔罗牌
        "Astral projection", "Numerology", "Clairvoyance",
    };
    return keys;
}

std::string FirstSuggestion(const Glossary& g, const std::string& keyword)
{
    const auto found = Suggest({&g.index}, keyword);
    return found.empty() ? std::string("(none)") : g.keys[found.front().row];
}

struct Case {
    const char* what;
    std::string keyword;
    std::string first;  // "(none)" when nothing may be suggested
};

class FirstSuggestionTable : public ::testing::TestWithParam<Case> {};

TEST_P(FirstSuggestionTable, IsTheExpectedTerm)
{
    static const Glossary g(SampleKeys());
    EXPECT_EQ(FirstSuggestion(g, GetParam().keyword), GetParam().first) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Keywords, FirstSuggestionTable,
    ::testing::Values(
        Case{"one typo: a letter doubled", "tarrot", "Tarot"},
        Case{"one typo: a letter changed", "penduluk", "Pendulum"},
        Case{"one typo: neighbours swapped", "chakar", "Chakra"},
        Case{"one typo: a letter missing", "numerlogy", "Numerology"},
        Case{"two typos", "numerolgoyy", "Numerology"},
        Case{"two typos: swap and change", "pnedulun", "Pendulum"},
        Case{"one typo in a short word", "aira", "Aura"},
        Case{"missing accent", "eclair", "\xC3\x89" "clair"},
        Case{"extra accent", "t\xC3\xA1rot", "Tarot"},
        Case{"decomposed input", "E\xCC\x81" "clair", "\xC3\x89" "clair"},
        Case{"case", "THE FOOL", "The Fool"},
        Case{"spacing", "the   fool", "The Fool"},
        Case{"spacing at the ends", "  crystal ball ", "Crystal ball"},
        Case{"punctuation", "rider waite", "Rider-Waite"},
        Case{"punctuation typed, none stored", "the-fool!", "The Fool"},
        Case{"prefix", "the ma", "The Magician"},
        Case{"prefix before typo", "aur", "Aura"},
        Case{"cyrillic case", "\xD0\xBC\xD0\xB8\xD1\x80", "\xD0\x9C\xD0\xB8\xD1\x80"},             // мир
        Case{"cyrillic typo", "\xD0\xBC\xD0\xB8\xD0\xBF", "\xD0\x9C\xD0\xB8\xD1\x80"},             // мип
        Case{"greek without accent", "\xCF\x88\xCF\x85\xCF\x87\xCE\xB7", "\xCE\xA8\xCF\x85\xCF\x87\xCE\xAE"},  // ψυχη
        Case{"cjk prefix", "\xE5\xA1\x94\xE7\xBD\x97", "\xE5\xA1\x94\xE7\xBD\x97\xE7\x89\x8C"},    // 塔罗
        Case{"cjk typo", "\xE5\xA1\x94\xE7\xBD\x97\xE5\x8D\xA1", "\xE5\xA1\x94\xE7\xBD\x97\xE7\x89\x8C"},  // 塔罗卡
        Case{"nothing close", "zebra", "(none)"},
        Case{"three typos are too many", "pnedlun", "(none)"},
        Case{"two typos in a short word are too many", "oura", "Aura"},
        Case{"two typos in four letters", "xyra", "(none)"},
        Case{"short keyword, no prefix: no typo guess", "ax", "(none)"},
        Case{"only punctuation", "?!", "(none)"},
        Case{"empty", "", "(none)"}));

TEST(Suggest, PrefixMatchesComeBeforeTyposAndCloserTyposFirst)
{
    const Glossary g({"tbrxt", "tarot", "tarot reading", "taro", "tarots", "tarxt", "tarat", "starot"});
    std::vector<std::string> shown;
    for (const auto& s : Suggest({&g.index}, "tarot"))
        shown.push_back(g.keys[s.row]);
    // Prefix matches in folded order, then distance 1 in folded order, then 2.
    const std::vector<std::string> expected = {"tarot", "tarot reading", "tarots", "starot", "tarat", "taro", "tarxt", "tbrxt"};
    EXPECT_EQ(shown, expected);
}

TEST(Suggest, GivesEachGlossaryItsOwnEntryAndKeepsTheirOrder)
{
    const Glossary first({"Tarot", "tarot"}), second({"Aura", "TAROT"});
    const auto found = Suggest({&first.index, nullptr, &second.index}, "tarot");
    ASSERT_EQ(found.size(), 2u);  // the second "tarot" of the first glossary folds alike and is left out
    EXPECT_EQ(found[0].source, 0u);
    EXPECT_EQ(found[0].row, 0u);
    EXPECT_EQ(found[1].source, 2u);
    EXPECT_EQ(found[1].row, 1u);
}

TEST(Suggest, StopsAtTheLimit)
{
    std::vector<std::string> keys;
    for (int i = 0; i < 30; ++i)
        keys.push_back("card " + std::to_string(100 + i));
    const Glossary g(keys);
    const auto found = Suggest({&g.index}, "card", 10);
    ASSERT_EQ(found.size(), 10u);
    EXPECT_EQ(g.keys[found.front().row], "card 100");
    EXPECT_EQ(g.keys[found.back().row], "card 109");
}

// A plain optimal-string-alignment distance over code points, the full matrix.
int Distance(const std::u32string& a, const std::u32string& b)
{
    std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = static_cast<int>(i);
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

TEST(Suggest, TyposAreExactlyTheKeysWithinTheDistance)
{
    // Keys over a small alphabet, so that many are close to each other; built
    // on several threads (an odd number: parts of unequal sizes, a run left
    // unpaired in a merge round) so that the keys folded in parts and the
    // merged sort are what is searched.
    std::mt19937 random(7);
    const std::u32string alphabet = U"abcdé";
    auto word = [&](std::size_t length) {
        std::u32string w;
        for (std::size_t i = 0; i < length; ++i)
            w.push_back(alphabet[random() % alphabet.size()]);
        return w;
    };
    auto utf8 = [](const std::u32string& w) {
        std::string s;
        for (char32_t c : w)
            s += c == U'é' ? std::string("\xC3\xA9") : std::string(1, static_cast<char>(c));
        return s;
    };
    std::vector<std::u32string> words;
    std::vector<std::string> keys;
    for (int i = 0; i < 120000; ++i) {
        words.push_back(word(3 + random() % 5));
        keys.push_back(utf8(words.back()));
    }
    const Glossary g(keys, 5);
    for (int t = 0; t < 20; ++t) {
        const std::u32string q = word(3 + random() % 4);
        const int allowed = q.size() <= 4 ? 1 : 2;
        std::set<std::string> expected;  // folded keys within the distance that do not begin with the keyword
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i].compare(0, q.size(), q) == 0)
                continue;
            std::u32string plain = words[i];  // é folds to e
            std::u32string pq = q;
            std::replace(plain.begin(), plain.end(), U'é', U'e');
            std::replace(pq.begin(), pq.end(), U'é', U'e');
            if (plain.compare(0, pq.size(), pq) != 0 && Distance(plain, pq) <= allowed)
                expected.insert(utf8(plain));
        }
        const std::string folded = quorlin::text::Fold(utf8(q));
        std::set<std::string> found;
        for (const auto& hit : g.index.Find(folded, 1000000))
            if (!hit.prefix)
                found.insert(std::string(hit.folded));
        EXPECT_EQ(found, expected) << "keyword " << folded;
    }
}

} // namespace

// Sorting rows by key keeps equal keys in the order given, whether the rows
// come in ascending order (every row of a glossary) or in any other, in one
// part and in parts sorted side by side and merged.
// The keys are folded in parts on several threads: a key that cannot be
// read, in any part, reaches the caller as it would on one thread.
TEST(Suggest, AKeyThatCannotBeReadReachesTheCallerFromAnyThread)
{
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        auto key = [](SuggestIndex::Row row, std::string&) -> std::string_view {
            if (row == 150000)
                throw std::runtime_error("unreadable key");
            return "key";
        };
        EXPECT_THROW(SuggestIndex(200000, key, threads), std::runtime_error);
    }
}

TEST(SortRowsByKey, EqualKeysKeepTheOrderGiven)
{
    for (const std::uint32_t count : {std::uint32_t{50}, std::uint32_t{250000}}) {
        // Keys with many equals: the row number's last digit, then nothing.
        std::vector<std::string> keys(count);
        for (std::uint32_t r = 0; r < count; ++r)
            keys[r] = std::string(1, static_cast<char>('0' + (r * 7) % 10));
        auto key = [&](std::uint32_t r) { return std::string_view(keys[r]); };
        std::vector<std::uint32_t> ascending(count);
        for (std::uint32_t r = 0; r < count; ++r)
            ascending[r] = r;
        std::vector<std::uint32_t> shuffled = ascending;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        for (const std::vector<std::uint32_t>& given : {ascending, shuffled}) {
            for (const unsigned threads : {1u, 3u, 4u, 15u}) {
                SCOPED_TRACE(::testing::Message() << count << " rows, " << threads << " threads");
                std::vector<std::uint32_t> sorted = given;
                quorlin::text::SortRowsByKey(sorted, key, threads);
                // The expectation: each key's rows, keys in order, each key's rows in the order given.
                std::vector<std::uint32_t> expected;
                for (char digit = '0'; digit <= '9'; ++digit)
                    for (const std::uint32_t r : given)
                        if (keys[r][0] == digit)
                            expected.push_back(r);
                ASSERT_EQ(sorted, expected);
            }
        }
    }
}
