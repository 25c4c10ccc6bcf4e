// The write side of modDB: addnew / assign / Update on a recordset, with
// and without a write batch. Inside a batch every open in the process sees
// the new rows, the disk does not change until the commit, and the commit
// writes each changed file exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sys/inotify.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "JackcessOracle.h"
#include "JetCreate.h"
#include "TestSupport.h"
#include "WriteBatch.h"
#include "modDB.h"
#include "WriterSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace quorlin;
using namespace quorlin::test::writer;

// Gives each test its own folder of password-protected glossaries and drives modDB through
// short-lived connections. The helpers share no connection or recordset, so what Count and LastKey
// report comes from the disk or the open batch, never from rows a kept recordset remembers. The
// database password and the batch belong to the process, not to the fixture object, and so
// TearDown has to reset both.
class ModDBWrite : public ::testing::Test {
protected:
    // Add, Count and LastKey hand OpenDatabase only a path, so the password set here has to equal
    // the one Glossary creates its files with.
    void SetUp() override { modDB::SetDatabasePassword("Gl0ssaryPass"); }
    void TearDown() override
    {
        // A failed ASSERT returns from a test early, possibly with a batch open; dropping it here
        // keeps it out of the next test. This also runs when no batch is open.
        modDB::AbandonBatch();
        modDB::SetDatabasePassword("");
    }

    // Creates a protected glossary whose rows carry the file name in the first column, while Add
    // writes "tarot" there, so original and added rows can be told apart.
    fs::path Glossary(const std::string& name, int rows)
    {
        fs::path file = dir_ / name;
        store::CreateOptions options;
        options.password = "Gl0ssaryPass";
        std::vector<store::TextRow> content;
        for (int i = 0; i < rows; ++i)
            content.push_back({name, "term " + std::to_string(i), "https://example.invalid/" + std::to_string(i)});
        store::CreateDatabase(file.string(), options, content);
        return file;
    }

    // Appends one row through the whole recordset sequence: open, AddNew, SetField for each
    // column, Update. The field names differ in case from the table's "names" and "Key", which
    // also checks that lookup ignores case. An empty link is stored as null.
    static void Add(const fs::path& file, const std::string& key, const std::optional<std::string>& link)
    {
        modDB::Connection c;
        modDB::Recordset r;
        modDB::OpenDatabase(c, file.string());
        modDB::OpenRecordset(r, c, "select * from data");
        // Taken before AddNew so that the check after Update is relative and holds for a glossary
        // of any size.
        std::int64_t before = r.RecordCount();
        r.AddNew();
        r.SetField("NAMES", std::string("tarot"));
        r.SetField("key", key);
        r.SetField("Link", link);
        r.Update();
        EXPECT_EQ(r.RecordCount(), before + 1) << "the recordset shows its new row";
    }

    // Opens the file afresh on every call; inside a batch the result therefore shows whether a new
    // open sees the pending rows.
    static std::int64_t Count(const fs::path& file)
    {
        modDB::Connection c;
        modDB::Recordset r;
        modDB::OpenDatabase(c, file.string());
        modDB::OpenRecordset(r, c, "select * from data");
        return r.RecordCount();
    }

    // Walks to the last row in table order, which is the row added most recently. Callers pass
    // glossaries with at least one row.
    static std::optional<std::string> LastKey(const fs::path& file)
    {
        modDB::Connection c;
        modDB::Recordset r;
        modDB::OpenDatabase(c, file.string());
        modDB::OpenRecordset(r, c, "select * from data");
        r.MoveFirst();
        // Starts at 1 because MoveFirst already stands on the first row: 3 rows take 2 moves and
        // end on the third, not past it.
        for (std::int64_t i = 1; i < r.RecordCount(); ++i)
            r.MoveNext();
        return r.Field("Key");
    }

    test::TempDir dir_;
};

TEST_F(ModDBWrite, WithoutBatchEveryUpdateIsOnDiskAtOnce)
{
    fs::path file = Glossary("tarot.dll", 5);
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> before = Bytes(file);
        Add(file, "new " + std::to_string(i), std::nullopt);
        EXPECT_NE(Bytes(file), before);
        // The glossary starts with 5 rows and this round has just added number i + 1, so the file
        // holds 6 rows at i = 0 and 8 at i = 2.
        EXPECT_EQ(ReadOurs(file, "data", "Gl0ssaryPass").rows.size(), 6u + i);
    }
    Table t = ReadOurs(file, "data", "Gl0ssaryPass");
    EXPECT_EQ(t.rows.back(), (Row{"tarot", "new 2", std::nullopt}));
    if (test::HaveMdbTools()) {
        EXPECT_EQ(MdbCount(file, "data"), 8);
    }
    test::ExpectJackcessCheck(file);
    EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"tarot.dll"});
}

// Counts the renames onto each file name in a folder (one per atomic write).
class RenameCounter {
public:
    explicit RenameCounter(const fs::path& dir)
    {
        // Non-blocking, so that Take stops when the queue is empty instead of waiting for another
        // event.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~RenameCounter()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Drains the events queued since the watch began or since the last call, so each rename is
    // counted once. The kernel queues them as they happen, and calling this after the commit is
    // enough. A file nothing was renamed onto has no entry.
    std::map<std::string, int> Take()
    {
        std::map<std::string, int> counts;
        // The buffer is read in place as inotify_event records and needs their alignment.
        alignas(inotify_event) char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            // With the queue drained, read fails with EAGAIN and returns -1, which is the normal
            // way out.
            if (n <= 0)
                break;
            for (char* p = buf; p < buf + n;) {
                // Records vary in length: a 16-byte header, then len bytes of name including its
                // padding. A name padded to 16 bytes makes a 32-byte step to the next record.
                auto* e = reinterpret_cast<inotify_event*>(p);
                // Close-after-write events arrive too but are not counted; only a rename onto a
                // name marks an atomic replacement. A len of 0 means the event carries no name.
                if ((e->mask & IN_MOVED_TO) && e->len > 0)
                    counts[e->name]++;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return counts;
    }

private:
    int fd_ = -1;
};

TEST_F(ModDBWrite, BatchIsSeenByEveryOpenAndWritesEachFileOnce)
{
    fs::path a = Glossary("a.dll", 10), b = Glossary("b.dll", 20), c = Glossary("c.dll", 3);
    const std::vector<std::uint8_t> diskA = Bytes(a), diskB = Bytes(b), diskC = Bytes(c);
    // Created after the glossaries, so that writing those files does not count.
    RenameCounter renames(dir_.path());
    ASSERT_TRUE(renames.ok());

    modDB::BeginBatch();
    EXPECT_TRUE(modDB::BatchOpen());
    // The import's pattern: reopen the glossary for every row and see the
    // rows appended before.
    for (int i = 0; i < 50; ++i) {
        // Checked before this round's Add: 10 rows at i = 0, and 59 at i = 49 with 49 batch rows
        // pending.
        EXPECT_EQ(Count(a), 10 + i);
        Add(a, "batch " + std::to_string(i), "https://example.invalid/b" + std::to_string(i));
        EXPECT_EQ(LastKey(a), "batch " + std::to_string(i));
    }
    Add(b, "only one", std::nullopt);
    EXPECT_EQ(Count(b), 21);
    EXPECT_EQ(Count(c), 3);
    // Nothing on disk yet.
    EXPECT_EQ(Bytes(a), diskA);
    EXPECT_EQ(Bytes(b), diskB);
    // The 50 rows added to a count as one changed file, and c, which was only read, does not
    // count: a and b make 2.
    EXPECT_EQ(store::WriteBatchChangedFiles(), 2u);

    std::vector<modDB::BatchFailure> failures = modDB::CommitBatch();
    EXPECT_TRUE(failures.empty());
    EXPECT_FALSE(modDB::BatchOpen());
    std::map<std::string, int> counts = renames.Take();
    EXPECT_EQ(counts["a.dll"], 1);
    EXPECT_EQ(counts["b.dll"], 1);
    // Uses count rather than the index operator because c must have no entry at all: reading it in
    // the batch must not cause a write.
    EXPECT_EQ(counts.count("c.dll"), 0u);
    EXPECT_EQ(Bytes(c), diskC);

    // Appended rows follow the original ones in the order they were added, so the expected table
    // is the 10 old rows and then the 50 new ones.
    std::vector<Row> expectedA;
    for (int i = 0; i < 10; ++i)
        expectedA.push_back({"a.dll", "term " + std::to_string(i), "https://example.invalid/" + std::to_string(i)});
    for (int i = 0; i < 50; ++i)
        expectedA.push_back({"tarot", "batch " + std::to_string(i), "https://example.invalid/b" + std::to_string(i)});
    ExpectEveryReaderSees(a, "data", {"names", "Key", "Link"}, expectedA, "Gl0ssaryPass");
    EXPECT_EQ(Count(b), 21);
    EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"a.dll", "b.dll", "c.dll"}));
}

TEST_F(ModDBWrite, CommitWritesTheOthersWhenOneFileFails)
{
    fs::path a = Glossary("a.dll", 2), b = Glossary("b.dll", 2);
    modDB::BeginBatch();
    Add(a, "for a", std::nullopt);
    Add(b, "for b", std::nullopt);
    // Another program, one that does not take our write lock, replaces b
    // meanwhile.
    const std::vector<std::uint8_t> other = store::BuildDatabaseImage(store::CreateOptions{}, {{"x", "y", "z"}});
    const fs::path elsewhere = b.parent_path() / "other.tmp";
    test::WriteFile(elsewhere, std::string(other.begin(), other.end()));
    // A rename puts a different file under b's name after the batch has read the old one, which
    // the commit has to notice.
    fs::rename(elsewhere, b);
    const std::vector<std::uint8_t> theirs = Bytes(b);

    // A file that cannot be written comes back as an entry in the list, not as an exception, so
    // one failure does not keep a from being written.
    std::vector<modDB::BatchFailure> failures = modDB::CommitBatch();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, b.string());
    EXPECT_EQ(failures[0].kind, store::ErrorKind::Io);
    EXPECT_NE(failures[0].message.find("changed"), std::string::npos) << failures[0].message;
    EXPECT_EQ(Bytes(b), theirs);
    EXPECT_EQ(LastKey(a), "for a");
    test::ExpectJackcessCheck(a);
}

TEST_F(ModDBWrite, AbandonedBatchWritesNothing)
{
    fs::path a = Glossary("a.dll", 4);
    const std::vector<std::uint8_t> disk = Bytes(a);
    modDB::BeginBatch();
    Add(a, "dropped", std::nullopt);
    // The pending row is visible while the batch is open, 4 + 1 = 5, and is gone again after
    // AbandonBatch.
    EXPECT_EQ(Count(a), 5);
    modDB::AbandonBatch();
    EXPECT_FALSE(modDB::BatchOpen());
    EXPECT_EQ(Count(a), 4);
    EXPECT_EQ(Bytes(a), disk);
    EXPECT_TRUE(modDB::CommitBatch().empty()) << "no batch, nothing to commit";
    EXPECT_EQ(Bytes(a), disk);
}

TEST_F(ModDBWrite, MisuseGivesClearErrors)
{
    fs::path a = Glossary("a.dll", 1);
    const std::vector<std::uint8_t> disk = Bytes(a);
    modDB::Connection c;
    modDB::Recordset r;
    modDB::OpenDatabase(c, a.string());
    modDB::OpenRecordset(r, c, "select * from data");

    struct Case {
        const char* name;
        std::function<void()> call;
        store::ErrorKind kind;
    };
    modDB::Recordset closed;
    // The order matters. The first two cases need a recordset with no row begun, and the later
    // ones call AddNew on the same r. The last case leaves its first batch open, so it comes at
    // the end and is cleaned up after the loop. The key of 256 characters is one more than a Jet
    // text column holds.
    const std::vector<Case> cases = {
        {"assign without addnew", [&] { r.SetField("Key", std::string("k")); }, store::ErrorKind::Unsupported},
        {"update without addnew", [&] { r.Update(); }, store::ErrorKind::Unsupported},
        {"unknown field", [&] { r.AddNew(); r.SetField("Nope", std::string("k")); }, store::ErrorKind::MissingField},
        {"value too long", [&] { r.AddNew(); r.SetField("Key", std::string(256, 'k')); r.Update(); }, store::ErrorKind::Unsupported},
        {"closed recordset", [&] { closed.AddNew(); }, store::ErrorKind::NoCurrentRow},
        {"second batch", [&] { modDB::BeginBatch(); modDB::BeginBatch(); }, store::ErrorKind::Unsupported},
    };
    for (const Case& k : cases) {
        try {
            k.call();
            // Adds a failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << k.name << ": no error";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.kind(), k.kind) << k.name << ": " << e.what();
        }
    }
    // Ends the batch that the "second batch" case opened; the batch loop further down could not
    // begin its own otherwise.
    modDB::AbandonBatch();
    EXPECT_EQ(Bytes(a), disk);
    // Rows begun with AddNew but never stored by Update do not count.
    EXPECT_EQ(r.RecordCount(), 1);

    // A file with another password takes no rows, in a batch or not.
    fs::path other = dir_ / "other.dll";
    store::CreateOptions options;
    options.password = "different";
    store::CreateDatabase(other.string(), options, {{"x", "y", "z"}});
    const std::vector<std::uint8_t> otherDisk = Bytes(other);
    for (bool batch : {false, true}) {
        if (batch)
            modDB::BeginBatch();
        try {
            store::AppendRow(other.string(), "Gl0ssaryPass", "data", {"Key"}, {"k"});
            ADD_FAILURE() << "wrote with the wrong password";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.kind(), store::ErrorKind::WrongPassword);
        }
        if (batch) {
            // The refused append must leave nothing pending, so the commit has neither a file to
            // write nor a failure to report.
            EXPECT_TRUE(modDB::CommitBatch().empty());
        }
    }
    EXPECT_EQ(Bytes(other), otherDisk);
}

// A row appender decides row by row: a row the table cannot store is
// refused alone, nothing reaches the disk before the commit, and the commit
// replaces the file once, atomically.
TEST_F(ModDBWrite, RowAppenderRefusesAnUnstorableRowAloneAndWritesOnceAtCommit)
{
    fs::path file = Glossary("tarot.dll", 3);
    const std::vector<std::uint8_t> disk = Bytes(file);
    RenameCounter renames(dir_.path());
    ASSERT_TRUE(renames.ok());

    modDB::RowAppender appender;
    modDB::OpenRowAppender(appender, file.string());
    ASSERT_TRUE(appender.IsOpen());
    ASSERT_EQ(appender.FieldCount(), 3u);
    // An index is the position of that field's value in the list given to Append; -1 stands for an
    // unknown field.
    const int names = appender.FieldIndex("NAMES"), key = appender.FieldIndex("key"), link = appender.FieldIndex("Link");
    ASSERT_TRUE(names >= 0 && key >= 0 && link >= 0);
    EXPECT_EQ(appender.FieldIndex("nope"), -1);
    // Places each value by its field index, so the test does not depend on the column order of the
    // table.
    auto row = [&](std::optional<std::string> k, std::optional<std::string> l) {
        std::vector<std::optional<std::string>> values(3);
        values[static_cast<std::size_t>(names)] = "tarot";
        values[static_cast<std::size_t>(key)] = std::move(k);
        values[static_cast<std::size_t>(link)] = std::move(l);
        return values;
    };
    appender.Append(row("first", "https://example.invalid/n1"));
    // Refusing this row leaves the appender open and usable, as the next Append shows.
    EXPECT_THROW(appender.Append(row(std::string(256, 'k'), "https://example.invalid/long")), modDB::UnstorableRow);
    appender.Append(row("second", std::nullopt));
    // A list whose length differs from the field count is refused: here 1 value for 3 fields.
    EXPECT_THROW(appender.Append({std::string("too few values")}), store::StoreError);
    // Counts accepted rows only: four calls to Append, two of them refused.
    EXPECT_EQ(appender.Appended(), 2);
    EXPECT_EQ(Bytes(file), disk) << "nothing is written before the commit";

    std::vector<std::string> warnings;
    appender.Commit(&warnings);
    EXPECT_FALSE(appender.IsOpen());
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(renames.Take()["tarot.dll"], 1);
    std::vector<Row> expected;
    for (int i = 0; i < 3; ++i)
        expected.push_back({"tarot.dll", "term " + std::to_string(i), "https://example.invalid/" + std::to_string(i)});
    expected.push_back({"tarot", "first", "https://example.invalid/n1"});
    expected.push_back({"tarot", "second", std::nullopt});
    ExpectEveryReaderSees(file, "data", {"names", "Key", "Link"}, expected, "Gl0ssaryPass");
    EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"tarot.dll"});
    EXPECT_THROW(appender.Commit(), store::StoreError) << "a committed appender is closed";
}

// The appender holds the file's write lock from its open: another writer
// waits and then fails cleanly. A commit that fails leaves the file as it
// was, no temporary file behind, and the lock free; an appender dropped
// without its commit writes nothing.
TEST_F(ModDBWrite, RowAppenderHoldsTheLockAndAFailedCommitChangesNothing)
{
    fs::path file = Glossary("tarot.dll", 2);
    const std::vector<std::uint8_t> disk = Bytes(file);
    // The timeout is process-wide, so it is kept here and put back once the blocked writers have
    // been tried. The short one makes each of them give up after about 200 ms.
    const auto timeout = store::WriteLockTimeout();
    store::SetWriteLockTimeout(std::chrono::milliseconds(200));
    {
        // Both appenders end with this block, which drops the uncommitted row and frees the lock
        // before the file is compared and opened again below.
        modDB::RowAppender first, second;
        modDB::OpenRowAppender(first, file.string());
        first.Append({std::string("tarot"), std::string("dropped"), std::nullopt});
        try {
            // The lock also excludes a second appender in the same process, not just other
            // programs.
            modDB::OpenRowAppender(second, file.string());
            ADD_FAILURE() << "a second writer opened the locked file";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.kind(), store::ErrorKind::Io) << e.what();
        }
        EXPECT_FALSE(second.IsOpen());
        try {
            // A direct append takes the same lock and so gives up in the same way.
            store::AppendRow(file.string(), "Gl0ssaryPass", "data", {"Key"}, {std::string("k")});
            ADD_FAILURE() << "another writer wrote the locked file";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.kind(), store::ErrorKind::Io) << e.what();
        }
    }
    store::SetWriteLockTimeout(timeout);
    EXPECT_EQ(Bytes(file), disk) << "an appender dropped without its commit writes nothing";

    // Each round opens the file anew, which works only if the failed commit of the round before
    // has released the lock.
    for (store::WriteStep failing : {store::WriteStep::WriteTemp, store::WriteStep::FlushTemp, store::WriteStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(failing));
        // The hook's return value is the errno the step fails with; 0 lets the step go ahead.
        store::SetWriteStepHook([failing](store::WriteStep step, const std::string&) { return step == failing ? EIO : 0; });
        modDB::RowAppender appender;
        modDB::OpenRowAppender(appender, file.string());
        appender.Append({std::string("tarot"), std::string("lost"), std::nullopt});
        try {
            appender.Commit();
            ADD_FAILURE() << "the commit did not fail";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.kind(), store::ErrorKind::Io) << e.what();
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
        // Cleared before the next open, since the hook is process-wide and would otherwise outlive
        // this round.
        store::SetWriteStepHook({});
        // A failed commit closes the appender just as a successful one does, so its rows cannot be
        // committed again.
        EXPECT_FALSE(appender.IsOpen());
        EXPECT_EQ(Bytes(file), disk);
        EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"tarot.dll"});
    }

    // After the rename a failing folder flush is a warning: the row is in place.
    store::SetWriteStepHook([](store::WriteStep step, const std::string&) {
        return step == store::WriteStep::FlushFolder ? EIO : 0;
    });
    modDB::RowAppender appender;
    modDB::OpenRowAppender(appender, file.string());
    appender.Append({std::string("tarot"), std::string("kept"), std::nullopt});
    std::vector<std::string> warnings;
    appender.Commit(&warnings);
    store::SetWriteStepHook({});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("tarot.dll"), std::string::npos) << warnings[0];
    EXPECT_EQ(LastKey(file), "kept");
    // The 2 original rows plus "kept"; neither the dropped row nor the three lost ones reached the
    // file.
    EXPECT_EQ(Count(file), 3);
    test::ExpectJackcessCheck(file);
}

TEST_F(ModDBWrite, RowAppenderRefusesWhatItCannotOpen)
{
    fs::path other = dir_ / "other.dll";
    store::CreateOptions options;
    options.password = "different";
    store::CreateDatabase(other.string(), options, {{"x", "y", "z"}});
    const std::vector<std::uint8_t> otherDisk = Bytes(other);
    test::WriteFile(dir_ / "notes.dll", "not a database at all");
    struct Case {
        const char* name;
        fs::path file;
        store::ErrorKind kind;
    };
    // An empty path is reported like a file that does not exist, while an existing file of the
    // wrong format has its own error kind.
    for (const Case& c : {Case{"wrong password", other, store::ErrorKind::WrongPassword},
                          Case{"missing file", dir_ / "missing.dll", store::ErrorKind::MissingFile},
                          Case{"no path", fs::path(), store::ErrorKind::MissingFile},
                          Case{"not a database", dir_ / "notes.dll", store::ErrorKind::NotDatabase}}) {
        modDB::RowAppender appender;
        try {
            modDB::OpenRowAppender(appender, c.file.string());
            ADD_FAILURE() << c.name << ": opened";
        } catch (const store::StoreError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
        }
        EXPECT_FALSE(appender.IsOpen()) << c.name;
        // After a failed open the appender is still closed, and Append has to throw rather than
        // take rows that have no file.
        EXPECT_THROW(appender.Append({}), store::StoreError) << c.name;
    }
    EXPECT_EQ(Bytes(other), otherDisk);
    // Opening an appender must not create the file it fails to find.
    EXPECT_FALSE(fs::exists(dir_ / "missing.dll"));
}

} // namespace
