// Appending rows to tables of files made by Access (copies of the fixtures)
// and by us: the old rows stay as they were, deleted rows stay deleted, the
// new rows follow them, and every reader agrees. Rows an index of the table
// cannot take and values a field cannot hold are refused without a byte changing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "JackcessOracle.h"
#include "JetCreate.h"
#include "JetDatabase.h"
#include "JetFormat.h"
#include "JetIndex.h"
#include "JetWriter.h"
#include "TableAppender.h"
#include "TestSupport.h"
#include "WriteBatch.h"
#include "WriterSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace quorlin;
using namespace quorlin::test::writer;
using store::JetVersion;
using store::TextRow;

// Appends `rows` to `table` inside one write batch.
void AppendAll(const fs::path& file, const std::string& table, const std::vector<std::string>& columns,
               const std::vector<Row>& rows, const std::string& password = "")
{
    store::BeginWriteBatch();
    try {
        for (const Row& r : rows)
            store::AppendRow(file.string(), password, table, columns, r);
    } catch (...) {
        store::AbandonWriteBatch();
        throw;
    }
    std::vector<store::WriteFailure> failures = store::CommitWriteBatch();
    ASSERT_TRUE(failures.empty()) << failures.front().message;
}

// Deleted-row slots on the table's pages.
std::size_t DeletedSlots(const fs::path& file, const std::string& table)
{
    store::JetDatabase db = store::JetDatabase::Open(file.string(), "");
    store::jet::TableDef def = store::jet::ReadTableDef(db.pages(), db.findTable(table)->tdefPage);
    std::size_t n = 0;
    for (std::uint32_t p : store::jet::TableDataPages(db.pages(), def))
        for (const store::jet::RowSlot& s : store::jet::ReadRowSlots(db.pages(), p))
            n += s.deleted() ? 1 : 0;
    return n;
}

struct FixtureAppend {
    const char* name;
    const char* fixture;
    const char* table;
    std::vector<std::string> columns;   // the columns the new rows fill
    std::function<std::vector<Row>()> rows;
    std::size_t deletedRows = 0;        // deleted rows the fixture holds
    bool referenceMap = false;          // the owned map outgrows its inline window
    bool overflowRows = false;          // outside readers list some rows elsewhere
};

void PrintTo(const FixtureAppend& c, std::ostream* os) { *os << c.name; }

std::vector<Row> Numbered(std::size_t n, const std::string& a, const std::string& b)
{
    std::vector<Row> rows;
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back({a + std::to_string(i), b});
    return rows;
}

std::vector<FixtureAppend> FixtureCases()
{
    return {
        {"jet4_deleted_row_stays_deleted", "jet4/jackcess_delTestV2000.mdb", "Table", {"a", "b"},
         [] { return std::vector<Row>{{"Привет", "Ελληνικά"}, {"塔罗", "🔮"}, {"", std::nullopt}, {std::nullopt, ""}}; }, 1},
        {"jet4_many_pages_and_map_window", "jet4/jackcess_delTestV2000.mdb", "Table", {"a", "b"},
         [] { return Numbered(40000, "row ", Repeat("xyz", 45)); }, 1, true},
        {"jet3_deleted_row_stays_deleted", "jet3/jackcess_delTestV1997.mdb", "Table", {"a", "b"},
         [] { return std::vector<Row>{{"café", "€uro"}, {"", std::nullopt}, {Repeat("é", 50), Repeat("z", 50)}}; }, 0},
        {"jet3_many_pages_and_map_window", "jet3/jackcess_delTestV1997.mdb", "Table", {"a", "b"},
         [] { return Numbered(60000, "row ", Repeat("xyz", 45)); }, 0, true},
        {"jet4_table_with_overflow_rows_and_deleted_columns", "jet4/jackcess_overflowTestV2000.mdb", "Table1",
         {"data1", "data3", "data10"}, [] {
             std::vector<Row> rows = Numbered(600, "n", "второй");
             for (std::size_t i = 0; i < rows.size(); ++i)
                 rows[i].push_back(i % 2 ? Cell("третий") : Cell());
             return rows;
         },
         0, false, true},
        {"jet4_reference_map_table_memo_and_numbers", "jet4/ucanaccess_functionsV2000.mdb", "t_funcs",
         {"id", "descr"}, [] {
             return std::vector<Row>{{"42", "short"}, {"-7", Repeat("long memo Ω ", 800)}, {std::nullopt, Repeat("a", 5000)},
                                     {"32767", ""}, {"-32768", "min"}};
         }},
    };
}

class FixtureAppendTest : public ::testing::TestWithParam<FixtureAppend> {};

TEST_P(FixtureAppendTest, OldRowsStayNewRowsFollowEveryReaderAgrees)
{
    if (!test::HaveFixtures())
        GTEST_SKIP() << "the fixture folder " << test::FixturesDir() << " is absent";
    const FixtureAppend& c = GetParam();
    test::TempDir dir;
    fs::path file = dir / "copy.mdb";
    fs::copy_file(test::FixturesDir() / c.fixture, file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

    Table before = ReadOurs(file, c.table);
    Table mdbBefore, oracleBefore;
    if (test::HaveMdbTools())
        mdbBefore = ReadMdbExport(file, c.table);
    if (test::HaveOracle())
        oracleBefore = ReadOracle(file, c.table);
    ASSERT_EQ(DeletedSlots(file, c.table), c.deletedRows);

    std::vector<Row> added = c.rows();
    AppendAll(file, c.table, c.columns, added);

    // The new rows as full rows of the table.
    std::vector<Row> full;
    for (const Row& r : added) {
        ASSERT_EQ(r.size(), c.columns.size());
        Row row(before.columns.size());
        for (std::size_t k = 0; k < c.columns.size(); ++k)
            for (std::size_t i = 0; i < before.columns.size(); ++i)
                if (before.columns[i] == c.columns[k])
                    row[i] = r[k];
        full.push_back(row);
    }

    Table after = ReadOurs(file, c.table);
    ASSERT_EQ(after.rows.size(), before.rows.size() + added.size());
    for (std::size_t i = 0; i < before.rows.size(); ++i)
        ASSERT_EQ(after.rows[i], before.rows[i]) << "old row " << i;
    for (std::size_t i = 0; i < full.size(); ++i)
        ASSERT_EQ(after.rows[before.rows.size() + i], full[i]) << "new row " << i;
    EXPECT_EQ(DeletedSlots(file, c.table), c.deletedRows) << "deleted rows stay deleted";

    // The outside readers list an overflow row where its data lies: with
    // such rows the order is compared only by our reader.
    auto same = [&](std::vector<Row> got, std::vector<Row> want, const char* who) {
        if (c.overflowRows) {
            got = Sorted(got);
            want = Sorted(want);
        }
        ASSERT_EQ(got.size(), want.size()) << who;
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << who << ", row " << i << ": " << Show(got[i]);
    };
    if (test::HaveMdbTools()) {
        EXPECT_EQ(MdbCount(file, c.table), static_cast<long>(after.rows.size()));
        std::vector<Row> want = mdbBefore.rows;
        for (const Row& r : full)
            want.push_back(AsMdbExportShowsIt(r));
        same(ReadMdbExport(file, c.table).rows, want, "mdb-export");
    }
    if (test::HaveOracle()) {
        std::vector<Row> want = oracleBefore.rows;
        want.insert(want.end(), full.begin(), full.end());
        same(ReadOracle(file, c.table).rows, want, "mdb-reader");
    }
    ExpectSoundLayout(file, c.table, "", false);

    store::JetDatabase db = store::JetDatabase::Open(file.string(), "");
    store::jet::TableDef def = store::jet::ReadTableDef(db.pages(), db.findTable(c.table)->tdefPage);
    EXPECT_EQ(def.rowCount, after.rows.size());
    if (c.referenceMap) {
        EXPECT_EQ(store::jet::ReadUsageMap(db.pages(), def.ownedMap).type, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureAppendTest, ::testing::ValuesIn(FixtureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every user table of every fixture that has indexes, given a row of nulls:
// either the row goes in and every index then walks to exactly the entries
// its rows call for, or it is refused with an error naming the index whose
// rule it breaks, and the file keeps every byte.
TEST(AppendIndexed, TablesWithIndexesInEveryFixture)
{
    if (!test::HaveFixtures())
        GTEST_SKIP() << "the fixture folder " << test::FixturesDir() << " is absent";
    test::TempDir dir;
    int taken = 0, refused = 0;
    for (const auto& version : {"jet3", "jet4"}) {
        for (const auto& entry : fs::directory_iterator(test::FixturesDir() / version)) {
            fs::path file = dir / entry.path().filename();
            fs::copy_file(entry.path(), file);
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
            std::string password = entry.path().filename().string().find("with-password") != std::string::npos ? "password" : "";
            std::vector<store::TableInfo> tables = store::JetDatabase::Open(file.string(), password).userTables();
            for (const store::TableInfo& t : tables) {
                if (t.indexCount == 0)
                    continue;
                SCOPED_TRACE(file.filename().string() + " " + t.name);
                std::vector<std::uint8_t> bytes = Bytes(file);
                try {
                    store::AppendRow(file.string(), password, t.name, {t.columns[0].name}, {std::nullopt});
                    ++taken;
                } catch (const store::StoreError& e) {
                    EXPECT_EQ(e.kind(), store::ErrorKind::Unsupported) << e.what();
                    EXPECT_NE(std::string(e.what()).find("index \""), std::string::npos) << e.what();
                    EXPECT_EQ(Bytes(file), bytes);
                    ++refused;
                }
                const store::JetDatabase db = store::JetDatabase::Open(file.string(), password);
                const store::jet::TableDef def = store::jet::ReadTableDef(db.pages(), t.tdefPage);
                for (const store::jet::PhysicalIndex& index : store::jet::ReadIndexes(db.pages(), def).physical) {
                    const auto walked = store::jet::WalkIndex(db.pages(), def, index);
                    const auto built = store::jet::BuildIndexEntries(db.pages(), def, index);
                    ASSERT_EQ(walked.size(), built.size()) << index.name;
                    for (std::size_t i = 0; i < walked.size(); ++i)
                        ASSERT_TRUE(walked[i].key == built[i].key && walked[i].row.page == built[i].row.page &&
                                    walked[i].row.row == built[i].row.row)
                            << index.name << " entry " << i;
                }
                if (test::HaveMdbTools()) {
                    EXPECT_EQ(MdbCount(file, t.name), static_cast<long>(db.readTable(t.name).rowCount()));
                }
                test::ExpectJackcessCheck(file, {t.name});
            }
        }
    }
    EXPECT_GE(taken, 4);
    EXPECT_GE(refused, 4);
}

struct BadValue {
    const char* name;
    std::vector<std::string> columns;
    Row values;
    store::ErrorKind kind;
};

void PrintTo(const BadValue& c, std::ostream* os) { *os << c.name; }

class AppendValueRefused : public ::testing::TestWithParam<BadValue> {};

TEST_P(AppendValueRefused, NothingChanges)
{
    if (!test::HaveFixtures())
        GTEST_SKIP() << "the fixture folder " << test::FixturesDir() << " is absent";
    test::TempDir dir;
    fs::path file = dir / "f.mdb";
    fs::copy_file(test::FixturesDir() / "jet4/ucanaccess_functionsV2000.mdb", file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::uint8_t> bytes = Bytes(file);
    const BadValue& c = GetParam();
    try {
        store::AppendRow(file.string(), "", "t_funcs", c.columns, c.values);
        FAIL() << "took the row";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.kind(), c.kind) << e.what();
        EXPECT_EQ(e.path(), file.string());
    }
    EXPECT_EQ(Bytes(file), bytes);

    // Inside a batch the failed row leaves the batch as it was too.
    store::BeginWriteBatch();
    store::AppendRow(file.string(), "", "t_funcs", {"id"}, {"1"});
    EXPECT_THROW(store::AppendRow(file.string(), "", "t_funcs", c.columns, c.values), store::StoreError);
    EXPECT_EQ(store::CommitWriteBatch().size(), 0u);
    EXPECT_EQ(ReadOurs(file, "t_funcs").rows.size(), 2u);
    test::ExpectJackcessCheck(file, {"t_funcs"});
}

INSTANTIATE_TEST_SUITE_P(
    Values, AppendValueRefused,
    ::testing::Values(BadValue{"not_a_number", {"id"}, {"twelve"}, store::ErrorKind::Unsupported},
                      BadValue{"number_out_of_range", {"id"}, {"32768"}, store::ErrorKind::Unsupported},
                      BadValue{"not_a_date", {"date0"}, {"yesterday"}, store::ErrorKind::Unsupported},
                      BadValue{"numeric_type_not_written", {"num"}, {"3.25"}, store::ErrorKind::Unsupported},
                      BadValue{"unknown_field", {"nope"}, {"x"}, store::ErrorKind::MissingField},
                      BadValue{"invalid_utf8", {"descr"}, {std::string("\xFF\xFE")}, store::ErrorKind::Unsupported}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppendErrors, WrongPasswordMissingTableMissingFile)
{
    test::TempDir dir;
    fs::path file = dir / "p.dll";
    store::CreateOptions options;
    options.password = "right";
    store::CreateDatabase(file.string(), options, {{"a", "b", "c"}});
    std::vector<std::uint8_t> bytes = Bytes(file);
    struct Case {
        std::string path, password, table;
        store::ErrorKind kind;
    };
    for (const Case& c : {Case{file.string(), "wrong", "data", store::ErrorKind::WrongPassword},
                          Case{file.string(), "", "data", store::ErrorKind::WrongPassword},
                          Case{file.string(), "right", "nope", store::ErrorKind::MissingTable},
                          Case{(dir / "absent.dll").string(), "right", "data", store::ErrorKind::MissingFile}}) {
        try {
            store::AppendRow(c.path, c.password, c.table, {"Key"}, {"k"});
            ADD_FAILURE() << "appended to " << c.path << " with \"" << c.password << "\"";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
    }
    EXPECT_EQ(Bytes(file), bytes);
    EXPECT_FALSE(fs::exists(dir / "absent.dll"));
    test::ExpectJackcessCheck(file);
}

// Files whose pages are RC4-encoded are decoded, appended to and encoded
// again with their own key.
class EncodedPages : public ::testing::TestWithParam<JetVersion> {};

TEST_P(EncodedPages, AppendKeepsTheEncoding)
{
    test::TempDir dir;
    fs::path file = dir / "enc.mdb";
    store::CreateOptions options;
    options.version = GetParam();
    std::vector<std::uint8_t> plain = store::BuildDatabaseImage(options, {{"one", "1", "l1"}});
    {
        store::jet::Pages pages(file.string(), std::make_shared<std::vector<std::uint8_t>>(plain));
        store::JetImage image = store::JetImage::FromPages(pages);
        store::jet::PutU32(image.page(0) + store::jet::header::DbKey, 0x5EC12E7u);
        image.SetDbKey(0x5EC12E7u);
        std::vector<std::uint8_t> encoded = image.Encode();
        ASSERT_NE(encoded, plain);
        test::WriteFile(file, std::string(encoded.begin(), encoded.end()));
    }
    ASSERT_TRUE(store::JetDatabase::Open(file.string(), "").rc4Encoded());
    std::vector<Row> rows = Numbered(300, "key ", GetParam() == JetVersion::Jet4 ? "ключ" : "clé");
    AppendAll(file, "data", {"Key", "Link"}, rows);

    std::vector<Row> expected = {{"one", "1", "l1"}};
    for (const Row& r : rows)
        expected.push_back({std::nullopt, r[0], r[1]});
    store::JetDatabase db = store::JetDatabase::Open(file.string(), "");
    EXPECT_TRUE(db.rc4Encoded());
    ExpectEveryReaderSees(file, "data", {"names", "Key", "Link"}, expected, "");
}

INSTANTIATE_TEST_SUITE_P(Versions, EncodedPages, ::testing::Values(JetVersion::Jet3, JetVersion::Jet4),
                         [](const auto& info) { return info.param == JetVersion::Jet3 ? "jet3" : "jet4"; });

class Autonumber : public ::testing::TestWithParam<JetVersion> {};

TEST_P(Autonumber, NullTakesTheNextNumberAndTheCounterIsKept)
{
    test::TempDir dir;
    fs::path file = dir / "auto.dll";
    store::CreateOptions options;
    options.version = GetParam();
    options.autonumberColumn = "ID";
    options.columns = {"names", "Key"};
    store::CreateDatabase(file.string(), options, {{"a", "one"}, {"a", "two"}, {"a", "three"}});
    AppendAll(file, "data", {"Key"}, {{"four"}, {"five"}});
    AppendAll(file, "data", {"ID", "Key"}, {{"100", "hundred"}, {std::nullopt, "next"}, {"50", "lower"}, {std::nullopt, "after"}});
    ExpectEveryReaderSees(file, "data", {"ID", "names", "Key"},
                          {{"1", "a", "one"}, {"2", "a", "two"}, {"3", "a", "three"}, {"4", std::nullopt, "four"},
                           {"5", std::nullopt, "five"}, {"100", std::nullopt, "hundred"}, {"101", std::nullopt, "next"},
                           {"50", std::nullopt, "lower"}, {"102", std::nullopt, "after"}},
                          "");
    store::JetDatabase db = store::JetDatabase::Open(file.string(), "");
    store::jet::TableDef def = store::jet::ReadTableDef(db.pages(), db.findTable("data")->tdefPage);
    EXPECT_EQ(def.nextAutonumber, 102u);
    EXPECT_EQ(def.rowCount, 9u);
}

INSTANTIATE_TEST_SUITE_P(Versions, Autonumber, ::testing::Values(JetVersion::Jet3, JetVersion::Jet4),
                         [](const auto& info) { return info.param == JetVersion::Jet3 ? "jet3" : "jet4"; });

// Appending to files we made: across pages, past the map windows, into
// memo columns, with and without a password.
struct OwnAppend {
    const char* name;
    JetVersion version;
    std::string password;
    std::size_t initial;
    std::size_t added;
    bool memo;
    bool fitsExistingPage = false;
    bool globalReference = false;   // the file outgrows the global map's inline window
};

void PrintTo(const OwnAppend& c, std::ostream* os) { *os << c.name; }

class OwnFileAppend : public ::testing::TestWithParam<OwnAppend> {};

TEST_P(OwnFileAppend, AppendedRowsFollowTheInitialOnes)
{
    const OwnAppend& c = GetParam();
    test::TempDir dir;
    fs::path file = dir / "g.dll";
    store::CreateOptions options;
    options.version = c.version;
    options.password = c.password;
    if (c.memo)
        options.memoColumns = {"Notes"};
    std::vector<TextRow> initial;
    std::vector<Row> expected;
    for (std::size_t i = 0; i < c.initial; ++i) {
        initial.push_back({"first", "k" + std::to_string(i), "https://example.invalid/" + std::to_string(i)});
        expected.push_back(Row(initial.back().begin(), initial.back().end()));
        if (c.memo)
            expected.back().push_back(std::nullopt);
    }
    store::CreateDatabase(file.string(), options, initial);
    std::vector<std::string> columns = {"names", "Key", "Link"};
    if (c.memo)
        columns.push_back("Notes");
    std::vector<Row> rows;
    const char* alphabet = c.version == JetVersion::Jet4 ? "Таро🔮" : "Tarot é";
    for (std::size_t i = 0; i < c.added; ++i) {
        Row r = {"second", Repeat(alphabet, i % 200), i % 5 == 0 ? Cell() : Cell(std::to_string(i))};
        if (c.memo)
            r.push_back(Repeat(alphabet, (i * 397) % 9000));
        rows.push_back(r);
        expected.push_back(r);
    }
    const auto sizeBefore = fs::file_size(file);
    AppendAll(file, "data", columns, rows, c.password);
    ExpectEveryReaderSees(file, "data", columns, expected, c.password);
    ExpectSoundLayout(file, "data", c.password);
    store::JetDatabase db = store::JetDatabase::Open(file.string(), c.password);
    EXPECT_EQ(store::jet::ReadUsageMap(db.pages(), {1, 0}).type, c.globalReference ? 1 : 0);
    if (c.fitsExistingPage) {
        EXPECT_EQ(fs::file_size(file), sizeBefore) << "the rows fill the free space of the table's page";
    } else {
        EXPECT_GT(fs::file_size(file), sizeBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OwnFileAppend,
                         ::testing::Values(OwnAppend{"jet4_into_existing_pages", JetVersion::Jet4, "", 10, 40, false, true},
                                           OwnAppend{"jet3_into_existing_pages", JetVersion::Jet3, "", 5, 10, false, true},
                                           OwnAppend{"jet4_past_global_window", JetVersion::Jet4, "pw", 100, 12000, false, false, true},
                                           OwnAppend{"jet3_past_global_window", JetVersion::Jet3, "pw", 100, 30000, false, false, true},
                                           OwnAppend{"jet4_memo_past_global_window", JetVersion::Jet4, "", 3, 300, true, false, true},
                                           OwnAppend{"jet3_memo", JetVersion::Jet3, "", 3, 300, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
