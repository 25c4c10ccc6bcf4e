// New files made by CreateDatabase read back, row for row, through our
// reader, mdb-export and the npm oracle; their structure is checked page by
// page; passwords and bad options behave.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "JackcessOracle.h"
#include "JetCreate.h"
#include "JetDatabase.h"
#include "JetFormat.h"
#include "TestSupport.h"
#include "WriterSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace quorlin;
using namespace quorlin::test::writer;
using store::CreateOptions;
using store::JetVersion;
using store::TextRow;

std::vector<Row> Padded(const std::vector<TextRow>& rows, std::size_t columns)
{
    std::vector<Row> out;
    for (const TextRow& r : rows) {
        Row row(r.begin(), r.end());
        row.resize(columns);
        out.push_back(row);
    }
    return out;
}

struct RoundTripCase {
    const char* name;
    JetVersion version;
    std::string password;
    std::vector<std::string> columns;
    std::vector<std::string> memoColumns;
    std::function<std::vector<TextRow>()> rows;
    // The owned map is expected to have outgrown its inline window.
    bool referenceMap = false;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

std::vector<TextRow> UnicodeRows()
{
    return {
        {"таро", "Карты Таро", "https://example.invalid/таро"},
        {"ψυχή", "Ψυχή και πνεύμα", "https://example.invalid/psyche"},
        {"塔罗", "塔罗牌的含义", "https://example.invalid/tarot-zh"},
        {"emoji", "🔮 crystal ball ✨", "https://example.invalid/🔮"},
        {"", std::nullopt, ""},
        {std::nullopt, "", std::nullopt},
        {Repeat("a", 255), Repeat("Ж", 255), Repeat("🔮", 127) + "x"},
        {"mixed ASCII and Ω", "ÀÉÎÕÜ àéîõü ß", "quote \" and comma , inside"},
    };
}

std::vector<TextRow> Cp1252Rows()
{
    return {
        {"café", "€uro „quoted“ – dash", "naïve"},
        {"", std::nullopt, ""},
        {std::nullopt, "", std::nullopt},
        {Repeat("é", 255), Repeat("z", 255), Repeat("€", 255)},
        {"plain", "ASCII", "https://example.invalid/plain"},
    };
}

std::vector<TextRow> TinyRows(std::size_t n)
{
    // Small rows: more than 255 would fit a page by size alone.
    std::vector<TextRow> rows;
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back({i % 3 == 0 ? TextRow::value_type() : TextRow::value_type(std::to_string(i % 10)), "",
                        std::nullopt});
    return rows;
}

std::vector<TextRow> WideRows(std::size_t n, const std::string& alphabet)
{
    std::vector<TextRow> rows;
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back({std::to_string(i), Repeat(alphabet, 250) + std::to_string(i % 100000), Repeat(alphabet, 255)});
    return rows;
}

std::vector<TextRow> MemoRows(JetVersion v)
{
    std::vector<TextRow> rows;
    std::vector<std::size_t> sizes = {0, 1, 30, 64, 65, 500, 1024, 1025, 2032, 2033, 4076, 4077, 9000, 30000};
    for (std::size_t n : sizes) {
        rows.push_back({std::to_string(n) + " ascii", Repeat("abcdefghij", n)});
        rows.push_back({std::to_string(n) + " accented", Repeat("éèà", n)});
        if (v == JetVersion::Jet4)
            rows.push_back({std::to_string(n) + " cyrillic+emoji", Repeat("Жж🔮", n)});
    }
    rows.push_back({"null memo", std::nullopt});
    return rows;
}

// Jet 3 rows of every length around 256 and 512 bytes, where the row's
// offset table needs one or two jump entries (or a placeholder one).
std::vector<TextRow> RowsAcrossJumpBoundaries()
{
    std::vector<TextRow> rows;
    for (std::size_t n = 230; n <= 290; ++n)
        rows.push_back({"j", Repeat("k", std::min<std::size_t>(n, 255)), Repeat("l", n > 255 ? n - 255 : 0)});
    for (std::size_t n = 480; n <= 530; ++n)
        rows.push_back({Repeat("a", n - 255 - 200), Repeat("b", 200), Repeat("c", 255)});
    return rows;
}

const std::vector<std::string> Glossary = {"names", "Key", "Link"};

std::vector<RoundTripCase> RoundTripCases()
{
    return {
        {"jet4_unicode_text", JetVersion::Jet4, "", Glossary, {}, UnicodeRows},
        {"jet4_with_password", JetVersion::Jet4, "s3cret-Pass", Glossary, {}, UnicodeRows},
        {"jet3_codepage_text", JetVersion::Jet3, "", Glossary, {}, Cp1252Rows},
        {"jet3_with_password", JetVersion::Jet3, "Jet3Pass", Glossary, {}, Cp1252Rows},
        {"jet4_empty_table", JetVersion::Jet4, "", Glossary, {}, [] { return std::vector<TextRow>{}; }},
        {"jet3_empty_table", JetVersion::Jet3, "", {"names"}, {}, [] { return std::vector<TextRow>{}; }},
        {"jet4_over_255_rows_per_page", JetVersion::Jet4, "", Glossary, {}, [] { return TinyRows(2000); }},
        {"jet3_over_255_rows_per_page", JetVersion::Jet3, "", Glossary, {}, [] { return TinyRows(1200); }},
        {"jet4_past_inline_map_window", JetVersion::Jet4, "", Glossary, {}, [] { return WideRows(9000, "tarot"); }, true},
        {"jet3_past_inline_map_window", JetVersion::Jet3, "", Glossary, {}, [] { return WideRows(4000, "tarot"); }, true},
        {"jet4_memo_values", JetVersion::Jet4, "", {"names"}, {"Body"}, [] { return MemoRows(JetVersion::Jet4); }},
        {"jet3_memo_values", JetVersion::Jet3, "", {"names"}, {"Body"}, [] { return MemoRows(JetVersion::Jet3); }},
        {"jet3_rows_across_jump_boundaries", JetVersion::Jet3, "", Glossary, {}, RowsAcrossJumpBoundaries},
        {"jet4_single_column", JetVersion::Jet4, "", {"names"}, {}, [] { return std::vector<TextRow>{{"Tarot"}, {"Runes"}}; }},
    };
}

class CreateRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CreateRoundTrip, EveryReaderReadsWhatWasWritten)
{
    const RoundTripCase& c = GetParam();
    test::TempDir dir;
    fs::path file = dir / "glossary.dll";
    CreateOptions options;
    options.version = c.version;
    options.password = c.password;
    options.columns = c.columns;
    options.memoColumns = c.memoColumns;
    std::vector<TextRow> rows = c.rows();
    store::CreateDatabase(file.string(), options, rows);

    std::vector<std::string> all = c.columns;
    all.insert(all.end(), c.memoColumns.begin(), c.memoColumns.end());
    ExpectEveryReaderSees(file, "data", all, Padded(rows, all.size()), c.password);
    ExpectSoundLayout(file, "data", c.password);

    store::JetDatabase db = store::JetDatabase::Open(file.string(), c.password);
    EXPECT_EQ(db.version(), c.version);
    EXPECT_EQ(db.hasPassword(), !c.password.empty());
    std::vector<store::TableInfo> tables = db.userTables();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].name, "data");
    store::jet::TableDef def = store::jet::ReadTableDef(db.pages(), tables[0].tdefPage);
    EXPECT_EQ(store::jet::ReadUsageMap(db.pages(), def.ownedMap).type, c.referenceMap ? 1 : 0);
    for (const store::jet::ColumnDef& col : def.columns) {
        if (col.type == store::TypeText) {
            EXPECT_EQ(col.length, c.version == JetVersion::Jet4 ? 510 : 255);
            EXPECT_EQ(col.compressedUnicode(), c.version == JetVersion::Jet4);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CreateRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class SystemObjects : public ::testing::TestWithParam<JetVersion> {};

TEST_P(SystemObjects, CatalogueHoldsContainersAndSystemTables)
{
    test::TempDir dir;
    fs::path file = dir / "g.mdb";
    CreateOptions options;
    options.version = GetParam();
    store::CreateDatabase(file.string(), options, {{"a", "b", "c"}});

    store::JetDatabase db = store::JetDatabase::Open(file.string(), "");
    store::TableData catalog = db.readTableAt(2);
    int name = catalog.columnIndex("Name"), type = catalog.columnIndex("Type"), id = catalog.columnIndex("Id"),
        parent = catalog.columnIndex("ParentId"), flags = catalog.columnIndex("Flags");
    ASSERT_GE(name, 0);
    ASSERT_GE(catalog.columnIndex("LvProp"), 0) << "mdbtools needs the LvProp column";
    std::map<std::string, std::vector<std::string>> rows;
    for (std::size_t r = 0; r < catalog.rowCount(); ++r) {
        auto cell = [&](int c) { return std::string(catalog.cell(r, static_cast<std::size_t>(c)).value_or("")); };
        rows[cell(name)] = {cell(type), cell(id), cell(parent), cell(flags)};
    }
    const std::string tables = std::to_string(0x0F000001);
    std::map<std::string, std::vector<std::string>> expected = {
        {"Tables", {"3", tables, std::to_string(0x0F000000), "-2147483648"}},
        {"Databases", {"3", std::to_string(0x0F000002), std::to_string(0x0F000000), "-2147483648"}},
        {"Relationships", {"3", std::to_string(0x0F000003), std::to_string(0x0F000000), "-2147483648"}},
        {"MSysDb", {"2", std::to_string(0x10000000), std::to_string(0x0F000002), "-2147483648"}},
        {"MSysObjects", {"1", "2", tables, "-2147483648"}},
        {"MSysACEs", {"1", "3", tables, "-2147483648"}},
        {"MSysQueries", {"1", "4", tables, "-2147483648"}},
        {"MSysRelationships", {"1", "5", tables, "-2147483648"}},
        {"data", {"1", "7", tables, "0"}},
    };
    EXPECT_EQ(rows, expected);

    // Every system table is a real, readable table; the access entries
    // name only objects of the catalogue.
    store::TableData aces = db.readTableAt(3);
    EXPECT_GT(aces.rowCount(), 0u);
    std::set<std::string> ids;
    for (const auto& [n, v] : rows)
        ids.insert(v[1]);
    int object = aces.columnIndex("ObjectId");
    for (std::size_t r = 0; r < aces.rowCount(); ++r)
        EXPECT_TRUE(ids.count(std::string(aces.cell(r, static_cast<std::size_t>(object)).value_or(""))));
    EXPECT_EQ(db.readTableAt(4).rowCount(), 0u);
    EXPECT_EQ(db.readTableAt(5).rowCount(), 0u);
    for (std::uint32_t p : {2u, 3u, 4u, 5u})
        EXPECT_EQ(store::jet::ReadTableDef(db.pages(), p).physicalIndexCount, 0) << "no index is written";

    if (test::HaveMdbTools()) {
        std::vector<std::string> listed = MdbTables(file);
        for (const char* t : {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships", "data"})
            EXPECT_NE(std::find(listed.begin(), listed.end(), t), listed.end()) << t;
        EXPECT_EQ(ReadMdbExport(file, "MSysObjects").rows.size(), 9u);
        EXPECT_EQ(ReadMdbExport(file, "MSysACEs").rows.size(), aces.rowCount());
    }
    if (test::HaveOracle()) {
        EXPECT_EQ(OracleTables(file), std::vector<std::string>{"data"});
    }
    test::ExpectJackcessCheck(file);
}

INSTANTIATE_TEST_SUITE_P(Versions, SystemObjects, ::testing::Values(JetVersion::Jet3, JetVersion::Jet4),
                         [](const auto& info) { return info.param == JetVersion::Jet3 ? "jet3" : "jet4"; });

struct PasswordCase {
    const char* name;
    JetVersion version;
    std::string password;
};

void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

class CreatedPassword : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(CreatedPassword, OnlyTheRightPasswordOpens)
{
    const PasswordCase& c = GetParam();
    test::TempDir dir;
    fs::path file = dir / "p.dll";
    CreateOptions options;
    options.version = c.version;
    options.password = c.password;
    options.creationDate = 45000.75;
    store::CreateDatabase(file.string(), options, {{"x", "y", "z"}});

    EXPECT_NO_THROW(store::JetDatabase::Open(file.string(), c.password));
    for (const std::string& wrong : {std::string("wrong"), c.password + "x", std::string()}) {
        if (wrong == c.password)
            continue;
        try {
            store::JetDatabase::Open(file.string(), wrong);
            ADD_FAILURE() << "opened with \"" << wrong << "\"";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.kind(), store::ErrorKind::WrongPassword);
        }
    }
    // The stored form: Jet 4 masks UCS-2 with the creation date, Jet 3 keeps it plain.
    std::vector<std::uint8_t> bytes = Bytes(file);
    store::jet::Header h = store::jet::DecodeHeader(bytes, file.string());
    const std::uint8_t* stored = h.decoded.data() + store::jet::header::Password;
    if (c.version == JetVersion::Jet4) {
        EXPECT_DOUBLE_EQ(h.creationDate, 45000.75);
        auto mask = store::jet::Jet4PasswordMask(45000.75);
        EXPECT_EQ(mask[0], 45000 & 0xFF);
        EXPECT_EQ(mask[1], 45000 >> 8);
        for (std::size_t i = 0; i < 40; ++i) {
            std::uint8_t plain = stored[i] ^ mask[i % 4];
            std::uint8_t want = i / 2 < c.password.size() && i % 2 == 0 ? static_cast<std::uint8_t>(c.password[i / 2]) : 0;
            EXPECT_EQ(plain, want) << "byte " << i;
        }
    } else {
        for (std::size_t i = 0; i < 20; ++i)
            EXPECT_EQ(stored[i], i < c.password.size() ? static_cast<std::uint8_t>(c.password[i]) : 0) << "byte " << i;
    }
    // The password never appears in the clear in a Jet 4 file.
    if (c.version == JetVersion::Jet4 && !c.password.empty()) {
        std::string raw(bytes.begin(), bytes.end());
        EXPECT_EQ(raw.find(c.password), std::string::npos);
    }
    // Jackcess reads the file and finds the same password.
    test::ExpectJackcessCheck(file);
    if (test::JackcessMissing().empty()) {
        EXPECT_EQ(test::RunJackcess({"password", file.string()}).out, "password=\"" + c.password + "\"\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CreatedPassword,
                         ::testing::Values(PasswordCase{"jet4", JetVersion::Jet4, "Abcdefgh1234567890"},
                                           PasswordCase{"jet4_twenty", JetVersion::Jet4, "ABCDEFGHIJKLMNOPQRST"},
                                           PasswordCase{"jet3", JetVersion::Jet3, "Abcdefgh1234567890"},
                                           PasswordCase{"jet3_twenty", JetVersion::Jet3, "ABCDEFGHIJKLMNOPQRST"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCreate {
    const char* name;
    std::function<void(CreateOptions&, std::vector<TextRow>&)> setUp;
};

void PrintTo(const BadCreate& c, std::ostream* os) { *os << c.name; }

class CreateRefused : public ::testing::TestWithParam<BadCreate> {};

TEST_P(CreateRefused, ClearErrorAndTheOldFileStays)
{
    test::TempDir dir;
    fs::path file = dir / "keep.dll";
    test::WriteFile(file, "previous contents");
    CreateOptions options;
    std::vector<TextRow> rows = {{"a", "b", "c"}};
    GetParam().setUp(options, rows);
    try {
        store::CreateDatabase(file.string(), options, rows);
        FAIL() << "created a file";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.kind(), store::ErrorKind::Unsupported) << e.what();
        EXPECT_EQ(e.path(), file.string());
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::ReadFile(file), "previous contents");
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Options, CreateRefused,
    ::testing::Values(
        BadCreate{"no_columns", [](CreateOptions& o, std::vector<TextRow>& r) { o.columns.clear(); r.clear(); }},
        BadCreate{"duplicate_column", [](CreateOptions& o, auto&) { o.columns = {"Key", "key"}; }},
        BadCreate{"password_too_long", [](CreateOptions& o, auto&) { o.password = std::string(21, 'p'); }},
        BadCreate{"system_table_name", [](CreateOptions& o, auto&) { o.table = "msysobjects"; }},
        BadCreate{"value_too_long", [](CreateOptions&, std::vector<TextRow>& r) { r = {{Repeat("x", 256)}}; }},
        BadCreate{"jet4_value_too_long_in_utf16", [](CreateOptions&, std::vector<TextRow>& r) { r = {{Repeat("🔮", 128)}}; }},
        BadCreate{"jet3_value_too_long", [](CreateOptions& o, std::vector<TextRow>& r) { o.version = JetVersion::Jet3; r = {{Repeat("é", 256)}}; }},
        BadCreate{"jet3_character_outside_code_page", [](CreateOptions& o, std::vector<TextRow>& r) { o.version = JetVersion::Jet3; r = {{"Таро"}}; }},
        BadCreate{"invalid_utf8", [](CreateOptions&, std::vector<TextRow>& r) { r = {{std::string("bad \xC3\x28 text")}}; }},
        BadCreate{"row_larger_than_a_page",
                  [](CreateOptions& o, std::vector<TextRow>& r) {
                      o.columns = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"};
                      r = {TextRow(10, Repeat("Ж", 255))};
                  }},
        BadCreate{"too_many_values", [](CreateOptions&, std::vector<TextRow>& r) { r = {{"a", "b", "c", "d"}}; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CreateDatabase, UnwritablePlaceIsAnIoErrorNamingTheFile)
{
    test::TempDir dir;
    test::WriteFile(dir / "file", "x");
    fs::path target = dir / "file" / "g.dll";   // a folder that is a file
    try {
        store::CreateDatabase(target.string(), CreateOptions{});
        FAIL() << "wrote under a file";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.kind(), store::ErrorKind::Io);
        EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::ReadFile(dir / "file"), "x");
}

TEST(CreateDatabase, SameInputGivesTheSameBytes)
{
    CreateOptions options;
    options.creationDate = 44000.5;
    options.password = "pw";
    std::vector<TextRow> rows = UnicodeRows();
    EXPECT_EQ(store::BuildDatabaseImage(options, rows), store::BuildDatabaseImage(options, rows));
    CreateOptions other = options;
    other.password = "pX";
    EXPECT_NE(store::BuildDatabaseImage(options, rows), store::BuildDatabaseImage(other, rows));
}

} // namespace
