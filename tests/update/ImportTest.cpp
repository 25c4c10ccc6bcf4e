// The import as plain functions: agreement with the row-by-row walk, files
// outside the application folder, a glossary that cannot be written, update
// files beyond 16-bit row counts, temporary files of killed writers, and a
// kill at any moment of an import.
#include "RowByRowImport.h"
#include "UpdateImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GlossaryFiles.h"
#include "GlossaryFolder.h"
#include "JetCreate.h"
#include "TestSupport.h"
#include "UpdateTestFiles.h"
#include "modDB.h"

using namespace quorlin;

namespace {

namespace fs = std::filesystem;
using namespace updatetest;
using quorlin::test::LockHolder;
using quorlin::test::TempDir;


const std::vector<std::string> kColumns = {"Key", "Link", "names"};

std::string Failures(const update::ImportResult& result)
{
    std::string text;
    for (const auto& failure : result.failures)
        text += failure.glossary + ": " + quorlin::store::ErrorKindName(failure.kind) + ": " + failure.message + "\n";
    return text;
}

Rows Sorted(Rows rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// A random folder: a catalogue of three glossaries, their files, one file
// the catalogue does not list, and an update file whose names, keys and
// links are drawn so that case variants, spaces, duplicates and nulls meet.
void MakeRandomFolder(const fs::path& folder, const fs::path& updateFile, unsigned seed)
{
    std::mt19937 random(seed);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    const std::vector<std::string> links = {"L1", "L2", "l1", "L3", "http://x/a", "http://x/A", " L1", "L4"};
    WriteTable(folder / "pt.dll", Catalogue({"Tarot", "ANGELS", "crystal ball"}));
    for (const char* file : {"tarot.dll", "angels.dll", "crystal ball.dll", "runes.dll"}) {
        Rows rows;
        for (int i = 0, n = static_cast<int>(random() % 4); i < n; ++i)
            rows.push_back({quorlin::test::Join("k", std::to_string(i)), pick(links), std::string("x")});
        WriteTable(folder / file, Glossary(rows));
    }
    const std::vector<std::string> names = {"TAROT", "tarot", "Tarot", " tarot", "tarot ", "angels", "Angels",
                                            "Crystal Ball", "runes", "RUNES", "missing", "../tarot"};
    Rows update;
    for (int i = 0; i < 60; ++i) {
        Value name = pick(names), key = quorlin::test::Join("term", std::to_string(i)), link = pick(links);
        if (random() % 17 == 0)
            name.reset();
        if (random() % 19 == 0)
            key.reset();
        if (random() % 23 == 0)
            link.reset();
        update.push_back({name, key, link});
    }
    WriteTable(updateFile, Table{{"names", "Key", "Link"}, update});
}

class ImportFolder : public ::testing::Test {
protected:
    TempDir temp;
    const std::string busy = ".tarot.dll.00000000000000aa.tmp";
    fs::path app = temp / "app";
    fs::path update = temp / "update.mdb";
    void SetUp() override
    {
        fs::create_directories(app);
        UseAppFolder(app);
    }
};

TEST_F(ImportFolder, FastImportWritesWhatTheRowByRowWalkWrites)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(quorlin::test::Join("seed ", std::to_string(seed)));
        const fs::path a = temp / quorlin::test::Join("a", std::to_string(seed));
        const fs::path b = temp / quorlin::test::Join("b", std::to_string(seed));
        fs::create_directories(a);
        UseAppFolder(a);
        MakeRandomFolder(a, update, seed);
        CopyFolder(a, b);
        const auto before = Snapshot(a);

        const update::ImportResult fast = update::ImportUpdateFile(update.string());
        UseAppFolder(b);
        const update::ImportResult slow = updatereference::ImportUpdateFileRowByRow(update.string());

        EXPECT_FALSE(fast.nothingToUpdate);
        EXPECT_EQ(fast.rowsRead, 60);
        EXPECT_EQ(fast.rowsAppended, slow.rowsAppended);
        EXPECT_EQ(fast.rowsDuplicate, slow.rowsDuplicate);
        EXPECT_EQ(fast.rowsNoTarget, slow.rowsNoTarget);
        EXPECT_EQ(fast.rowsIncomplete, slow.rowsIncomplete);
        EXPECT_GT(fast.rowsAppended, 0);
        EXPECT_TRUE(fast.failures.empty()) << Failures(fast);
        for (const char* file : {"tarot.dll", "angels.dll", "crystal ball.dll", "runes.dll"}) {
            SCOPED_TRACE(file);
            UseAppFolder(a);
            const Rows fastRows = ReadWithStore(a / file, kColumns);
            UseAppFolder(b);
            const Rows slowRows = ReadWithStore(b / file, kColumns);
            EXPECT_EQ(fastRows, slowRows) << "fast:\n" << Describe(fastRows) << "row by row:\n" << Describe(slowRows);
        }
        EXPECT_EQ(Snapshot(a)["pt.dll"], before.at("pt.dll")) << "the catalogue never changes";
        UseAppFolder(app);
    }
}

TEST_F(ImportFolder, NamesThatPointAwayFromAGlossaryReachNoFile)
{
    // Files an unsafe name could point at, outside and below the folder.
    fs::create_directories(app / "sub");
    WriteTable(temp / "escape.dll", Glossary({}));
    WriteTable(app / "sub" / "inner.dll", Glossary({}));
    // A catalogue that could hold terms: still no row may reach it.
    WriteTable(app / "pt.dll", Table{{"names", "Key", "Link"}, {{"../escape", "", ""}, {"sub/inner", "", ""}}});
    const auto catalogue = quorlin::test::ReadFile(app / "pt.dll");
    WriteTable(app / "plain.dll", Glossary({}));
    const auto outside = quorlin::test::ReadFile(temp / "escape.dll");
    const auto below = quorlin::test::ReadFile(app / "sub" / "inner.dll");
    WriteTable(update, Table{{"names", "Key", "Link"},
                             {{"../escape", "a", "L1"},
                              {"sub/inner", "b", "L2"},
                              {"..", "c", "L3"},
                              {std::string("pl\x01" "ain"), "d", "L4"},
                              {std::string("plain\0", 6), "e", "L5"},
                              {"PT", "g", "L7"},
                              {"plain", "f", "L6"}}});

    const update::ImportResult result = update::ImportUpdateFile(update.string());

    EXPECT_TRUE(result.failures.empty()) << Failures(result);
    EXPECT_EQ(result.rowsNoTarget, 6);
    EXPECT_EQ(result.rowsAppended, 1);
    EXPECT_EQ(quorlin::test::ReadFile(temp / "escape.dll"), outside);
    EXPECT_EQ(quorlin::test::ReadFile(app / "sub" / "inner.dll"), below);
    EXPECT_EQ(quorlin::test::ReadFile(app / "pt.dll"), catalogue);
    EXPECT_EQ(ReadWithStore(app / "plain.dll", kColumns), (Rows{{"f", "L6", "plain"}}));
}

TEST_F(ImportFolder, DotsInsideAGlossaryNameAreOrdinaryCharacters)
{
    WriteTable(app / "pt.dll", Catalogue({"a..b", "Tarot..Deck"}));
    WriteTable(app / "a..b.dll", Glossary({{"Old", "L-old", "a..b"}}));
    WriteTable(app / "tarot..deck.dll", Glossary({}));
    WriteTable(app / "...dll", Glossary({}));
    WriteTable(update, Table{{"names", "Key", "Link"},
                             {{"A..B", "Ace", "L1"}, {"tarot..deck", "Cups", "L2"}, {"..", "c", "L3"}}});

    const update::ImportResult result = update::ImportUpdateFile(update.string());

    EXPECT_TRUE(result.failures.empty()) << Failures(result);
    EXPECT_EQ(result.rowsAppended, 2);
    EXPECT_EQ(result.rowsNoTarget, 1);
    EXPECT_EQ(Sorted(ReadWithStore(app / "a..b.dll", kColumns)), Sorted(Rows{{"Old", "L-old", "a..b"}, {"Ace", "L1", "a..b"}}));
    EXPECT_EQ(ReadWithStore(app / "tarot..deck.dll", kColumns), (Rows{{"Cups", "L2", "tarot..deck"}}));
    EXPECT_TRUE(ReadWithStore(app / "...dll", kColumns).empty());
}

TEST_F(ImportFolder, UpdateFilesBeyondSixteenBitRowCountsAreWalkedWhole)
{
    constexpr int kRows = 40000;
    WriteTable(app / "pt.dll", Catalogue({"Tarot"}));
    WriteTable(app / "tarot.dll", Glossary({{"Old", "L-old", "tarot"}}));
    Table rows{{"names", "Key", "Link"}, {}};
    for (int i = 0; i < kRows; ++i)
        rows.rows.push_back({"Tarot", quorlin::test::Join("k", std::to_string(i)), quorlin::test::Join("L", std::to_string(i % (kRows - 1)))});
    WriteTable(update, rows);

    const update::ImportResult result = update::ImportUpdateFile(update.string());

    EXPECT_TRUE(result.failures.empty()) << Failures(result);
    EXPECT_EQ(result.rowsRead, kRows);
    EXPECT_EQ(result.rowsAppended, kRows - 1);
    EXPECT_EQ(result.rowsDuplicate, 1);   // the last row repeats the first row's link
    const Rows after = ReadWithStore(app / "tarot.dll", kColumns);
    ASSERT_EQ(after.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(after.back(), (Row{"k39998", "L39998", "tarot"}));
}

// The update file is read in parts, several at once: a page that does not
// read in a late part still makes the whole file unreadable, and nothing is
// written.
TEST_F(ImportFolder, UpdateFileDamagedLateIsNothingToUpdate)
{
    WriteTable(app / "pt.dll", Catalogue({"Tarot"}));
    WriteTable(app / "tarot.dll", Glossary({{"Old", "L-old", "tarot"}}));
    Table rows{{"names", "Key", "Link"}, {}};
    for (int i = 0; i < 20000; ++i)
        rows.rows.push_back({"Tarot", quorlin::test::Join("k", std::to_string(i)), quorlin::test::Join("http://new/", std::to_string(i))});
    WriteTable(update, rows);
    // The last data page (type 1): every row offset of it points past the page.
    std::string bytes = quorlin::test::ReadFile(update);
    constexpr std::size_t kPage = 4096;
    std::size_t last = 0;
    for (std::size_t page = 1; (page + 1) * kPage <= bytes.size(); ++page)
        if (bytes[page * kPage] == 0x01 && bytes[page * kPage + 1] == 0x01)
            last = page;
    ASSERT_GT(last * kPage, bytes.size() / 2) << "the test needs a data page late in the file";
    const std::size_t base = last * kPage;
    const unsigned count = static_cast<unsigned char>(bytes[base + 12]) | static_cast<unsigned char>(bytes[base + 13]) << 8;
    ASSERT_GT(count, 0u);
    for (unsigned r = 0; r < count; ++r) {
        bytes[base + 14 + 2 * r] = static_cast<char>(0xFF);
        bytes[base + 15 + 2 * r] = 0x0F;
    }
    quorlin::test::WriteFile(update, bytes);
    const auto before = Snapshot(app);

    const update::ImportResult result = update::ImportUpdateFile(update.string());

    EXPECT_TRUE(result.nothingToUpdate);
    EXPECT_EQ(result.rowsRead, 0);
    EXPECT_EQ(Snapshot(app), before);
    EXPECT_TRUE(updatereference::ImportUpdateFileRowByRow(update.string()).nothingToUpdate)
        << "the recordset cannot read it either";
}

using quorlin::test::FileSizeLimit;

TEST_F(ImportFolder, GlossaryThatCannotBeWrittenIsNamedAndLeftAsItWas)
{
    WriteTable(app / "pt.dll", Catalogue({"Big", "Small"}));
    Rows big;
    for (int i = 0; i < 3000; ++i)
        big.push_back({quorlin::test::Join("term ", std::to_string(i)), quorlin::test::Join("http://big/", std::to_string(i)), "big"});
    WriteTable(app / "big.dll", Glossary(big));
    WriteTable(app / "small.dll", Glossary({{"One", "http://small/1", "small"}}));
    WriteTable(update, Table{{"names", "Key", "Link"},
                             {{"Big", "New big", "http://big/new"}, {"small", "New small", "http://small/new"}}});
    const auto before = Snapshot(app);
    const auto smallSize = fs::file_size(app / "small.dll");
    const auto bigSize = fs::file_size(app / "big.dll");
    ASSERT_LT(smallSize * 2, bigSize) << "the test needs files of clearly different sizes";

    update::ImportResult result;
    {
        FileSizeLimit limit(static_cast<rlim_t>((smallSize + bigSize) / 2));
        result = update::ImportUpdateFile(update.string());
    }

    ASSERT_EQ(result.failures.size(), 1u) << Failures(result);
    EXPECT_EQ(result.failures[0].glossary, "Big");
    EXPECT_EQ(result.failures[0].kind, modDB::ErrorKind::Io);
    EXPECT_EQ(result.updated, std::vector<std::string>{"Small"});
    EXPECT_EQ(result.rowsAppended, 1);
    const auto after = Snapshot(app);
    EXPECT_EQ(after.size(), before.size()) << "no temporary file is left behind";
    EXPECT_EQ(after.at("big.dll"), before.at("big.dll"));
    EXPECT_EQ(after.at("pt.dll"), before.at("pt.dll"));
    EXPECT_EQ(ReadWithStore(app / "small.dll", kColumns),
              (Rows{{"One", "http://small/1", "small"}, {"New small", "http://small/new", "small"}}));
}

// A row its glossary cannot store is left out; the glossary takes its other
// rows, the closing counts name it, and the other glossaries are untouched by
// it. A later row with the left-out row's link is no duplicate.
struct UnstorableCase {
    const char* name;
    bool jet3;
    std::string unstorableKey;
};

class ImportUnstorableRow : public ::testing::TestWithParam<UnstorableCase> {
protected:
    TempDir temp;
    fs::path app = temp / "app";
    fs::path update = temp / "update.mdb";
    void SetUp() override
    {
        fs::create_directories(app);
        UseAppFolder(app);
    }
};

TEST_P(ImportUnstorableRow, OnlyThatRowIsSkipped)
{
    const UnstorableCase& c = GetParam();
    WriteTable(app / "pt.dll", Catalogue({"Tarot", "Angels"}));
    if (c.jet3)
        WriteJet3Table(app / "tarot.dll", Glossary({{"Fool", "L0", "tarot"}}));
    else
        WriteTable(app / "tarot.dll", Glossary({{"Fool", "L0", "tarot"}}));
    WriteTable(app / "angels.dll", Glossary({{"Gabriel", "A0", "angels"}}));
    // The update file's Key is a memo field, which holds what a glossary's
    // text field may not.
    quorlin::store::CreateOptions options;
    options.password = TestPassword();
    options.columns = {"names", "Link"};
    options.memoColumns = {"Key"};
    quorlin::store::CreateDatabase(update.string(), options,
                                   {{"Tarot", "L1", "Ace"},
                                    {"Tarot", "L2", c.unstorableKey},
                                    {"Angels", "A1", "Michael"},
                                    {"Tarot", "L3", "Two"},
                                    {"Tarot", "L2", "Two again"}});
    const fs::path reference = temp / "reference";
    CopyFolder(app, reference);

    const update::ImportResult result = update::ImportUpdateFile(update.string());

    EXPECT_TRUE(result.failures.empty()) << Failures(result);
    EXPECT_EQ(result.rowsAppended, 4);
    EXPECT_EQ(result.rowsSkipped, 1);
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].glossary, "Tarot");
    EXPECT_EQ(result.skipped[0].rows, 1);
    EXPECT_EQ(result.updated, (std::vector<std::string>{"Tarot", "Angels"}));
    EXPECT_EQ(ReadWithStore(app / "tarot.dll", kColumns),
              (Rows{{"Fool", "L0", "tarot"}, {"Ace", "L1", "tarot"}, {"Two", "L3", "tarot"}, {"Two again", "L2", "tarot"}}));
    EXPECT_EQ(ReadWithStore(app / "angels.dll", kColumns),
              (Rows{{"Gabriel", "A0", "angels"}, {"Michael", "A1", "angels"}}));
    if (quorlin::test::HaveMdbTools()) {
        const std::optional<Rows> exported = ReadWithMdbExport(app / "tarot.dll", kColumns);
        ASSERT_TRUE(exported);
        EXPECT_EQ(exported->size(), 4u);
    }

    // The literal walk does the same.
    UseAppFolder(reference);
    const update::ImportResult slow = updatereference::ImportUpdateFileRowByRow(update.string());
    EXPECT_EQ(slow.rowsAppended, result.rowsAppended);
    EXPECT_EQ(slow.rowsSkipped, result.rowsSkipped);
    EXPECT_EQ(ReadWithStore(reference / "tarot.dll", kColumns), ReadWithStore(app / "tarot.dll", kColumns));
    UseAppFolder(app);
}

INSTANTIATE_TEST_SUITE_P(
    Glossaries, ImportUnstorableRow,
    ::testing::Values(
        // A character an Access 97 file's code page lacks.
        UnstorableCase{"jet3_character_outside_its_code_page", true, "Crystal \xF0\x9F\x94\xAE"},
        // A term longer than the field.
        UnstorableCase{"jet4_value_longer_than_its_field", false, std::string(300, 'k')}),
    [](const auto& info) { return std::string(info.param.name); });

// The glossaries are read and written several at once: what the import
// reports still follows the order in which the update file first names
// them, whatever order the writes end in, and each glossary's outcome is its
// own (a read-only file, rows it cannot store, a folder flush that fails).
TEST_F(ImportFolder, GlossariesWrittenAtOnceAreReportedInTheOrderTheUpdateNamesThem)
{
    const std::vector<std::string> named = {"G5", "G2", "G7", "G0", "G3", "G6", "G1", "G4"};
    const std::set<std::string> readOnly = {"G2", "G6"}, unstorable = {"G7", "G1"}, flushFails = {"G0", "G4"};
    std::vector<std::string> catalogue;
    for (int g = 0; g < 8; ++g)
        catalogue.push_back(quorlin::test::Join("G", std::to_string(g)));
    WriteTable(app / "pt.dll", Catalogue(catalogue));
    for (const std::string& name : catalogue) {
        Rows rows;
        for (int i = 0; i < 2000; ++i)
            rows.push_back({quorlin::test::Join("t", std::to_string(i)), quorlin::test::Join("http://", name, "/", std::to_string(i)), modDB::LowerCase(name)});
        WriteTable(app / (modDB::LowerCase(name) + ".dll"), Glossary(rows));
    }
    // Rows of all glossaries interleaved; one installed link each, and one
    // key too long for its glossary's field in some.
    std::vector<quorlin::store::TextRow> updateRows;
    for (int i = 0; i < 400; ++i) {
        const std::string& name = named[static_cast<std::size_t>(i) % named.size()];
        std::string key = quorlin::test::Join("new ", std::to_string(i));
        if (i / 8 == 3 && unstorable.count(name))
            key = std::string(300, 'k');
        const std::string link = i / 8 == 5 ? quorlin::test::Join("http://", name, "/7") : quorlin::test::Join("http://new/", std::to_string(i));
        updateRows.push_back({name, link, key});
    }
    quorlin::store::CreateOptions options;
    options.password = TestPassword();
    options.columns = {"names", "Link"};
    options.memoColumns = {"Key"};
    quorlin::store::CreateDatabase(update.string(), options, updateRows);
    for (const std::string& name : readOnly)
        ::chmod((app / (modDB::LowerCase(name) + ".dll")).c_str(), 0444);
    const fs::path pristine = temp / "pristine";
    CopyFolder(app, pristine);
    quorlin::store::SetWriteStepHook([&](quorlin::store::WriteStep step, const std::string& path) {
        for (const std::string& name : flushFails)
            if (step == quorlin::store::WriteStep::FlushFolder && path.ends_with(quorlin::test::Join("/", modDB::LowerCase(name), ".dll")))
                return EIO;
        return 0;
    });

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(quorlin::test::Join("round ", std::to_string(round)));
        CopyFolder(pristine, app);
        const update::ImportResult result = update::ImportUpdateFile(update.string());

        std::vector<std::string> failed, updated, skipped, warned;
        for (const auto& failure : result.failures) {
            failed.push_back(failure.glossary);
            EXPECT_EQ(failure.kind, modDB::ErrorKind::Io) << failure.message;
        }
        for (const auto& skip : result.skipped) {
            skipped.push_back(skip.glossary);
            EXPECT_EQ(skip.rows, 1);
        }
        for (const std::string& name : named)
            if (!readOnly.count(name))
                updated.push_back(name);
        for (const std::string& warning : result.warnings)
            for (const std::string& name : catalogue)
                if (warning.find(quorlin::test::Join("/", modDB::LowerCase(name), ".dll")) != std::string::npos)
                    warned.push_back(name);
        EXPECT_EQ(failed, (std::vector<std::string>{"G2", "G6"}));
        EXPECT_EQ(result.updated, updated);
        EXPECT_EQ(skipped, (std::vector<std::string>{"G7", "G1"}));
        EXPECT_EQ(warned, (std::vector<std::string>{"G0", "G4"}));
        EXPECT_EQ(result.rowsRead, 400);
        EXPECT_EQ(result.rowsDuplicate, 8);
        EXPECT_EQ(result.rowsSkipped, 2);
        EXPECT_EQ(result.rowsAppended, 6 * 50 - 6 - 2);
        for (const std::string& name : named) {
            const fs::path file = app / (modDB::LowerCase(name) + ".dll");
            const std::size_t rows = ReadWithStore(file, kColumns).size();
            if (readOnly.count(name))
                EXPECT_EQ(quorlin::test::ReadFile(file), quorlin::test::ReadFile(pristine / file.filename())) << name;
            else
                EXPECT_EQ(rows, 2000u + 49 - (unstorable.count(name) ? 1 : 0)) << name;
        }
    }
    quorlin::store::SetWriteStepHook({});
}

// Two glossary names that lead to one file (a link between glossary files)
// are written one after the other, in the order the update file names them,
// without one waiting out the other's lock.
TEST_F(ImportFolder, TwoNamesOfOneFileAreWrittenInTurn)
{
    WriteTable(app / "pt.dll", Catalogue({"Tarot", "Cards"}));
    WriteTable(app / "tarot.dll", Glossary({{"Fool", "L0", "tarot"}}));
    fs::create_symlink("tarot.dll", app / "cards.dll");
    WriteTable(update, Table{{"names", "Key", "Link"},
                             {{"Tarot", "Ace", "L1"}, {"Cards", "King", "L2"}, {"tarot", "Two", "L3"}, {"cards", "Fool", "L0"}}});

    const update::ImportResult result = update::ImportUpdateFile(update.string());

    EXPECT_TRUE(result.failures.empty()) << Failures(result);
    EXPECT_EQ(result.updated, (std::vector<std::string>{"Tarot", "Cards"}));
    EXPECT_EQ(result.rowsAppended, 3);
    EXPECT_EQ(result.rowsDuplicate, 1);
    EXPECT_TRUE(fs::is_symlink(app / "cards.dll"));
    EXPECT_EQ(ReadWithStore(app / "tarot.dll", kColumns),
              (Rows{{"Fool", "L0", "tarot"}, {"Ace", "L1", "tarot"}, {"Two", "L3", "tarot"}, {"King", "L2", "cards"}}));
}

// A glossary file its owner made read-only is not replaced: the import names
// it among the glossaries not updated, and the others keep their rows.
TEST_F(ImportFolder, ReadOnlyGlossaryIsNamedAndLeftAsItWas)
{
    WriteTable(app / "pt.dll", Catalogue({"Tarot", "Angels"}));
    WriteTable(app / "tarot.dll", Glossary({{"Fool", "L0", "tarot"}}));
    WriteTable(app / "angels.dll", Glossary({{"Gabriel", "A0", "angels"}}));
    WriteTable(update, Table{{"names", "Key", "Link"}, {{"Tarot", "Ace", "L1"}, {"Angels", "Michael", "A1"}}});
    ::chmod((app / "tarot.dll").c_str(), 0444);
    const auto before = Snapshot(app);

    const update::ImportResult result = update::ImportUpdateFile(update.string());

    ASSERT_EQ(result.failures.size(), 1u) << Failures(result);
    EXPECT_EQ(result.failures[0].glossary, "Tarot");
    EXPECT_EQ(result.failures[0].kind, modDB::ErrorKind::Io);
    EXPECT_NE(result.failures[0].message.find("read-only"), std::string::npos) << result.failures[0].message;
    EXPECT_EQ(result.updated, std::vector<std::string>{"Angels"});
    EXPECT_TRUE(result.skipped.empty());
    const auto after = Snapshot(app);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.at("tarot.dll"), before.at("tarot.dll"));
    EXPECT_EQ(ReadWithStore(app / "angels.dll", kColumns),
              (Rows{{"Gabriel", "A0", "angels"}, {"Michael", "A1", "angels"}}));
}

// A writer killed while it fills its temporary file leaves that file beside
// the glossary; the program's start and the next import remove it, but never
// the file of a writer that is at work (another process holding its lock).
TEST_F(ImportFolder, TemporaryFileOfAKilledWriterIsRemovedALiveWritersIsNot)
{
    WriteTable(app / "pt.dll", Catalogue({"Tarot"}));
    WriteTable(app / "tarot.dll", Glossary({{"Fool", "L0", "tarot"}}));
    const std::string glossary = quorlin::test::ReadFile(app / "tarot.dll");

    // The file-size limit stops the writer with SIGXFSZ in the middle of its
    // temporary file, as a kill would.
    auto killedWriter = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit small{};
            ::getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &small);
            const std::vector<std::uint8_t> bytes(1 << 20, 0x5A);
            try {
                quorlin::store::WriteFileAtomically((app / "tarot.dll").string(), bytes);
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
    };
    auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(app)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".tarot.dll.") && name != busy)
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::string others = ".notes.txt.00000000000000bb.tmp";
    quorlin::test::WriteFile(app / others, "not ours");
    // A writer at work in another process: it holds its temporary file's lock.
    quorlin::test::WriteFile(app / busy, "in progress");
    LockHolder live(app / busy);
    ASSERT_TRUE(live.locked());

    // At the program's start.
    ASSERT_TRUE(killedWriter());
    std::vector<std::string> killed = leftovers();
    ASSERT_EQ(killed.size(), 1u) << "the killed writer left no temporary file";
    EXPECT_TRUE(update::IsGlossaryTemporaryName(killed[0])) << killed[0];
    EXPECT_EQ(quorlin::test::ReadFile(app / "tarot.dll"), glossary);
    EXPECT_EQ(update::ChooseGlossaryFolder(false, app.string(), (temp / "user").string(), {}), app.string());
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(fs::exists(app / busy));

    // At the next import.
    ASSERT_TRUE(killedWriter());
    killed = leftovers();
    ASSERT_EQ(killed.size(), 1u);
    WriteTable(update, Table{{"names", "Key", "Link"}, {{"Tarot", "Ace", "L1"}}});
    const update::ImportResult result = update::ImportUpdateFile(update.string());

    EXPECT_TRUE(result.failures.empty()) << Failures(result);
    EXPECT_EQ(result.staleRemoved, killed);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(fs::exists(app / busy));
    EXPECT_TRUE(fs::exists(app / others));
    EXPECT_EQ(ReadWithStore(app / "tarot.dll", kColumns), (Rows{{"Fool", "L0", "tarot"}, {"Ace", "L1", "tarot"}}));

    // Once its writer is gone, the busy file is a leftover like any other.
    live.Release();
    EXPECT_EQ(update::RemoveStaleTemporaries(app.string()), std::vector<std::string>{busy});
}

// Kills a child in the middle of an import, at random moments, many times:
// every glossary must read as it was before or as it is after a whole import.
TEST_F(ImportFolder, KillAtAnyMomentLeavesEveryGlossaryOldOrNew)
{
    if (!quorlin::test::HaveMdbTools())
        GTEST_SKIP() << "mdb-export is not installed";
    const std::vector<std::string> files = {"g0.dll", "g1.dll", "g2.dll", "g3.dll"};
    WriteTable(app / "pt.dll", Catalogue({"G0", "G1", "G2", "G3"}));
    for (std::size_t g = 0; g < files.size(); ++g) {
        Rows rows;
        for (int i = 0; i < 6000; ++i)
            rows.push_back({quorlin::test::Join("t", std::to_string(i)), quorlin::test::Join("http://g", std::to_string(g), "/", std::to_string(i)), "x"});
        WriteTable(app / files[g], Glossary(rows));
    }
    Table rows{{"names", "Key", "Link"}, {}};
    for (int i = 0; i < 8000; ++i)
        rows.rows.push_back({quorlin::test::Join("g", std::to_string(i % 4)), quorlin::test::Join("n", std::to_string(i)), quorlin::test::Join("http://new/", std::to_string(i))});
    WriteTable(update, rows);

    const fs::path pristine = temp / "pristine";
    CopyFolder(app, pristine);
    std::map<std::string, Rows> oldRows, newRows;
    for (const auto& file : files)
        oldRows[file] = Sorted(*ReadWithMdbExport(app / file, kColumns));

    // The child reports each step of its writes; it dies as it reaches the
    // chosen one, or is killed from outside once it has reported it. The
    // moments follow the import's own progress, not a clock.
    auto runChild = [&](int dieAt, int progressFd) -> pid_t {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int reached = 0;
            quorlin::store::SetWriteStepHook([&](quorlin::store::WriteStep, const std::string&) {
                if (reached == dieAt)
                    ::raise(SIGKILL);
                const char c = 1;
                if (progressFd >= 0)
                    (void)!::write(progressFd, &c, 1);
                ++reached;
                return 0;
            });
            const update::ImportResult result = update::ImportUpdateFile(update.string());
            ::_exit(result.failures.empty() ? 0 : 3);
        }
        return pid;
    };

    // One whole import gives the new contents and the number of steps it takes.
    int counter[2];
    ASSERT_EQ(::pipe(counter), 0);
    const pid_t full = runChild(-1, counter[1]);
    ASSERT_GT(full, 0);
    ::close(counter[1]);
    int steps = 0;
    for (char c; ::read(counter[0], &c, 1) == 1;)
        ++steps;
    ::close(counter[0]);
    int status = 0;
    ::waitpid(full, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(steps, 0);
    for (const auto& file : files)
        newRows[file] = Sorted(*ReadWithMdbExport(app / file, kColumns));
    ASSERT_NE(oldRows, newRows);

    int sawOld = 0, sawNew = 0, sawMixed = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(quorlin::test::Join("round ", std::to_string(round)));
        CopyFolder(pristine, app);
        // Even rounds: the child dies at a step, from the first to past the
        // last. Odd rounds: it is killed from outside after a step (or at once).
        const bool atStep = round % 2 == 0;
        const int step = (round / 2) * (steps + 1) / 19 - (atStep ? 0 : 1);
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t pid = runChild(atStep ? step : -1, progress[1]);
        ASSERT_GT(pid, 0);
        ::close(progress[1]);
        if (!atStep) {
            char c;
            for (int seen = 0; seen <= step && ::read(progress[0], &c, 1) == 1; ++seen) {
            }
            ::kill(pid, SIGKILL);
        }
        ::waitpid(pid, &status, 0);
        ::close(progress[0]);
        int asOld = 0, asNew = 0;
        for (const auto& file : files) {
            SCOPED_TRACE(file);
            const std::optional<Rows> exported = ReadWithMdbExport(app / file, kColumns);
            ASSERT_TRUE(exported);
            const Rows now = Sorted(*exported);
            const Rows ours = Sorted(ReadWithStore(app / file, kColumns));
            EXPECT_EQ(ours, now) << "our reader and mdb-export disagree";
            if (now == oldRows[file])
                ++asOld;
            else if (now == newRows[file])
                ++asNew;
            else
                ADD_FAILURE() << file << " is neither the old nor the new glossary (" << now.size() << " rows)";
        }
        if (asOld == static_cast<int>(files.size()))
            ++sawOld;
        else if (asNew == static_cast<int>(files.size()))
            ++sawNew;
        else
            ++sawMixed;
    }
    RecordProperty("killed_before_commit", sawOld);
    RecordProperty("killed_after_commit", sawNew);
    RecordProperty("killed_during_commit", sawMixed);
    EXPECT_GT(sawOld, 0) << "no kill landed before the commit";
    EXPECT_GT(sawNew + sawMixed, 0) << "no kill landed at or after the commit";
}

} // namespace
