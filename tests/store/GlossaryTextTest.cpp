// The shared text rules: the one lower-casing rule, trimming, the "All" test.
#include <gtest/gtest.h>

#include <string>

#include "JetFormat.h"
#include "GlossaryText.h"
#include "modDB.h"

using namespace quorlin;

namespace text = quorlin::text;

TEST(TextRules, LowerCaseFollowsUnicodeSimpleMapping)
{
    struct Case { const char* label; std::string in; std::string out; };
    const Case cases[] = {
        {"ascii", "ABC xyz 123", "abc xyz 123"},
        {"latin-1, the multiplication sign stays", "\xC3\x80\xC3\x9E\xC3\x97", "\xC3\xA0\xC3\xBE\xC3\x97"},
        // Letters a short table of scripts misses: B with hook, open O, Latin Extended-B.
        {"B with hook", "\xC6\x81ird", "\xC9\x93ird"},
        {"open O and schwa", "\xC6\x86\xC6\x8F", "\xC9\x94\xC9\x99"},
        // Capital I with dot above takes its one-letter mapping: a plain i.
        {"dotted capital I", "\xC4\xB0stanbul", "istanbul"},
        {"Kelvin sign", "\xE2\x84\xAA" "ARMA", "karma"},
        {"Georgian Mtavruli", "\xE1\xB2\x90", "\xE1\x83\x90"},
        {"Cherokee", "\xE1\x8E\xA0", "\xEA\xAD\xB0"},
        {"Deseret, four-byte", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
        {"greek and cyrillic", "\xCE\xA8\xCE\xA5\xCE\xA7\xCE\x89 \xD0\x81\xD0\xAF", "\xCF\x88\xCF\x85\xCF\x87\xCE\xAE \xD1\x91\xD1\x8F"},
        {"already lower", "\xC3\x9F\xC9\x93", "\xC3\x9F\xC9\x93"},
        {"not UTF-8 passes through", "\xFF\xFE bad \xC6", "\xFF\xFE bad \xC6"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(text::LowerCase(c.in), c.out);
        // The file-name rule of the store is the same function.
        EXPECT_EQ(modDB::LowerCase(c.in), c.out);
    }
}

TEST(TextRules, LowerCaseOfEveryAsciiByteAtEveryAlignment)
{
    // The eight-bytes-at-a-time step must agree with the one-byte rule for
    // each byte value wherever it falls in a word.
    std::string all;
    for (int c = 1; c < 0x80; ++c)
        all.push_back(static_cast<char>(c));
    for (std::size_t shift = 0; shift < 8; ++shift) {
        const std::string in = std::string(shift, 'Q') + all + "\xC3\x80Z";
        std::string expected;
        for (const char c : in)
            expected.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
        expected.replace(expected.size() - 3, 3, "\xC3\xA0z");
        EXPECT_EQ(text::LowerCase(in), expected) << shift;
    }
}

TEST(TextRules, LowerCaseFitsItsRoom)
{
    // Every code point's lower case takes at most half as many bytes again
    // as the code point, so a text of any mix fits LowerCaseRoom.
    char in[4], out[4];
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const auto n = static_cast<std::size_t>(text::PutUtf8(in, c) - in);
        const auto m = static_cast<std::size_t>(text::PutUtf8(out, text::LowerCodePoint(c)) - out);
        ASSERT_LE(2 * m, 3 * n) << std::hex << static_cast<unsigned>(c);
    }
    // A text of the letters that grow the most: each two-byte capital whose
    // lower case takes three bytes.
    const std::string grows = "\xC8\xBA\xC8\xBE\xC8\xBA";   // U+023A U+023E U+023A
    const std::string lower = text::LowerCase(grows);
    EXPECT_EQ(lower, "\xE2\xB1\xA5\xE2\xB1\xA6\xE2\xB1\xA5");
    EXPECT_LE(lower.size(), text::LowerCaseRoom(grows.size()));
}

TEST(TextRules, LowerCaseIsStableAndStaysInsideValidText)
{
    // Lower-casing twice changes nothing, and every mapped code point is a
    // scalar value (never a surrogate), for the whole code space.
    int mapped = 0;
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const char32_t lower = text::LowerCodePoint(c);
        if (lower != c)
            ++mapped;
        ASSERT_EQ(text::LowerCodePoint(lower), lower) << std::hex << static_cast<unsigned>(c);
        ASSERT_FALSE(lower >= 0xD800 && lower <= 0xDFFF) << std::hex << static_cast<unsigned>(c);
        ASSERT_LT(static_cast<unsigned>(lower), 0x110000u);
    }
    // Unicode 14 maps about fourteen hundred code points to lower case.
    EXPECT_GT(mapped, 1300);
    EXPECT_EQ(text::LowerCodePoint(U'a'), U'a');
    EXPECT_EQ(text::LowerCodePoint(0x0178), char32_t{0xFF});
}

TEST(TextRules, TrimmingAndTheAllScope)
{
    struct Case { std::string in; std::string trimmed; bool blank; bool all; };
    const Case cases[] = {
        {"", "", true, false},
        {"   ", "", true, false},
        {"\t", "\t", false, false},
        {" \tAll ", "\tAll", false, false},
        {"All", "All", false, true},
        {"  All  ", "All", false, true},
        {"all", "all", false, false},
        {"ALL", "ALL", false, false},
        {"All Tarot", "All Tarot", false, false},
        {"\xC2\xA0" "All", "\xC2\xA0" "All", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(text::TrimSpaces(c.in), c.trimmed);
        EXPECT_EQ(text::IsBlank(c.in), c.blank);
        EXPECT_EQ(text::IsAllScope(c.in), c.all);
    }
    EXPECT_EQ(text::kSelectAll, "select * from data");
}

TEST(TextRules, GlossaryPathsUseTheRule)
{
    const std::string before = modDB::AppPath();
    modDB::SetAppPath("/glossaries");
    EXPECT_EQ(modDB::GlossaryPath("\xC6\x81ird"), "/glossaries/\xC9\x93ird.dll");
    EXPECT_EQ(modDB::GlossaryPath("\xC4\xB0stanbul"), "/glossaries/istanbul.dll");
    modDB::SetAppPath(before);
}
