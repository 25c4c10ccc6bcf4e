// The one table of column sizes against what Access wrote: every column
// descriptor of a fixed-size type in real files declares the length the
// table gives, and the row bytes the table derives from it lay the fixed
// columns of real tables out without overlap (a Boolean, kept in the null
// mask, takes none).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "JetDatabase.h"
#include "JetFormat.h"
#include "TestSupport.h"

using namespace quorlin::store;

namespace {

// Files holding Boolean and Numeric columns beside the other fixed types.
const char* const Files[] = {
    "jet3/jackcess_testV1997.mdb",
    "jet3/jackcess_test2V1997.mdb",
    "jet3/jackcess_testIndexCodesV1997.mdb",
    "jet4/jackcess_test2V2000.mdb",
    "jet4/ucanaccess_functionsV2000.mdb",
};

bool HasFixedSize(int type)
{
    switch (type) {
    case TypeBoolean: case TypeByte: case TypeInt16: case TypeInt32: case TypeMoney: case TypeFloat:
    case TypeDouble: case TypeDateTime: case TypeGuid: case TypeNumeric:
        return true;
    default:
        return false;
    }
}

struct Table {
    std::string file;
    std::string name;
    jet::TableDef def;
};

std::vector<Table> TablesOfFiles()
{
    std::vector<Table> tables;
    for (const char* name : Files) {
        const std::string path = (quorlin::test::FixturesDir() / name).string();
        const JetDatabase db = JetDatabase::Open(path, "");
        for (const TableInfo& info : db.userTables())
            tables.push_back({name, info.name, jet::ReadTableDef(db.pages(), info.tdefPage)});
    }
    return tables;
}

TEST(ColumnSizes, DescriptorsOfRealFilesDeclareTheTablesLengths)
{
    if (!quorlin::test::HaveFixtures())
        GTEST_SKIP() << "no fixtures";
    std::map<int, int> seen;   // columns checked, by type
    for (const Table& t : TablesOfFiles())
        for (const jet::ColumnDef& c : t.def.columns) {
            if (!HasFixedSize(c.type))
                continue;
            ++seen[c.type];
            EXPECT_EQ(c.length, jet::DeclaredFixedLength(c.type))
                << t.file << ": column " << c.name << " of type " << c.type;
        }
    // The two types the table once disagreed on are among them.
    EXPECT_GE(seen[TypeBoolean], 2);
    EXPECT_GE(seen[TypeNumeric], 1);
    EXPECT_GE(seen.size(), 8u);
}

TEST(ColumnSizes, FixedColumnsOfRealTablesTakeTheirRowBytesWithoutOverlap)
{
    if (!quorlin::test::HaveFixtures())
        GTEST_SKIP() << "no fixtures";
    int booleansBesideOthers = 0;
    for (const Table& t : TablesOfFiles()) {
        struct Span {
            std::size_t start, end;
            std::string name;
        };
        std::vector<Span> spans;
        bool hasBoolean = false;
        for (const jet::ColumnDef& c : t.def.columns) {
            if (!c.fixed())
                continue;
            hasBoolean = hasBoolean || c.type == TypeBoolean;
            const auto start = static_cast<std::size_t>(c.fixedOffset);
            const std::size_t bytes = jet::FixedFieldBytes(c);
            if (bytes > 0)
                spans.push_back({start, start + bytes, c.name});
        }
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
        for (std::size_t i = 1; i < spans.size(); ++i)
            EXPECT_LE(spans[i - 1].end, spans[i].start)
                << t.file << " " << t.name << ": " << spans[i - 1].name << " runs into " << spans[i].name;
        if (hasBoolean && !spans.empty())
            ++booleansBesideOthers;
    }
    // Booleans share their offset with the first other fixed column: a
    // Boolean that took a byte in the row would overlap it.
    EXPECT_GE(booleansBesideOthers, 2);
}

} // namespace
