// Appends to damaged tables. A table whose rows cannot all be read (a page
// map naming a page past the end of the file or one that is not the table's
// own data page, a data page whose row count disagrees with its row
// offsets) takes no row: the append fails as damage and the file stays byte
// for byte, and a read reports the same damage. An index whose tree
// disagrees with the rows is rebuilt from the rows by the append.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JetCreate.h"
#include "JetDatabase.h"
#include "JetFormat.h"
#include "JetIndex.h"
#include "JetIndexWriter.h"
#include "JetWriter.h"
#include "ReaderTestSupport.h"
#include "TestSupport.h"
#include "WriterSupport.h"

using namespace quorlin::store;
using quorlin::test::TempDir;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A glossary of `rows` rows made by our own creator.
Bytes Glossary(JetVersion version, std::size_t rows)
{
    CreateOptions options;
    options.version = version;
    std::vector<TextRow> content;
    for (std::size_t i = 0; i < rows; ++i)
        content.push_back({"tarot", "Term " + std::to_string(i), "https://example.org/term/" + std::to_string(i)});
    return BuildDatabaseImage(options, content);
}

Bytes Fixture(const std::string& name)
{
    return quorlin::test::writer::Bytes(quorlin::test::FixturesDir() / name);
}

std::shared_ptr<const Bytes> Shared(const Bytes& b) { return std::make_shared<const Bytes>(b); }

struct Located {
    JetDatabase db;
    jet::TableDef def;
};
Located Locate(const Bytes& file, const std::string& table)
{
    JetDatabase db = JetDatabase::OpenBytes("x", Shared(file), "");
    jet::TableDef def = jet::ReadTableDef(db.pages(), db.findTable(table)->tdefPage);
    return {std::move(db), std::move(def)};
}

// Sets the bit of `page` in the table's inline owned-pages map.
void ListInOwnedMap(Bytes& file, const std::string& table, std::uint32_t page)
{
    const Located t = Locate(file, table);
    const std::size_t ps = t.db.pages().pageSize();
    const auto slots = jet::ReadRowSlots(t.db.pages(), t.def.ownedMap.page);
    std::uint8_t* row = file.data() + std::size_t{t.def.ownedMap.page} * ps + slots.at(t.def.ownedMap.row).start;
    ASSERT_EQ(row[0], 0) << "the map is not an inline one";
    const std::uint32_t start = jet::U32(row + 1);
    ASSERT_GE(page, start);
    const std::uint32_t bit = page - start;
    ASSERT_LT(5 + bit / 8, slots.at(t.def.ownedMap.row).end - slots.at(t.def.ownedMap.row).start);
    row[5 + bit / 8] = static_cast<std::uint8_t>(row[5 + bit / 8] | (1u << (bit % 8)));
}

std::vector<std::uint32_t> DataPages(const Bytes& file, const std::string& table)
{
    const Located t = Locate(file, table);
    return jet::TableDataPages(t.db.pages(), t.def);
}

// The first leaf of the table's first index.
std::uint32_t FirstLeaf(const Bytes& file, const std::string& table)
{
    const Located t = Locate(file, table);
    const jet::TableIndexes indexes = jet::ReadIndexes(t.db.pages(), t.def);
    std::uint32_t page = indexes.physical.at(0).firstPage;
    for (jet::IndexPage p = jet::ReadIndexPage(t.db.pages(), page); p.type == jet::PageIndexNode;
         p = jet::ReadIndexPage(t.db.pages(), page))
        page = p.entries.empty() ? p.tail : p.entries.front().child;
    return page;
}

// Flips the bit of the leaf's entry bitmap that marks the end of entry
// `boundary` bytes after the first: a set bit merges two entries, a clear
// one past the entries makes the last one run on into the free space.
void FlipEntryBit(Bytes& file, JetVersion version, std::uint32_t leaf, std::size_t boundary)
{
    const jet::IndexPageLayout& il = jet::IndexPageLayoutOf(version);
    const std::size_t ps = version == JetVersion::Jet3 ? 2048 : 4096;
    std::uint8_t* p = file.data() + std::size_t{leaf} * ps;
    p[il.mask + boundary / 8] = static_cast<std::uint8_t>(p[il.mask + boundary / 8] ^ (1u << (boundary % 8)));
}

// The first set bit of the leaf's entry bitmap: the end of its first entry.
std::size_t FirstBoundary(const Bytes& file, JetVersion version, std::uint32_t leaf)
{
    const jet::IndexPageLayout& il = jet::IndexPageLayoutOf(version);
    const std::size_t ps = version == JetVersion::Jet3 ? 2048 : 4096;
    const std::uint8_t* p = file.data() + std::size_t{leaf} * ps;
    for (std::size_t i = 0; i < il.maskSize * 8; ++i)
        if (p[il.mask + i / 8] & (1u << (i % 8)))
            return i;
    return 0;
}

enum class Outcome {
    Refused,   // the append and the read fail as damage; the file is unchanged
    Rebuilt,   // the append is taken and every index walks to the entries of the rows
};

struct DamageCase {
    const char* name;
    const char* fixture;   // nullptr: made by our creator
    std::string table;
    std::vector<std::string> columns;
    TextRow row;
    std::function<void(Bytes&)> damage;
    Outcome outcome;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class AppendToDamaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(AppendToDamaged, IsRefusedOrRebuildsTheIndex)
{
    const DamageCase& c = GetParam();
    Bytes file;
    if (c.fixture) {
        if (!fs::exists(quorlin::test::FixturesDir() / c.fixture))
            GTEST_SKIP() << "fixture " << c.fixture << " is absent";
        file = Fixture(c.fixture);
    } else {
        file = Glossary(JetVersion::Jet4, 3000);
    }
    c.damage(file);
    if (HasFailure())
        return;
    TempDir dir;
    const fs::path path = dir / "damaged.dll";
    quorlin::test::WriteFile(path, std::string(file.begin(), file.end()));

    if (c.outcome == Outcome::Refused) {
        try {
            AppendRowsToFile(path.string(), "", c.table, c.columns, {c.row});
            ADD_FAILURE() << "the append was taken";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Damaged) << e.what();
        }
        const Bytes after = quorlin::test::writer::Bytes(path);
        EXPECT_TRUE(after == file) << "the refused append changed the file";
        try {
            (void)JetDatabase::Open(path.string(), "").readTable(c.table);
            ADD_FAILURE() << "the read hid the damage";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Damaged) << e.what();
        }
        EXPECT_TRUE(fs::is_empty(dir.path()) || quorlin::test::writer::Entries(dir.path()) ==
                                                    std::vector<std::string>{"damaged.dll"})
            << "a temporary file was left behind";
        return;
    }

    {
        // The damage shows: the first index's tree disagrees with the rows.
        const Located before = Locate(file, c.table);
        const jet::PhysicalIndex index = jet::ReadIndexes(before.db.pages(), before.def).physical.at(0);
        const auto walked = jet::WalkIndex(before.db.pages(), before.def, index);
        const auto built = jet::BuildIndexEntries(before.db.pages(), before.def, index);
        bool same = walked.size() == built.size();
        for (std::size_t i = 0; same && i < walked.size(); ++i)
            same = walked[i].key == built[i].key && walked[i].row.page == built[i].row.page &&
                   walked[i].row.row == built[i].row.row;
        ASSERT_FALSE(same) << "the damage left the index as it was";
    }
    ASSERT_NO_THROW(AppendRowsToFile(path.string(), "", c.table, c.columns, {c.row}));
    const JetDatabase db = JetDatabase::Open(path.string(), "");
    const jet::TableDef def = jet::ReadTableDef(db.pages(), db.findTable(c.table)->tdefPage);
    const TableData rows = db.readTable(c.table);
    const jet::TableIndexes indexes = jet::ReadIndexes(db.pages(), def);
    ASSERT_FALSE(indexes.physical.empty());
    for (const jet::PhysicalIndex& index : indexes.physical) {
        SCOPED_TRACE("index " + index.name);
        const auto walked = jet::WalkIndex(db.pages(), def, index);
        const auto built = jet::BuildIndexEntries(db.pages(), def, index);
        ASSERT_EQ(walked.size(), built.size());
        for (std::size_t i = 0; i < walked.size(); ++i) {
            EXPECT_EQ(walked[i].key, built[i].key) << "entry " << i;
            EXPECT_EQ(walked[i].row.page, built[i].row.page) << "entry " << i;
            EXPECT_EQ(walked[i].row.row, built[i].row.row) << "entry " << i;
        }
    }
    // The new row is there, after the rows the table held.
    bool found = false;
    const int first = rows.columnIndex(c.columns.front());
    for (std::size_t r = 0; r < rows.rowCount(); ++r)
        found = found || rows.cell(r, static_cast<std::size_t>(first)) == c.row.front();
    EXPECT_TRUE(found);
}

const std::vector<std::string> GlossaryColumns{"names", "Key", "Link"};
const TextRow GlossaryRow{"tarot", "The Tower", "https://example.org/tower"};

INSTANTIATE_TEST_SUITE_P(
    Files, AppendToDamaged,
    ::testing::Values(
        DamageCase{"last_page_cut", nullptr, "data", GlossaryColumns, GlossaryRow,
                   [](Bytes& f) {
                       const auto pages = DataPages(f, "data");
                       ASSERT_EQ(pages.back(), f.size() / 4096 - 1) << "the last page is not a data page";
                       f.resize(f.size() - 4096);
                   },
                   Outcome::Refused},
        DamageCase{"map_names_a_page_past_the_end", nullptr, "data", GlossaryColumns, GlossaryRow,
                   [](Bytes& f) { ListInOwnedMap(f, "data", static_cast<std::uint32_t>(f.size() / 4096 + 3)); },
                   Outcome::Refused},
        DamageCase{"map_names_a_page_not_its_own", nullptr, "data", GlossaryColumns, GlossaryRow,
                   [](Bytes& f) {
                       // The table's own definition page: not a data page.
                       ListInOwnedMap(f, "data", Locate(f, "data").def.tdefPage);
                   },
                   Outcome::Refused},
        DamageCase{"zeroed_row_count", nullptr, "data", GlossaryColumns, GlossaryRow,
                   [](Bytes& f) {
                       const std::uint32_t page = DataPages(f, "data").at(1);
                       jet::PutU16(f.data() + std::size_t{page} * 4096 + jet::LayoutOf(JetVersion::Jet4).dataRowCount, 0);
                   },
                   Outcome::Refused},
        DamageCase{"jet4_index_leaf_one_bit", "jet4/jackcess_testIndexPropertiesV2000.mdb", "TableIgnoreNulls1",
                   {"row", "data"}, {"zz new row", "new data"},
                   [](Bytes& f) {
                       // Two entries become one: the index lacks a row.
                       const std::uint32_t leaf = FirstLeaf(f, "TableIgnoreNulls1");
                       FlipEntryBit(f, JetVersion::Jet4, leaf, FirstBoundary(f, JetVersion::Jet4, leaf));
                   },
                   Outcome::Rebuilt},
        DamageCase{"jet3_index_page_one_bit", "jet3/jackcess_compIndexTestV1997.mdb", "Table1",
                   {"CD_AGENTE", "RS_AGENTE", "DC_AGENTE"}, {"99999", "new agent", "added"},
                   [](Bytes& f) {
                       // A boundary far past the entries: the last entry runs
                       // on into the free space, longer than half a page.
                       const std::uint32_t leaf = FirstLeaf(f, "Table1");
                       FlipEntryBit(f, JetVersion::Jet3, leaf, 1790);
                   },
                   Outcome::Rebuilt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// An append copies only the data of a sparse file: its holes stay holes.
TEST(AppendFiles, ASparseFileStaysSparse)
{
    TempDir dir;
    const fs::path path = dir / "sparse.dll";
    const Bytes file = Glossary(JetVersion::Jet4, 200);
    quorlin::test::WriteFile(path, std::string(file.begin(), file.end()));
    const std::uint64_t size = std::uint64_t{256} << 20;
    fs::resize_file(path, size);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (static_cast<std::uint64_t>(st.st_blocks) * 512 > size / 2)
        GTEST_SKIP() << "the file system here keeps no holes";

    AppendRowsToFile(path.string(), "", "data", GlossaryColumns, {GlossaryRow});
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // New pages (a data page, map pages for the grown file) go at the end.
    EXPECT_GT(static_cast<std::uint64_t>(st.st_size), size);
    EXPECT_LE(static_cast<std::uint64_t>(st.st_size), size + 16 * 4096);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{16} << 20) << "the hole was filled";
    const TableData rows = JetDatabase::Open(path.string(), "").readTable("data");
    ASSERT_EQ(rows.rowCount(), 201u);
    EXPECT_EQ(rows.cell(200, 1), GlossaryRow[1]);
}

// A named pipe, device or socket under a glossary's name is refused at once,
// naming the file, however recent its times (a recent file is hashed, which
// must not open it either).
TEST(AppendFiles, ANamedPipeIsRefusedAtOnce)
{
    TempDir dir;
    const fs::path pipe = dir / "tarot.dll";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct timespec future[2];
    ::clock_gettime(CLOCK_REALTIME, &future[0]);
    future[0].tv_sec += 3600;
    future[1] = future[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, pipe.c_str(), future, 0), 0);
    for (const fs::path& path : {pipe, fs::path("/dev/null")}) {
        SCOPED_TRACE(path.string());
        try {
            AppendRowsToFile(path.string(), "", "data", GlossaryColumns, {GlossaryRow});
            ADD_FAILURE() << "the append was taken";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Io);
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("Not a regular file"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(quorlin::test::writer::Entries(dir.path()), std::vector<std::string>{"tarot.dll"});
}

} // namespace

namespace {

// A new temporary file that cannot be checked is removed before the next
// one is made: no path of a write leaves a temporary file behind.
TEST(AppendFiles, ATemporaryFileThatCannotBeCheckedIsRemoved)
{
    TempDir dir;
    const fs::path path = dir / "tarot.dll";
    const Bytes file = Glossary(JetVersion::Jet4, 3);
    quorlin::test::WriteFile(path, std::string(file.begin(), file.end()));
    int failures = 0;
    SetWriteStepHook([&failures](WriteStep step, const std::string&) {
        if (step == WriteStep::CheckTemp && failures < 2) {
            ++failures;
            return EIO;
        }
        return 0;
    });
    struct Unhook {
        ~Unhook() { SetWriteStepHook({}); }
    } unhook;
    AppendRowsToFile(path.string(), "", "data", GlossaryColumns, {GlossaryRow});
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(quorlin::test::writer::Entries(dir.path()), std::vector<std::string>{"tarot.dll"});
    EXPECT_EQ(JetDatabase::Open(path.string(), "").readTable("data").rowCount(), 4u);
}

} // namespace

namespace {

// The grouping of one level of an index tree under the level above: never
// an empty node (a node of long keys once lost its only child to the last
// node), every level smaller than the one below, every node's entries
// within its room, whatever the key lengths; ordinary keys pack as before.
TEST(IndexNodes, LevelsShrinkAndNoNodeIsEmptyWhateverTheKeyLengths)
{
    constexpr std::size_t room = 1800;   // a Jet 3 page's
    const std::vector<std::vector<std::size_t>> levels = {
        {1000, 1000, 1000},           // each longer than half the room
        {1000, 1000},
        {1790, 1790, 1790, 1790, 1790},
        {1700, 10, 10, 1700, 1700, 10},
        {10, 1790},
        std::vector<std::size_t>(40, 100),
        std::vector<std::size_t>(37, 100),
    };
    for (const std::vector<std::size_t>& sizes : levels) {
        SCOPED_TRACE(testing::PrintToString(sizes));
        const auto runs = NodeRuns(sizes, room);
        std::vector<std::size_t> order;
        for (const auto& run : runs) {
            ASSERT_FALSE(run.empty());
            std::size_t entries = 0;
            for (std::size_t k = 0; k + 1 < run.size(); ++k)
                entries += sizes[run[k]];
            EXPECT_LE(entries, room) << "a node's entries exceed its room";
            order.insert(order.end(), run.begin(), run.end());
        }
        std::vector<std::size_t> expected(sizes.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = i;
        EXPECT_EQ(order, expected) << "every page once, in order";
        EXPECT_LT(runs.size(), sizes.size()) << "the level above must be smaller";
    }
    // Ordinary keys: as many children as fit (their entries and the tail
    // counted), the last node taking one from the node before when alone.
    const auto forty = NodeRuns(std::vector<std::size_t>(40, 100), room);
    ASSERT_EQ(forty.size(), 3u);
    EXPECT_EQ(forty[0].size(), 18u);
    EXPECT_EQ(forty[1].size(), 18u);
    EXPECT_EQ(forty[2].size(), 4u);
    const auto thirtySeven = NodeRuns(std::vector<std::size_t>(37, 100), room);
    ASSERT_EQ(thirtySeven.size(), 3u);
    EXPECT_EQ(thirtySeven[1].size(), 17u);
    EXPECT_EQ(thirtySeven[2].size(), 2u);
}

} // namespace
