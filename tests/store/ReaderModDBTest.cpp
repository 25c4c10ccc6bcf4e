// The modDB read surface: the glossary path rule, statements, connections
// and recordsets over real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include "FileSource.h"
#include "JetCreate.h"
#include "JetFormat.h"
#include "ReaderTestSupport.h"
#include "TableCache.h"
#include "TestSupport.h"
#include "modDB.h"

using namespace quorlin;

using namespace quorlin::store;
using namespace quorlin::test;

namespace {

// Runs the action and turns a StoreError it throws into its kind, so that a test can compare kinds
// with EXPECT_EQ. When nothing is thrown, ADD_FAILURE has already failed the test and Io is
// returned only because some value must be; a test that expects Io therefore still fails.
// Exceptions of other types pass through to gtest.
ErrorKind KindOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const StoreError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no error";
    return ErrorKind::Io;
}

// Every test here works on files of its own: the temporary folder becomes the application path, so
// GlossaryPath("small") names small.dll in it. The names written by SetUp are in lower case
// because GlossaryPath lower-cases what it is given.
class ModDBFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp returns at once, and gtest then leaves out the test body but still calls
        // TearDown.
        if (!HaveFixtures())
            GTEST_SKIP() << "fixtures folder not found at " << FixturesDir();
        // The password and the application path are static settings shared by the whole process,
        // so both are set afresh before any test asks for a path.
        modDB::SetDatabasePassword("");
        modDB::SetAppPath(dir.path().string());
        // "data" with 7 rows and many nulls.
        const auto overflow = *LoadBytes(FixturesDir() / "jet4/jackcess_overflowTestV2000.mdb");
        SaveBytes(dir / "nulls.dll", RenameTable(overflow, "Table1", "data"));
        // "data" (ID, Data) with 3 rows, and the same table emptied.
        const auto small = RenameTable(*LoadBytes(FixturesDir() / "jet4/mdbreader_V2000_no-password.mdb"), "Table1", "data");
        SaveBytes(dir / "small.dll", small);
        SaveBytes(dir / "empty.dll", Emptied(small));
        WriteFile(dir / "notes.dll", "These are not the glossaries you are looking for.\n");
    }
    // The overlays set by the tests capture local variables by reference. Dropping the overlay
    // here covers a test that an ASSERT ended early, whose locals are already gone.
    void TearDown() override { SetFileOverlay({}); }

    // The same file with every data page of table "data" holding no rows.
    static std::vector<std::uint8_t> Emptied(std::vector<std::uint8_t> file)
    {
        // The database reads from a copy of its own, so the edits to `file` below do not change
        // pages while the table is being walked.
        const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(file);
        const auto db = JetDatabase::OpenBytes("x", bytes, "");
        const auto def = jet::ReadTableDef(db.pages(), db.findTable("data")->tdefPage);
        const jet::Layout& layout = db.pages().layout();
        // Page numbers turn into file offsets by multiplying with 4096, so page 3 starts at byte
        // 12288. This holds only for files with 4096-byte pages, as the Jet 4 fixtures have.
        for (std::uint32_t page : jet::TableDataPages(db.pages(), def)) {
            // No rows, and all the room after the header free.
            jet::PutU16(file.data() + page * 4096 + layout.dataRowCount, 0);
            jet::PutU16(file.data() + page * 4096 + 2, static_cast<std::uint16_t>(4096 - layout.dataFirstOffset));
        }
        // The table definition keeps a row count of its own, which must agree with the emptied
        // pages. Nothing is removed from the file, so it keeps its size; the disk stamp test
        // relies on that.
        jet::PutU32(file.data() + def.tdefPage * 4096 + def.rowCountOffset, 0);
        return file;
    }

    TempDir dir;
};

} // namespace

TEST(ReaderModDB, GlossaryPathRule)
{
    // The trailing slash is dropped, so that joining a file name later gives one slash and not
    // two. Nothing needs to exist under this folder, since only strings are compared.
    modDB::SetAppPath("/opt/quorlin/");
    EXPECT_EQ(modDB::AppPath(), "/opt/quorlin");
    EXPECT_EQ(modDB::CataloguePath(), "/opt/quorlin/pt.dll");
    struct Case {
        std::string name;
        std::string expected;
    };
    // A refused name gives an empty path and no exception. In the accepted ones the dot of ".dll"
    // follows the name's own dots: "b.." ends in three dots before "dll", and "..." in four. The
    // name with a zero byte is built with its length of 8, because a plain literal would end after
    // "nul".
    const std::vector<Case> cases = {
        {"Tarot", "/opt/quorlin/tarot.dll"},
        {"PSYCHIC Terms", "/opt/quorlin/psychic terms.dll"},
        {"\xC3\x86THER \xCE\xA8\xCE\xA5\xCE\xA7\xCE\x89 \xD0\x9A\xD0\x90\xD0\xA0\xD0\xA2\xD0\x90", "/opt/quorlin/\xC3\xA6ther \xCF\x88\xCF\x85\xCF\x87\xCE\xAE \xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0.dll"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"../secrets", ""},
        {"..\\secrets", ""},
        {"a/../b", ""},
        // Dots inside a name, or more than two, lead nowhere else.
        {"a..b", "/opt/quorlin/a..b.dll"},
        {"..a", "/opt/quorlin/..a.dll"},
        {"b..", "/opt/quorlin/b...dll"},
        {"...", "/opt/quorlin/....dll"},
        {".hidden", "/opt/quorlin/.hidden.dll"},
        {"sub/dir", ""},
        {"/etc/passwd", ""},
        {"back\\slash", ""},
        {std::string("nul\0byte", 8), ""},
        {"line\nfeed", ""},
        {"tab\there", ""},
        {"del\x7f", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modDB::GlossaryPath(c.name), c.expected);
    }
}

TEST(ReaderModDB, LowerCase)
{
    // The pairs need different steps between capital and small letter: À (U+00C0) to à is 0x20, Ł
    // (U+0141) to ł is 1, and Ё (U+0401) to ё is 0x50. The × sign (U+00D7) lies among the Latin
    // capitals, where a blind step of 0x20 would turn it into ÷. Ÿ moves to a lower code point,
    // U+0178 to U+00FF.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ABC xyz 123", "abc xyz 123"},
        {"\xC3\x80\xC3\x9E\xC3\x97", "\xC3\xA0\xC3\xBE\xC3\x97"},      // À Þ × (× stays)
        {"\xC5\x81\xC5\xB8", "\xC5\x82\xC3\xBF"},                       // Ł Ÿ
        {"\xCE\x91\xCE\xA9", "\xCE\xB1\xCF\x89"},                       // Α Ω
        {"\xD0\x81\xD0\xAF", "\xD1\x91\xD1\x8F"},                       // Ё Я
        {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                               // full-width A
        {"\xFF\xFE bad", "\xFF\xFE bad"},                                // not UTF-8: unchanged
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(modDB::LowerCase(in), out) << in;
}

TEST_F(ModDBFiles, OnlyTheOneStatementIsAccepted)
{
    modDB::Connection c;
    modDB::OpenDatabase(c, modDB::GlossaryPath("Small"));
    // Letter case and white space around the statement are ignored, line ends included.
    for (const char* ok : {"select * from data", "SELECT * FROM DATA", "  Select * From Data \r\n", "\tselect * from data"}) {
        SCOPED_TRACE(ok);
        modDB::Recordset rs;
        modDB::OpenRecordset(rs, c, ok);
        EXPECT_TRUE(rs.IsOpen());
        EXPECT_EQ(rs.RecordCount(), 3);
    }
    // Inside the statement nothing is flexible: a second space between two words is enough to be
    // refused, as is another table, a condition or a second statement.
    for (const char* bad : {"", "select * from data; delete from data", "select * from data where 1=1", "select  * from data",
                            "select * from Table1", "delete from data", "select name from data"}) {
        SCOPED_TRACE(bad);
        modDB::Recordset rs;
        // A good statement is opened first so that the recordset holds three rows when the bad one
        // fails. The failed open must leave it closed, and a closed recordset answers RecordCount
        // with 0 instead of throwing.
        modDB::OpenRecordset(rs, c, "select * from data");
        EXPECT_EQ(KindOf([&] { modDB::OpenRecordset(rs, c, bad); }), ErrorKind::Unsupported);
        EXPECT_FALSE(rs.IsOpen()) << "the old recordset survived a failed open";
        EXPECT_EQ(rs.RecordCount(), 0);
    }
}

TEST_F(ModDBFiles, OpenDatabaseErrorsLeaveAClosedConnection)
{
    const std::string protectedFile = (FixturesDir() / "jet4/mdbreader_V2000_with-password.mdb").string();
    struct Case {
        std::string path;
        ErrorKind kind;
    };
    // "../small" is refused by GlossaryPath, which returns an empty path, so it ends as
    // MissingFile just like the literal "" although small.dll exists. The protected file fails
    // because SetUp left the password empty. The folder exists but cannot be read as a file, which
    // gives Io.
    const std::vector<Case> cases = {
        {modDB::GlossaryPath("absent"), ErrorKind::MissingFile},
        {modDB::GlossaryPath("../small"), ErrorKind::MissingFile},
        {"", ErrorKind::MissingFile},
        {modDB::GlossaryPath("notes"), ErrorKind::NotDatabase},
        {protectedFile, ErrorKind::WrongPassword},
        {dir.path().string(), ErrorKind::Io},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        modDB::Connection conn;
        // The connection is first opened on a good file, so the checks below prove that a failed
        // open closes it and does not leave the earlier database in place.
        modDB::OpenDatabase(conn, modDB::GlossaryPath("small"));
        ASSERT_TRUE(conn.IsOpen());
        EXPECT_EQ(KindOf([&] { modDB::OpenDatabase(conn, c.path); }), c.kind);
        EXPECT_FALSE(conn.IsOpen());
        modDB::Recordset rs;
        EXPECT_EQ(KindOf([&] { modDB::OpenRecordset(rs, conn, "select * from data"); }), ErrorKind::Unsupported);
    }
    // The password is taken from the static setting when a database is opened, so the file refused
    // above now opens by the same call.
    modDB::SetDatabasePassword("password");
    modDB::Connection conn;
    modDB::OpenDatabase(conn, protectedFile);
    EXPECT_TRUE(conn.IsOpen());
    EXPECT_EQ(conn.Path(), protectedFile);
    // The setting outlives this test, and tests outside this fixture do not go through SetUp.
    modDB::SetDatabasePassword("");
}

TEST_F(ModDBFiles, RecordsetWalksRowsWithNullsDistinctFromText)
{
    modDB::Connection c;
    modDB::OpenDatabase(c, modDB::GlossaryPath("NULLS"));
    modDB::Recordset rs;
    modDB::OpenRecordset(rs, c, "select * from data");
    ASSERT_EQ(rs.RecordCount(), 7);
    EXPECT_EQ(rs.FieldNames().front(), "data1");
    rs.MoveFirst();
    std::vector<std::optional<std::string>> first, third;
    int rows = 0;
    // The row counter advances together with the recordset, so rows 0 and 2 are the first and
    // third. Field names are written in differing case on purpose, as the lookup ignores it.
    for (; !rs.AtEnd(); rs.MoveNext(), ++rows) {
        if (rows == 0)
            first = {rs.Field("data1"), rs.Field("DATA3")};
        if (rows == 2)
            third = {rs.Field("Data1"), rs.Field("data3")};
    }
    EXPECT_EQ(rows, 7);
    // Comparing optionals keeps a null apart from an empty text: std::nullopt does not equal "".
    EXPECT_EQ(first, (std::vector<std::optional<std::string>>{"row1col1", std::nullopt}));
    EXPECT_EQ(third, (std::vector<std::optional<std::string>>{std::nullopt, "row3col3"}));
    // The loop left the recordset at its end, where both moving on and reading a field are errors.
    EXPECT_EQ(KindOf([&] { rs.MoveNext(); }), ErrorKind::NoCurrentRow);
    EXPECT_EQ(KindOf([&] { rs.Field("data1"); }), ErrorKind::NoCurrentRow);
    // A current row is needed again first; without one, the next check would get NoCurrentRow
    // instead of MissingField.
    rs.MoveFirst();
    EXPECT_EQ(KindOf([&] { rs.Field("data2"); }), ErrorKind::MissingField);
    // Equality alone would also hold if both lookups returned -1, so the next line checks that the
    // field was found.
    EXPECT_EQ(rs.FieldIndex("DATA9"), rs.FieldIndex("data9"));
    EXPECT_GE(rs.FieldIndex("data9"), 0);
    EXPECT_EQ(rs.FieldIndex("nope"), -1);
    EXPECT_EQ(KindOf([&] { rs.FieldView(99); }), ErrorKind::MissingField);
    EXPECT_EQ(rs.FieldView(0), std::optional<std::string_view>("row1col1"));
}

TEST_F(ModDBFiles, EmptyTableHasNoCurrentRow)
{
    modDB::Connection c;
    modDB::OpenDatabase(c, modDB::GlossaryPath("empty"));
    modDB::Recordset rs;
    modDB::OpenRecordset(rs, c, "select * from data");
    EXPECT_EQ(rs.RecordCount(), 0);
    EXPECT_TRUE(rs.AtEnd());
    // On a table without rows MoveFirst throws instead of staying at the end, so callers must look
    // at AtEnd or RecordCount before they call it.
    EXPECT_EQ(KindOf([&] { rs.MoveFirst(); }), ErrorKind::NoCurrentRow);
    EXPECT_EQ(KindOf([&] { rs.Field("ID"); }), ErrorKind::NoCurrentRow);
    // A recordset that was never opened behaves like one over an empty table.
    modDB::Recordset closed;
    EXPECT_EQ(KindOf([&] { closed.MoveFirst(); }), ErrorKind::NoCurrentRow);
    EXPECT_TRUE(closed.AtEnd());
}

TEST_F(ModDBFiles, ConnectionSeesChangesOnDiskAndFromTheOverlay)
{
    const std::string path = modDB::GlossaryPath("live");
    SaveBytes(path, *LoadBytes(dir / "small.dll"));
    modDB::Connection c;
    modDB::OpenDatabase(c, path);
    modDB::Recordset rs;
    modDB::OpenRecordset(rs, c, "select * from data");
    EXPECT_EQ(rs.RecordCount(), 3);

    // The file changes on disk: the next recordset reads the new contents.
    SaveBytes(path, *LoadBytes(dir / "empty.dll"));
    // The connection is not reopened, so it is OpenRecordset itself that has to notice the new
    // contents.
    modDB::OpenRecordset(rs, c, "select * from data");
    EXPECT_EQ(rs.RecordCount(), 0);

    // An overlay (a write batch) hands out other bytes for this path only.
    const auto small = LoadBytes(dir / "small.dll");
    // Returning nullptr means that the overlay has nothing for this path, and the file on disk is
    // read instead.
    SetFileOverlay([&](const std::string& p) -> FileBytes { return p == path ? small : nullptr; });
    modDB::OpenRecordset(rs, c, "select * from data");
    EXPECT_EQ(rs.RecordCount(), 3);
    modDB::Connection other;
    modDB::OpenDatabase(other, modDB::GlossaryPath("nulls"));
    modDB::OpenRecordset(rs, other, "select * from data");
    EXPECT_EQ(rs.RecordCount(), 7);
    SetFileOverlay({});
    // The disk still holds the emptied table, so three rows here would mean that the overlay's
    // bytes had been kept as if they were the file's.
    modDB::OpenRecordset(rs, c, "select * from data");
    EXPECT_EQ(rs.RecordCount(), 0);
}

namespace {

// Overwrites `bytes` at the start of the file without truncating it or
// changing its identity, as an editor that writes in place does.
void WriteInPlace(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Mode "r+b" neither creates nor truncates the file, so its inode stays the same; a missing
    // file gives a null pointer. The ASSERT macros return from this helper only, and the calling
    // test goes on.
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // Closing flushes the buffered bytes, so the change has reached the file before the caller
    // looks at it.
    ASSERT_EQ(std::fclose(f), 0);
}

// Lets file times fall far enough behind the clock for a stamp to be trusted.
void LetTimesAge() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

} // namespace

// A file is read whole and exactly, whatever its size, and also when the
// size the system reports is not the size it has (as for files under /proc).
TEST(ReaderFileSource, ReadsEveryByteOfTheFile)
{
    TempDir dir;
    // The sizes lie on and beside 4096 and 65536, where a loop that reads in blocks would lose or
    // repeat bytes, and include an empty file.
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 65536u, 65537u, 300001u}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes(size);
        // The term i * 7 repeats every 256 bytes, so i / 251 is added to make blocks differ: byte
        // 0 is 0, byte 256 is 1 and byte 4096 is 16. A block read twice or put in the wrong place
        // thus shows up.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        const auto path = dir / ("file" + std::to_string(size));
        SaveBytes(path, bytes);
        DiskStamp stamp;
        const FileBytes read = ReadDiskFile(path.string(), &stamp);
        EXPECT_EQ(*read, bytes);
        EXPECT_EQ(stamp.size, size);
    }
    // This part runs only where /proc exists. Such files report a size of 0 yet have contents.
    if (std::filesystem::exists("/proc/self/status")) {
        DiskStamp stamp;
        const FileBytes status = ReadDiskFile("/proc/self/status", &stamp);
        const std::string text(status->begin(), status->end());
        EXPECT_EQ(text.rfind("Name:", 0), 0u) << text.substr(0, 40);
        EXPECT_NE(text.find("\nPid:"), std::string::npos);
        EXPECT_FALSE(stamp.trusted) << "a file that reads longer than its size is not vouched for";
    }
}

// A stamp vouches for a file nobody touched, and every kind of change breaks it.
TEST_F(ModDBFiles, DiskStampSeesEveryChangeToAnOldFile)
{
    const auto small = *LoadBytes(dir / "small.dll");
    const auto empty = *LoadBytes(dir / "empty.dll");
    // Equal sizes matter to the cases that swap one for the other: a comparison of sizes could not
    // notice those changes.
    ASSERT_EQ(small.size(), empty.size());
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;  // nullptr: left alone
    };
    const std::vector<Case> cases = {
        {"untouched", nullptr},
        {"rewritten in place, same size", [&](const std::string& p) { WriteInPlace(p, empty); }},
        {"rewritten in place, modification time put back",
         [&](const std::string& p) {
             // Access and modification times are saved and put back after the write. The change
             // time cannot be set this way, as the system updates it itself, so it is what still
             // gives the rewrite away.
             struct stat before {};
             ASSERT_EQ(::stat(p.c_str(), &before), 0);
             WriteInPlace(p, empty);
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         }},
        {"replaced by a rename", [&](const std::string& p) {
             // The new contents are a different file with the same size, moved over the old name
             // in one step.
             SaveBytes(p + ".new", empty);
             std::filesystem::rename(p + ".new", p);
         }},
        {"grown", [&](const std::string& p) {
             auto longer = small;
             longer.resize(longer.size() + 4096);
             SaveBytes(p, longer);
         }},
        {"removed", [&](const std::string& p) { std::filesystem::remove(p); }},
    };
    std::vector<std::string> paths;
    // Every case gets a file of its own, and all are written before the one wait below, so the
    // test sleeps once and not once per case.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        paths.push_back((dir / ("aged" + std::to_string(i) + ".dll")).string());
        SaveBytes(paths.back(), small);
    }
    // Just written: a change in the same clock tick could not be told apart,
    // so a read soon after the write is not trusted, whatever the moment the
    // read happens to run; and an untrusted stamp vouches for nothing.
    DiskStamp fresh;
    ReadDiskFile(paths[0], &fresh);
    // A file's age counts from the later of its modification and change times. Passing the current
    // time as an argument keeps these checks independent of the real clock: 0 and 50 ms after the
    // write are too soon, 5000 ms is enough.
    const std::int64_t written = std::max(fresh.mtimeNs, fresh.ctimeNs);
    constexpr std::int64_t Ms = 1'000'000;
    EXPECT_FALSE(OldEnoughToTrust(fresh, written));
    EXPECT_FALSE(OldEnoughToTrust(fresh, written + 50 * Ms));
    EXPECT_TRUE(OldEnoughToTrust(fresh, written + 5000 * Ms));
    // The file has not been touched, so the missing trust is the only reason for the answer to be
    // false.
    DiskStamp untrusted = fresh;
    untrusted.trusted = false;
    EXPECT_FALSE(UnchangedOnDisk(paths[0], untrusted));

    LetTimesAge();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        DiskStamp stamp;
        const FileBytes bytes = ReadDiskFile(paths[i], &stamp);
        ASSERT_EQ(*bytes, small);
        // The skip ends the whole test, the remaining cases included.
        if (!stamp.trusted)
            GTEST_SKIP() << "the temporary folder keeps coarse file times; stamps are never trusted there";
        EXPECT_EQ(stamp.size, small.size());
        if (!cases[i].change) {
            EXPECT_TRUE(UnchangedOnDisk(paths[i], stamp));
            continue;
        }
        cases[i].change(paths[i]);
        // This also holds for the removed file, where there is nothing left to compare the stamp
        // with.
        EXPECT_FALSE(UnchangedOnDisk(paths[i], stamp));
    }
}

// A connection to an old file reads it once; a same-size rewrite in place
// afterwards still reaches the next recordset.
TEST_F(ModDBFiles, ConnectionSeesAnInPlaceRewriteOfAnOldFile)
{
    const std::string path = modDB::GlossaryPath("settled");
    SaveBytes(path, *LoadBytes(dir / "small.dll"));
    // Without this wait the stamp would be too fresh to be trusted, and the test would not reach
    // the case of a settled file.
    LetTimesAge();
    modDB::Connection c;
    modDB::OpenDatabase(c, path);
    modDB::Recordset rs;
    modDB::OpenRecordset(rs, c, "select * from data");
    EXPECT_EQ(rs.RecordCount(), 3);
    modDB::OpenRecordset(rs, c, "select * from data");
    EXPECT_EQ(rs.RecordCount(), 3);

    WriteInPlace(path, *LoadBytes(dir / "empty.dll"));
    modDB::OpenRecordset(rs, c, "select * from data");
    EXPECT_EQ(rs.RecordCount(), 0);

    // An overlay still wins over a file the stamp vouches for.
    LetTimesAge();
    // The rewritten file has aged too, so this open gives its contents a fresh stamp before the
    // overlay is set.
    modDB::OpenRecordset(rs, c, "select * from data");
    EXPECT_EQ(rs.RecordCount(), 0);
    const auto small = LoadBytes(dir / "small.dll");
    SetFileOverlay([&](const std::string& p) -> FileBytes { return p == path ? small : nullptr; });
    modDB::OpenRecordset(rs, c, "select * from data");
    EXPECT_EQ(rs.RecordCount(), 3);
    SetFileOverlay({});
    modDB::OpenRecordset(rs, c, "select * from data");
    EXPECT_EQ(rs.RecordCount(), 0);
}

namespace {

// The first cell's text of a fresh recordset over `path` (through a new
// connection), with the recordset kept in `rs`.
const char* FirstCellOf(const std::string& path, modDB::Recordset& rs)
{
    // The connection ends with this function, so the returned pointer depends on `rs` alone and
    // must not be used once `rs` is opened on something else. A pointer is returned so that
    // callers can compare addresses: equal ones mean shared storage, not merely equal text. The
    // table needs at least one row and a first cell that is not null.
    modDB::Connection c;
    modDB::OpenDatabase(c, path);
    modDB::OpenRecordset(rs, c, "select * from data");
    rs.MoveFirst();
    return rs.FieldView(0)->data();
}

} // namespace

// An old file read once is not read again while it stays unchanged: a new
// connection and recordset share the table decoded before. Any change to
// the file, a replacement, another password or a budget too small for the
// table each lead to a read of their own.
TEST_F(ModDBFiles, UnchangedFileSharesItsDecodedTable)
{
    // The cache belongs to the process, so tables kept by earlier tests would otherwise count in
    // TableCacheBytes.
    ClearTableCache();
    const std::string path = modDB::GlossaryPath("kept");
    std::vector<TextRow> terms;
    for (int i = 0; i < 5; ++i)
        terms.push_back({"tarot", "term " + std::to_string(i), "https://example.invalid/"});
    CreateDatabase(path, CreateOptions{}, terms);
    // Only a file with a trusted stamp can be shared, so the new file has to age before its first
    // read.
    LetTimesAge();

    modDB::Recordset first, second;
    const char* text = FirstCellOf(path, first);
    EXPECT_EQ(FirstCellOf(path, second), text) << "an unchanged file was decoded again";
    EXPECT_GT(TableCacheBytes(), 0u);

    // Rows added through one recordset stay its own.
    const std::int64_t rows = second.RecordCount();
    // AddNew starts the row, SetField fills it and Update stores it, in that order. Both
    // recordsets began on the same five decoded rows; afterwards `second` has six and `first` must
    // still have five.
    second.AddNew();
    second.SetField("Key", std::string("added"));
    second.Update();
    EXPECT_EQ(second.RecordCount(), rows + 1);
    EXPECT_EQ(first.RecordCount(), rows) << "a row added to one recordset showed in another";

    // The file changed with that row: it is read again.
    modDB::Recordset third;
    FirstCellOf(path, third);
    EXPECT_EQ(third.RecordCount(), rows + 1);

    // Replaced by a rename (another file at the same path).
    SaveBytes(path + ".new", *LoadBytes(dir / "small.dll"));
    std::filesystem::rename(path + ".new", path);
    LetTimesAge();
    modDB::Recordset fourth;
    FirstCellOf(path, fourth);
    // Three rows can only come from the replacement, as the earlier file had six.
    EXPECT_EQ(fourth.RecordCount(), 3);

    // A kept database still checks the password.
    modDB::SetDatabasePassword("not the password");
    // The database now at this path has no password, and a wrong one is refused all the same, even
    // though its table was read a moment ago with the right setting.
    modDB::Connection c;
    EXPECT_EQ(KindOf([&] { modDB::OpenDatabase(c, path); }), ErrorKind::WrongPassword);
    modDB::SetDatabasePassword("");

    // Nothing is kept beyond the budget.
    SetTableCacheBudget(0);
    EXPECT_EQ(TableCacheBytes(), 0u);
    modDB::Recordset fifth, sixth;
    // Both recordsets stay alive during the comparison. If the first were gone, its memory could
    // be handed out again and the two addresses might match by chance.
    EXPECT_NE(FirstCellOf(path, fifth), FirstCellOf(path, sixth));
    EXPECT_EQ(TableCacheBytes(), 0u);
    // The budget is also shared by the whole process; 256 << 20 is 268,435,456 bytes, so later
    // tests can keep tables again.
    SetTableCacheBudget(std::size_t{256} << 20);
    ClearTableCache();
}

TEST(ReaderModDB, EmptyTextIsNotNull)
{
    // This test creates its own file and does not use the fixture class, so it also runs where the
    // fixtures folder is absent.
    TempDir dir;
    modDB::SetAppPath(dir.path().string());
    modDB::SetDatabasePassword("Wands");
    CreateOptions options;
    // The file is created with the same password as the static setting, or OpenDatabase below
    // would refuse it.
    options.password = "Wands";
    options.columns = {"names", "Key", "Link"};
    CreateDatabase(modDB::GlossaryPath("mixed"), options,
                   {{"Aura", "", std::nullopt}, {"", std::nullopt, "http://127.0.0.1/"}});
    modDB::Connection c;
    modDB::OpenDatabase(c, modDB::GlossaryPath("MIXED"));
    modDB::Recordset rs;
    modDB::OpenRecordset(rs, c, "select * from data");
    ASSERT_EQ(rs.RecordCount(), 2);
    rs.MoveFirst();
    EXPECT_EQ(rs.Field("NAMES"), std::optional<std::string>("Aura"));
    // The empty text and the null are checked in both rows and in different columns, so swapping
    // the two kinds anywhere would be noticed.
    EXPECT_EQ(rs.Field("key"), std::optional<std::string>(""));
    EXPECT_EQ(rs.Field("Link"), std::nullopt);
    rs.MoveNext();
    EXPECT_EQ(rs.Field("names"), std::optional<std::string>(""));
    EXPECT_EQ(rs.Field("Key"), std::nullopt);
    EXPECT_EQ(rs.FieldView(rs.FieldIndex("LINK")), std::optional<std::string_view>("http://127.0.0.1/"));
    modDB::SetDatabasePassword("");
}

// Parts of a table walked on threads of their own give, one after the other,
// the rows of the recordset in its order.
TEST_F(ModDBFiles, RowPartsWalkedOnThreadsGiveTheRecordsetsRows)
{
    const std::string path = (dir / "many.dll").string();
    std::vector<TextRow> content;
    // Rows 0, 7, 14 and so on have a null link, 429 of the 3000. The other links are all
    // different, so a row lost, repeated or out of order changes the result.
    for (int i = 0; i < 3000; ++i)
        content.push_back({quorlin::test::Join("term ", std::to_string(i)), i % 7 == 0 ? std::optional<std::string>() : quorlin::test::Join("L", std::to_string(i))});
    CreateOptions options;
    options.columns = {"Key", "Link"};
    CreateDatabase(path, options, content);

    modDB::Connection c;
    modDB::OpenDatabase(c, path);
    modDB::Recordset rs;
    modDB::OpenRecordset(rs, c, "select * from data");
    std::vector<std::optional<std::string>> expected;
    for (rs.MoveFirst(); !rs.AtEnd(); rs.MoveNext())
        expected.push_back(rs.Field("Link"));
    ASSERT_EQ(expected.size(), content.size());

    modDB::RowParts parts;
    // Row parts accept the same single statement as a recordset.
    EXPECT_EQ(KindOf([&] { modDB::OpenRowParts(parts, c, "select Key from data", 2); }), ErrorKind::Unsupported);
    modDB::OpenRowParts(parts, c, " SELECT * FROM data ", 2);
    // The 2 passed above is no count of parts, since more than three must come back.
    ASSERT_GT(parts.Count(), 3u) << "the test needs several parts";
    EXPECT_EQ(parts.FieldCount(), 2u);
    const int link = parts.FieldIndex("LINK");
    ASSERT_GE(link, 0);
    // The outer vector gets its full size before any thread starts. Each thread then appends only
    // to the element of its own part, so no lock is needed; growing the outer vector meanwhile
    // would move those elements.
    std::vector<std::vector<std::optional<std::string>>> walked(parts.Count());
    std::vector<std::thread> threads;
    for (std::size_t p = 0; p < parts.Count(); ++p) {
        // The part number is captured by value because the loop changes it while threads run. What
        // is captured by reference lives until after the joins.
        threads.emplace_back([&, p] {
            // The parts are shared between the threads, but each has a cursor of its own, which
            // stands before the first row until Next is called.
            modDB::RowCursor cursor;
            parts.OpenPart(cursor, p);
            while (cursor.Next()) {
                std::string value;
                // AppendField returns false for a null and otherwise adds to the string, which is
                // why `value` starts empty for each row.
                walked[p].push_back(cursor.AppendField(link, value) ? std::optional<std::string>(value) : std::nullopt);
            }
        });
    }
    // The results may be read only after every thread has ended.
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::optional<std::string>> joined;
    // Results are joined by part number and not by which thread finished first, which is what
    // gives the recordset's order.
    for (const auto& part : walked)
        joined.insert(joined.end(), part.begin(), part.end());
    EXPECT_EQ(joined, expected);
    modDB::RowCursor cursor;
    // Parts count from 0, so Count() is the first number out of range.
    EXPECT_EQ(KindOf([&] { parts.OpenPart(cursor, parts.Count()); }), ErrorKind::Unsupported);

    modDB::OpenDatabase(c, modDB::GlossaryPath("empty"));
    modDB::OpenRowParts(parts, c, "select * from data", 2);
    std::size_t rows = 0;
    // An empty table may give no parts or parts without rows; the test accepts either and checks
    // only that no row appears.
    for (std::size_t p = 0; p < parts.Count(); ++p) {
        parts.OpenPart(cursor, p);
        while (cursor.Next())
            ++rows;
    }
    EXPECT_EQ(rows, 0u);
}
