// A glossary-sized table (100,000 rows of a term and a definition, written by
// the store's own creator): every row comes back in order, the page map is
// the reference kind, and the table costs at most about twice its text.
#include <gtest/gtest.h>

#include "JetCreate.h"
#include "JetDatabase.h"
#include "JetFormat.h"
#include "TestSupport.h"

using namespace quorlin::store;

TEST(ReaderLargeTable, HundredThousandRowsReadBackCompactly)
{
    constexpr int kRows = 100000;
    std::vector<TextRow> rows;
    rows.reserve(kRows);
    std::size_t textBytes = 0;
    for (int i = 0; i < kRows; ++i) {
        TextRow row{"Term " + std::to_string(i), "The meaning of card " + std::to_string(i * 7) + " in a reading \xE2\x80\x94 \xC3\xA9t\xC3\xA9"};
        if (i % 1000 == 5)
            row[1] = std::nullopt;
        if (i % 1000 == 6)
            row[1] = std::string();
        textBytes += row[0]->size() + (row[1] ? row[1]->size() : 0);
        rows.push_back(std::move(row));
    }
    CreateOptions options;
    options.columns = {"Key", "names"};
    options.password = "Pentacles";
    auto image = std::make_shared<const std::vector<std::uint8_t>>(BuildDatabaseImage(options, rows));

    const auto db = JetDatabase::OpenBytes("large.dll", image, "Pentacles");
    const auto info = db.findTable("data");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->rowCount, kRows);
    const auto def = jet::ReadTableDef(db.pages(), info->tdefPage);
    EXPECT_EQ(jet::ReadUsageMap(db.pages(), def.ownedMap).type, 1) << "a table this size needs a reference map";

    const TableData data = db.readTable("data");
    ASSERT_EQ(data.rowCount(), static_cast<std::size_t>(kRows));
    ASSERT_EQ(data.columnCount(), 2u);
    EXPECT_EQ(data.textBytes(), textBytes);
    std::size_t mismatches = 0;
    for (int i = 0; i < kRows; ++i) {
        for (std::size_t c = 0; c < 2; ++c) {
            const auto cell = data.cell(static_cast<std::size_t>(i), c);
            const auto& expected = rows[static_cast<std::size_t>(i)][c];
            if (cell.has_value() != expected.has_value() || (cell && *cell != *expected)) {
                if (++mismatches < 5)
                    ADD_FAILURE() << "row " << i << " column " << c;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_LE(data.memoryBytes(), 2 * textBytes);
}

// Memo values in each of their three forms (inline, one long-value row, a
// chain of them) read back whole, and as mdbtools reads them.
TEST(ReaderLargeTable, MemoValuesInEveryForm)
{
    std::vector<TextRow> rows;
    const std::vector<std::size_t> lengths = {0, 10, 60, 3000, 4100, 9000, 30000};
    for (std::size_t n : lengths) {
        std::string text;
        for (std::size_t i = 0; text.size() < n; ++i)
            text += static_cast<char>('a' + (i * 7 + n) % 26);
        rows.push_back({"len " + std::to_string(n), text});
    }
    rows.push_back({"null", std::nullopt});
    CreateOptions options;
    options.columns = {"Key"};
    options.memoColumns = {"Definition"};
    quorlin::test::TempDir dir;
    const std::string path = (dir / "memo.dll").string();
    CreateDatabase(path, options, rows);

    const auto db = JetDatabase::Open(path, "");
    const TableData data = db.readTable("data");
    ASSERT_EQ(data.rowCount(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(*rows[r][0]);
        const auto cell = data.cell(r, 1);
        ASSERT_EQ(cell.has_value(), rows[r][1].has_value());
        if (cell) {
            EXPECT_EQ(*cell, *rows[r][1]);
        }
    }
    if (!quorlin::test::HaveMdbTools())
        GTEST_SKIP() << "mdbtools is not installed";
    const auto out = quorlin::test::RunCommand("mdb-export -H " + quorlin::test::Quote(path) + " data");
    ASSERT_EQ(out.exitCode, 0);
    // (mdbtools prints an empty value like a null one, so the empty memo is left out.)
    for (std::size_t r = 1; r + 1 < rows.size(); ++r)
        EXPECT_NE(out.out.find("\"" + *rows[r][1] + "\""), std::string::npos) << "length " << lengths[r];
}
