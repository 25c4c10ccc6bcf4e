// The favourites' CSV form: tables of lists written and read back, of
// texts as other programs write them, and of texts that are refused.
#include <gtest/gtest.h>

#include <QString>

#include "FavouritesCsv.h"

using namespace quorlin::userdata;

namespace {

TermRecord Rec(const char* glossary, const char* term, const char* link)
{
    return {QString::fromUtf8(glossary), QString::fromUtf8(term), QString::fromUtf8(link)};
}

struct WriteCase {
    const char* name;
    QList<TermRecord> records;
    QByteArray csv;  // exactly what is written
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class CsvWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(CsvWrite, WritesTheTextAndReadsTheSameListBack)
{
    EXPECT_EQ(FavouritesToCsv(GetParam().records), GetParam().csv);
    QString error;
    const auto back = FavouritesFromCsv(GetParam().csv, &error);
    ASSERT_TRUE(back.has_value()) << error.toStdString();
    EXPECT_EQ(*back, GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvWrite,
    ::testing::Values(
        WriteCase{"empty_list", {}, "glossary,term,link\r\n"},
        WriteCase{"plain", {Rec("Tarot", "Wands", "http://a.example/w")},
                  "glossary,term,link\r\nTarot,Wands,http://a.example/w\r\n"},
        WriteCase{"commas", {Rec("Tarot, Major", "Ace, Wands", "http://a.example/?a=1,2")},
                  "glossary,term,link\r\n\"Tarot, Major\",\"Ace, Wands\",\"http://a.example/?a=1,2\"\r\n"},
        WriteCase{"quotes", {Rec("T", "The \"Fool\"", "\"")},
                  "glossary,term,link\r\nT,\"The \"\"Fool\"\"\",\"\"\"\"\r\n"},
        WriteCase{"line_breaks", {Rec("T", "two\nlines", "cr\r\nlf")},
                  "glossary,term,link\r\nT,\"two\nlines\",\"cr\r\nlf\"\r\n"},
        WriteCase{"edge_spaces_and_empty_glossary", {Rec("", " Aura ", "l")},
                  "glossary,term,link\r\n,\" Aura \",l\r\n"},
        WriteCase{"non_bmp_and_other_scripts",
                  {Rec("\xE6\x98\x9F\xE5\xBA\xA7", "\xF0\x9F\x94\xAE Crystal \xF0\x9D\x94\xB8", "http://a.example/\xF0\x9F\x94\xAE")},
                  "glossary,term,link\r\n\xE6\x98\x9F\xE5\xBA\xA7,\xF0\x9F\x94\xAE Crystal \xF0\x9D\x94\xB8,"
                  "http://a.example/\xF0\x9F\x94\xAE\r\n"},
        WriteCase{"several_rows_keep_their_order",
                  {Rec("B", "2", "l2"), Rec("A", "1", "l1"), Rec("B", "2", "l3")},
                  "glossary,term,link\r\nB,2,l2\r\nA,1,l1\r\nB,2,l3\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    QByteArray csv;
    QList<TermRecord> records;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class CsvRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CsvRead, ReadsTextsAsOtherProgramsWriteThem)
{
    QString error;
    const auto read = FavouritesFromCsv(GetParam().csv, &error);
    ASSERT_TRUE(read.has_value()) << error.toStdString();
    EXPECT_EQ(*read, GetParam().records);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRead,
    ::testing::Values(
        ReadCase{"lf_line_ends", "glossary,term,link\nT,a,l1\nT,b,l2\n", {Rec("T", "a", "l1"), Rec("T", "b", "l2")}},
        ReadCase{"no_final_line_end", "glossary,term,link\r\nT,a,l1", {Rec("T", "a", "l1")}},
        ReadCase{"byte_order_mark_and_header_in_capitals", "\xEF\xBB\xBFGlossary,Term,Link\r\nT,a,l1\r\n",
                 {Rec("T", "a", "l1")}},
        ReadCase{"no_header", "T,a,l1\r\n", {Rec("T", "a", "l1")}},
        ReadCase{"blank_lines", "glossary,term,link\r\n\r\nT,a,l1\r\n\n", {Rec("T", "a", "l1")}},
        ReadCase{"every_field_quoted", "\"T\",\"a\",\"l1\"\r\n", {Rec("T", "a", "l1")}},
        ReadCase{"header_only_after_the_first_row_is_data", "T,a,l1\r\nglossary,term,link\r\n",
                 {Rec("T", "a", "l1"), Rec("glossary", "term", "link")}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    QByteArray csv;
    const char* errorPart;  // the error names the line
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class CsvRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(CsvRefused, RefusesTheWholeTextAndNamesTheLine)
{
    QString error;
    EXPECT_FALSE(FavouritesFromCsv(GetParam().csv, &error).has_value());
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().errorPart))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRefused,
    ::testing::Values(
        RefusedCase{"two_fields", "glossary,term,link\r\nT,a,l1\r\nT,b\r\n", "line 3"},
        RefusedCase{"four_fields", "T,a,l1,extra\r\n", "line 1"},
        RefusedCase{"unclosed_quote", "glossary,term,link\r\nT,\"a,l1\r\nT,b,l2\r\n", "line 2"},
        RefusedCase{"text_after_a_closing_quote", "T,\"a\"b,l1\r\n", "line 1"},
        RefusedCase{"quote_inside_an_unquoted_field", "T,a\"b,l1\r\n", "line 1"},
        RefusedCase{"line_count_goes_on_past_quoted_line_breaks", "T,\"a\nb\",l1\r\nT,,l2\r\n", "line 3"},
        RefusedCase{"empty_link", "T,a,\r\n", "line 1"},
        RefusedCase{"not_utf8", "T,\xE9t\xE9,l1\r\n", "UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
