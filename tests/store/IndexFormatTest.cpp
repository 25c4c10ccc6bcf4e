// The index side of table definitions, index pages and key bytes, on the
// fixtures and on damaged copies of them.
#include <gtest/gtest.h>

#include <string>

#include "JetDatabase.h"
#include "JetFormat.h"
#include "JetIndex.h"
#include "ReaderTestSupport.h"
#include "TestSupport.h"

using namespace quorlin::store;
using namespace quorlin::test;

namespace {

// Takes plain ints so that keys can be written as hex literals; the cast keeps the low eight bits,
// so 0x1ff would silently become 0xff. Values should stay within 0 to 0xff.
jet::Bytes B(std::initializer_list<int> v)
{
    jet::Bytes b;
    for (int x : v)
        b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

// Keeps the database beside the definitions read from it, so that a test can go on reading pages
// through `db.pages()` after OpenTable has returned.
struct Opened {
    JetDatabase db;
    jet::TableDef def;
    jet::TableIndexes indexes;
};

// A missing table throws std::runtime_error rather than StoreError, so the handlers below that
// expect a StoreError cannot mistake a wrong table name for the refusal they look for.
Opened OpenTable(const std::string& file, const std::string& table)
{
    JetDatabase db = JetDatabase::Open((FixturesDir() / file).string(), "");
    const auto info = db.findTable(table);
    if (!info)
        throw std::runtime_error("no table " + table);
    jet::TableDef def = jet::ReadTableDef(db.pages(), info->tdefPage);
    // Needs the table definition just read. The database is moved into the result only after this
    // last read through it.
    jet::TableIndexes indexes = jet::ReadIndexes(db.pages(), def);
    return {std::move(db), std::move(def), std::move(indexes)};
}

// Names sit on the logical indexes, and each holds the position of its physical index, which is
// what the tests inspect. The match is exact and the first one wins. The result refers into `t`,
// so callers keep the Opened in a named variable; a temporary would leave the reference dangling.
const jet::PhysicalIndex& ByName(const Opened& t, const std::string& name)
{
    for (const auto& l : t.indexes.logical)
        if (l.name == name)
            return t.indexes.physical[static_cast<std::size_t>(l.physical)];
    throw std::runtime_error("no index " + name);
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would end
// only the helper, and the test would run on without its files.
#define REQUIRE_FIXTURES()                                                                        \
    if (!std::filesystem::exists(FixturesDir() / "MANIFEST.md"))                                  \
    GTEST_SKIP() << "fixtures folder not found at " << FixturesDir()

} // namespace

TEST(IndexDefinition, FlagsColumnsAndPrimaryKeys)
{
    REQUIRE_FIXTURES();
    struct Case {
        const char* file;
        const char* table;
        const char* index;
        bool unique, ignoreNulls, required, primary;
        int columns;
    };
    // The primary keys here are also unique and required, but the DataIndex of TableUnique1_temp
    // is unique and neither of the others. Primary therefore cannot be worked out from uniqueness
    // alone and has a column of its own.
    const Case cases[] = {
        {"jet4/jackcess_testIndexPropertiesV2000.mdb", "TableIgnoreNulls1", "DataIndex", false, true, false, false, 1},
        {"jet4/jackcess_testIndexPropertiesV2000.mdb", "TableIgnoreNulls1", "PrimaryKey", true, false, true, true, 1},
        {"jet4/jackcess_testIndexPropertiesV2000.mdb", "TableIgnoreNulls2", "DataIndex", false, true, false, false, 2},
        {"jet4/jackcess_testIndexPropertiesV2000.mdb", "TableUnique1_temp", "DataIndex", true, false, false, false, 1},
        {"jet4/jackcess_testIndexPropertiesV2000.mdb", "TableUnique2_temp", "DataIndex", true, false, false, false, 2},
        {"jet4/jackcess_bigIndexTestV2000.mdb", "Table1", "col1", false, false, false, false, 1},
        {"jet3/jackcess_testV1997.mdb", "Table1", "PrimaryKey", true, false, true, true, 1},
        {"jet3/jackcess_testV1997.mdb", "Table1", "B", false, false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.table + " " + c.index);
        const Opened t = OpenTable(c.file, c.table);
        const jet::PhysicalIndex& index = ByName(t, c.index);
        EXPECT_EQ(index.unique(), c.unique);
        EXPECT_EQ(index.ignoreNulls(), c.ignoreNulls);
        EXPECT_EQ(index.required(), c.required);
        EXPECT_EQ(index.primaryKey, c.primary);
        EXPECT_EQ(static_cast<int>(index.columns.size()), c.columns);
        // An index page records the definition page of the table that owns it, so this shows that
        // `firstPage` leads to a page of this very table.
        EXPECT_EQ(jet::ReadIndexPage(t.db.pages(), index.firstPage).tdefPage, t.def.tdefPage);
    }
}

TEST(IndexDefinition, DescendingColumnsAndDeepTrees)
{
    REQUIRE_FIXTURES();
    // Table1_desc of the index-codes file keys its "name" column descending, over
    // an intermediate page and two leaves.
    const Opened t = OpenTable("jet3/jackcess_testIndexCodesV1997.mdb", "Table1_desc");
    const jet::PhysicalIndex& pk = ByName(t, "PrimaryKey");
    // Fatal on a mismatch, because the next line reads element 0.
    ASSERT_EQ(pk.columns.size(), 1u);
    EXPECT_FALSE(pk.columns[0].ascending);
    // A node at the root means the walk below must descend to the leaves and cross from one to the
    // other.
    EXPECT_EQ(jet::ReadIndexPage(t.db.pages(), pk.firstPage).type, jet::PageIndexNode);
    const auto entries = jet::WalkIndex(t.db.pages(), t.def, pk);
    // One entry for each row: a leaf left out or visited twice would change the count.
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(t.def.rowCount));
    // Entry order rises even though the column is descending, because the inversion is already in
    // the key bytes. EntryLess must hold strictly between neighbours, so an entry met twice fails
    // as well.
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_TRUE(jet::EntryLess(entries[i - 1], entries[i])) << i;
}

TEST(IndexKeys, TextInTheGeneralSortOrder)
{
    struct Case {
        JetVersion version;
        std::u16string text;
        bool ascending;
        jet::Bytes key;
    };
    // In the Jet 4 pair for "row0", 0x69 turns into 0x96 and 0x64 into 0x9b when descending, the
    // closing 0x01 and 0x00 into 0xfe and 0xff, and then the extra 0x00 follows. For kana flags,
    // three characters fit in the one byte 0xae, while four spill into a second, 0xaa 0xa0.
    const Case cases[] = {
        // As Access wrote them in the fixtures.
        {JetVersion::Jet4, u"row0", true, B({0x7f, 0x69, 0x64, 0x73, 0x36, 0x01, 0x00})},
        {JetVersion::Jet3, u"B", true, B({0x7f, 0x61, 0x00})},
        // Letter case does not count; trailing spaces are not part of the key.
        {JetVersion::Jet4, u"ROW0  ", true, B({0x7f, 0x69, 0x64, 0x73, 0x36, 0x01, 0x00})},
        // Descending: everything after the flag inverted (Jet 4 adds one more 0x00).
        {JetVersion::Jet4, u"row0", false, B({0x80, 0x96, 0x9b, 0x8c, 0xc9, 0xfe, 0xff, 0x00})},
        {JetVersion::Jet3, u"B", false, B({0x80, 0x9e, 0xff})},
        // An accent goes into the extra codes after the letters.
        {JetVersion::Jet4, u"\u00e9", true, B({0x7f, 0x51, 0x01, 0x0e, 0x00})},
        {JetVersion::Jet4, u"", true, B({0x7f, 0x01, 0x00})},
        // The keys below are the ones the Jackcess library makes (jo key).
        // A combining accent adds its code to the letter's placeholder, or
        // stands first when nothing comes before it.
        {JetVersion::Jet4, u"a\u0301", true, B({0x7f, 0x4a, 0x01, 0x0e, 0x00})},
        {JetVersion::Jet4, u"\u0301a", true, B({0x7f, 0x4a, 0x01, 0x0c, 0x00})},
        {JetVersion::Jet4, u"\u00e9\u0301-", true, B({0x7f, 0x51, 0x01, 0x1a, 0x01, 0x01, 0x01, 0x80, 0x0b, 0x06, 0x82, 0x00})},
        {JetVersion::Jet4, u"\u0301-", true, B({0x7f, 0x01, 0x0c, 0x01, 0x01, 0x01, 0x80, 0x07, 0x06, 0x82, 0x00})},
        // Kana: a run of flags, three to a byte, then a fixed suffix; a
        // voiced kana also has an extra code.
        {JetVersion::Jet4, u"\u3041", true,
         B({0x7f, 0x7f, 0x02, 0x01, 0x01, 0x01, 0xa0, 0xff, 0x02, 0x80, 0xff, 0x80, 0x00})},
        {JetVersion::Jet4, u"\u304c", true, B({0x7f, 0x7f, 0x0a, 0x01, 0x03, 0x01, 0x01, 0xff, 0x02, 0x80, 0xff, 0x80, 0x00})},
        {JetVersion::Jet4, u"\u3041\u3042\u3043", true,
         B({0x7f, 0x7f, 0x02, 0x7f, 0x02, 0x7f, 0x03, 0x01, 0x01, 0x01, 0xae, 0xff, 0x02, 0x80, 0xff, 0x80, 0x00})},
        {JetVersion::Jet4, u"\u3041\u3041\u3041\u3041", true,
         B({0x7f, 0x7f, 0x02, 0x7f, 0x02, 0x7f, 0x02, 0x7f, 0x02, 0x01, 0x01, 0x01, 0xaa, 0xa0, 0xff, 0x02, 0x80, 0xff,
            0x80, 0x00})},
        {JetVersion::Jet4, u"\u3041-", true,
         B({0x7f, 0x7f, 0x02, 0x01, 0x01, 0x01, 0xa0, 0xff, 0x02, 0x80, 0xff, 0x80, 0xff, 0x01, 0x80, 0x0b, 0x06, 0x82,
            0x00})},
        // An ignored character leaves no trace.
        {JetVersion::Jet4, u"a\ufeffb", true, B({0x7f, 0x4a, 0x4c, 0x01, 0x00})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jet::TextKey(c.version, c.text, c.ascending, "x"), c.key);
}

TEST(IndexKeys, CharactersWithoutACodeAreRefused)
{
    // The text is held as UTF-16 units, so a character beyond U+FFFF reaches TextKey as two
    // surrogates, and half a pair can be written too.
    struct Case {
        JetVersion version;
        std::u16string text;
    };
    const Case cases[] = {
        {JetVersion::Jet4, u"\xD83D\xDE00"},  // a surrogate pair
        {JetVersion::Jet4, u"a\xDC00"},       // a lone surrogate
        {JetVersion::Jet3, u"\u4e2d"},    // outside the single-byte range
    };
    for (const Case& c : cases) {
        try {
            (void)jet::TextKey(c.version, c.text, true, "file.mdb");
            // Reached only when TextKey returns. An exception of another type is not caught here
            // and fails the test by itself.
            ADD_FAILURE() << "no error";
        } catch (const StoreError& e) {
            // The kind separates text that cannot be indexed from a file that is broken, which the
            // next test expects as Damaged.
            EXPECT_EQ(e.kind(), ErrorKind::Unsupported);
            EXPECT_NE(std::string(e.what()).find("sort order"), std::string::npos) << e.what();
        }
    }
}

TEST(IndexPages, LoopsAndForeignPagesAreDamage)
{
    REQUIRE_FIXTURES();
    const auto path = FixturesDir() / "jet3/jackcess_testIndexCodesV1997.mdb";
    const auto original = LoadBytes(path);
    const Opened t = OpenTable("jet3/jackcess_testIndexCodesV1997.mdb", "Table1_desc");
    const jet::PhysicalIndex& pk = ByName(t, "PrimaryKey");
    const auto root = jet::ReadIndexPage(t.db.pages(), pk.firstPage);
    // The root of this index is a node, as the deep-tree test checks, so its first entry has a
    // child page: the leaf that each case damages.
    const std::uint32_t leaf = root.entries.front().child;
    const auto& il = jet::IndexPageLayoutOf(JetVersion::Jet3);
    // One four-byte overwrite: `value` goes to `offset` within `page`.
    struct Case {
        const char* what;
        std::uint32_t page;
        std::size_t offset;
        std::uint32_t value;
    };
    // The self-link would keep a walk that merely follows next pages going for ever. The last
    // value, 0x00FFFFFF, names a page that would start about 34 GB into the file, far beyond the
    // fixture's end.
    const Case cases[] = {
        {"a leaf that names itself as the next", leaf, il.next, leaf},
        {"a leaf whose next is a data page", leaf, il.next, t.def.pages.front()},
        {"a leaf owned by another table", leaf, 4, 2},
        {"a next page past the end", leaf, il.next, 0x00FFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that damage does not add up and each error comes from its
        // own change. The fixture on disk is not touched.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(*original);
        // Jet 3 pages are 2048 bytes, so page 3 would start at byte 6144. A Jet 4 file, with pages
        // of 4096, would need the other factor.
        jet::PutU32(bytes->data() + c.page * 2048 + c.offset, c.value);
        const JetDatabase db = JetDatabase::OpenBytes("copy.mdb", bytes, "");
        // The definition page number from the intact file still holds, since only a leaf was
        // changed.
        const jet::TableDef def = jet::ReadTableDef(db.pages(), t.def.tdefPage);
        const jet::TableIndexes indexes = jet::ReadIndexes(db.pages(), def);
        // Only the walk is inside the try: the definitions must still read without error, and the
        // damage must be noticed while the pages are followed. The indexes are those read from the
        // copy, not `pk`, which belongs to the intact file.
        try {
            for (const auto& index : indexes.physical)
                (void)jet::WalkIndex(db.pages(), def, index);
            ADD_FAILURE() << "no error";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Damaged) << e.what();
        }
    }
}
