// The matching fold: each row names a rule and a text with its folded form
// written out by hand (code points spelt as escapes where they matter).
#include <gtest/gtest.h>

#include <string>

#include "Fold.h"
#include "GlossaryText.h"

namespace {

using quorlin::text::Fold;

struct Case {
    const char* what;
    std::string text;
    std::string folded;
};

class FoldTable : public ::testing::TestWithParam<Case> {};

TEST_P(FoldTable, FoldsAsWrittenOut)
{
    EXPECT_EQ(Fold(GetParam().text), GetParam().folded) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FoldTable,
    ::testing::Values(
        Case{"ascii case", "The FOOL", "the fool"},
        Case{"precomposed accent", "\xC3\x89" "clair", "eclair"},                 // Éclair
        Case{"decomposed accent", "E\xCC\x81" "clair", "eclair"},                 // E + U+0301
        Case{"several marks", "a\xCC\x81\xCC\xA3", "a"},
        Case{"full case folding", "Stra\xC3\x9F" "e", "strasse"},                 // Straße
        Case{"capital sharp s", "\xE1\xBA\x9E", "ss"},                             // ẞ
        Case{"dotted capital I", "\xC4\xB0stanbul", "istanbul"},                   // İstanbul
        Case{"compatibility ligature", "\xEF\xAC\x81" "re", "fire"},              // ﬁre
        Case{"fullwidth latin", "\xEF\xBC\xB4\xEF\xBD\x81\xEF\xBD\x92", "tar"},   // Ｔａｒ
        Case{"runs of spaces and tabs", "  the \t\n fool  ", "the fool"},
        Case{"no-break and ideographic space", "the\xC2\xA0\xE3\x80\x80" "fool", "the fool"},
        Case{"punctuation ignored", "Rider-Waite's \"tarot\"!", "riderwaites tarot"},
        Case{"space left by punctuation", "a - b", "a b"},
        Case{"symbols kept", "$5 + 3", "$5 + 3"},
        Case{"format characters dropped", "ta\xC2\xADrot\xE2\x80\x8B", "tarot"},   // soft hyphen, zero width space
        Case{"cyrillic", "\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xBC\xD0\xB8\xD1\x80"},  // Мир -> мир
        Case{"cyrillic yo loses its diaeresis", "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD0\xB5\xD0\xBB\xD0\xBA\xD0\xB0"},  // Ёлка -> елка
        Case{"greek tonos and final sigma", "\xCE\x8C\xCE\xA1\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x81\xCE\xBF\xCF\x83"},  // ΌΡΟΣ -> ορος
        Case{"greek small final sigma", "\xCF\x82", "\xCF\x83"},                    // ς -> σ
        Case{"halfwidth katakana", "\xEF\xBD\xB6\xEF\xBE\x80", "\xE3\x82\xAB\xE3\x82\xBF"},  // ｶﾀ -> カタ
        Case{"kana voicing mark removed", "\xE3\x82\xAC", "\xE3\x82\xAB"},          // ガ -> カ
        Case{"cjk compatibility ideograph", "\xEF\xA4\x80", "\xE8\xB1\x88"},        // U+F900 -> U+8C48
        Case{"cjk ideographs unchanged", "\xE5\xA1\x94\xE7\xBD\x97", "\xE5\xA1\x94\xE7\xBD\x97"},  // 塔罗
        Case{"hangul syllable decomposed", "\xED\x95\x9C", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"},  // 한
        Case{"circled letter", "\xE2\x93\x90", "a"},                                 // ⓐ
        Case{"not utf-8 dropped", "ta\xFFrot\xC3", "tarot"},
        Case{"only punctuation", "?!...", ""},
        Case{"empty", "", ""}));

TEST(Fold, AppendsAfterWhatIsThere)
{
    std::string out = "x ";
    quorlin::text::AppendFold("  Tarot  ", out);
    EXPECT_EQ(out, "x tarot");
}

} // namespace

namespace {

TEST(OneLine, DropsBreaksAtTheEndsAndSpacesInnerOnes)
{
    struct Row {
        const char* text;
        const char* line;
    };
    for (const Row& r : {Row{"The Fool\n", "The Fool"}, Row{"The Fool\r\n", "The Fool"}, Row{" The Fool\r\n", " The Fool"},
                         Row{"\r\nThe Fool", "The Fool"}, Row{"The\nFool", "The Fool"}, Row{"The\r\nFool", "The Fool"},
                         Row{"The\rFool", "The Fool"}, Row{"The\n\nFool", "The  Fool"}, Row{"\n\r\n", ""},
                         Row{"  spaced  ", "  spaced  "}})
        EXPECT_EQ(quorlin::text::OneLine(r.text), r.line) << "[" << r.text << "]";
}

} // namespace
