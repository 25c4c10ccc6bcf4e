// The indexes Access wrote into the fixtures, against the indexes built from
// the tables' rows: the same keys, in the same order, with the same row
// pointers. Every table of every fixture that has an index takes part,
// system tables included (their names and numbers exercise the key codes).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "JetDatabase.h"
#include "JetFormat.h"
#include "JetIndex.h"
#include "ReaderTestSupport.h"

using namespace quorlin::store;
using namespace quorlin::test;

namespace {

std::string Hex(const jet::Bytes& b)
{
    std::string s;
    char buf[4];
    for (std::uint8_t c : b) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        s += buf;
    }
    return s;
}

std::string Describe(const jet::IndexEntry& e)
{
    return Hex(e.key) + " @" + std::to_string(e.row.page) + ":" + std::to_string(e.row.row);
}

// Every table's definition page, system tables included, from the catalogue.
std::vector<std::uint32_t> AllTables(const JetDatabase& db)
{
    const TableData catalog = db.readTableAt(2);
    const int id = catalog.columnIndex("Id");
    const int type = catalog.columnIndex("Type");
    std::vector<std::uint32_t> pages;
    for (std::size_t r = 0; r < catalog.rowCount(); ++r) {
        const auto t = catalog.cell(r, static_cast<std::size_t>(type));
        const auto i = catalog.cell(r, static_cast<std::size_t>(id));
        if (t && i && (std::stol(std::string(*t)) & 0x7F) == 1)
            pages.push_back(static_cast<std::uint32_t>(std::stol(std::string(*i)) & 0x00FFFFFF));
    }
    return pages;
}

struct Counts {
    int indexes = 0;
    int entries = 0;
    int textIndexes = 0;
    int descending = 0;
    int multiPage = 0;
};

} // namespace

TEST(IndexOracle, BuiltEntriesMatchWhatAccessWrote)
{
    const auto fixtures = ManifestFixtures();
    if (fixtures.empty())
        GTEST_SKIP() << "no fixtures beside the checkout (../shared/fixtures)";
    Counts counts;
    for (const FixtureFile& f : fixtures) {
        SCOPED_TRACE(f.name);
        const JetDatabase db = JetDatabase::Open(f.path.string(), f.password);
        const jet::Pages& pages = db.pages();
        for (std::uint32_t tdef : AllTables(db)) {
            const jet::TableDef def = jet::ReadTableDef(pages, tdef);
            const jet::TableIndexes indexes = jet::ReadIndexes(pages, def);
            for (const jet::PhysicalIndex& index : indexes.physical) {
                SCOPED_TRACE("table page " + std::to_string(tdef) + ", index " + index.name);
                const auto written = jet::WalkIndex(pages, def, index);
                const auto built = jet::BuildIndexEntries(pages, def, index);
                ASSERT_EQ(written.size(), built.size());
                for (std::size_t i = 0; i < written.size(); ++i)
                    ASSERT_EQ(Describe(written[i]), Describe(built[i])) << "entry " << i;
                ++counts.indexes;
                counts.entries += static_cast<int>(written.size());
                for (const auto& c : index.columns) {
                    counts.descending += c.ascending ? 0 : 1;
                    for (const auto& col : def.columns)
                        if (col.number == c.columnNumber && col.type == TypeText)
                            ++counts.textIndexes;
                }
                if (jet::ReadIndexPage(pages, index.firstPage).type == jet::PageIndexNode)
                    ++counts.multiPage;
            }
        }
    }
    // The comparison above covered real variety: text, descending columns,
    // and trees deeper than one page.
    EXPECT_GT(counts.entries, 1000);
    EXPECT_GT(counts.textIndexes, 20);
    EXPECT_GT(counts.descending, 5);
    EXPECT_GT(counts.multiPage, 2);
    std::printf("%d indexes, %d entries compared\n", counts.indexes, counts.entries);
}
