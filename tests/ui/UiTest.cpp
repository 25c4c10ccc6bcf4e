// The shared rules of src/ui: trimming and lower case, the twips rule and
// how web addresses are built.
#include <gtest/gtest.h>

#include <ostream>

#include <QUrl>

#include "Addresses.h"
#include "TextRules.h"
#include "Twips.h"

using namespace quorlin;

namespace {

// The label doubles as the generated test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct EncodeCase {
    const char* label;
    QString text;
    QString encoded;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in EncodeCase's namespace; a
// failing case then prints its label.
void PrintTo(const EncodeCase& c, std::ostream* out)
{
    *out << c.label;
}

class EncodeQueryValueTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeQueryValueTest, EncodesEveryByteOutsideTheUnreservedSet)
{
    EXPECT_EQ(ui::EncodeQueryValue(GetParam().text).toStdString(), GetParam().encoded.toStdString());
}

// Text becomes UTF-8 first, then each byte outside letters, digits and -._~ turns into % and two
// upper-case hex digits: ë is C3 AB, hence %C3%AB. The percent sign is no exception: %41 gives
// %2541, so input that already looks encoded is encoded again.
INSTANTIATE_TEST_SUITE_P(
    Values, EncodeQueryValueTest,
    ::testing::Values(
        EncodeCase{"unreserved", QStringLiteral("AZaz09-._~"), QStringLiteral("AZaz09-._~")},
        EncodeCase{"ampersand", QStringLiteral("a&b"), QStringLiteral("a%26b")},
        EncodeCase{"equals", QStringLiteral("a=b"), QStringLiteral("a%3Db")},
        EncodeCase{"hash", QStringLiteral("#1"), QStringLiteral("%231")},
        EncodeCase{"percent", QStringLiteral("100%"), QStringLiteral("100%25")},
        EncodeCase{"percent_sequence_not_kept", QStringLiteral("%41"), QStringLiteral("%2541")},
        EncodeCase{"plus", QStringLiteral("a+b"), QStringLiteral("a%2Bb")},
        EncodeCase{"quotes", QStringLiteral("\"x\" 'y'"), QStringLiteral("%22x%22%20%27y%27")},
        EncodeCase{"space", QStringLiteral("Ann Lee"), QStringLiteral("Ann%20Lee")},
        EncodeCase{"delimiters", QStringLiteral("/?:@;,!*()[]"),
                   QStringLiteral("%2F%3F%3A%40%3B%2C%21%2A%28%29%5B%5D")},
        EncodeCase{"cr_lf_tab", QStringLiteral("a\r\n\tb"), QStringLiteral("a%0D%0A%09b")},
        EncodeCase{"latin_letters", QStringLiteral("Zoë Ångström"), QStringLiteral("Zo%C3%AB%20%C3%85ngstr%C3%B6m")},
        EncodeCase{"upper_case_hex", QString(QChar(0x00FF)) + QChar(0x00AF), QStringLiteral("%C3%BF%C2%AF")},
        EncodeCase{"greek_and_cjk", QStringLiteral("Ω東"), QStringLiteral("%CE%A9%E6%9D%B1")},
        EncodeCase{"outside_basic_plane", QString::fromUtf8("\xF0\x9F\x94\xAE"), QStringLiteral("%F0%9F%94%AE")},
        EncodeCase{"empty", QString(), QString()}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TrimSpaces, RemovesOnlyLeadingAndTrailingSpaceCharacters)
{
    EXPECT_EQ(ui::TrimSpaces(QStringLiteral("  a b  ")), QStringLiteral("a b"));
    EXPECT_EQ(ui::TrimSpaces(QStringLiteral("    ")), QString());
    // Only the space character is trimmed: tabs stay, and in the next case the line end stays
    // while the leading space goes.
    EXPECT_EQ(ui::TrimSpaces(QStringLiteral("\tx\t")), QStringLiteral("\tx\t"));
    EXPECT_EQ(ui::TrimSpaces(QStringLiteral(" Your Message\r\n")), QStringLiteral("Your Message\r\n"));
}

TEST(TextRules, LowerCaseIsUnicodeAwareAndUtf8RoundTrips)
{
    EXPECT_EQ(ui::LowerText(QString::fromUtf8("ÄSTHETIK Ωμέγα TAROT")), QString::fromUtf8("ästhetik ωμέγα tarot"));
    const std::string bytes = "Zo\xC3\xAB \xF0\x9F\x94\xAE";
    EXPECT_EQ(ui::FromStd(bytes), QString::fromUtf8("Zoë 🔮"));
    EXPECT_EQ(ui::ToStd(ui::FromStd(bytes)), bytes);
    // The explicit length keeps the zero byte inside the text; a view built from the bare literal
    // would stop after one character.
    EXPECT_EQ(ui::FromStd(std::string_view("a\0b", 3)).size(), 3);
    EXPECT_TRUE(ui::IsBlank(QStringLiteral("   ")));
    EXPECT_FALSE(ui::IsBlank(QStringLiteral(" \t ")));
}

TEST(Twips, FifteenToAPixelRoundedToTheNearest)
{
    struct Case { int twips; int pixels; };
    // Fifteen is odd, so no whole number of twips falls on an exact half: 7/15 is 0.47 and gives
    // 0, 8/15 is 0.53 and gives 1. Negative values mirror this: -8 gives -1, where adding 7 before
    // an integer division would give 0.
    const Case cases[] = {
        {0, 0}, {7, 0}, {8, 1}, {15, 1}, {22, 1}, {23, 2}, {2715, 181}, {500, 33}, {2875, 192},
        {-7, 0}, {-8, -1}, {-60, -4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::Twips(c.twips), c.pixels) << c.twips;
    EXPECT_EQ(ui::ToTwips(181), 2715);
    // This direction is exact because each product is a multiple of 15; the other is not, as 500
    // twips give 33 pixels and come back as 495.
    for (int pixels = -100; pixels <= 1000; ++pixels)
        EXPECT_EQ(ui::Twips(ui::ToTwips(pixels)), pixels);
}

TEST(Addresses, SitePagesAndSearchPages)
{
    EXPECT_EQ(ui::SitePageAddress(QStringLiteral("http://127.0.0.1:9/q/ssd.php"), QStringLiteral("home-page")),
              QStringLiteral("http://127.0.0.1:9/q/ssd.php?page=home-page"));

    struct Case { const char* engine; const char* words; const char* url; };
    // Scheme, host and port of the engine survive, while its own path and query give way to
    // /search?q=. The words are encoded untrimmed, so the spaces around a&b arrive as %20.
    const Case cases[] = {
        {"http://127.0.0.1:9", "tarot", "http://127.0.0.1:9/search?q=tarot"},
        {"https://127.0.0.1:9/find?x=1", " a&b ", "https://127.0.0.1:9/search?q=%20a%26b%20"},
        {"http://127.0.0.1:9", "Ψυχή", "http://127.0.0.1:9/search?q=%CE%A8%CF%85%CF%87%CE%AE"},
    };
    for (const Case& c : cases) {
        const QUrl url = ui::SearchResultAddress(QString::fromUtf8(c.engine), QString::fromUtf8(c.words));
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromUtf8(c.url)) << c.engine;
    }
    for (const char* engine : {"", "javascript:x", "file:///etc", "http://", "ftp://127.0.0.1/"}) {
        EXPECT_FALSE(ui::SearchEngineAddress(QString::fromLatin1(engine)).isValid()) << engine;
        EXPECT_FALSE(ui::SearchResultAddress(QString::fromLatin1(engine), QStringLiteral("x")).isValid()) << engine;
    }
}

} // namespace
