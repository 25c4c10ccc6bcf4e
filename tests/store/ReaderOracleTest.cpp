// Every table of every fixture, read by the store, against what mdbtools
// prints for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "JackcessOracle.h"
#include "JetDatabase.h"
#include "JetFormat.h"
#include "ReaderTestSupport.h"
#include "TestSupport.h"

using namespace quorlin::store;
using namespace quorlin::test;

namespace {

// One CSV field of mdb-export: quoted fields are text-like values, an
// unquoted empty field is null.
struct CsvField {
    bool quoted = false;
    std::string text;
};
using CsvRow = std::vector<CsvField>;

std::vector<CsvRow> ParseCsv(const std::string& s)
{
    std::vector<CsvRow> rows;
    CsvRow row;
    CsvField field;
    std::size_t i = 0;
    bool fieldStarted = false;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"' && !fieldStarted) {
            field.quoted = true;
            fieldStarted = true;
            ++i;
            while (i < s.size()) {
                if (s[i] == '"') {
                    if (i + 1 < s.size() && s[i + 1] == '"') {
                        field.text.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.text.push_back(s[i++]);
            }
        } else if (c == ',') {
            row.push_back(std::move(field));
            field = {};
            fieldStarted = false;
            ++i;
        } else if (c == '\n') {
            row.push_back(std::move(field));
            rows.push_back(std::move(row));
            row = {};
            field = {};
            fieldStarted = false;
            ++i;
        } else {
            field.text.push_back(c);
            fieldStarted = true;
            ++i;
        }
    }
    if (fieldStarted || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string StripDecimals(std::string s)
{
    if (s.find('.') != std::string::npos && s.find('e') == std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    if (s == "-0")
        s = "0";
    return s;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}


// Code points of the bytes that Windows-1252 leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D): the store keeps them as the C1 controls of the same
// number, as Windows' own conversion does. mdbtools prints "?" for each and
// mdb-reader U+FFFD; those placeholders are where the oracle is off.
bool IsUndefined1252(std::uint32_t cp)
{
    return cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D;
}

std::uint32_t NextCodePoint(const std::string& s, std::size_t& i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len && i + static_cast<std::size_t>(k) < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    i += static_cast<std::size_t>(len);
    return cp;
}

// Equal texts, where an undefined byte of ours may stand against the
// oracle's placeholder for it.
bool SameText(const std::string& ours, const std::string& theirs, std::uint32_t placeholder)
{
    std::size_t i = 0, j = 0;
    while (i < ours.size() && j < theirs.size()) {
        const std::uint32_t a = NextCodePoint(ours, i), b = NextCodePoint(theirs, j);
        if (a != b && !(IsUndefined1252(a) && b == placeholder))
            return false;
    }
    return i >= ours.size() && j >= theirs.size();
}

// A GUID by meaning: its 32 hex digits, lower case. mdb-export -b hex prints
// a GUID as the hex bytes of its braced text, and that text lacks the fourth
// dash; mdb-reader prints it without braces.
std::string GuidDigits(std::string s)
{
    const bool hexOfText = s.size() >= 70 && s.size() % 2 == 0 && s.rfind("7B", 0) == 0 &&
                           s.compare(s.size() - 2, 2, "7D") == 0;
    if (hexOfText) {
        std::string text;
        for (std::size_t k = 0; k + 1 < s.size(); k += 2)
            text.push_back(static_cast<char>(std::stoi(s.substr(k, 2), nullptr, 16)));
        s = text;
    }
    std::string digits;
    for (char c : s)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return digits;
}

// Days from 1899-12-30 to a civil date (proleptic Gregorian).
long long DaysFromEpoch(int y, int m, int d)
{
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 25569; // 1970-01-01 is day 25569
}

// "YYYY-MM-DD[ HH:MM:SS[.fff]]" (either separator) as whole days and the day's fraction.
bool ParseDateTime(const std::string& s, long long& days, double& fraction)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    if (std::sscanf(s.c_str(), "%d-%d-%d", &y, &mo, &d) != 3)
        return false;
    if (s.size() >= 19)
        std::sscanf(s.c_str() + 11, "%d:%d:%lf", &h, &mi, &sec);
    days = DaysFromEpoch(y, mo, d);
    fraction = (h * 3600 + mi * 60 + sec) / 86400.0;
    return true;
}

// Compares one of our cells with mdbtools' field for a column type; empty
// when they agree, else a description of the difference.
std::string Compare(int type, const std::optional<std::string>& ours, const CsvField& theirs)
{
    const bool theirNull = !theirs.quoted && theirs.text.empty();
    if (type == TypeBoolean) {
        const std::string expected = theirs.text == "1" ? "True" : "False";
        return ours == expected ? "" : "boolean " + ours.value_or("<null>") + " vs " + theirs.text;
    }
    // mdbtools prints an empty text like a null (an unquoted empty field);
    // the null mask tells them apart for us.
    if (theirNull && ours && ours->empty())
        return "";
    if (theirNull || !ours)
        return theirNull == !ours ? "" : "null " + ours.value_or("<null>") + " vs " + (theirNull ? "<null>" : theirs.text);
    const std::string& a = *ours;
    const std::string& b = theirs.text;
    switch (type) {
    case TypeText:
    case TypeMemo:
        return SameText(a, b, '?') ? "" : "'" + a + "' vs '" + b + "'";
    case TypeByte:
    case TypeInt16:
    case TypeInt32:
        return a == b ? "" : "'" + a + "' vs '" + b + "'";
    case TypeMoney:
    case TypeNumeric:
        return StripDecimals(a) == StripDecimals(b) ? "" : a + " vs " + b;
    case TypeFloat:
    case TypeDouble: {
        const double x = std::strtod(a.c_str(), nullptr), y = std::strtod(b.c_str(), nullptr);
        const double tolerance = (type == TypeFloat ? 1e-6 : 1e-12) * std::max(1.0, std::fabs(y));
        return std::fabs(x - y) <= tolerance ? "" : a + " vs " + b;
    }
    case TypeDateTime: {
        const std::string full = a.size() == 10 ? a + " 00:00:00" : a;
        // mdbtools cannot print a date before 1900 and gives "1900-01-00
        // 00:00:00" for all of them; mdb-reader's test checks those values.
        if (b == "1900-01-00 00:00:00" && full < "1900-01-01")
            return "";
        // mdbtools prints the nearest second; we print the fraction of a
        // second a value holds beyond its second.
        long long ourDays = 0, theirDays = 0;
        double ourTime = 0, theirTime = 0;
        if (!ParseDateTime(a, ourDays, ourTime) || !ParseDateTime(b, theirDays, theirTime))
            return a + " vs " + b;
        return ourDays == theirDays && std::fabs(ourTime - theirTime) < 0.5 / 86400 ? "" : a + " vs " + b;
    }
    case TypeGuid:
        return GuidDigits(a) == GuidDigits(b) ? "" : a + " vs " + b;
    case TypeBinary:
    case TypeOle:
        return Lower(a) == Lower(b) ? "" : "binary differs";
    default:
        return "unknown column type " + std::to_string(type);
    }
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line))
        if (!line.empty())
            out.push_back(line);
    return out;
}

bool HasOverflowRows(const JetDatabase& db, const TableInfo& table);

using CompareFn = std::string (*)(int type, const std::optional<std::string>& ours, const CsvField& theirs);

// Our rows against another reader's. That reader lists an overflow row where
// its data lies: with `anyOrder` the rows are matched as a set, each of ours
// to an unused equal one.
void MatchRows(const TableData& data, const TableInfo& table, const std::vector<CsvRow>& rows, bool anyOrder,
               CompareFn compare, const char* who)
{
    std::vector<bool> used(rows.size(), false);
    for (std::size_t r = 0; r < data.rowCount(); ++r) {
        auto differs = [&](std::size_t theirs) -> std::string {
            if (rows[theirs].size() != data.columnCount())
                return "field count " + std::to_string(rows[theirs].size());
            for (std::size_t c = 0; c < data.columnCount(); ++c) {
                const auto cell = data.cell(r, c);
                const std::optional<std::string> ours = cell ? std::optional<std::string>(std::string(*cell)) : std::nullopt;
                const std::string d = compare(table.columns[c].type, ours, rows[theirs][c]);
                if (!d.empty())
                    return data.columnNames()[c] + ": " + d;
            }
            return "";
        };
        if (!anyOrder) {
            EXPECT_EQ(differs(r), "") << "row " << r << " against " << who;
            continue;
        }
        bool matched = false;
        for (std::size_t k = 0; k < rows.size() && !matched; ++k)
            if (!used[k] && differs(k).empty())
                used[k] = matched = true;
        EXPECT_TRUE(matched) << "row " << r << " has no equal in the output of " << who;
    }
}

// A small reader of the oracle's JSON: objects, arrays, strings, null and
// bare words; every value comes back as a CsvField (null: unquoted empty).
class Json {
public:
    explicit Json(const std::string& text) : s_(text) {}
    // The array of arrays under `key` at the top level.
    std::vector<CsvRow> Rows(const std::string& key)
    {
        std::vector<CsvRow> out;
        if (!Seek(key))
            return out;
        Expect('[');
        while (Peek() != ']') {
            Expect('[');
            CsvRow row;
            while (Peek() != ']') {
                row.push_back(Value());
                if (Peek() == ',')
                    ++i_;
            }
            Expect(']');
            out.push_back(std::move(row));
            if (Peek() == ',')
                ++i_;
        }
        return out;
    }
    CsvRow Strings(const std::string& key)
    {
        CsvRow out;
        if (!Seek(key))
            return out;
        Expect('[');
        while (Peek() != ']') {
            out.push_back(Value());
            if (Peek() == ',')
                ++i_;
        }
        return out;
    }

private:
    bool Seek(const std::string& key)
    {
        i_ = s_.find("\"" + key + "\":");
        if (i_ == std::string::npos) {
            i_ = s_.size();
            return false;
        }
        i_ += key.size() + 3;
        return true;
    }
    char Peek()
    {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_])))
            ++i_;
        return i_ < s_.size() ? s_[i_] : ']';
    }
    void Expect(char c)
    {
        if (Peek() != c)
            throw std::runtime_error(std::string("oracle JSON: expected ") + c);
        ++i_;
    }
    static void PutUtf8(std::uint32_t cp, std::string& out)
    {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    CsvField Value()
    {
        CsvField f;
        if (Peek() != '"') {
            while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != ']' && s_[i_] != '}')
                f.text.push_back(s_[i_++]);
            if (f.text == "null")
                f.text.clear();
            return f;
        }
        f.quoted = true;
        ++i_;
        std::uint32_t high = 0;
        while (i_ < s_.size() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c != '\\') {
                f.text.push_back(c);
                continue;
            }
            c = s_[i_++];
            switch (c) {
            case 'n': f.text.push_back('\n'); break;
            case 't': f.text.push_back('\t'); break;
            case 'r': f.text.push_back('\r'); break;
            case 'b': f.text.push_back('\b'); break;
            case 'f': f.text.push_back('\f'); break;
            case 'u': {
                const std::uint32_t unit = static_cast<std::uint32_t>(std::stoul(s_.substr(i_, 4), nullptr, 16));
                i_ += 4;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    high = unit;
                } else if (unit >= 0xDC00 && unit <= 0xDFFF && high) {
                    PutUtf8(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), f.text);
                    high = 0;
                } else {
                    PutUtf8(unit, f.text);
                }
                break;
            }
            default: f.text.push_back(c); break;
            }
        }
        ++i_;
        return f;
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

// Compares one of our cells with mdb-reader's value (as the oracle prints it).
std::string CompareMdbReader(int type, const std::optional<std::string>& ours, const CsvField& theirs)
{
    const bool theirNull = !theirs.quoted && theirs.text.empty();
    if (theirNull || !ours)
        return theirNull == !ours ? "" : "null " + ours.value_or("<null>") + " vs " + (theirNull ? "<null>" : theirs.text);
    const std::string& a = *ours;
    const std::string& b = theirs.text;
    switch (type) {
    case TypeBoolean:
        return (a == "True") == (b == "true") ? "" : a + " vs " + b;
    case TypeText:
    case TypeMemo:
        return SameText(a, b, 0xFFFD) ? "" : "'" + a + "' vs '" + b + "'";
    case TypeDateTime: {
        // mdb-reader gives an instant in UTC ("YYYY-MM-DDTHH:MM:SS.mmmZ"),
        // counting a stored value as days on one line. Access reads a value
        // before 1899-12-30 as a day (the whole part) and the time of that
        // day (the fraction, whatever the sign): -1.1 is 1899-12-29 02:24,
        // where mdb-reader says 1899-12-28 21:36. Both are compared as the
        // stored number.
        long long ourDays = 0, theirDays = 0;
        double ourTime = 0, theirTime = 0;
        if (!ParseDateTime(a, ourDays, ourTime) || !ParseDateTime(b, theirDays, theirTime))
            return a + " vs " + b;
        const double ourValue = ourDays >= 0 ? ourDays + ourTime : ourDays - ourTime;
        const double theirValue = static_cast<double>(theirDays) + theirTime;
        return std::fabs(ourValue - theirValue) < 0.5 / 86400 ? "" : a + " vs " + b;
    }
    case TypeOle:
        return Lower(a) == Lower(b) ? "" : "binary differs";
    default:
        return Compare(type, ours, theirs);
    }
}

// Compares one of our cells with Jackcess's value (jo dump): booleans as
// true/false, money and decimals with their scale, dates to the millisecond.
std::string CompareJackcess(int type, const std::optional<std::string>& ours, const CsvField& theirs)
{
    const bool theirNull = !theirs.quoted;
    if (type == TypeBoolean)
        return ours == (theirs.text == "true" ? "True" : "False") ? "" : "boolean " + ours.value_or("<null>") + " vs " + theirs.text;
    if (theirNull || !ours)
        return theirNull == !ours ? "" : "null " + ours.value_or("<null>") + " vs " + (theirNull ? "<null>" : theirs.text);
    const std::string& a = *ours;
    const std::string& b = theirs.text;
    switch (type) {
    case TypeText:
    case TypeMemo:
        return a == b ? "" : "'" + a + "' vs '" + b + "'";
    case TypeByte:
        // Java's byte is signed: 200 prints as -56.
        return a == std::to_string(std::atoi(b.c_str()) & 0xFF) ? "" : "'" + a + "' vs '" + b + "'";
    case TypeDateTime: {
        long long ourDays = 0, theirDays = 0;
        double ourTime = 0, theirTime = 0;
        if (!ParseDateTime(a, ourDays, ourTime) || !ParseDateTime(b, theirDays, theirTime))
            return a + " vs " + b;
        return ourDays == theirDays && std::fabs(ourTime - theirTime) <= 0.0005 / 86400 ? "" : a + " vs " + b;
    }
    case TypeBinary:
    case TypeOle:
        return Lower(a) == Lower(b) ? "" : "binary differs";
    default:
        return Compare(type, ours, theirs);
    }
}

} // namespace

TEST(ReaderOracle, EveryFixtureTableMatchesMdbtools)
{
    if (!HaveFixtures())
        GTEST_SKIP() << "fixtures folder not found at " << FixturesDir();
    if (!HaveMdbTools())
        GTEST_SKIP() << "mdbtools (mdb-export, mdb-count) is not installed";
    const auto fixtures = ManifestFixtures();
    ASSERT_FALSE(fixtures.empty()) << "the manifest lists no files";
    int tablesCompared = 0;
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        const JetDatabase db = JetDatabase::Open(f.path.string(), f.password);
        const auto tables = db.userTables();
        std::vector<std::string> ourNames, theirNames = Lines(RunCommand("mdb-tables -1 " + Quote(f.path.string())).out);
        for (const auto& t : tables)
            ourNames.push_back(t.name);
        std::sort(ourNames.begin(), ourNames.end());
        std::sort(theirNames.begin(), theirNames.end());
        EXPECT_EQ(ourNames, theirNames);

        for (const auto& table : tables) {
            SCOPED_TRACE(table.name);
            const TableData data = db.readTable(table.name);
            const auto count = RunCommand("mdb-count " + Quote(f.path.string()) + " " + Quote(table.name));
            ASSERT_EQ(count.exitCode, 0);
            EXPECT_EQ(static_cast<long long>(data.rowCount()), std::atoll(count.out.c_str()));
            EXPECT_EQ(static_cast<std::int64_t>(data.rowCount()), table.rowCount);

            const auto csv = RunCommand("mdb-export -b hex -D '%Y-%m-%d %H:%M:%S' -T '%Y-%m-%d %H:%M:%S' " +
                                        Quote(f.path.string()) + " " + Quote(table.name));
            ASSERT_EQ(csv.exitCode, 0);
            auto rows = ParseCsv(csv.out);
            ASSERT_FALSE(rows.empty());
            const CsvRow header = rows.front();
            rows.erase(rows.begin());
            ASSERT_EQ(header.size(), data.columnCount());
            for (std::size_t c = 0; c < header.size(); ++c)
                EXPECT_EQ(data.columnNames()[c], header[c].text);
            ASSERT_EQ(rows.size(), data.rowCount());

            MatchRows(data, table, rows, HasOverflowRows(db, table), Compare, "mdbtools");
            ++tablesCompared;
        }
    }
    EXPECT_GT(tablesCompared, 10);
}

// Every user table of every fixture file: `theirRows` reads the table with
// another reader (an empty optional when it could not), and the rows are
// matched with ours through `compare`. The number of tables compared.
int MatchEveryFixtureTable(const std::function<std::optional<std::vector<CsvRow>>(const FixtureFile&, const TableInfo&,
                                                                                 const TableData&)>& theirRows,
                           CompareFn compare, const char* reader)
{
    int tablesCompared = 0;
    for (const auto& f : ManifestFixtures()) {
        SCOPED_TRACE(f.name);
        const JetDatabase db = JetDatabase::Open(f.path.string(), f.password);
        for (const auto& table : db.userTables()) {
            SCOPED_TRACE(table.name);
            const TableData data = db.readTable(table.name);
            const auto rows = theirRows(f, table, data);
            if (!rows)
                continue;
            MatchRows(data, table, *rows, HasOverflowRows(db, table), compare, reader);
            ++tablesCompared;
        }
    }
    return tablesCompared;
}

TEST(ReaderOracle, EveryFixtureTableMatchesMdbReader)
{
    if (!HaveFixtures())
        GTEST_SKIP() << "fixtures folder not found at " << FixturesDir();
    if (!HaveOracle())
        GTEST_SKIP() << "node or the mdb-reader oracle in " << OracleScript() << " is not installed";
    const int tablesCompared = MatchEveryFixtureTable(
        [](const FixtureFile& f, const TableInfo& table, const TableData& data) -> std::optional<std::vector<CsvRow>> {
            const auto out =
                RunCommand("node " + Quote(OracleScript()) + " " + Quote(f.path.string()) + " " + Quote(table.name));
            EXPECT_EQ(out.exitCode, 0);
            if (out.exitCode != 0)
                return std::nullopt;
            Json json(out.out);
            const CsvRow columns = json.Strings("columns");
            EXPECT_EQ(columns.size(), data.columnCount());
            if (columns.size() != data.columnCount())
                return std::nullopt;
            for (std::size_t c = 0; c < columns.size(); ++c)
                EXPECT_EQ(data.columnNames()[c], columns[c].text);
            auto rows = json.Rows("rows");
            EXPECT_EQ(rows.size(), data.rowCount());
            if (rows.size() != data.rowCount())
                return std::nullopt;
            return rows;
        },
        CompareMdbReader, "mdb-reader");
    EXPECT_GT(tablesCompared, 10);
}

TEST(ReaderOracle, EveryFixtureTableMatchesJackcess)
{
    if (!HaveFixtures())
        GTEST_SKIP() << "fixtures folder not found at " << FixturesDir();
    if (!RequireJackcess())
        return;
    const int tablesCompared = MatchEveryFixtureTable(
        [](const FixtureFile& f, const TableInfo& table, const TableData& data) -> std::optional<std::vector<CsvRow>> {
            const JackcessTable j = ReadJackcess(f.path, table.name);
            EXPECT_EQ(j.columns, data.columnNames());
            EXPECT_EQ(j.rows.size(), data.rowCount());
            if (j.rows.size() != data.rowCount())
                return std::nullopt;
            std::vector<CsvRow> rows;
            for (const auto& r : j.rows) {
                CsvRow row;
                for (const auto& cell : r)
                    row.push_back(cell ? CsvField{true, *cell} : CsvField{});
                rows.push_back(std::move(row));
            }
            return rows;
        },
        CompareJackcess, "Jackcess");
    EXPECT_GT(tablesCompared, 10);
}

// The rows of the overflow fixture are named after their place in the table
// ("row3col9" is row 3): a scan gives them in that order, the overflow rows
// at the place of their pointer rows.
TEST(ReaderOracle, OverflowRowsComeAtTheirPointersPlace)
{
    if (!HaveFixtures())
        GTEST_SKIP() << "fixtures folder not found at " << FixturesDir();
    const JetDatabase db = JetDatabase::Open((FixturesDir() / "jet4/jackcess_overflowTestV2000.mdb").string(), "");
    const auto table = db.findTable("Table1");
    ASSERT_TRUE(table);
    ASSERT_TRUE(HasOverflowRows(db, *table));
    const TableData data = db.readTable("table1");
    ASSERT_EQ(data.rowCount(), 7u);
    for (std::size_t r = 0; r < data.rowCount(); ++r) {
        const std::string prefix = "row" + std::to_string(r + 1) + "col";
        int cells = 0;
        for (std::size_t c = 0; c < data.columnCount(); ++c) {
            if (const auto cell = data.cell(r, c)) {
                ++cells;
                EXPECT_EQ(cell->substr(0, prefix.size()), prefix) << "row " << r << " column " << c;
            }
        }
        EXPECT_GT(cells, 0) << "row " << r;
    }
}

namespace {
bool HasOverflowRows(const JetDatabase& db, const TableInfo& table)
{
    const auto def = jet::ReadTableDef(db.pages(), table.tdefPage);
    for (std::uint32_t page : jet::TableDataPages(db.pages(), def))
        for (const auto& slot : jet::ReadRowSlots(db.pages(), page))
            if (slot.overflowPointer())
                return true;
    return false;
}
} // namespace
