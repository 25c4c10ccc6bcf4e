// The import against files that are not what they should be: a named pipe
// under a glossary's name, a catalogue that cannot be read whole, damaged
// glossaries; and the counts of every row that did not go in, by reason and
// glossary, and the causes of failed writes.
#include "UpdateImport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include <QCoreApplication>
#include <QStringList>

#include "TestSupport.h"
#include "UpdateMessages.h"
#include "UpdateTestFiles.h"
#include "modDB.h"

using namespace quorlin;

namespace {

namespace fs = std::filesystem;
using namespace updatetest;
using quorlin::test::TempDir;

const std::vector<std::string> kColumns = {"Key", "Link", "names"};

class ImportOfDamage : public ::testing::Test {
protected:
    TempDir temp;
    fs::path app = temp / "app";
    fs::path update = temp / "update.mdb";
    void SetUp() override
    {
        fs::create_directories(app);
        UseAppFolder(app);
        WriteTable(app / "pt.dll", Catalogue({"Tarot", "Angels", "Runes"}));
        WriteTable(app / "tarot.dll", Glossary({{"Fool", "L0", "tarot"}}));
        WriteTable(app / "angels.dll", Glossary({{"Gabriel", "A0", "angels"}}));
    }
};

std::string Dropped(const update::ImportResult& result)
{
    const char* reasons[] = {"no such glossary", "unreadable", "incomplete"};
    std::string text;
    for (const update::DroppedRows& d : result.dropped)
        text += (d.glossary.empty() ? std::string("(none)") : d.glossary) + ": " +
                reasons[static_cast<int>(d.reason)] + " " + std::to_string(d.rows) + "\n";
    return text;
}

// A named pipe with a time in the future under a glossary's name: its rows
// are dropped at once, counted against it; the other glossaries take theirs.
TEST_F(ImportOfDamage, APipeAsAGlossaryIsDroppedAtOnceAndNamed)
{
    ASSERT_EQ(::mkfifo((app / "runes.dll").c_str(), 0600), 0);
    struct timespec future[2];
    ::clock_gettime(CLOCK_REALTIME, &future[0]);
    future[0].tv_sec += 86400;
    future[1] = future[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, (app / "runes.dll").c_str(), future, 0), 0);
    WriteTable(update, Table{{"names", "Key", "Link"}, {{"Runes", "Fehu", "R1"}, {"Tarot", "Ace", "L1"}}});

    const update::ImportResult result = update::ImportUpdateFile(update.string());

    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.rowsAppended, 1);
    EXPECT_EQ(result.rowsNoTarget, 1);
    EXPECT_EQ(Dropped(result), "Runes: unreadable 1\n");
    EXPECT_TRUE(fs::is_fifo(app / "runes.dll"));
    EXPECT_EQ(ReadWithStore(app / "tarot.dll", kColumns), (Rows{{"Fool", "L0", "tarot"}, {"Ace", "L1", "tarot"}}));
}

// A catalogue cut to its first page cannot be read whole: nothing is
// written (without it every glossary would lose its duplicate test).
TEST_F(ImportOfDamage, ACutCatalogueStopsTheImportBeforeAnyWrite)
{
    Rows names;
    for (int i = 0; i < 400; ++i)
        names.push_back({quorlin::test::Join("Glossary number ", std::to_string(i))});
    names.push_back({"Tarot"});
    WriteTable(app / "pt.dll", Table{{"names"}, names});
    std::string catalogue = quorlin::test::ReadFile(app / "pt.dll");
    catalogue.resize(catalogue.size() - 4096);
    quorlin::test::WriteFile(app / "pt.dll", catalogue);
    WriteTable(update, Table{{"names", "Key", "Link"}, {{"Tarot", "Fool again", "L0"}, {"Tarot", "Ace", "L1"}}});
    const auto before = Snapshot(app);

    const update::ImportResult result = update::ImportUpdateFile(update.string());

    EXPECT_EQ(result.catalogueUnreadable, (app / "pt.dll").string());
    EXPECT_EQ(result.rowsAppended, 0);
    EXPECT_EQ(Snapshot(app), before) << "nothing may be written";
    const QStringList lines = update::OutcomeText(result).split(QChar(13));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QString::fromStdString((app / "pt.dll").string()))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "No dictionary was changed");
}

// Rows for a glossary that does not exist, for one whose file is damaged,
// and rows with a missing value are each counted, by reason and glossary,
// in the order the update file first names them; the closing message
// lists them after the success text.
TEST_F(ImportOfDamage, EveryRowThatDidNotGoInIsCounted)
{
    // angels.dll cut short: it does not read.
    std::string angels = quorlin::test::ReadFile(app / "angels.dll");
    angels.resize(angels.size() / 2);
    quorlin::test::WriteFile(app / "angels.dll", angels);
    WriteTable(update, Table{{"names", "Key", "Link"},
                             {{"Crystals", "Quartz", "C1"},
                              {"Tarot", std::nullopt, "L5"},
                              {"Angels", "Michael", "A1"},
                              {"Tarot", "Ace", "L1"},
                              {std::nullopt, "Lost", "X1"},
                              {"crystals", "Amethyst", "C2"},
                              {"Tarot", "Fool again", "L0"},
                              {"Angels", "Uriel", "A2"}}});

    const update::ImportResult result = update::ImportUpdateFile(update.string());

    EXPECT_EQ(result.rowsRead, 8);
    EXPECT_EQ(result.rowsAppended, 1);
    EXPECT_EQ(result.rowsDuplicate, 1);
    EXPECT_EQ(result.rowsIncomplete, 2);
    EXPECT_EQ(result.rowsNoTarget, 4);
    EXPECT_EQ(Dropped(result), "crystals: no such glossary 2\nTarot: incomplete 1\nAngels: unreadable 2\n(none): incomplete 1\n");
    EXPECT_EQ(update::OutcomeText(result).toStdString(),
              "Quorlin Successfully Updated\rPlease Restart the Dictionary\r"
              "Terms for dictionaries that are not installed were left out: crystals (2)\r"
              "Terms for dictionaries whose file could not be read were left out: Angels (2)\r"
              "Terms without a dictionary, a term or a link were left out: Tarot (1), no dictionary named (1)");

    // The same update again: nothing more goes in, the same rows are counted.
    const update::ImportResult again = update::ImportUpdateFile(update.string());
    EXPECT_EQ(again.rowsAppended, 0);
    EXPECT_EQ(again.rowsDuplicate, 2);
    EXPECT_EQ(Dropped(again), Dropped(result));
    EXPECT_EQ(ReadWithStore(app / "tarot.dll", kColumns), (Rows{{"Fool", "L0", "tarot"}, {"Ace", "L1", "tarot"}}));
}

// When every row went in or was a duplicate, the success text stands alone.
TEST_F(ImportOfDamage, AnImportWithoutDroppedRowsEndsWithTheSuccessTextAlone)
{
    WriteTable(update, Table{{"names", "Key", "Link"}, {{"Tarot", "Ace", "L1"}, {"Angels", "Gabriel", "A0"}}});
    const update::ImportResult result = update::ImportUpdateFile(update.string());
    EXPECT_TRUE(result.dropped.empty()) << Dropped(result);
    EXPECT_EQ(update::OutcomeText(result), update::SuccessText());
}

TEST(ImportFailureCauses, StoreErrorsGiveTheirCauseInAFewWords)
{
    using update::FailureCause;
    using modDB::ErrorKind;
    struct Case {
        ErrorKind kind;
        const char* message;
        FailureCause cause;
        const char* words;
    } cases[] = {
        {ErrorKind::Io, "Cannot write /a/tarot.dll: the file is read-only", FailureCause::ReadOnly, "read-only"},
        {ErrorKind::Io, "Cannot write /a/tarot.dll: cannot create a temporary file in /a: Permission denied",
         FailureCause::ReadOnly, "read-only"},
        {ErrorKind::Io, "Cannot write /a/tarot.dll: writing the temporary file failed: No space left on device",
         FailureCause::DiskFull, "disk full"},
        {ErrorKind::Unsupported, "The row repeats a value of unique index \"PrimaryKey\" (/a/tarot.dll)",
         FailureCause::RefusedByIndex, "refused by an index"},
        {ErrorKind::Damaged, "The database is damaged (page 9 ...): /a/tarot.dll", FailureCause::Damaged, "damaged"},
        {ErrorKind::Io, "Cannot write /a/tarot.dll: another program is writing it (waited 15 s)", FailureCause::InUse,
         "in use by another program"},
        {ErrorKind::Io, "Cannot write /a/tarot.dll: cannot replace the file: Input/output error", FailureCause::Other, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(update::CauseOf(c.kind, c.message), c.cause);
        EXPECT_EQ(update::CauseText(c.cause).toStdString(), c.words);
    }
    update::ImportResult failed;
    failed.failures.push_back({"Tarot", "/a/tarot.dll", ErrorKind::Io, "", FailureCause::DiskFull});
    failed.failures.push_back({"Angels", "/a/angels.dll", ErrorKind::Io, "", FailureCause::Other});
    EXPECT_TRUE(update::FailureText(failed).split(QChar(13))[0].endsWith("Tarot (disk full), Angels"))
        << update::FailureText(failed).toStdString();
}

} // namespace
