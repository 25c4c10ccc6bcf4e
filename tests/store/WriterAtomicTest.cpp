// Replacing files atomically: permissions kept, nothing left behind, a
// file changed on disk since it was read is not overwritten, a write that
// cannot finish (no such folder, a file-size limit, a full file system)
// reports an I/O error and leaves the original byte for byte, and a writer
// killed at any moment leaves the old file or the new one.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/fs.h>
#include <map>
#include <optional>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "JackcessOracle.h"
#include "JetCreate.h"
#include "JetWriter.h"
#include "TestSupport.h"
#include "WriterSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace quorlin;
using namespace quorlin::test::writer;

std::vector<std::uint8_t> Blob(std::size_t n, std::uint8_t seed)
{
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed + i * 31);
    return b;
}

TEST(AtomicFile, ReplacesContentsKeepsPermissionsLeavesNothingBehind)
{
    test::TempDir dir;
    fs::path file = dir / "g.dll";
    store::WriteFileAtomically(file.string(), Blob(5000, 1));
    EXPECT_EQ(Bytes(file), Blob(5000, 1));
    ::chmod(file.c_str(), 0640);
    std::vector<std::uint8_t> old = Bytes(file);
    store::FileStamp stamp = store::StampOf(file.string(), old);
    store::WriteFileAtomically(file.string(), Blob(12345, 2), stamp);
    EXPECT_EQ(Bytes(file), Blob(12345, 2));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"g.dll"});
}

TEST(AtomicFile, ThroughASymbolicLinkTheTargetIsReplaced)
{
    test::TempDir dir;
    fs::path target = dir / "real.dll";
    fs::path link = dir / "link.dll";
    store::WriteFileAtomically(target.string(), Blob(300, 4));
    fs::create_symlink(target, link);
    std::vector<std::uint8_t> old = Bytes(link);
    store::WriteFileAtomically(link.string(), Blob(700, 5), store::StampOf(link.string(), old));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Bytes(target), Blob(700, 5));
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"link.dll", "real.dll"}));
}

struct ChangedOnDisk {
    const char* name;
    std::function<void(const fs::path&)> change;
};

void PrintTo(const ChangedOnDisk& c, std::ostream* os) { *os << c.name; }

class AtomicFileChanged : public ::testing::TestWithParam<ChangedOnDisk> {};

TEST_P(AtomicFileChanged, RefusesToOverwriteAndLeavesTheOtherWritersFile)
{
    test::TempDir dir;
    fs::path file = dir / "g.dll";
    test::WriteFile(file, "original contents");
    std::vector<std::uint8_t> read = Bytes(file);
    store::FileStamp stamp = store::StampOf(file.string(), read);
    GetParam().change(file);
    std::vector<std::uint8_t> theirs = Bytes(file);
    std::vector<std::string> entries = Entries(dir.path());
    try {
        store::WriteFileAtomically(file.string(), Blob(100, 3), stamp);
        FAIL() << "overwrote a file that changed";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.kind(), store::ErrorKind::Io);
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("changed"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Bytes(file), theirs);
    EXPECT_EQ(Entries(dir.path()), entries) << "nothing added or left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AtomicFileChanged,
    ::testing::Values(
        ChangedOnDisk{"grown", [](const fs::path& f) { test::WriteFile(f, "original contents, and more"); }},
        ChangedOnDisk{"same_size_same_time",
                      [](const fs::path& f) {
                          struct stat st {};
                          ::stat(f.c_str(), &st);
                          test::WriteFile(f, "ORIGINAL contents");
                          struct timespec times[2] = {st.st_atim, st.st_mtim};
                          ::utimensat(AT_FDCWD, f.c_str(), times, 0);
                      }},
        ChangedOnDisk{"replaced_by_another_file",
                      [](const fs::path& f) {
                          fs::path other = f.parent_path() / "other";
                          test::WriteFile(other, "original contents");
                          fs::rename(other, f);
                      }},
        ChangedOnDisk{"removed", [](const fs::path& f) { fs::remove(f); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs `body` in a child process and returns its exit status.
int InChild(const std::function<int()>& body)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 1;
        try {
            rc = body();
        } catch (...) {
            rc = 3;
        }
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Expects a StoreError(Io) naming `path` from `write`; 0 when so.
int ExpectIoError(const std::string& path, const std::function<void()>& write)
{
    try {
        write();
        return 10;
    } catch (const store::StoreError& e) {
        if (e.kind() != store::ErrorKind::Io)
            return 11;
        if (std::string(e.what()).find(path) == std::string::npos)
            return 12;
        return 0;
    }
}

// A tmpfs of `kib` KiB at `where`, unmounted on destruction; empty when
// mounting is not allowed here.
class SmallFileSystem {
public:
    SmallFileSystem(const fs::path& where, int kib) : where_(where)
    {
        fs::create_directories(where);
        std::string options = "size=" + std::to_string(kib) + "k";
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path where_;
    bool mounted_ = false;
};

TEST(AtomicFile, FailedWritesReportIoAndLeaveTheOriginal)
{
    test::TempDir dir;
    const std::vector<std::uint8_t> original = Blob(100 * 1024, 7);
    const std::vector<std::uint8_t> bigger = Blob(1024 * 1024, 8);

    // A folder that is a file.
    test::WriteFile(dir / "plain", "x");
    std::string underFile = (dir / "plain" / "g.dll").string();
    EXPECT_EQ(ExpectIoError(underFile, [&] { store::WriteFileAtomically(underFile, bigger); }), 0);
    EXPECT_EQ(test::ReadFile(dir / "plain"), "x");

    // A folder in place of the file.
    fs::create_directory(dir / "folder.dll");
    std::string folder = (dir / "folder.dll").string();
    EXPECT_EQ(ExpectIoError(folder, [&] { store::WriteFileAtomically(folder, bigger); }), 0);
    EXPECT_TRUE(fs::is_directory(dir / "folder.dll"));

    // A file-size limit (works even for root, where permissions do not stop writes).
    fs::path limited = dir / "limited.dll";
    store::WriteFileAtomically(limited.string(), original);
    int rc = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {256 * 1024, 256 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 20;
        return ExpectIoError(limited.string(), [&] { store::WriteFileAtomically(limited.string(), bigger); });
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Bytes(limited), original);

    // A full file system.
    SmallFileSystem small(dir / "small", 512);
    if (small.mounted()) {
        fs::path onSmall = dir / "small" / "g.dll";
        store::WriteFileAtomically(onSmall.string(), original);
        EXPECT_EQ(ExpectIoError(onSmall.string(), [&] { store::WriteFileAtomically(onSmall.string(), bigger); }), 0);
        EXPECT_EQ(Bytes(onSmall), original);
        EXPECT_EQ(Entries(dir / "small"), std::vector<std::string>{"g.dll"});
        // The same file system read-only: a read-only folder even for root.
        ASSERT_EQ(::mount("tmpfs", (dir / "small").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=512k"), 0);
        EXPECT_EQ(ExpectIoError(onSmall.string(), [&] { store::WriteFileAtomically(onSmall.string(), original); }), 0);
        EXPECT_EQ(Bytes(onSmall), original);
        EXPECT_EQ(Entries(dir / "small"), std::vector<std::string>{"g.dll"});
    } else {
        std::cout << "[ NOTE ] tmpfs cannot be mounted here; the full-disk and read-only cases ran as the file-size limit only\n";
    }
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"folder.dll", "limited.dll", "plain", "small"}));
}

TEST(AtomicFile, AppendUnderFileSizeLimitLeavesGlossaryIntact)
{
    test::TempDir dir;
    fs::path file = dir / "g.dll";
    std::vector<store::TextRow> rows;
    for (int i = 0; i < 500; ++i)
        rows.push_back({"n", std::string("k").append(std::to_string(i)), "l"});
    store::CreateDatabase(file.string(), store::CreateOptions{}, rows);
    std::vector<std::uint8_t> original = Bytes(file);
    int rc = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {static_cast<rlim_t>(original.size() + 4096), static_cast<rlim_t>(original.size() + 4096)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<store::TextRow> more(5000, store::TextRow{"n", "more", "l"});
        return ExpectIoError(file.string(),
                             [&] { store::AppendRowsToFile(file.string(), "", "data", {"names", "Key", "Link"}, more); });
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Bytes(file), original);
    EXPECT_EQ(ReadOurs(file, "data").rows.size(), 500u);
}

// A glossary of `rows` rows for the tests below.
void MakeGlossary(const fs::path& file, int rows, const std::string& tag = "old")
{
    std::vector<store::TextRow> initial;
    for (int i = 0; i < rows; ++i)
        initial.push_back({tag, "term " + std::to_string(i), "https://example.invalid/" + std::to_string(i)});
    store::CreateDatabase(file.string(), store::CreateOptions{}, initial);
}

// Makes the hook fail `failing` with EIO while the object lives.
class FailStep {
public:
    explicit FailStep(store::WriteStep failing)
    {
        store::SetWriteStepHook([failing](store::WriteStep step, const std::string&) { return step == failing ? EIO : 0; });
    }
    ~FailStep() { store::SetWriteStepHook({}); }
    FailStep(const FailStep&) = delete;
    FailStep& operator=(const FailStep&) = delete;
};

struct StepCase {
    const char* name;
    store::WriteStep step;
    bool inPlace;   // the new file is in place when the step fails
};

class AtomicFileStepFails : public ::testing::TestWithParam<StepCase> {};

// A failure up to the rename is an I/O error that leaves the original byte
// for byte and nothing beside it; a failure after the rename is a warning,
// and the new rows are there.
TEST_P(AtomicFileStepFails, BeforeTheRenameAnErrorAfterItAWarning)
{
    const StepCase& c = GetParam();
    test::TempDir dir;
    fs::path file = dir / "g.dll";
    MakeGlossary(file, 300);
    const std::vector<std::uint8_t> original = Bytes(file);
    // Enough rows for new pages past the old end, whose writeback is started
    // while the copy runs.
    const std::vector<store::TextRow> more(500, store::TextRow{"new", "added", "https://example.invalid/new"});
    store::WriteReport report;
    std::optional<store::StoreError> error;
    {
        FailStep fail(c.step);
        try {
            store::AppendRowsToFile(file.string(), "", "data", {"names", "Key", "Link"}, more, &report);
        } catch (const store::StoreError& e) {
            error = e;
        }
    }
    if (c.inPlace) {
        EXPECT_FALSE(error) << error->what();
        ASSERT_EQ(report.warnings.size(), 1u);
        EXPECT_NE(report.warnings[0].find(file.string()), std::string::npos) << report.warnings[0];
        EXPECT_NE(report.warnings[0].find("flushing its folder failed"), std::string::npos) << report.warnings[0];
        EXPECT_EQ(ReadOurs(file, "data").rows.size(), 800u);
    } else {
        ASSERT_TRUE(error) << "the write went through";
        EXPECT_EQ(error->kind(), store::ErrorKind::Io);
        EXPECT_NE(std::string(error->what()).find(file.string()), std::string::npos) << error->what();
        EXPECT_EQ(Bytes(file), original);
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"g.dll"});
}

INSTANTIATE_TEST_SUITE_P(Steps, AtomicFileStepFails,
                         ::testing::Values(StepCase{"locking", store::WriteStep::Locked, false},
                                           StepCase{"copying_the_unchanged_bytes", store::WriteStep::CopyTemp, false},
                                           StepCase{"starting_the_flush", store::WriteStep::StartFlush, false},
                                           StepCase{"writing_the_temporary_file", store::WriteStep::WriteTemp, false},
                                           StepCase{"flushing_the_temporary_file", store::WriteStep::FlushTemp, false},
                                           StepCase{"renaming", store::WriteStep::Rename, false},
                                           StepCase{"flushing_the_folder", store::WriteStep::FlushFolder, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The unchanged bytes are copied in chunks (small ones here) while pages are
// written: pages within the old file land on the copied bytes, never under
// them, and pages past its end and a cut or grown size are kept; started
// early or by the write itself.
TEST(AtomicFile, WrittenPagesWinOverTheCopiedBytes)
{
    struct Case {
        const char* name;
        bool startedEarly;
        std::uint64_t size;   // of the new file
    };
    constexpr std::size_t kPage = 4096, kOld = 300 * kPage;
    for (const Case& c : {Case{"started early, grown", true, kOld + 5 * kPage}, Case{"started here, grown", false, kOld + 5 * kPage},
                          Case{"started early, same size", true, kOld}, Case{"started early, cut", true, kOld - 7 * kPage}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path file = dir / "g.dll";
        const std::vector<std::uint8_t> old = Blob(kOld, 7);
        test::WriteFile(file, std::string(old.begin(), old.end()));
        store::SetCopyChunkBytes(10 * kPage);
        // The first and last page, pages at and beside chunk boundaries, and
        // new pages past the end (one with a gap before it).
        std::vector<store::PageWrite> writes;
        for (std::size_t page : {std::size_t{0}, std::size_t{9}, std::size_t{10}, std::size_t{11}, std::size_t{150},
                                 std::size_t{292}, std::size_t{299}, std::size_t{300}, std::size_t{301}, std::size_t{304}})
            if (page * kPage < c.size)
                writes.push_back({page * kPage, Blob(kPage, static_cast<std::uint8_t>(page + 100))});
        std::vector<std::uint8_t> expected = old;
        expected.resize(c.size, 0);
        for (const store::PageWrite& w : writes)
            std::copy(w.bytes.begin(), w.bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(w.offset));
        {
            store::WriteLock lock = store::WriteLock::Acquire(file.string());
            const store::FileStamp stamp = store::StampOfFile(file.string());
            store::PageCopy copy;
            if (c.startedEarly)
                copy = store::PageCopy::Start(file.string(), lock, stamp);
            store::WritePagesAtomically(file.string(), lock, stamp, c.size, writes, c.startedEarly ? &copy : nullptr);
        }
        store::SetCopyChunkBytes(8u << 20);
        EXPECT_TRUE(Bytes(file) == expected);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"g.dll"});
    }
}

// A copy started for a write that then fails before it (a row that cannot
// be stored) stops, takes its temporary file with it and leaves the file
// and its lock free for the next writer.
TEST(AtomicFile, CopyDroppedWithoutAWriteLeavesNothing)
{
    test::TempDir dir;
    const fs::path file = dir / "g.dll";
    MakeGlossary(file, 2000);
    const std::vector<std::uint8_t> original = Bytes(file);
    store::SetCopyChunkBytes(4096);
    std::vector<store::TextRow> rows(3000, store::TextRow{"new", "added", "l"});
    rows.push_back({"new", std::string(5000, 'x'), "l"});
    EXPECT_THROW(store::AppendRowsToFile(file.string(), "", "data", {"names", "Key", "Link"}, rows), store::StoreError);
    store::SetCopyChunkBytes(8u << 20);
    EXPECT_EQ(Bytes(file), original);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"g.dll"});
    store::AppendRowsToFile(file.string(), "", "data", {"names", "Key", "Link"}, {{"n", "k", "l"}});
    EXPECT_EQ(ReadOurs(file, "data").rows.size(), 2001u);
}

// A failure of the copy or of a writeback start on a later chunk, while the
// copy's thread runs beside the writer, is an I/O error naming the file;
// the original stays byte for byte and nothing is left beside it.
TEST(AtomicFile, CopyFailingMidwayIsAnIoErrorAndLeavesTheOriginal)
{
    test::TempDir dir;
    const fs::path file = dir / "g.dll";
    MakeGlossary(file, 3000);
    const std::vector<std::uint8_t> original = Bytes(file);
    store::SetCopyChunkBytes(16384);
    std::atomic<int> starts{0};
    store::SetWriteStepHook([&](store::WriteStep step, const std::string&) {
        return step == store::WriteStep::StartFlush && ++starts == 5 ? EIO : 0;
    });
    EXPECT_EQ(ExpectIoError(file.string(), [&] {
                  store::AppendRowsToFile(file.string(), "", "data", {"names", "Key", "Link"},
                                          std::vector<store::TextRow>(100, store::TextRow{"new", "added", "l"}));
              }), 0);
    store::SetWriteStepHook({});
    store::SetCopyChunkBytes(8u << 20);
    EXPECT_GE(starts.load(), 5);
    EXPECT_EQ(Bytes(file), original);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"g.dll"});
}

// A file its owner may not write is not replaced, whoever runs the writer
// (these tests run as root, for whom the permission bits alone stop nothing).
TEST(AtomicFile, ReadOnlyFileIsNotReplaced)
{
    test::TempDir dir;
    fs::path file = dir / "g.dll";
    MakeGlossary(file, 100);
    const std::vector<std::uint8_t> original = Bytes(file);
    const std::vector<store::TextRow> more(10, store::TextRow{"new", "added", "l"});
    ::chmod(file.c_str(), 0444);
    EXPECT_EQ(ExpectIoError(file.string(), [&] {
                  store::AppendRowsToFile(file.string(), "", "data", {"names", "Key", "Link"}, more);
              }), 0);
    EXPECT_EQ(ExpectIoError(file.string(), [&] { store::WriteFileAtomically(file.string(), Blob(10, 1)); }), 0);
    EXPECT_EQ(Bytes(file), original);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"g.dll"});
}

TEST(AtomicFile, FileMarkedImmutableIsNotReplaced)
{
    test::TempDir dir;
    fs::path file = dir / "g.dll";
    MakeGlossary(file, 100);
    const std::vector<std::uint8_t> original = Bytes(file);
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "this file system keeps no file attributes";
    }
    const int plain = flags;
    flags |= FS_IMMUTABLE_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "the immutable attribute cannot be set here: " << std::strerror(errno);
    }
    const std::vector<store::TextRow> more(10, store::TextRow{"new", "added", "l"});
    const int rc = ExpectIoError(file.string(), [&] {
        store::AppendRowsToFile(file.string(), "", "data", {"names", "Key", "Link"}, more);
    });
    ::ioctl(fd, FS_IOC_SETFLAGS, &plain);
    ::close(fd);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Bytes(file), original);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"g.dll"});
}

// Two writers at once: the second waits for the first, reads what the first
// wrote and adds its rows to them; no row is lost.
TEST(WriterLock, TwoWritersAtOnceLoseNoRows)
{
    test::TempDir dir;
    fs::path file = dir / "g.dll";
    for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        MakeGlossary(file, 2000);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> writers;
        for (const char* tag : {"first", "second"}) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(go[1]);
                char c;
                (void)!::read(go[0], &c, 1);   // both start together
                const std::vector<store::TextRow> rows(3000, store::TextRow{tag, "added", "l"});
                try {
                    store::AppendRowsToFile(file.string(), "", "data", {"names", "Key", "Link"}, rows);
                } catch (...) {
                    ::_exit(3);
                }
                ::_exit(0);
            }
            writers.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);   // releases both
        for (const pid_t pid : writers) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        const Table t = ReadOurs(file, "data");
        ASSERT_EQ(t.rows.size(), 8000u);
        std::map<std::string, int> byTag;
        for (const Row& r : t.rows)
            ++byTag[r[0].value_or("")];
        EXPECT_EQ(byTag["first"], 3000);
        EXPECT_EQ(byTag["second"], 3000);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"g.dll"});
    }
    test::ExpectJackcessCheck(file);
}

// A writer that cannot get the lock in time gives up with an I/O error that
// names the file and changes nothing.
TEST(WriterLock, SecondWriterGivesUpCleanlyWhileAnotherHoldsTheFile)
{
    test::TempDir dir;
    fs::path file = dir / "g.dll";
    MakeGlossary(file, 200);
    const std::vector<std::uint8_t> original = Bytes(file);
    test::LockHolder other(file);
    ASSERT_TRUE(other.locked());
    const auto timeout = store::WriteLockTimeout();
    store::SetWriteLockTimeout(std::chrono::milliseconds(200));
    const std::vector<store::TextRow> more(10, store::TextRow{"new", "added", "l"});
    std::string message;
    try {
        store::AppendRowsToFile(file.string(), "", "data", {"names", "Key", "Link"}, more);
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.kind(), store::ErrorKind::Io);
        message = e.what();
    }
    store::SetWriteLockTimeout(timeout);
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    EXPECT_NE(message.find("another program is writing it"), std::string::npos) << message;
    EXPECT_EQ(Bytes(file), original);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"g.dll"});
    // Once the other writer is done, the write goes through.
    other.Release();
    store::AppendRowsToFile(file.string(), "", "data", {"names", "Key", "Link"}, more);
    EXPECT_EQ(ReadOurs(file, "data").rows.size(), 210u);
}

// Before a file is written, the temporary files that killed writers of it
// left are removed; a live writer's (its lock held) and other files' stay.
TEST(AtomicFile, NextWriteRemovesAKilledWritersTemporaryFile)
{
    test::TempDir dir;
    fs::path file = dir / "g.dll";
    MakeGlossary(file, 10);
    const std::string killed = ".g.dll.00000000000000aa.tmp", live = ".g.dll.00000000000000bb.tmp",
                      other = ".h.dll.00000000000000cc.tmp";
    for (const std::string& name : {killed, live, other})
        test::WriteFile(dir / name, "partial");
    test::LockHolder writer(dir / live);
    ASSERT_TRUE(writer.locked());
    store::AppendRowsToFile(file.string(), "", "data", {"names", "Key", "Link"}, {{"n", "k", "l"}});
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{live, other, "g.dll"}));
    EXPECT_EQ(ReadOurs(file, "data").rows.size(), 11u);
}

// A child appends to a glossary and is killed at one step of its write, or
// at an arbitrary moment after one; the file then reads as the old table or
// the new one, never anything else, and a kill before the rename always
// leaves the old one. The moments follow the writer's own progress, not a
// clock, so a slow machine moves nothing.
TEST(AtomicFile, KilledWriterLeavesOldOrNewFile)
{
    test::TempDir dir;
    fs::path file = dir / "g.dll";
    MakeGlossary(file, 3000);
    const std::vector<std::uint8_t> pristine = Bytes(file);
    const std::vector<store::TextRow> more(4000, store::TextRow{"new", "added term", "https://example.invalid/new"});
    auto append = [&] { store::AppendRowsToFile(file.string(), "", "data", {"names", "Key", "Link"}, more); };

    ASSERT_EQ(InChild([&] { append(); return 0; }), 0);
    const Table newTable = ReadOurs(file, "data");
    ASSERT_EQ(newTable.rows.size(), 7000u);
    test::ExpectJackcessCheck(file);
    test::WriteFile(file, std::string(pristine.begin(), pristine.end()));
    const Table oldTable = ReadOurs(file, "data");

    constexpr int kSteps = static_cast<int>(store::WriteStep::FlushFolder) + 1;
    int sawOld = 0, sawNew = 0;
    const int rounds = 40;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::WriteFile(file, std::string(pristine.begin(), pristine.end()));
        // Even rounds: the writer dies as it reaches a step. Odd rounds: it
        // reports each step and is killed from outside once it has reached
        // one (or, in the first odd rounds, right after it starts).
        const bool atStep = round % 2 == 0;
        const int step = (round / 2) % (kSteps + 1) - (atStep ? 0 : 1);
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(progress[0]);
            // Small chunks: many moments inside the copy.
            store::SetCopyChunkBytes(16384);
            store::SetWriteStepHook([&](store::WriteStep reached, const std::string&) {
                if (atStep && static_cast<int>(reached) == step)
                    ::raise(SIGKILL);
                const char c = static_cast<char>(reached);
                (void)!::write(progress[1], &c, 1);
                return 0;
            });
            try {
                append();
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(progress[1]);
        if (!atStep) {
            for (char c = 0; step >= 0 && ::read(progress[0], &c, 1) == 1 && c != step;) {
            }
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(progress[0]);

        Table t = ReadOurs(file, "data");
        const bool isOld = t.rows == oldTable.rows, isNew = t.rows == newTable.rows;
        ASSERT_TRUE(isOld || isNew) << t.rows.size() << " rows, neither old nor new";
        if (atStep && step < kSteps) {
            EXPECT_EQ(isNew, step > static_cast<int>(store::WriteStep::Rename));
        }
        (isOld ? sawOld : sawNew)++;
        if (test::HaveMdbTools()) {
            EXPECT_EQ(MdbCount(file, "data"), static_cast<long>(t.rows.size()));
        }
        // Only the glossary and, after a kill mid-write, its temporary file,
        // which the next write removes.
        for (const std::string& name : Entries(dir.path())) {
            if (name != "g.dll") {
                EXPECT_EQ(name.rfind(".g.dll.", 0), 0u) << name;
            }
        }
    }
    std::cout << "[ NOTE ] after " << rounds << " kills: " << sawOld << " old, " << sawNew << " new\n";
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

} // namespace
