// Appends to copies of the fixture tables that have indexes: afterwards every
// index, walked in key order, holds exactly the entries built from the rows
// (every row once, in key order), the outside readers read the tables as
// before, and rows that break a unique or required index are refused with
// the file unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "JackcessOracle.h"
#include "JetDatabase.h"
#include "JetFormat.h"
#include "JetIndex.h"
#include "JetIndexWriter.h"
#include "JetWriter.h"
#include "TestSupport.h"
#include "WriteBatch.h"
#include "WriterSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace quorlin;
using namespace quorlin::test::writer;

fs::path CopyFixture(const test::TempDir& dir, const std::string& name)
{
    const fs::path file = dir / fs::path(name).filename().string();
    fs::copy_file(test::FixturesDir() / name, file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    return file;
}

void AppendAll(const fs::path& file, const std::string& table, const std::vector<std::string>& columns,
               const std::vector<Row>& rows)
{
    store::BeginWriteBatch();
    try {
        for (const Row& r : rows)
            store::AppendRow(file.string(), "", table, columns, r);
    } catch (...) {
        store::AbandonWriteBatch();
        throw;
    }
    const std::vector<store::WriteFailure> failures = store::CommitWriteBatch();
    ASSERT_TRUE(failures.empty()) << failures.front().message;
}

struct IndexShape {
    int deepest = 0;          // tree levels of the deepest index
    std::size_t entries = 0;  // entries over all indexes
};

// Every index of `table` walks to exactly the entries its rows call for.
IndexShape ExpectIndexesWhole(const fs::path& file, const std::string& table)
{
    IndexShape shape;
    const store::JetDatabase db = store::JetDatabase::Open(file.string(), "");
    const auto info = db.findTable(table);
    EXPECT_TRUE(info);
    if (!info)
        return shape;
    const store::jet::Pages& pages = db.pages();
    const store::jet::TableDef def = store::jet::ReadTableDef(pages, info->tdefPage);
    const store::jet::TableIndexes indexes = store::jet::ReadIndexes(pages, def);
    for (const store::jet::PhysicalIndex& index : indexes.physical) {
        SCOPED_TRACE(table + " index " + index.name);
        const auto walked = store::jet::WalkIndex(pages, def, index);
        const auto built = store::jet::BuildIndexEntries(pages, def, index);
        EXPECT_EQ(walked.size(), built.size());
        for (std::size_t i = 0; i < std::min(walked.size(), built.size()); ++i) {
            if (walked[i].key != built[i].key || walked[i].row.page != built[i].row.page ||
                walked[i].row.row != built[i].row.row) {
                ADD_FAILURE() << "entry " << i << " differs";
                break;
            }
        }
        int levels = 1;
        for (std::uint32_t p = index.firstPage; store::jet::ReadIndexPage(pages, p).type == store::jet::PageIndexNode;
             ++levels) {
            const auto page = store::jet::ReadIndexPage(pages, p);
            p = page.entries.empty() ? page.tail : page.entries.front().child;
        }
        shape.deepest = std::max(shape.deepest, levels);
        shape.entries += walked.size();
    }
    test::ExpectJackcessCheck(file, {table});
    return shape;
}

#define REQUIRE_FIXTURES()                                                                                    \
    if (!test::HaveFixtures())                                                                                \
    GTEST_SKIP() << "the fixture folder " << test::FixturesDir() << " is absent"

std::string Word(int i)
{
    static const char* const parts[] = {"aura", "Tarot", "crystal", "d\u00e9j\u00e0 vu", "medium", "Ouija",
                                        "\u00e9toile", "spirit", "zodiac", "rune", "\u00c6ther", "tea leaves"};
    return std::string(parts[static_cast<std::size_t>(i * 7) % std::size(parts)]) + " " + std::to_string(i % 997) +
           (i % 5 == 0 ? "  " : "");
}

} // namespace

// A Jet 4 text index grows from an empty leaf past one page, over two
// batches, and every reader still reads the table.
TEST(IndexAppend, Jet4TextIndexGrowsPastOnePage)
{
    REQUIRE_FIXTURES();
    test::TempDir dir;
    const fs::path file = CopyFixture(dir, "jet4/jackcess_bigIndexTestV2000.mdb");
    std::vector<Row> rows;
    for (int i = 0; i < 1500; ++i)
        rows.push_back({Word(i), i % 3 == 0 ? Cell{} : Cell{"second " + std::to_string(i)}});
    AppendAll(file, "Table1", {"col1", "col2"}, {rows.begin(), rows.begin() + 700});
    AppendAll(file, "Table1", {"col1", "col2"}, {rows.begin() + 700, rows.end()});
    const IndexShape shape = ExpectIndexesWhole(file, "Table1");
    EXPECT_GE(shape.deepest, 2);
    EXPECT_EQ(shape.entries, rows.size());
    ExpectEveryReaderSees(file, "Table1", {"col1", "col2"}, rows, "");
}

// Jet 3: a descending unique primary key and an ascending index, over an
// intermediate page Access wrote; a repeated key is refused, nothing written.
TEST(IndexAppend, Jet3DescendingPrimaryKeyTakesNewKeysAndRefusesARepeat)
{
    REQUIRE_FIXTURES();
    test::TempDir dir;
    const fs::path file = CopyFixture(dir, "jet3/jackcess_testIndexCodesV1997.mdb");
    const Table before = ReadOurs(file, "Table1_desc");
    std::vector<Row> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back({"new name " + std::to_string(i) + (i % 2 ? " \u00e9" : ""), "data " + std::to_string(i % 13)});
    AppendAll(file, "Table1_desc", {"name", "data"}, rows);
    const IndexShape shape = ExpectIndexesWhole(file, "Table1_desc");
    EXPECT_GE(shape.deepest, 2);
    EXPECT_EQ(shape.entries, 2 * (before.rows.size() + rows.size()));
    // The old rows hold bytes the code page leaves undefined, which the
    // outside readers print their own way: they are compared by count, the
    // new rows exactly.
    const Table after = ReadOurs(file, "Table1_desc");
    ASSERT_EQ(after.rows.size(), before.rows.size() + rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(after.rows[before.rows.size() + i], rows[i]) << i;
    if (test::HaveMdbTools()) {
        EXPECT_EQ(MdbCount(file, "Table1_desc"), static_cast<long>(after.rows.size()));
        const Table m = ReadMdbExport(file, "Table1_desc");
        ASSERT_EQ(m.rows.size(), after.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(m.rows[before.rows.size() + i], AsMdbExportShowsIt(rows[i])) << i;
    }
    if (test::HaveOracle()) {
        const Table o = ReadOracle(file, "Table1_desc");
        ASSERT_EQ(o.rows.size(), after.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(o.rows[before.rows.size() + i], rows[i]) << i;
    }

    const auto bytes = Bytes(file);
    for (const Row& repeat : {rows[17], before.rows[3]}) {
        try {
            AppendAll(file, "Table1_desc", {"name", "data"}, {repeat});
            ADD_FAILURE() << "a repeated primary key was taken";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.kind(), store::ErrorKind::Unsupported);
            EXPECT_NE(std::string(e.what()).find("\"PrimaryKey\""), std::string::npos) << e.what();
        }
        EXPECT_EQ(Bytes(file), bytes);
    }
    test::ExpectJackcessCheck(file, {"Table1_desc"});
}

// Unique, ignore-nulls and required indexes of Jet 4 tables.
TEST(IndexAppend, UniqueIgnoreNullsAndRequiredRules)
{
    REQUIRE_FIXTURES();
    test::TempDir dir;
    const fs::path file = CopyFixture(dir, "jet4/jackcess_testIndexPropertiesV2000.mdb");
    struct Case {
        const char* table;
        Row row;
        const char* refusedBy;   // null: taken
    };
    const Case cases[] = {
        {"TableIgnoreNulls1", {"new0", Cell{}}, nullptr},
        {"TableIgnoreNulls1", {"new1", "more stuff"}, nullptr},
        {"TableIgnoreNulls1", {Cell{}, "x"}, "PrimaryKey"},        // required
        {"TableIgnoreNulls1", {"row0", "y"}, "PrimaryKey"},        // unique
        {"TableUnique1_temp", {"new2", "stuff"}, "DataIndex"},    // "stuff" is there
        {"TableUnique1_temp", {"new3", Cell{}}, nullptr},         // nulls do not repeat
        {"TableUnique1_temp", {"new4", Cell{}}, nullptr},
        {"TableUnique1_temp", {"new5", "STUFF"}, "DataIndex"},    // case does not count
        {"TableUnique1_temp", {"new6", "new stuff"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + Show(c.row));
        const auto bytes = Bytes(file);
        try {
            AppendAll(file, c.table, {"row", "data"}, {c.row});
            EXPECT_EQ(c.refusedBy, nullptr) << "taken";
        } catch (const store::StoreError& e) {
            ASSERT_NE(c.refusedBy, nullptr) << e.what();
            EXPECT_EQ(e.kind(), store::ErrorKind::Unsupported);
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.refusedBy + "\""), std::string::npos) << e.what();
            EXPECT_EQ(Bytes(file), bytes);
        }
        ExpectIndexesWhole(file, c.table);
        if (test::HaveMdbTools()) {
            EXPECT_EQ(MdbCount(file, c.table), static_cast<long>(ReadOurs(file, c.table).rows.size()));
        }
    }
}

// A character with no code in the sort order (here half of a surrogate pair)
// cannot go into a text index.
TEST(IndexAppend, TextWithoutASortCodeIsRefused)
{
    REQUIRE_FIXTURES();
    test::TempDir dir;
    const fs::path file = CopyFixture(dir, "jet4/jackcess_bigIndexTestV2000.mdb");
    const auto bytes = Bytes(file);
    try {
        AppendAll(file, "Table1", {"col1"}, {{"moon \U0001F319"}});
        ADD_FAILURE() << "taken";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.kind(), store::ErrorKind::Unsupported);
        EXPECT_NE(std::string(e.what()).find("U+D83C"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Bytes(file), bytes);
    test::ExpectJackcessCheck(file, {"Table1"});
}

// Entries beyond the memory an index may take are sorted into runs on disk:
// with a budget of a few KiB (and a write window of a few pages), appends (in two writes, so that the second
// merges the first's run) give the same bytes as with every entry in memory,
// a repeat of a key that lies only in a run is still refused, and the runs
// leave nothing in the folder.
TEST(IndexAppend, EntriesSortedInRunsOnDiskGiveTheSameFile)
{
    REQUIRE_FIXTURES();
    test::TempDir dir;
    const fs::path inMemory = CopyFixture(dir, "jet4/jackcess_testIndexPropertiesV2000.mdb");
    const fs::path inRuns = dir / "runs.mdb";
    fs::copy_file(inMemory, inRuns);
    const std::string table = "TableIgnoreNulls2_temp";
    const std::vector<std::string> columns = {"row", "data1", "data2"};
    std::vector<Row> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back({"term " + std::to_string(i * 7919 % 100003), Word(i), std::to_string(i * 31 % 1000)});
    const std::vector<Row> first(rows.begin(), rows.begin() + 1800), second(rows.begin() + 1800, rows.end());

    for (const auto& part : {first, second})
        store::AppendRowsToFile(inMemory.string(), "", table, columns, part);
    const std::size_t runsBefore = store::IndexRunsWritten();
    store::SetIndexSortBytes(4096);
    // The rebuilt index's pages go through a small write window too.
    store::SetWriteWindowBytes(8 * 4096);
    store::ResetWriterCounts();
    for (const auto& part : {first, second})
        store::AppendRowsToFile(inRuns.string(), "", table, columns, part);
    const std::size_t runs = store::IndexRunsWritten() - runsBefore;
    EXPECT_GT(runs, 10u) << "the entries never outgrew the budget";
    EXPECT_GT(store::PagesWrittenOut(), 0u);
    EXPECT_LE(store::MostPagesHeld(), store::WriteWindowPages(4096) + 8);
    store::SetWriteWindowBytes(8u << 20);
    EXPECT_EQ(Bytes(inRuns), Bytes(inMemory));
    EXPECT_EQ(ExpectIndexesWhole(inRuns, table).entries, 2 * (ReadOurs(inRuns, table).rows.size()));

    // A repeat of an early key, which lies in a run on disk by now, after
    // fresh rows enough to spill runs of their own: refused, nothing written.
    const auto bytes = Bytes(inRuns);
    Row repeat = rows[5];
    repeat[2] = "7";
    std::vector<Row> withRepeat = {rows[2999]};
    withRepeat.front()[0] = "fresh key";
    for (int i = 0; i < 200; ++i)
        withRepeat.push_back({"another fresh key " + std::to_string(i), "x", "1"});
    withRepeat.push_back(repeat);
    try {
        store::AppendRowsToFile(inRuns.string(), "", table, columns, withRepeat);
        ADD_FAILURE() << "a repeated primary key was taken";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.kind(), store::ErrorKind::Unsupported) << e.what();
        EXPECT_NE(std::string(e.what()).find("repeats a value of unique index"), std::string::npos) << e.what();
    }
    store::SetIndexSortBytes(8u << 20);
    EXPECT_EQ(Bytes(inRuns), bytes);
    std::vector<std::string> names = Entries(dir.path());
    EXPECT_EQ(names, (std::vector<std::string>{"jackcess_testIndexPropertiesV2000.mdb", "runs.mdb"}));
}
