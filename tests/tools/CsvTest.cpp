#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "Csv.h"

namespace quorlin::tool {
namespace {

const CsvField Null = std::nullopt;
CsvField T(const char* s) { return std::string(s); }

struct ParseCase {
    const char* name;
    std::string input;
    std::vector<CsvRow> expected;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class CsvParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CsvParse, ReadsRecords)
{
    EXPECT_EQ(ParseCsvText(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvParse,
    ::testing::Values(
        ParseCase{"crlf", "a,b\r\nc,d\r\n", {{T("a"), T("b")}, {T("c"), T("d")}}},
        ParseCase{"lf", "a,b\nc,d\n", {{T("a"), T("b")}, {T("c"), T("d")}}},
        ParseCase{"no_final_line_end", "a,b\r\nc,d", {{T("a"), T("b")}, {T("c"), T("d")}}},
        ParseCase{"empty_input", "", {}},
        ParseCase{"quoted_comma_quote_newline", "\"x,y\",\"say \"\"hi\"\"\",\"l1\r\nl2\"\r\n",
                  {{T("x,y"), T("say \"hi\""), T("l1\r\nl2")}}},
        ParseCase{"null_versus_empty", ",\"\",a,\r\n", {{Null, T(""), T("a"), Null}}},
        ParseCase{"spaces_are_kept", " a , b \r\n", {{T(" a "), T(" b ")}}},
        ParseCase{"blank_lines_skipped", "a\r\n\r\n\nb\n", {{T("a")}, {T("b")}}},
        ParseCase{"bom_skipped", "\xEF\xBB\xBFglossary,term\r\n", {{T("glossary"), T("term")}}},
        ParseCase{"utf8_text", "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0,\xF0\x9F\x94\xAE\n",
                  {{T("\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0"), T("\xF0\x9F\x94\xAE")}}},
        ParseCase{"quoted_last_field_at_eof", "a,\"b\"", {{T("a"), T("b")}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    std::string input;
    std::int64_t line;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class CsvMalformed : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CsvMalformed, ThrowsWithTheLine)
{
    try {
        ParseCsvText(GetParam().input);
        FAIL() << "no error for " << GetParam().name;
    } catch (const CsvError& e) {
        EXPECT_EQ(e.line(), GetParam().line) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvMalformed,
    ::testing::Values(ErrorCase{"quote_inside_unquoted", "a,b\nab\"c,d\n", 2},
                      ErrorCase{"text_after_closing_quote", "\"ab\"c,d\n", 1},
                      ErrorCase{"unclosed_quote", "a\n\"open,\nnext\n", 2},
                      ErrorCase{"invalid_utf8_unquoted", "a\n\xC3\x28\n", 2},
                      ErrorCase{"invalid_utf8_quoted", "\"\xFF\"\n", 1},
                      ErrorCase{"overlong_utf8", "\xC0\xAF\n", 1},
                      ErrorCase{"surrogate_utf8", "\xED\xA0\x80\n", 1},
                      ErrorCase{"truncated_utf8", "ab\xE2\x82", 1},
                      ErrorCase{"broken_bom", "\xEF\xBB" "a\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvReader, ReportsTheLineWhereEachRecordStarts)
{
    std::istringstream in("h\r\n\"two\nlines\"\r\nthird\r\n");
    CsvReader reader(in);
    CsvRow row;
    std::vector<std::int64_t> lines;
    while (reader.Next(row))
        lines.push_back(reader.RecordLine());
    EXPECT_EQ(lines, (std::vector<std::int64_t>{1, 2, 4}));
}

TEST(CsvWriter, QuotesOnlyWhatNeedsIt)
{
    struct Case {
        CsvField field;
        std::string encoded;
    };
    const Case cases[] = {
        {Null, ""},
        {T(""), "\"\""},
        {T("plain"), "plain"},
        {T(" spaced "), " spaced "},
        {T("a,b"), "\"a,b\""},
        {T("say \"hi\""), "\"say \"\"hi\"\"\""},
        {T("l1\nl2"), "\"l1\nl2\""},
        {T("cr\r"), "\"cr\r\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CsvEncodeField(c.field), c.encoded) << (c.field ? *c.field : "(null)");
}

// The in-place quoting of the block writer agrees with CsvEncodeField for
// every field, wherever in a word of eight bytes the byte that needs quotes
// lies, and the block writer hands out fields bigger than its block.
TEST(CsvWriter, InPlaceQuotingAgreesWithTheEncoder)
{
    std::vector<std::string> fields = {"", "plain", "a,b", "\"", "\"\"", "x\r", "\ny", "\xC3\xA9t\xC3\xA9"};
    for (const char special : {',', '"', '\r', '\n'})
        for (std::size_t at = 0; at < 19; ++at) {
            std::string f(19, 'k');
            f[at] = special;
            fields.push_back(f);
        }
    fields.push_back(std::string(300000, 'm') + "\"");
    for (const std::string& f : fields) {
        const std::string expected = CsvEncodeField(f);
        std::string inString = "prefix,";
        QuoteCsvFieldInPlace((inString += f), 7);
        EXPECT_EQ(inString, "prefix," + expected) << f.substr(0, 40);

        std::ostringstream out;
        {
            CsvBlockWriter writer(out);
            writer.Append("row,");
            char* start = writer.Room(2 * f.size() + 2);
            writer.Filled(QuoteCsvFieldInPlace(start, std::copy(f.begin(), f.end(), start)));
            writer.Put('\n');
            writer.Flush();
        }
        EXPECT_EQ(out.str(), "row," + expected + "\n") << f.substr(0, 40);
    }
}

TEST(CsvWriter, WhatItWritesReadsBackExactly)
{
    const std::vector<CsvRow> rows = {
        {T("names"), T("Key"), T("Link")},
        {T("tarot"), T("Ace of Cups"), T("https://example.org/a?b=1,2")},
        {Null, T(""), T("\"quoted\"\r\nand more")},
        {T("\xCE\xA8\xCF\x85\xCF\x87\xCE\xAE"), Null, Null},
    };
    std::ostringstream out;
    for (const CsvRow& r : rows)
        WriteCsvRow(out, r);
    EXPECT_EQ(ParseCsvText(out.str()), rows);
    EXPECT_EQ(out.str().substr(0, 16), "names,Key,Link\r\n");
}

TEST(Utf8, AcceptsEveryPlaneAndRejectsBeyond)
{
    EXPECT_TRUE(IsValidUtf8("ascii"));
    EXPECT_TRUE(IsValidUtf8("\xF4\x8F\xBF\xBF"));   // U+10FFFF
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(IsValidUtf8("\x80"));              // lone continuation byte
    EXPECT_FALSE(IsValidUtf8("\xF8\x88\x80\x80\x80"));
}

} // namespace
} // namespace quorlin::tool
