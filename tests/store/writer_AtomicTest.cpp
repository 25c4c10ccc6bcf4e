// Replacing files atomically: permissions kept, nothing left behind, a
// file changed on disk since it was read is not overwritten, a write that
// cannot finish (no such folder, a file-size limit, a full file system)
// reports an I/O error and leaves the original byte for byte, and a writer
// killed at any moment leaves the old file or the new one.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "JetCreate.h"
#include "JetWriter.h"
#include "TestSupport.h"
#include "writer_Support.h"

namespace {

namespace fs = std::filesystem;
using namespace quorlin;
using namespace quorlin::test::writer;

// Byte i is seed + i * 31 cut to eight bits, so seed 1 gives 1, 32, 63. Blobs of different seeds
// differ at every position, so any leftover of the old contents shows up in a comparison.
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
    // Read and stamped after the chmod, so the stamp describes the file in the state the second
    // write finds it in.
    std::vector<std::uint8_t> old = Bytes(file);
    store::FileStamp stamp = store::StampOf(file.string(), old);
    store::WriteFileAtomically(file.string(), Blob(12345, 2), stamp);
    EXPECT_EQ(Bytes(file), Blob(12345, 2));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits, including
    // set-id and sticky.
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
    // Stamp and write both go through the link. Renaming a new file over the link's own name would
    // turn the link into a plain file and leave real.dll with its old bytes, which the next two
    // checks would catch.
    store::WriteFileAtomically(link.string(), Blob(700, 5), store::StampOf(link.string(), old));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Bytes(target), Blob(700, 5));
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"link.dll", "real.dll"}));
}

// One way the file can change between its stamp and the write. The name becomes the suffix of the
// test's name, so it may hold only letters, digits and underscores.
struct ChangedOnDisk {
    const char* name;
    std::function<void(const fs::path&)> change;
};

// GoogleTest finds this by argument-dependent lookup; without it a parameter would be printed as
// the raw bytes of the struct.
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
    // Contents and listing are recorded after the change, so one body serves all the cases. For
    // "removed" the listing is empty, and the refused write must not bring the file back.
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
                          // The two texts are both 17 bytes long and the old times are put back,
                          // so size and modification time match the stamp and cannot give the
                          // change away.
                          struct stat st {};
                          ::stat(f.c_str(), &st);
                          test::WriteFile(f, "ORIGINAL contents");
                          // The order is access time, then modification time, as utimensat takes
                          // them. They are set after the write because writing moves the
                          // modification time.
                          struct timespec times[2] = {st.st_atim, st.st_mtim};
                          ::utimensat(AT_FDCWD, f.c_str(), times, 0);
                      }},
        ChangedOnDisk{"replaced_by_another_file",
                      [](const fs::path& f) {
                          // The bytes are the same but the file is another one, so comparing
                          // contents alone would not notice the change. The rename also takes away
                          // the name "other", which keeps the folder at one entry.
                          fs::path other = f.parent_path() / "other";
                          test::WriteFile(other, "original contents");
                          fs::rename(other, f);
                      }},
        ChangedOnDisk{"removed", [](const fs::path& f) { fs::remove(f); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs `body` in a child process and returns its exit status.
int InChild(const std::function<int()>& body)
{
    // Limits and signal settings made by the body end with the child and never reach the test
    // process. The child leaves through _exit, so it runs no destructors or exit handlers of the
    // objects it got from its parent.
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
    // A normal exit gives its own status, where 3 means the body threw; death by a signal gives
    // 100 plus its number, so SIGKILL (9) reads as 109.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Expects a StoreError(Io) naming `path` from `write`; 0 when so.
int ExpectIoError(const std::string& path, const std::function<void()>& write)
{
    // Each outcome has its own number instead of a GoogleTest assertion, because a failure
    // recorded in a child would be lost with it, while a number can travel as the exit status. 10
    // means nothing was thrown, 11 the wrong kind, 12 a message without the path. Other exceptions
    // pass through to the caller.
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
        // The folder is made even when the mount then fails, so the listing at the end of the test
        // holds "small" either way.
        fs::create_directories(where);
        std::string options = "size=" + std::to_string(kib) + "k";
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        // A lazy unmount detaches the folder even while something still uses it. The object is
        // declared after the TempDir, so it is destroyed first and the mount is gone by then.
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
    // 100 KiB fits under both the 256 KiB file limit and the 512 KiB file system, and 1 MiB fits
    // under neither. The original can therefore be stored and the bigger write has to fail.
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
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error code
        // that the store can report.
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
        // This writes the small contents, which would fit, so the failure comes from the read-only
        // mount and not from lack of space.
        EXPECT_EQ(ExpectIoError(onSmall.string(), [&] { store::WriteFileAtomically(onSmall.string(), original); }), 0);
        EXPECT_EQ(Bytes(onSmall), original);
        EXPECT_EQ(Entries(dir / "small"), std::vector<std::string>{"g.dll"});
    } else {
        std::cout << "[ NOTE ] tmpfs cannot be mounted here; the full-disk and read-only cases ran as the file-size limit only\n";
    }
    // The exact listing also proves that the failed writes left no temporary file beside their
    // targets.
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"folder.dll", "limited.dll", "plain", "small"}));
}

TEST(AtomicFile, AppendUnderFileSizeLimitLeavesGlossaryIntact)
{
    test::TempDir dir;
    fs::path file = dir / "g.dll";
    std::vector<store::TextRow> rows;
    for (int i = 0; i < 500; ++i)
        rows.push_back({"n", "k" + std::to_string(i), "l"});
    store::CreateDatabase(file.string(), store::CreateOptions{}, rows);
    std::vector<std::uint8_t> original = Bytes(file);
    int rc = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit leaves room for a file of the old size plus 4096 bytes. The 5000 added rows
        // need more than that, since their keys alone take 20000 characters.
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

// A child appends to a glossary and is killed at a random moment; the file
// then reads as the old table or the new one, never anything else.
TEST(AtomicFile, KilledWriterLeavesOldOrNewFile)
{
    test::TempDir dir;
    fs::path file = dir / "g.dll";
    std::vector<store::TextRow> initial;
    for (int i = 0; i < 3000; ++i)
        initial.push_back({"old", "term " + std::to_string(i), "https://example.invalid/" + std::to_string(i)});
    store::CreateDatabase(file.string(), store::CreateOptions{}, initial);
    const std::vector<std::uint8_t> pristine = Bytes(file);
    const std::vector<store::TextRow> more(4000, store::TextRow{"new", "added term", "https://example.invalid/new"});
    auto append = [&] { store::AppendRowsToFile(file.string(), "", "data", {"names", "Key", "Link"}, more); };

    // How long one whole append takes here, to spread the kills over it.
    auto t0 = std::chrono::steady_clock::now();
    // The timed append runs in a child like those in the rounds, so the time includes the fork.
    // Its result, 3000 + 4000 rows, also serves as the new table to compare with.
    ASSERT_EQ(InChild([&] { append(); return 0; }), 0);
    auto full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    const Table newTable = ReadOurs(file, "data");
    ASSERT_EQ(newTable.rows.size(), 7000u);
    test::WriteFile(file, std::string(pristine.begin(), pristine.end()));
    const Table oldTable = ReadOurs(file, "data");

    // The fixed seed repeats the same random draws on each run, though the moments they hit still
    // depend on the machine.
    std::mt19937 random(12345);
    int sawOld = 0, sawNew = 0;
    const int rounds = 60;
    for (int round = 0; round < rounds; ++round) {
        // A round may have left the new file, so each starts again from the same old bytes.
        test::WriteFile(file, std::string(pristine.begin(), pristine.end()));
        pid_t pid = ::fork();
        if (pid == 0) {
            try {
                append();
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        // Delays run up to twice the measured time, so some kills fall within the append and
        // others after it. With 20000 microseconds measured, they lie between 0 and 40000. A child
        // that has already finished keeps its process id until waitpid, so the signal cannot hit
        // another process.
        std::uniform_int_distribution<long> when(0, 2 * full);
        ::usleep(static_cast<useconds_t>(when(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);

        Table t = ReadOurs(file, "data");
        // Whole rows are compared, not only their number, so a table of the right length with
        // mixed contents fails too.
        const bool isOld = t.rows == oldTable.rows, isNew = t.rows == newTable.rows;
        ASSERT_TRUE(isOld || isNew) << "round " << round << ": " << t.rows.size() << " rows, neither old nor new";
        (isOld ? sawOld : sawNew)++;
        if (test::HaveMdbTools()) {
            EXPECT_EQ(MdbCount(file, "data"), static_cast<long>(t.rows.size())) << "round " << round;
        }
        // Only the glossary and, after a kill mid-write, its temporary file.
        for (const std::string& name : Entries(dir.path())) {
            // A killed writer cannot clean up after itself, so a leftover is allowed if its name
            // starts with ".g.dll.". It is removed here so that leftovers do not pile up over the
            // rounds.
            if (name != "g.dll") {
                EXPECT_EQ(name.rfind(".g.dll.", 0), 0u) << name;
                fs::remove(dir / name);
            }
        }
    }
    std::cout << "[ NOTE ] after " << rounds << " kills: " << sawOld << " old, " << sawNew << " new\n";
    // How many rounds end old or new depends on timing, so the split is only printed and just the
    // sum is checked.
    EXPECT_EQ(sawOld + sawNew, rounds);
}

} // namespace
