// Appends to real Access files that an outside checker takes and our writer
// once refused, and the rules those files carry: each case is a fixture, an
// optional change made to it first, and rows that must be taken (and read
// back as written) or refused (the file unchanged). Every file ends checked
// by the Jackcess oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "JackcessOracle.h"
#include "JetDatabase.h"
#include "JetFormat.h"
#include "JetRelationships.h"
#include "JetWriter.h"
#include "TableAppender.h"
#include "TestSupport.h"
#include "WriteBatch.h"
#include "WriterSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace quorlin;
using namespace quorlin::test::writer;

// The row slot of a usage map row (Jet 4) whose last pointer slot is set to
// 0xFFFFFF80, as Access left it in a public test file.
void SetLastReferenceSlot(const fs::path& file)
{
    std::vector<std::uint8_t> bytes = Bytes(file);
    const std::size_t page = 25 * 4096;   // the reference map row of ucanaccess_functionsV2000
    const std::size_t start = (bytes[page + 14] | (bytes[page + 15] << 8)) & 0x1FFF;
    ASSERT_EQ(bytes[page + start], 1) << "a reference map";
    const std::size_t last = page + start + 1 + 4 * 16;
    ASSERT_EQ(bytes[last] | bytes[last + 1] | bytes[last + 2] | bytes[last + 3], 0) << "an unused slot";
    bytes[last] = 0x80;
    bytes[last + 1] = bytes[last + 2] = bytes[last + 3] = 0xFF;
    test::WriteFile(file, std::string(bytes.begin(), bytes.end()));
}

// Adds rows to the file's MSysRelationships: `child`.`column` refers to
// `parent`.`parentColumn`, with `grbit` as its flags.
void AddRelationship(const fs::path& file, const std::string& name, const std::string& child,
                     const std::string& column, const std::string& parent, const std::string& parentColumn,
                     std::uint32_t grbit)
{
    const store::JetDatabase db = store::JetDatabase::Open(file.string(), "");
    const store::TableData catalog = db.readTableAt(2);
    std::uint32_t tdef = 0;
    for (std::size_t r = 0; r < catalog.rowCount(); ++r)
        if (catalog.cell(r, static_cast<std::size_t>(catalog.columnIndex("Name"))) == "MSysRelationships")
            tdef = static_cast<std::uint32_t>(
                std::stoul(std::string(*catalog.cell(r, static_cast<std::size_t>(catalog.columnIndex("Id"))))) & 0xFFFFFF);
    ASSERT_NE(tdef, 0u);
    store::JetImage image = store::JetImage::FromPages(db.pages());
    image.LoadGlobalMap();
    {
        store::TableAppender appender(image, store::jet::ReadTableDef(db.pages(), tdef));
        std::vector<std::optional<std::string>> values(appender.def().columns.size());
        auto set = [&](const char* field, std::string value) {
            const int at = appender.ColumnIndex(field);
            ASSERT_GE(at, 0) << field;
            values[static_cast<std::size_t>(at)] = std::move(value);
        };
        set("szRelationship", name);
        set("szObject", child);
        set("szColumn", column);
        set("szReferencedObject", parent);
        set("szReferencedColumn", parentColumn);
        set("grbit", std::to_string(grbit));
        set("ccolumn", "1");
        set("icolumn", "0");
        appender.Append(values);
        appender.Flush();
    }
    image.Flush();
    const std::vector<std::uint8_t> bytes = image.Encode();
    test::WriteFile(file, std::string(bytes.begin(), bytes.end()));
}

// The stored Date/Time values of `column`, by the value of `keyColumn`.
std::map<std::string, std::uint64_t> StoredDates(const fs::path& file, const std::string& table,
                                                 const std::string& keyColumn, const std::string& column)
{
    const store::JetDatabase db = store::JetDatabase::Open(file.string(), "");
    const store::jet::TableDef def = store::jet::ReadTableDef(db.pages(), db.findTable(table)->tdefPage);
    std::size_t key = 0, date = 0;
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        if (def.columns[i].name == keyColumn)
            key = i;
        if (def.columns[i].name == column)
            date = i;
    }
    std::map<std::string, std::uint64_t> out;
    std::vector<store::jet::Cell> cells;
    for (const store::jet::LocatedRow& row : store::jet::LocateRows(db.pages(), def)) {
        store::jet::CrackRow(db.pages(), def, row.data, cells);
        std::string name;
        store::jet::AppendCellText(db.pages(), def.columns[key], cells[key], name);
        std::uint64_t bits = ~std::uint64_t{0};   // null
        if (cells[date].present)
            std::memcpy(&bits, cells[date].data.data(), 8);
        out[name] = bits;
    }
    return out;
}

struct Step {
    Row row;
    const char* refusedWith = nullptr;   // a piece of the message; null: taken
};

struct Finding {
    const char* name;
    const char* fixture;
    const char* table;
    std::vector<std::string> columns;
    std::function<void(const fs::path&)> prepare;
    std::function<std::vector<Step>(const fs::path&)> steps;
    // After the steps: more checks on the file.
    std::function<void(const fs::path&, const std::vector<Step>&)> verify;
    bool readBackAsWritten = true;   // false: the engine fills in what a row leaves null
};

void PrintTo(const Finding& f, std::ostream* os) { *os << f.name; }

std::function<std::vector<Step>(const fs::path&)> Rows(std::vector<Step> steps)
{
    return [steps](const fs::path&) { return steps; };
}

// The appended rows read back (by our reader and by Jackcess) exactly as written.
void TakenRowsReadBack(const fs::path& file, const char* table, const std::vector<std::string>& columns,
                       const std::vector<Step>& steps)
{
    const Table ours = ReadOurs(file, table);
    std::vector<Row> seen;
    for (const Row& r : ours.rows) {
        Row picked;
        for (const std::string& c : columns)
            for (std::size_t i = 0; i < ours.columns.size(); ++i)
                if (ours.columns[i] == c)
                    picked.push_back(r[i]);
        seen.push_back(picked);
    }
    for (const Step& s : steps) {
        if (s.refusedWith)
            continue;
        EXPECT_NE(std::find(seen.begin(), seen.end(), s.row), seen.end()) << "missing " << Show(s.row);
    }
}

const std::vector<Finding>& Findings()
{
    static const std::vector<Finding> findings = {
        // 1. A reference usage map whose unused slot holds a value that is
        // not a page number.
        {"reference_map_slot_that_is_not_a_page",
         "jet4/ucanaccess_functionsV2000.mdb",
         "t_funcs",
         {"id", "descr"},
         SetLastReferenceSlot,
         Rows({{{"7", "appended past the odd slot"}}, {{"8", std::string(3000, 'm')}}}),
         [](const fs::path& file, const std::vector<Step>&) {
             const std::vector<std::uint8_t> bytes = Bytes(file);
             const std::size_t page = 25 * 4096;
             const std::size_t start = (bytes[page + 14] | (bytes[page + 15] << 8)) & 0x1FFF;
             const std::size_t last = page + start + 1 + 4 * 16;
             EXPECT_EQ(bytes[last], 0x80) << "the slot is written back as it was";
             EXPECT_EQ(bytes[last + 3], 0xFF);
         }},
        // 2. Kana, kanji and polytonic Greek in a Jet 4 text index: every
        // kind of code the sort order's tables hold; a surrogate is still
        // refused by name.
        {"every_kind_of_sort_code_in_a_text_index",
         "jet4/jackcess_bigIndexTestV2000.mdb",
         "Table1",
         {"col1", "col2"},
         nullptr,
         Rows({{{"\u6f22\u5b57\u4eee\u540d\u4ea4\u3058\u308a\u6587", "Japanese"}},
               {{"\u03f0\u03b1\u1f76 \u03c4\u03cc\u03c4' \u1f10\u03b3\u1f7c \u039a\u03cd\u03f0\u03bb\u03c9\u03c0\u03b1", "Greek"}},
               {{"\u304c\u3063\u3064\u30fc\u3041-", "kana with a hyphen"}},
               {{"a\u0301\u200b\ufeffb", "combining accent, zero width, ignored"}},
               {{"moon \U0001F319", "outside the basic plane"}, "U+D83C"}}),
         nullptr},
        // 3. Jet 3: the five bytes the code page leaves undefined, as the
        // C1 controls they read as; the whole index-codes table read and
        // appended back under new keys.
        {"jet3_reads_what_it_writes",
         "jet3/jackcess_testIndexCodesV1997.mdb",
         "Table1_desc",
         {"name", "data"},
         nullptr,
         [](const fs::path& file) {
             std::vector<Step> steps{{{"c1 \u0081\u008d\u008f\u0090\u009d", "\u0081 and \u009d"}}};
             for (const Row& r : ReadOurs(file, "Table1_desc").rows)
                 steps.push_back({{test::Join(std::string("+"), r[0].value_or("")), r[1]}});
             steps.push_back({{"\u0100", "beyond the code page"}, "U+0100"});
             return steps;
         },
         nullptr},
        // 4. Referential integrity: a child row needs its parent, compared as
        // the index compares (letter case aside); a null refers to nothing.
        {"enforced_relationship",
         "jet4/jackcess_testIndexPropertiesV2000.mdb",
         "TableIgnoreNulls1_temp",
         {"row", "data"},
         [](const fs::path& file) {
             AddRelationship(file, "DataOfRow", "TableIgnoreNulls1_temp", "data", "TableIgnoreNulls1", "row", 0);
         },
         Rows({{{"c1", "row0"}},
               {{"c2", "nobody"}, "relationship \"DataOfRow\""},
               {{"c3", std::nullopt}},
               {{"c4", "ROW9"}},
               {{"c5", "row10"}, "TableIgnoreNulls1"}}),
         nullptr},
        // ... and a relationship marked "no integrity" takes orphans.
        {"relationship_without_integrity",
         "jet4/jackcess_testIndexPropertiesV2000.mdb",
         "TableIgnoreNulls1_temp",
         {"row", "data"},
         [](const fs::path& file) {
             AddRelationship(file, "Loose", "TableIgnoreNulls1_temp", "data", "TableIgnoreNulls1", "row", 0x02);
         },
         Rows({{{"c1", "nobody"}}}),
         nullptr},
        // 5. Currency at both ends of its range, and one past each.
        {"currency_range",
         "jet3/jackcess_testV1997.mdb",
         "Table1",
         {"A", "H"},
         nullptr,
         Rows({{{"max", "922337203685477.5807"}},
               {{"min", "-922337203685477.5808"}},
               {{"over", "922337203685477.5808"}, "cannot be stored in field H"},
               {{"under", "-922337203685477.5809"}, "cannot be stored in field H"},
               {{"whole", "-922337203685477"}}}),
         [](const fs::path& file, const std::vector<Step>&) {
             if (!test::RequireJackcess())
                 return;
             const test::JackcessTable j = test::ReadJackcess(file, "Table1");
             std::set<std::string> money;
             for (const auto& r : j.rows)
                 money.insert(r[7].value_or(""));
             EXPECT_TRUE(money.count("922337203685477.5807"));
             EXPECT_TRUE(money.count("-922337203685477.5808"));
         }},
        // Replication ID AutoNumber: a row that names none gets a new one.
        {"replication_id_generated",
         "jet3/jackcess_testV1997.mdb",
         "Table4",
         {"name", "data"},
         nullptr,
         Rows({{{"first", std::nullopt}}, {{"second", std::nullopt}},
               {{"given", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"}}}),
         [](const fs::path& file, const std::vector<Step>&) {
             const Table t = ReadOurs(file, "Table4");
             std::set<std::string> ids;
             for (const Row& r : t.rows) {
                 ASSERT_TRUE(r[1]) << Show(r);
                 ASSERT_EQ(r[1]->size(), 38u) << *r[1];
                 if (r[0] != "given") {
                     EXPECT_EQ((*r[1])[15], '4') << "a random GUID: " << *r[1];
                 }
                 ids.insert(*r[1]);
             }
             EXPECT_EQ(ids.size(), 3u);
         },
         false},
        // Dates below a second: the reader's text, appended back, stores the
        // very same value.
        {"dates_keep_their_precision",
         "jet3/jackcess_testIndexCodesV1997.mdb",
         "Table6",
         {"name", "data"},
         nullptr,
         [](const fs::path& file) {
             std::vector<Step> steps;
             for (const Row& r : ReadOurs(file, "Table6").rows)
                 steps.push_back({{test::Join(std::string("again "), r[0].value_or("")), r[1]}});
             steps.push_back({{"fraction", "2003-11-22 22:42:58.25"}});
             steps.push_back({{"not a time", "2003-11-22 22:42:58."}, "not a date"});
             return steps;
         },
         [](const fs::path& file, const std::vector<Step>&) {
             const auto stored = StoredDates(file, "Table6", "name", "data");
             int compared = 0;
             for (const auto& [name, bits] : stored) {
                 const auto copy = stored.find("again " + name);
                 if (copy == stored.end())
                     continue;
                 EXPECT_EQ(copy->second, bits) << name;
                 ++compared;
             }
             EXPECT_EQ(compared, 23);
             int belowASecond = 0;
             for (const Row& r : ReadOurs(file, "Table6").rows)
                 belowASecond += r[1] && r[1]->find('.') != std::string::npos;
             EXPECT_GE(belowASecond, 2) << "the fixture holds values below a second";
             double quarter = 0;
             const std::uint64_t q = stored.at("fraction");
             std::memcpy(&quarter, &q, 8);
             EXPECT_NEAR((quarter - std::floor(quarter)) * 86400, 22 * 3600 + 42 * 60 + 58.25, 1e-6);
         }},
    };
    return findings;
}

class Fidelity : public ::testing::TestWithParam<Finding> {};

TEST_P(Fidelity, TakenAsWrittenRefusedWithNothingChanged)
{
    if (!test::HaveFixtures())
        GTEST_SKIP() << "the fixture folder " << test::FixturesDir() << " is absent";
    const Finding& f = GetParam();
    test::TempDir dir;
    const fs::path file = dir / fs::path(f.fixture).filename();
    fs::copy_file(test::FixturesDir() / f.fixture, file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    if (f.prepare)
        f.prepare(file);
    if (HasFatalFailure())
        return;
    const std::vector<Step> steps = f.steps(file);
    for (const Step& s : steps) {
        SCOPED_TRACE(Show(s.row));
        const std::vector<std::uint8_t> before = Bytes(file);
        try {
            store::AppendRow(file.string(), "", f.table, f.columns, s.row);
            EXPECT_EQ(s.refusedWith, nullptr) << "taken";
        } catch (const store::StoreError& e) {
            ASSERT_NE(s.refusedWith, nullptr) << e.what();
            EXPECT_EQ(e.kind(), store::ErrorKind::Unsupported) << e.what();
            EXPECT_NE(std::string(e.what()).find(s.refusedWith), std::string::npos) << e.what();
            EXPECT_EQ(Bytes(file), before) << "a refused row changes nothing";
        }
    }
    if (f.readBackAsWritten)
        TakenRowsReadBack(file, f.table, f.columns, steps);
    if (f.verify)
        f.verify(file, steps);
    test::ExpectJackcessCheck(file);
}

INSTANTIATE_TEST_SUITE_P(Findings, Fidelity, ::testing::ValuesIn(Findings()),
                         [](const auto& info) { return std::string(info.param.name); });

// Within one write a row appended to the referred table is a parent for the
// rows after it, whichever table was appended to first; a row refused in the
// batch leaves the batch as it was.
TEST(Relationships, ParentsAppendedInTheSameBatchCount)
{
    if (!test::HaveFixtures())
        GTEST_SKIP() << "the fixture folder " << test::FixturesDir() << " is absent";
    test::TempDir dir;
    const fs::path file = dir / "r.mdb";
    fs::copy_file(test::FixturesDir() / "jet4/jackcess_testIndexPropertiesV2000.mdb", file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    AddRelationship(file, "DataOfRow", "TableIgnoreNulls1_temp", "data", "TableIgnoreNulls1", "row", 0);
    const std::string path = file.string();
    const std::vector<std::uint8_t> before = Bytes(file);
    store::BeginWriteBatch();
    try {
        store::AppendRow(path, "", "TableIgnoreNulls1_temp", {"row", "data"}, {"c1", "row0"});
        EXPECT_THROW(store::AppendRow(path, "", "TableIgnoreNulls1_temp", {"row", "data"}, {"c2", "later"}),
                     store::StoreError);
        store::AppendRow(path, "", "TableIgnoreNulls1", {"row", "data"}, {"later", std::nullopt});
        store::AppendRow(path, "", "TableIgnoreNulls1_temp", {"row", "data"}, {"c2", "LATER"});
    } catch (...) {
        store::AbandonWriteBatch();
        throw;
    }
    EXPECT_EQ(Bytes(file), before) << "nothing is written before the commit";
    EXPECT_TRUE(store::CommitWriteBatch().empty());
    // A new batch: the parent first, then the child, each table's appender
    // made when it is first appended to.
    store::BeginWriteBatch();
    store::AppendRow(path, "", "TableIgnoreNulls1", {"row"}, {"first"});
    store::AppendRow(path, "", "TableIgnoreNulls1_temp", {"row", "data"}, {"c3", "first"});
    EXPECT_THROW(store::AppendRow(path, "", "TableIgnoreNulls1_temp", {"row", "data"}, {"c4", "nobody"}),
                 store::StoreError);
    EXPECT_TRUE(store::CommitWriteBatch().empty());
    const Table children = ReadOurs(file, "TableIgnoreNulls1_temp");
    EXPECT_EQ(children.rows, (std::vector<Row>{{"c1", "row0"}, {"c2", "LATER"}, {"c3", "first"}}));
    test::ExpectJackcessCheck(file);
}

// The relationships as the file records them: names, both sides, the column
// pairs in order, and whether each is enforced.
TEST(Relationships, ReadFromTheCatalogue)
{
    if (!test::HaveFixtures())
        GTEST_SKIP() << "the fixture folder " << test::FixturesDir() << " is absent";
    test::TempDir dir;
    const fs::path file = dir / "r.mdb";
    fs::copy_file(test::FixturesDir() / "jet4/jackcess_testIndexPropertiesV2000.mdb", file);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    {
        const store::JetDatabase db = store::JetDatabase::Open(file.string(), "");
        EXPECT_TRUE(store::ReadRelationships(db.pages()).empty());
    }
    AddRelationship(file, "Strict", "TableUnique1_temp", "data", "TableIgnoreNulls1", "row", 0x1100);
    AddRelationship(file, "Loose", "TableIgnoreNulls2", "data1", "TableIgnoreNulls1", "row", 0x02);
    const store::JetDatabase db = store::JetDatabase::Open(file.string(), "");
    const std::vector<store::Relationship> found = store::ReadRelationships(db.pages());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "Strict");
    EXPECT_EQ(found[0].table, "TableUnique1_temp");
    EXPECT_EQ(found[0].referencedTable, "TableIgnoreNulls1");
    EXPECT_EQ(found[0].columns, std::vector<std::string>{"data"});
    EXPECT_EQ(found[0].referencedColumns, std::vector<std::string>{"row"});
    EXPECT_TRUE(found[0].enforced());
    EXPECT_EQ(found[1].name, "Loose");
    EXPECT_FALSE(found[1].enforced());
    test::ExpectJackcessCheck(file);
}

} // namespace
