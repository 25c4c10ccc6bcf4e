// The import as plain functions: agreement with the row-by-row walk, files
// outside the application folder, a glossary that cannot be written, update
// files beyond 16-bit row counts, and a kill at any moment of an import.
#include "UpdateImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "GlossaryFolder.h"
#include "TestSupport.h"
#include "UpdateTestFiles.h"
#include "modDB.h"

namespace {

namespace fs = std::filesystem;
using namespace updatetest;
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
            rows.push_back({"k" + std::to_string(i), pick(links), std::string("x")});
        WriteTable(folder / file, Glossary(rows));
    }
    const std::vector<std::string> names = {"TAROT", "tarot", "Tarot", " tarot", "tarot ", "angels", "Angels",
                                            "Crystal Ball", "runes", "RUNES", "missing", "../tarot"};
    Rows update;
    for (int i = 0; i < 60; ++i) {
        Value name = pick(names), key = "term" + std::to_string(i), link = pick(links);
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
        SCOPED_TRACE("seed " + std::to_string(seed));
        const fs::path a = temp / ("a" + std::to_string(seed));
        const fs::path b = temp / ("b" + std::to_string(seed));
        fs::create_directories(a);
        UseAppFolder(a);
        MakeRandomFolder(a, update, seed);
        CopyFolder(a, b);
        const auto before = Snapshot(a);

        const update::ImportResult fast = update::ImportUpdateFile(update.string());
        UseAppFolder(b);
        const update::ImportResult slow = update::ImportUpdateFileRowByRow(update.string());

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
        rows.rows.push_back({"Tarot", "k" + std::to_string(i), "L" + std::to_string(i % (kRows - 1))});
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

using quorlin::test::FileSizeLimit;

TEST_F(ImportFolder, GlossaryThatCannotBeWrittenIsNamedAndLeftAsItWas)
{
    WriteTable(app / "pt.dll", Catalogue({"Big", "Small"}));
    Rows big;
    for (int i = 0; i < 3000; ++i)
        big.push_back({"term " + std::to_string(i), "http://big/" + std::to_string(i), "big"});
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

TEST_F(ImportFolder, GlossaryThatRefusesARowTakesNoneOfItsRows)
{
    WriteTable(app / "pt.dll", Catalogue({"Tarot", "Angels"}));
    WriteJet3Table(app / "tarot.dll", Glossary({{"Fool", "L0", "tarot"}}));
    WriteTable(app / "angels.dll", Glossary({{"Gabriel", "A0", "angels"}}));
    // Tarot's second new row has a character its Access 97 code page lacks.
    WriteTable(update, Table{{"names", "Key", "Link"},
                             {{"Tarot", "Ace", "L1"},
                              {"Tarot", "Crystal \xF0\x9F\x94\xAE", "L2"},
                              {"Angels", "Michael", "A1"},
                              {"Tarot", "Two", "L3"}}});
    const auto before = Snapshot(app);

    const update::ImportResult result = update::ImportUpdateFile(update.string());

    ASSERT_EQ(result.failures.size(), 1u) << Failures(result);
    EXPECT_EQ(result.failures[0].glossary, "Tarot");
    EXPECT_EQ(result.failures[0].kind, modDB::ErrorKind::Unsupported);
    EXPECT_EQ(result.updated, std::vector<std::string>{"Angels"});
    EXPECT_EQ(result.rowsAppended, 1);
    const auto after = Snapshot(app);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.at("tarot.dll"), before.at("tarot.dll")) << "none of Tarot's rows is written";
    EXPECT_EQ(ReadWithStore(app / "angels.dll", kColumns),
              (Rows{{"Gabriel", "A0", "angels"}, {"Michael", "A1", "angels"}}));
}

// A writer killed while it fills its temporary file leaves that file beside
// the glossary; the next run's import removes it, but not the file of a
// writer that is at work since this run began.
TEST_F(ImportFolder, TemporaryFileOfAWriterKilledInAnEarlierRunIsRemoved)
{
    WriteTable(app / "pt.dll", Catalogue({"Tarot"}));
    WriteTable(app / "tarot.dll", Glossary({{"Fool", "L0", "tarot"}}));
    const std::string glossary = quorlin::test::ReadFile(app / "tarot.dll");

    // The file-size limit stops the writer with SIGXFSZ in the middle of its
    // temporary file, as a kill would.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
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
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;

    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(app)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".tarot.dll."))
            leftovers.push_back(name);
    }
    ASSERT_EQ(leftovers.size(), 1u) << "the killed writer left no temporary file";
    EXPECT_TRUE(update::IsGlossaryTemporaryName(leftovers[0])) << leftovers[0];
    EXPECT_EQ(quorlin::test::ReadFile(app / "tarot.dll"), glossary);
    // It dates from before this run; a writer at work now has a newer file.
    fs::last_write_time(app / leftovers[0], update::ProcessStartTime() - std::chrono::hours(1));
    const std::string busy = ".tarot.dll.00000000000000aa.tmp";
    quorlin::test::WriteFile(app / busy, "in progress");
    const std::string others = ".notes.txt.00000000000000bb.tmp";
    quorlin::test::WriteFile(app / others, "not ours");
    fs::last_write_time(app / others, update::ProcessStartTime() - std::chrono::hours(1));

    WriteTable(update, Table{{"names", "Key", "Link"}, {{"Tarot", "Ace", "L1"}}});
    const update::ImportResult result = update::ImportUpdateFile(update.string());

    EXPECT_TRUE(result.failures.empty()) << Failures(result);
    EXPECT_EQ(result.staleRemoved, leftovers);
    EXPECT_FALSE(fs::exists(app / leftovers[0]));
    EXPECT_TRUE(fs::exists(app / busy));
    EXPECT_TRUE(fs::exists(app / others));
    EXPECT_EQ(ReadWithStore(app / "tarot.dll", kColumns), (Rows{{"Fool", "L0", "tarot"}, {"Ace", "L1", "tarot"}}));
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
            rows.push_back({"t" + std::to_string(i), "http://g" + std::to_string(g) + "/" + std::to_string(i), "x"});
        WriteTable(app / files[g], Glossary(rows));
    }
    Table rows{{"names", "Key", "Link"}, {}};
    for (int i = 0; i < 8000; ++i)
        rows.rows.push_back({"g" + std::to_string(i % 4), "n" + std::to_string(i), "http://new/" + std::to_string(i)});
    WriteTable(update, rows);

    const fs::path pristine = temp / "pristine";
    CopyFolder(app, pristine);
    std::map<std::string, Rows> oldRows, newRows;
    for (const auto& file : files)
        oldRows[file] = Sorted(*ReadWithMdbExport(app / file, kColumns));

    auto runChild = [&]() -> pid_t {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const update::ImportResult result = update::ImportUpdateFile(update.string());
            ::_exit(result.failures.empty() ? 0 : 3);
        }
        return pid;
    };

    // One whole import gives the new contents and the import's length.
    const auto started = std::chrono::steady_clock::now();
    const pid_t full = runChild();
    ASSERT_GT(full, 0);
    int status = 0;
    ::waitpid(full, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto length = std::chrono::steady_clock::now() - started;
    for (const auto& file : files)
        newRows[file] = Sorted(*ReadWithMdbExport(app / file, kColumns));
    ASSERT_NE(oldRows, newRows);

    std::mt19937 random(20261218);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(length).count();
    int sawOld = 0, sawNew = 0, sawMixed = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CopyFolder(pristine, app);
        const pid_t pid = runChild();
        ASSERT_GT(pid, 0);
        // Half the kills anywhere, half around the end, where the files are written.
        const auto from = round % 2 == 0 ? 0 : span * 6 / 10;
        const auto to = round % 2 == 0 ? span : span * 13 / 10;
        std::this_thread::sleep_for(
            std::chrono::microseconds(from + static_cast<long>(random() % static_cast<unsigned>(to - from + 1))));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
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
