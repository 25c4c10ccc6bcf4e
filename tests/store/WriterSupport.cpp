/*
 * Reads tables back through several independent readers and checks them against the rows a test
 * wrote. The outside tools run as commands: mdb-export's CSV goes through ParseCsv and the npm
 * oracle's JSON through JsonParser, and both end up in the same Table of optional strings that
 * ReadOurs builds, so results compare directly. ExpectEveryReaderSees drives these comparisons,
 * while ExpectSoundLayout looks below the rows at pages, slots and usage maps. The remaining
 * helpers make test text, list files or tables and format rows for messages.
 */
#include "WriterSupport.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include <set>

#include "JetDatabase.h"
#include "JetFormat.h"
#include "JackcessOracle.h"
#include "TestSupport.h"

namespace quorlin::test::writer {

namespace {

// RFC 4180 fields with a flag telling quoted fields from bare ones.
std::vector<std::vector<std::pair<std::string, bool>>> ParseCsv(const std::string& text)
{
    std::vector<std::vector<std::pair<std::string, bool>>> rows;
    std::vector<std::pair<std::string, bool>> row;
    std::string field;
    // `quoted` belongs to the current field and is reset at each comma, `inQuotes` says whether
    // the scan is between quotes, and `any` says whether the current line has held anything, so
    // that blank lines can be told from real rows.
    bool quoted = false, inQuotes = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                // A doubled quote inside quotes is one literal quote: the field "a""b" is read as
                // a"b. A single one ends the quoted part.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            // Commas and line breaks between quotes are data, so they must not reach the separator
            // checks below.
            continue;
        }
        if (c == '"') {
            inQuotes = true;
            quoted = true;
            // Keeps a line holding only "" as a row with one empty quoted field.
            any = true;
        } else if (c == ',') {
            row.emplace_back(field, quoted);
            field.clear();
            quoted = false;
            any = true;
        } else if (c == '\n' || c == '\r') {
            // CR LF counts as one line end; the LF is skipped here.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            // A blank line adds no row. For the line a, the comma stores "a" and this step stores
            // the empty field after it, giving two fields.
            if (any || !field.empty() || !row.empty()) {
                row.emplace_back(field, quoted);
                rows.push_back(std::move(row));
            }
            // The row may have been moved from, so clearing it puts it back into a known state
            // before reuse.
            row.clear();
            field.clear();
            quoted = false;
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    // Stores the last row when the text doesn't end with a line break.
    if (any || !field.empty() || !row.empty()) {
        row.emplace_back(field, quoted);
        rows.push_back(std::move(row));
    }
    return rows;
}

// A small JSON reader for the oracle's output: objects, arrays, strings,
// null, numbers and booleans (kept as their text).
struct Json {
    // Null is the default, so a Json left untouched stands for null. `text` is used by String and
    // Other, `items` by Array, `fields` by Object.
    enum Kind { Null, String, Array, Object, Other } kind = Null;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> fields;
    // Linear search in document order; with duplicate keys the first wins. The pointer refers into
    // this object and lasts only as long as `fields` is unchanged. Calling it on a value that
    // isn't an object gives nullptr, since `fields` is empty.
    const Json* Get(const std::string& key) const
    {
        for (const auto& [k, v] : fields)
            if (k == key)
                return &v;
        return nullptr;
    }
};

// Recursive descent over one string with a single cursor, i_. Each method leaves i_ just past what
// it consumed, and malformed input that it detects is reported by throwing std::runtime_error. The
// text is held by reference, so it must outlive the parser; the callers pass the output of a
// CommandResult that is still in scope.
class JsonParser {
public:
    explicit JsonParser(const std::string& s) : s_(s) {}
    Json Parse()
    {
        Json v = Value();
        Space();
        // Anything but whitespace after the value is an error, so stray output following the JSON
        // doesn't go unnoticed.
        if (i_ != s_.size())
            throw std::runtime_error("trailing JSON");
        return v;
    }

private:
    void Space()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    // Skips whitespace and returns the next character without consuming it. It throws at the end
    // of the text, so callers may use the result without a bounds check.
    char Peek()
    {
        Space();
        if (i_ >= s_.size())
            throw std::runtime_error("JSON ends early");
        return s_[i_];
    }
    void Expect(char c)
    {
        if (Peek() != c)
            throw std::runtime_error(std::string("JSON: expected ") + c);
        ++i_;
    }
    // Encodes one code point as one to four UTF-8 bytes: the first carries the length marker and
    // the top bits, the others six bits each. U+00E9 becomes C3 A9, from 0xC0 | 3 and 0x80 | 0x29.
    static void PutUtf8(std::uint32_t cp, std::string& out)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    std::uint32_t Hex4()
    {
        if (i_ + 4 > s_.size())
            throw std::runtime_error("JSON: short escape");
        std::uint32_t v = static_cast<std::uint32_t>(std::stoul(s_.substr(i_, 4), nullptr, 16));
        i_ += 4;
        return v;
    }
    // Reads a string including both quotes and returns it with its escapes resolved. After the
    // opening quote it indexes the text directly rather than through Peek, because whitespace
    // inside a string is content.
    std::string Str()
    {
        Expect('"');
        std::string out;
        while (true) {
            if (i_ >= s_.size())
                throw std::runtime_error("JSON: open string");
            char c = s_[i_++];
            if (c == '"')
                break;
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = s_[i_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                std::uint32_t cp = Hex4();
                // Characters beyond U+FFFF are escaped as two UTF-16 surrogates, which must be
                // joined before encoding. For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (cp >= 0xD800 && cp < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
                    i_ += 2;
                    std::uint32_t lo = Hex4();
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                PutUtf8(cp, out);
                break;
            }
            // Covers the escaped quote, backslash and slash, each of which stands for itself.
            default: out += e;
            }
        }
        return out;
    }
    // Chooses the kind of value from its first character and calls itself for nested items and
    // fields.
    Json Value()
    {
        Json v;
        char c = Peek();
        if (c == '"') {
            v.kind = Json::String;
            v.text = Str();
        } else if (c == '[') {
            v.kind = Json::Array;
            ++i_;
            // Without this check, Value would take the closing bracket for an Other with empty
            // text, and [] would get one item.
            if (Peek() == ']') {
                ++i_;
                return v;
            }
            while (true) {
                v.items.push_back(Value());
                if (Peek() == ',') {
                    ++i_;
                    continue;
                }
                Expect(']');
                break;
            }
        } else if (c == '{') {
            v.kind = Json::Object;
            ++i_;
            // An empty object has no key, and Str would throw on the closing brace.
            if (Peek() == '}') {
                ++i_;
                return v;
            }
            while (true) {
                std::string key = (Space(), Str());
                Expect(':');
                v.fields.emplace_back(key, Value());
                if (Peek() == ',') {
                    ++i_;
                    continue;
                }
                Expect('}');
                break;
            }
        } else if (s_.compare(i_, 4, "null") == 0) {
            // Only the cursor moves, as v.kind is Null from the start.
            i_ += 4;
        } else {
            v.kind = Json::Other;
            std::size_t start = i_;
            // Numbers and booleans aren't validated; their text runs up to the next comma or
            // closing bracket.
            while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != ']' && s_[i_] != '}')
                ++i_;
            v.text = s_.substr(start, i_ - start);
        }
        return v;
    }

    const std::string& s_;
    std::size_t i_ = 0;
};

} // namespace

// Copies names and cells into owned strings, so the result doesn't depend on the database object,
// which is gone on return. Rows keep the reader's order.
Table ReadOurs(const std::filesystem::path& file, const std::string& table, const std::string& password)
{
    store::JetDatabase db = store::JetDatabase::Open(file.string(), password);
    store::TableData data = db.readTable(table);
    Table out;
    out.columns = data.columnNames();
    for (std::size_t r = 0; r < data.rowCount(); ++r) {
        Row row;
        for (std::size_t c = 0; c < data.columnCount(); ++c) {
            auto v = data.cell(r, c);
            row.push_back(v ? Cell(std::string(*v)) : Cell());
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

Table ReadMdbExport(const std::filesystem::path& file, const std::string& table)
{
    // The date formats are fixed so that dates come out as year-month-day text. Error output is
    // dropped, and failure is known from the exit code alone.
    CommandResult r = RunCommand("mdb-export -D '%Y-%m-%d' -T '%Y-%m-%d %H:%M:%S' " + Quote(file.string()) + " " +
                                 Quote(table) + " 2>/dev/null");
    if (r.exitCode != 0)
        throw std::runtime_error("mdb-export failed on " + file.string());
    auto rows = ParseCsv(r.out);
    Table out;
    if (rows.empty())
        return out;
    // The first CSV row holds the column names; the data starts at index 1.
    for (auto& [name, q] : rows[0])
        out.columns.push_back(name);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        Row row;
        // This is where the quoted flag matters: a bare empty field becomes null, while a quoted
        // empty one stays an empty string.
        for (auto& [value, quoted] : rows[i])
            row.push_back(quoted || !value.empty() ? Cell(value) : Cell());
        out.rows.push_back(std::move(row));
    }
    return out;
}

// Unlike OracleTables, throws when the script fails. The script's output is an object with
// "columns" and "rows"; if either key is absent, that part of the table stays empty. Numbers and
// booleans become cells holding their JSON text.
Table ReadOracle(const std::filesystem::path& file, const std::string& table)
{
    CommandResult r = RunCommand("node " + Quote(OracleScript()) + " " + Quote(file.string()) + " " + Quote(table));
    if (r.exitCode != 0)
        throw std::runtime_error("the npm oracle failed on " + file.string());
    Json j = JsonParser(r.out).Parse();
    Table out;
    if (const Json* cols = j.Get("columns"))
        for (const Json& c : cols->items)
            out.columns.push_back(c.text);
    if (const Json* rows = j.Get("rows")) {
        for (const Json& jr : rows->items) {
            Row row;
            for (const Json& c : jr.items)
                row.push_back(c.kind == Json::Null ? Cell() : Cell(c.text));
            out.rows.push_back(std::move(row));
        }
    }
    return out;
}

long MdbCount(const std::filesystem::path& file, const std::string& table)
{
    CommandResult r = RunCommand("mdb-count " + Quote(file.string()) + " " + Quote(table) + " 2>/dev/null");
    if (r.exitCode != 0)
        return -1;
    // stol throws when the output doesn't begin with a number. That also ends in -1, which can't
    // equal a real row count, so a comparison in a test fails.
    try {
        return std::stol(r.out);
    } catch (...) {
        return -1;
    }
}

std::vector<std::string> MdbTables(const std::filesystem::path& file)
{
    // -1 prints one name per line. The exit code isn't looked at, so a failed command shows up as
    // whatever it printed, usually an empty list.
    CommandResult r = RunCommand("mdb-tables -S -1 " + Quote(file.string()) + " 2>/dev/null");
    std::vector<std::string> out;
    std::string line;
    for (char c : r.out) {
        if (c == '\n') {
            if (!line.empty())
                out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        out.push_back(line);
    return out;
}

std::vector<std::string> OracleTables(const std::filesystem::path& file)
{
    // Called without a table name, the script lists the tables under "tables". A failed run gives
    // an empty list instead of an exception.
    CommandResult r = RunCommand("node " + Quote(OracleScript()) + " " + Quote(file.string()));
    std::vector<std::string> out;
    if (r.exitCode != 0)
        return out;
    Json j = JsonParser(r.out).Parse();
    if (const Json* t = j.Get("tables"))
        for (const Json& name : t->items)
            out.push_back(name.text);
    return out;
}

// Takes its argument by value, so the caller's rows keep their order. Cells compare from left to
// right, with null before any string, including the empty one.
std::vector<Row> Sorted(std::vector<Row> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Binary mode prevents any line-end translation. A file that can't be opened gives an empty
// vector, not an error.
std::vector<std::uint8_t> Bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Entries(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator visits entries in no specified order, so tests need the sort to compare
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

// `count` is in code points, not bytes: "aé" with a count of 3 gives "aéa", which is 4 bytes long.
// The alphabet must be valid UTF-8, and not empty unless count is 0, because the index is taken
// modulo its length.
std::string Repeat(const std::string& alphabet, std::size_t count)
{
    // Split the alphabet into code points.
    std::vector<std::string> cps;
    for (std::size_t i = 0; i < alphabet.size();) {
        auto c = static_cast<unsigned char>(alphabet[i]);
        // The lead byte gives the length of the sequence: below 0x80 one byte, 110xxxxx two,
        // 1110xxxx three, otherwise four.
        std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        cps.push_back(alphabet.substr(i, n));
        i += n;
    }
    std::string out;
    for (std::size_t k = 0; k < count; ++k)
        out += cps[k % cps.size()];
    return out;
}

std::string Show(const Row& row)
{
    std::string s = "[";
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i)
            s += ", ";
        if (!row[i]) {
            s += "null";
            continue;
        }
        s += '"';
        // Long cells are cut to their first 40 bytes and marked with dots, which keeps failure
        // messages readable.
        s.append(*row[i], 0, 40);
        s += row[i]->size() > 40 ? "...\"" : "\"";
    }
    return s + "]";
}

// mdb-export cannot show two things our files hold: it prints an empty
// string like a null, and a character outside the basic plane as "??" (one
// "?" per UTF-16 unit). The npm oracle and our reader see both exactly.
Row AsMdbExportShowsIt(const Row& row)
{
    Row out;
    for (const Cell& c : row) {
        if (!c || c->empty()) {
            out.push_back(std::nullopt);
            continue;
        }
        std::string s;
        for (std::size_t i = 0; i < c->size();) {
            auto b = static_cast<unsigned char>((*c)[i]);
            std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
            s += n == 4 ? std::string("??") : c->substr(i, n);
            i += n;
        }
        out.push_back(s);
    }
    return out;
}

// Compares a table read through every reader with what was written.
void ExpectEveryReaderSees(const std::filesystem::path& file, const std::string& table, const std::vector<std::string>& columns,
                           const std::vector<Row>& expected, const std::string& password)
{
    // Rows are compared by position, so `expected` must be in the order the readers return. The
    // ASSERT macros leave this function at the first mismatch, so later readers aren't consulted
    // then, but the calling test goes on.
    Table ours = ReadOurs(file, table, password);
    EXPECT_EQ(ours.columns, columns);
    ASSERT_EQ(ours.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(ours.rows[i], expected[i]) << "our reader, row " << i << ": " << Show(ours.rows[i]);

    // mdb-tools and the oracle are skipped when not installed. Neither is given the password,
    // which only our own reader receives.
    if (HaveMdbTools()) {
        EXPECT_EQ(MdbCount(file, table), static_cast<long>(expected.size()));
        Table m = ReadMdbExport(file, table);
        EXPECT_EQ(m.columns, columns);
        ASSERT_EQ(m.rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(m.rows[i], AsMdbExportShowsIt(expected[i])) << "mdb-export, row " << i << ": " << Show(m.rows[i]);
    }
    if (HaveOracle()) {
        Table o = ReadOracle(file, table);
        EXPECT_EQ(o.columns, columns);
        ASSERT_EQ(o.rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(o.rows[i], expected[i]) << "mdb-reader, row " << i << ": " << Show(o.rows[i]);
    }
    // Jackcess: the whole file checked (rows, every index against its rows),
    // and the table's text read as written (other types by presence).
    ExpectJackcessCheck(file);
    if (JackcessMissing().empty()) {
        const JackcessTable j = ReadJackcess(file, table);
        EXPECT_EQ(j.columns, columns);
        ASSERT_EQ(j.rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The row lengths must agree before the loop below indexes both rows with the same c.
            ASSERT_EQ(j.rows[i].size(), expected[i].size()) << "Jackcess, row " << i;
            for (std::size_t c = 0; c < expected[i].size(); ++c) {
                // Jackcess may word dates or numbers differently from `expected`, so for columns
                // other than TEXT and MEMO only null against not null is compared.
                const bool text = j.types[c] == "TEXT" || j.types[c] == "MEMO";
                if (text)
                    ASSERT_EQ(j.rows[i][c], expected[i][c]) << "Jackcess, row " << i << " column " << columns[c];
                else
                    ASSERT_EQ(j.rows[i][c].has_value(), expected[i][c].has_value())
                        << "Jackcess, row " << i << " column " << columns[c];
            }
        }
    }
}

// Page-level rules every file we write keeps: data pages of at most 255
// rows with a correct free-space count, the table's pages all in its owned
// map, and no page in use marked free in the global map.
void ExpectSoundLayout(const std::filesystem::path& file, const std::string& table, const std::string& password,
                       bool checkGlobal)
{
    quorlin::store::JetDatabase db = quorlin::store::JetDatabase::Open(file.string(), password);
    const quorlin::store::jet::Pages& pages = db.pages();
    const quorlin::store::jet::Layout& l = pages.layout();
    std::optional<quorlin::store::TableInfo> info = db.findTable(table);
    // Stops here if the table isn't found, as info is dereferenced next.
    ASSERT_TRUE(info);
    quorlin::store::jet::TableDef def = quorlin::store::jet::ReadTableDef(pages, info->tdefPage);
    // The row count stored in the table definition must agree with the rows actually read.
    EXPECT_EQ(def.rowCount, static_cast<std::uint32_t>(db.readTable(table).rowCount()));

    // Owned pages are kept only if they lie within the file, whereas the free set keeps numbers
    // past its end, since the last check looks for one of those.
    std::set<std::uint32_t> owned;
    for (std::uint32_t p : quorlin::store::jet::ReadUsageMap(pages, def.ownedMap).pages)
        if (p < pages.count())
            owned.insert(p);
    std::set<std::uint32_t> freeGlobal;
    for (std::uint32_t p : quorlin::store::jet::ReadUsageMap(pages, {1, 0}).pages)
        freeGlobal.insert(p);

    // Starts at 1 because page 0 is the database header.
    for (std::uint32_t p = 1; p < pages.count(); ++p) {
        quorlin::store::jet::ByteView pg = pages.page(p);
        if (checkGlobal) {
            ASSERT_FALSE(freeGlobal.count(p)) << "page " << p << " is in use but marked free";
        }
        if (pg[0] != quorlin::store::jet::PageData)
            continue;
        std::vector<quorlin::store::jet::RowSlot> slots = quorlin::store::jet::ReadRowSlots(pages, p);
        // Checked before the owner is, so the limit applies to data pages of every table in the
        // file, not just this one.
        ASSERT_LE(slots.size(), 255u) << "page " << p;
        // Offset 4 of a data page holds the definition page of the table it belongs to. The checks
        // below concern this table's pages only.
        if (quorlin::store::jet::U32(pg.data() + 4) != def.tdefPage)
            continue;
        // Rows fill a page from its end downwards, so the lowest row start marks the end of the
        // free space. Slots with start 0 hold no row position and are passed over; with no rows at
        // all, the page size remains.
        std::size_t lowest = pages.pageSize();
        for (const auto& s : slots)
            if (s.start != 0)
                lowest = std::min<std::size_t>(lowest, s.start);
        // The free space lies between the slot table, at two bytes per slot, and the lowest row.
        // With a first offset of 14, two slots and the lowest row at 3900, the field at offset 2
        // must be 3900 - 14 - 4 = 3882.
        EXPECT_EQ(quorlin::store::jet::U16(pg.data() + 2), lowest - l.dataFirstOffset - 2 * slots.size()) << "page " << p;
        EXPECT_TRUE(owned.count(p)) << "data page " << p << " is missing from the owned map";
    }
    // Pages past the end of the file are free.
    if (checkGlobal) {
        // Pages are numbered from 0, so count() is the first number past the end of the file; that
        // one page stands for the rest.
        EXPECT_TRUE(freeGlobal.count(pages.count()));
    }
}

} // namespace quorlin::test::writer
