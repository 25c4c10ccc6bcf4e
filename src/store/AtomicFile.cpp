#include "AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "FileSource.h"
#include "StoreError.h"

namespace quorlin::store {

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& what, int error)
{
    std::string message = "Cannot write " + path + ": " + what;
    if (error != 0)
        message += ": " + std::string(std::strerror(error));
    throw StoreError(ErrorKind::Io, path, message);
}

std::string FolderOf(const std::string& path)
{
    std::filesystem::path p(path);
    std::filesystem::path parent = p.parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string FileNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempDigits = 16;

std::string TempName(const std::string& path)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::filesystem::path p(path);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    std::string name = ".";
    name += p.filename().string();
    name += '.';
    name += suffix;
    name += kTempSuffix;
    return (p.parent_path() / name).string();
}

std::mutex& HookMutex()
{
    static std::mutex m;
    return m;
}

WriteStepHook& Hook()
{
    static WriteStepHook hook;
    return hook;
}

// 0, or the errno value a test hook wants `step` to fail with. Writers on
// several threads reach the hook one at a time.
int Injected(WriteStep step, const std::string& path)
{
    WriteStepHook hook;
    {
        std::lock_guard lock(HookMutex());
        hook = Hook();
    }
    if (!hook)
        return 0;
    static std::mutex calls;
    std::lock_guard lock(calls);
    return hook(step, path);
}

std::int64_t Nanoseconds(const struct timespec& t) noexcept
{
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStamp StatStamp(const std::string& path)
{
    FileStamp stamp;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.mtimeNs = Nanoseconds(st.st_mtim);
    stamp.ctimeNs = Nanoseconds(st.st_ctim);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    return stamp;
}

// Whether a change after the stamp was taken must move one of its times:
// file times advance in clock ticks (milliseconds on the usual file systems,
// up to two seconds on FAT), so a file changed closer to now than that could
// change again within the same tick.
bool TimesVouch(const FileStamp& stamp) noexcept
{
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    const bool coarse = stamp.ctimeNs % 1'000'000 == 0 || stamp.mtimeNs % 1'000'000 == 0;
    const std::int64_t margin = coarse ? 3'000'000'000 : 100'000'000;
    return std::max(stamp.ctimeNs, stamp.mtimeNs) <= Nanoseconds(now) - margin;
}

bool SameOnDisk(const FileStamp& expected, const FileStamp& now)
{
    return expected.exists == now.exists && expected.size == now.size && expected.mtimeNs == now.mtimeNs &&
           expected.ctimeNs == now.ctimeNs && expected.inode == now.inode && expected.device == now.device;
}

constexpr std::uint64_t kFnvOffset = 1469598103934665603ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// The hash after `count` more zero bytes: each multiplies it by the prime.
std::uint64_t HashZeros(std::uint64_t hash, std::uint64_t count) noexcept
{
    std::uint64_t factor = 1, power = kFnvPrime;
    for (; count > 0; count >>= 1, power *= power)
        if (count & 1)
            factor *= power;
    return hash * factor;
}

// Hashes the file's bytes as HashBytes does, reading only its data: the
// holes of a sparse file count as the zeros they read as, without being
// read. Only a regular file is opened (without waiting on it); nullopt when
// it cannot be read.
std::optional<std::uint64_t> HashFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t hash = kFnvOffset;
    std::vector<std::uint8_t> buffer(1 << 16);
    std::uint64_t at = 0;
    while (at < size) {
        // The next run of data; where the system cannot tell, all of it.
        std::uint64_t dataStart = at, dataEnd = size;
        const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            dataStart = dataEnd = size;
        } else if (data >= 0) {
            dataStart = std::min<std::uint64_t>(static_cast<std::uint64_t>(data), size);
            const off_t hole = ::lseek(fd, data, SEEK_HOLE);
            if (hole >= 0)
                dataEnd = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), size);
        }
        hash = HashZeros(hash, dataStart - at);
        at = dataStart;
        while (at < dataEnd) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), dataEnd - at));
            const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                return hash;   // cut short since the stat: the size check tells the change
            for (ssize_t i = 0; i < n; ++i) {
                hash ^= buffer[static_cast<std::size_t>(i)];
                hash *= kFnvPrime;
            }
            at += static_cast<std::uint64_t>(n);
        }
        if (dataEnd <= dataStart)
            at = std::max(at, dataEnd);
    }
    return hash;
}

// Through a symbolic link the file it points at is written, and the link
// stays a link.
std::string Resolved(const std::string& named)
{
    std::error_code ec;
    if (std::filesystem::is_symlink(named, ec)) {
        std::filesystem::path target = std::filesystem::canonical(named, ec);
        if (!ec)
            return target.string();
    }
    return named;
}

std::chrono::milliseconds& LockTimeout()
{
    static std::chrono::milliseconds timeout{15000};
    return timeout;
}

bool SameFile(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the lock of an open descriptor without waiting; false when another
// writer holds it. Systems without advisory locks (some network file
// systems) count as unlocked: the stamp checks still guard the file there.
bool TryLock(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        return errno != EWOULDBLOCK;
    }
}

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
public:
    TempFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
    ~TempFile()
    {
        if (!name_.empty())
            ::unlink(name_.c_str());
        if (fd_ >= 0)
            ::close(fd_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }
    int Close()
    {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }
    void Release() { name_.clear(); }

private:
    std::string name_;
    int fd_;
};

// Creates the temporary file for `path` and takes its lock. A cleaner may
// remove a new file in the moment before its lock is taken (only when the
// target itself is missing, since cleaners take the target's lock first);
// such a file is made again.
int CreateTemp(const std::string& named, const std::string& path, std::string& tempName)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        tempName = TempName(path);
        int fd = ::open(tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            Fail(named, "cannot create a temporary file in " + FolderOf(path), errno);
        }
        TryLock(fd);
        struct stat st {};
        const int injected = Injected(WriteStep::CheckTemp, path);
        const bool checked = injected == 0 && ::fstat(fd, &st) == 0;
        if (checked && st.st_nlink > 0)
            return fd;
        // Removed by a cleaner (no link left), or not to be trusted: this
        // one goes, by its name, before another is made.
        if (!checked)
            ::unlink(tempName.c_str());
        ::close(fd);
    }
    Fail(named, "cannot create a temporary file in " + FolderOf(path), 0);
}

// A file that its owner has made read-only, or that carries the immutable
// or append-only attribute, is not replaced, whoever runs the program.
void CheckReplaceable(const std::string& named, const struct stat& st, int fd)
{
    if ((st.st_mode & S_IWUSR) == 0)
        Fail(named, "the file is read-only", 0);
    int own = -1;
    if (fd < 0)
        fd = own = ::open(named.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        int flags = 0;
        const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (own >= 0)
            ::close(own);
        if (known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0)
            Fail(named, "the file is marked read-only (immutable or append-only)", 0);
    }
}

void WriteAll(const std::string& named, int fd, std::span<const std::uint8_t> bytes)
{
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(named, "writing the temporary file failed", errno);
        }
        if (n == 0)
            Fail(named, "writing the temporary file made no progress", 0);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Removes the temporary files of `path` that no live writer holds, while
// the caller holds the lock of `path` itself.
void RemoveAbandonedTemporariesOf(const std::string& path)
{
    const std::string target = FileNameOf(path);
    std::error_code ec;
    std::filesystem::directory_iterator it(FolderOf(path), ec);
    if (ec)
        return;
    std::vector<std::string> abandoned;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::string name = it->path().filename().string();
        if (IsTemporaryNameOf(name, target))
            abandoned.push_back(it->path().string());
    }
    for (const std::string& temp : abandoned) {
        int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && TryLock(fd) && ::lstat(temp.c_str(), &named) == 0 &&
            SameFile(held, named))
            ::unlink(temp.c_str());
        ::close(fd);
    }
}

} // namespace

std::uint64_t HashBytes(std::span<const std::uint8_t> bytes) noexcept
{
    std::uint64_t hash = kFnvOffset;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= kFnvPrime;
    }
    return hash;
}

FileStamp StampOf(const std::string& path, std::span<const std::uint8_t> bytes)
{
    FileStamp stamp = StatStamp(path);
    if (stamp.exists && !TimesVouch(stamp))
        stamp.contentHash = HashBytes(bytes) | 1;
    return stamp;
}

// ---- WriteLock --------------------------------------------------------------

void SetWriteLockTimeout(std::chrono::milliseconds timeout) noexcept
{
    LockTimeout() = timeout;
}

std::chrono::milliseconds WriteLockTimeout() noexcept
{
    return LockTimeout();
}

WriteLock WriteLock::Acquire(const std::string& named)
{
    WriteLock lock;
    lock.path_ = Resolved(named);
    const auto timeout = WriteLockTimeout();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int fd = ::open(lock.path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return lock;
            throw StoreError(ErrorKind::Io, named, "Cannot open " + named + ": " + std::strerror(errno));
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            const int error = errno;
            ::close(fd);
            throw StoreError(ErrorKind::Io, named, "Cannot open " + named + ": " + std::strerror(error));
        }
        if (!S_ISREG(opened.st_mode)) {
            // Not a file that a write could build on: refused at once,
            // before anything reads it.
            ::close(fd);
            throw StoreError(ErrorKind::Io, named,
                             std::string("Not a regular file (") + KindOfSpecialFile(opened.st_mode) + "): " + named);
        }
        auto pause = std::chrono::milliseconds(1);
        while (!TryLock(fd)) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                ::close(fd);
                throw StoreError(ErrorKind::Io, named,
                                 "Cannot write " + named + ": another program is writing it (waited " +
                                     std::to_string((timeout.count() + 999) / 1000) + " s)");
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
        // The writer before us may have replaced the file: its lock was on
        // the file that is gone. Lock the file the name now stands for.
        struct stat current {};
        if (::stat(lock.path_.c_str(), &current) == 0 && SameFile(current, opened)) {
            lock.fd_ = fd;
            return lock;
        }
        ::close(fd);
    }
}

WriteLock::WriteLock(WriteLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    other.fd_ = -1;
}

WriteLock& WriteLock::operator=(WriteLock&& other) noexcept
{
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

WriteLock::~WriteLock()
{
    Release();
}

void WriteLock::Release() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void SetWriteStepHook(WriteStepHook hook)
{
    std::lock_guard lock(HookMutex());
    Hook() = std::move(hook);
}

// ---- Temporary files --------------------------------------------------------

bool IsTemporaryNameOf(std::string_view name, std::string_view target) noexcept
{
    return !target.empty() && TargetOfTemporaryName(name) == target;
}

std::string TargetOfTemporaryName(std::string_view name)
{
    // "." + target + "." + digits + ".tmp"
    if (name.size() < 1 + 1 + 1 + kTempDigits + kTempSuffix.size() || name.front() != '.' ||
        !name.ends_with(kTempSuffix))
        return {};
    std::string_view rest = name.substr(1, name.size() - 1 - kTempSuffix.size());
    const std::string_view digits = rest.substr(rest.size() - kTempDigits);
    for (const char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    rest.remove_suffix(kTempDigits);
    if (!rest.ends_with('.'))
        return {};
    rest.remove_suffix(1);
    if (rest.empty() || rest.find('/') != std::string_view::npos)
        return {};
    return std::string(rest);
}

bool RemoveAbandonedTemporary(const std::string& tempPath)
{
    const std::string target = TargetOfTemporaryName(FileNameOf(tempPath));
    if (target.empty())
        return false;
    const std::string targetPath = (std::filesystem::path(FolderOf(tempPath)) / target).string();
    // A writer at work holds its target's lock from before it made the
    // temporary file until the file is renamed.
    int targetFd = ::open(targetPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (targetFd >= 0) {
        struct stat held {}, named {};
        const bool ours = ::fstat(targetFd, &held) == 0 && S_ISREG(held.st_mode) && TryLock(targetFd) &&
                          ::stat(targetPath.c_str(), &named) == 0 && SameFile(held, named);
        if (!ours && S_ISREG(held.st_mode)) {
            ::close(targetFd);
            return false;
        }
    }
    bool removed = false;
    int fd = ::open(tempPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && TryLock(fd) &&
            ::lstat(tempPath.c_str(), &named) == 0 && SameFile(held, named))
            removed = ::unlink(tempPath.c_str()) == 0;
        ::close(fd);
    }
    if (targetFd >= 0)
        ::close(targetFd);
    return removed;
}

// ---- Replacing a file -------------------------------------------------------

namespace {

std::atomic<std::uint64_t>& CopyChunk()
{
    static std::atomic<std::uint64_t> chunk{8u << 20};
    return chunk;
}

// One replacement under way: the lock, what the original looked like, and
// the temporary file that becomes the new one.
struct Replacement {
    std::string named;
    std::string path;
    WriteLock ownLock;
    const WriteLock* lock = nullptr;
    FileStamp before;
    bool checkStamp = false;   // the original must still match `before` at the rename
    bool haveOriginal = false;
    struct stat original {};
    mode_t mode = 0644;
    std::unique_ptr<TempFile> temp;
};

// Everything up to the new, empty temporary file: the lock (the caller's or
// one taken here), the removal of killed writers' temporary files, the check
// that the file is still what was read and that it may be replaced.
void Begin(Replacement& r, const std::string& named, const std::optional<FileStamp>& expected,
           const WriteLock* callerLock)
{
    if (named.empty())
        throw StoreError(ErrorKind::Io, named, "Cannot write a file without a name");
    r.named = named;
    r.path = callerLock ? callerLock->path() : Resolved(named);
    if (!callerLock) {
        r.ownLock = WriteLock::Acquire(r.path);
        callerLock = &r.ownLock;
    }
    r.lock = callerLock;
    if (int e = Injected(WriteStep::Locked, r.path))
        Fail(named, "cannot lock the file", e);
    RemoveAbandonedTemporariesOf(r.path);

    r.before = StatStamp(r.path);
    r.checkStamp = expected.has_value();
    if (expected) {
        bool same = SameOnDisk(*expected, r.before);
        if (same && expected->exists && expected->contentHash != 0) {
            std::optional<std::uint64_t> hash = HashFile(r.path);
            same = hash && (*hash | 1) == expected->contentHash;
        }
        if (!same)
            throw StoreError(ErrorKind::Io, named,
                             "Cannot write " + named + ": the file changed on disk since it was read");
    }

    r.haveOriginal = ::stat(r.path.c_str(), &r.original) == 0;
    if (r.haveOriginal) {
        if (!S_ISREG(r.original.st_mode))
            Fail(named, "not a regular file", 0);
        CheckReplaceable(named, r.original, callerLock->fd());
        r.mode = r.original.st_mode & 07777;
    }

    std::string tempName;
    int fd = CreateTemp(named, r.path, tempName);
    r.temp = std::make_unique<TempFile>(tempName, fd);
}

// Everything from the filled temporary file on: permissions, the flush, the
// rename and, after it, the folder's flush.
WriteReport Complete(Replacement& r, std::uint64_t size)
{
    const std::string& named = r.named;
    TempFile& temp = *r.temp;
    if (::fchmod(temp.fd(), r.mode) != 0)
        Fail(named, "cannot set the file's permissions", errno);
    if (r.haveOriginal && (r.original.st_uid != ::geteuid() || r.original.st_gid != ::getegid())) {
        // Keep the owner where we may; an ordinary user cannot give files away,
        // which is not an error.
        if (::fchown(temp.fd(), r.original.st_uid, r.original.st_gid) != 0 && errno != EPERM)
            Fail(named, "cannot keep the file's owner", errno);
    }
    if (int e = Injected(WriteStep::FlushTemp, r.path))
        Fail(named, "flushing the temporary file failed", e);
    if (::fsync(temp.fd()) != 0)
        Fail(named, "flushing the temporary file failed", errno);
    struct stat written {};
    if (::fstat(temp.fd(), &written) != 0 || static_cast<std::uint64_t>(written.st_size) != size)
        Fail(named, "the temporary file has the wrong size", errno);

    if (r.checkStamp) {
        // A program that does not take the lock may have replaced the file
        // while we wrote ours.
        FileStamp now = StatStamp(r.path);
        if (!SameOnDisk(r.before, now))
            throw StoreError(ErrorKind::Io, named,
                             "Cannot write " + named + ": the file changed on disk since it was read");
    }
    if (int e = Injected(WriteStep::Rename, r.path))
        Fail(named, "cannot replace the file", e);
    if (::rename(temp.name().c_str(), r.path.c_str()) != 0)
        Fail(named, "cannot replace the file", errno);
    temp.Release();

    // From here on the new file is in place: what fails now is a warning.
    WriteReport report;
    if (temp.Close() != 0)
        report.warnings.push_back("Wrote " + named + ", but closing it failed: " + std::strerror(errno));
    int error = Injected(WriteStep::FlushFolder, r.path);
    if (error == 0) {
        int dir = ::open(FolderOf(r.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            if (::fsync(dir) != 0 && errno != EINVAL)
                error = errno;
            ::close(dir);
        }
    }
    if (error != 0)
        report.warnings.push_back("Wrote " + named + ", but flushing its folder failed (" + std::strerror(error) +
                                  "): the change may not survive a crash of the machine");
    return report;
}

// Starts writing back `length` bytes of the temporary file at `offset`, so
// that the flush before the rename finds them on their way to the disk. Only
// a start: the flush is what makes them durable. File systems without it
// are left to the flush.
void StartWriteback(const std::string& named, const std::string& path, int fd, std::uint64_t offset,
                    std::uint64_t length)
{
    if (length == 0)
        return;
    if (int e = Injected(WriteStep::StartFlush, path))
        Fail(named, "flushing the temporary file failed", e);
    for (;;) {
        if (::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                              SYNC_FILE_RANGE_WRITE) == 0)
            return;
        if (errno == EINTR)
            continue;
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == ESPIPE)
            return;
        Fail(named, "flushing the temporary file failed", errno);
    }
}

// Copies `length` bytes at `offset` of `from` to the same place in `to`
// with copy_file_range, or with reads and writes where the kernel cannot
// copy between the two files (`kernel` is then cleared for the next calls).
void CopyRange(const std::string& named, int from, int to, std::uint64_t offset, std::uint64_t length, bool& kernel,
               std::vector<std::uint8_t>& buffer)
{
    std::uint64_t done = 0;
    while (done < length) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, 1u << 30));
        const std::uint64_t at = offset + done;
        if (kernel) {
            loff_t in = static_cast<loff_t>(at), out = static_cast<loff_t>(at);
            const ssize_t n = ::copy_file_range(from, &in, to, &out, chunk, 0);
            if (n > 0) {
                done += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                Fail(named, "the file ended before the bytes it was read with", 0);
            if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
                Fail(named, "copying the unchanged bytes failed", errno);
            kernel = false;
        }
        buffer.resize(std::min<std::size_t>(chunk, 1 << 20));
        const ssize_t n = ::pread(from, buffer.data(), std::min(buffer.size(), chunk), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(named, n < 0 ? "reading the unchanged bytes failed" : "the file ended before the bytes it was read with",
                 n < 0 ? errno : 0);
        for (ssize_t put = 0; put < n;) {
            const ssize_t w = ::pwrite(to, buffer.data() + put, static_cast<std::size_t>(n - put),
                                       static_cast<off_t>(at) + put);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                Fail(named, "writing the temporary file failed", w < 0 ? errno : 0);
            put += w;
        }
        done += static_cast<std::uint64_t>(n);
    }
}

// Copies the first `length` bytes of `from` into the empty file `to`, in the
// kernel: cloned blocks where the file system shares them (FICLONE),
// otherwise an in-kernel copy (copy_file_range) in chunks, each chunk's
// writeback started as soon as it is copied; plain reads and writes only
// where neither is available. Stops early when `stop` is set.
void CopyFileBytes(const std::string& named, const std::string& path, int from, int to, std::uint64_t length,
                   const std::atomic<bool>& stop)
{
    if (int e = Injected(WriteStep::CopyTemp, path))
        Fail(named, "copying the unchanged bytes failed", e);
    struct stat source {};
    if (::fstat(from, &source) == 0 && static_cast<std::uint64_t>(source.st_size) == length &&
        ::ioctl(to, FICLONE, from) == 0)
        return;
    bool kernel = true;
    std::vector<std::uint8_t> buffer;
    const std::uint64_t chunk = std::max<std::uint64_t>(CopyChunk().load(), 4096);
    // Only the runs of data are copied: a hole of a sparse file stays a hole
    // (the new file gets its length when it is cut or grown at the end).
    for (std::uint64_t done = 0; done < length && !stop.load(std::memory_order_relaxed);) {
        std::uint64_t dataStart = done, dataEnd = length;
        const off_t data = ::lseek(from, static_cast<off_t>(done), SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break;
        if (data >= 0) {
            dataStart = std::min<std::uint64_t>(static_cast<std::uint64_t>(data), length);
            const off_t hole = ::lseek(from, data, SEEK_HOLE);
            if (hole >= 0)
                dataEnd = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), length);
        }
        if (dataStart >= length)
            break;
        const std::uint64_t n = std::min(chunk, dataEnd - dataStart);
        if (n == 0)
            break;
        CopyRange(named, from, to, dataStart, n, kernel, buffer);
        StartWriteback(named, path, to, dataStart, n);
        done = dataStart + n;
    }
}

void PutAt(const std::string& named, int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    std::size_t put = 0;
    while (put < bytes.size()) {
        const ssize_t w = ::pwrite(fd, bytes.data() + put, bytes.size() - put, static_cast<off_t>(offset + put));
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            Fail(named, "writing the temporary file failed", errno);
        if (w == 0)
            Fail(named, "writing the temporary file made no progress", 0);
        put += static_cast<std::size_t>(w);
    }
}

[[noreturn]] void Changed(const std::string& named)
{
    throw StoreError(ErrorKind::Io, named, "Cannot write " + named + ": the file changed on disk since it was read");
}

} // namespace

WriteReport WriteFileAtomically(const std::string& named, std::span<const std::uint8_t> bytes,
                                const std::optional<FileStamp>& expected, const WriteLock* lock)
{
    Replacement r;
    Begin(r, named, expected, lock);
    if (int e = Injected(WriteStep::WriteTemp, r.path))
        Fail(named, "writing the temporary file failed", e);
    WriteAll(named, r.temp->fd(), bytes);
    return Complete(r, static_cast<std::uint64_t>(bytes.size()));
}

// ---- PageCopy ---------------------------------------------------------------

struct PageCopy::State {
    Replacement replacement;
    std::uint64_t length = 0;          // the bytes of the original that are copied
    std::exception_ptr beginError;     // a failure before the copy could start
    std::exception_ptr copyError;      // a failure of the copy
    std::atomic<bool> stop{false};
    std::thread thread;
    bool inline_ = false;              // no thread could be started: copy at the write

    void Copy()
    {
        try {
            CopyFileBytes(replacement.named, replacement.path, replacement.lock->fd(), replacement.temp->fd(), length,
                          stop);
        } catch (...) {
            copyError = std::current_exception();
        }
    }
    // Waits for the copy; its failure, if any, is thrown.
    void Finish()
    {
        if (thread.joinable())
            thread.join();
        if (inline_) {
            inline_ = false;
            Copy();
        }
        if (copyError)
            std::rethrow_exception(copyError);
    }
    ~State()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

PageCopy::PageCopy() = default;
PageCopy::PageCopy(PageCopy&&) noexcept = default;
PageCopy& PageCopy::operator=(PageCopy&&) noexcept = default;
PageCopy::~PageCopy() = default;

PageCopy PageCopy::Start(const std::string& named, const WriteLock& lock, const FileStamp& expected)
{
    PageCopy copy;
    copy.state_ = std::make_unique<State>();
    State& s = *copy.state_;
    s.length = expected.size;
    try {
        struct stat locked {};
        if (!lock.held() || ::fstat(lock.fd(), &locked) != 0 || static_cast<std::uint64_t>(locked.st_ino) != expected.inode ||
            static_cast<std::uint64_t>(locked.st_dev) != expected.device)
            Changed(named);
        Begin(s.replacement, named, expected, &lock);
    } catch (...) {
        s.beginError = std::current_exception();
        return copy;
    }
    try {
        s.thread = std::thread([state = &s] { state->Copy(); });
    } catch (const std::system_error&) {
        s.inline_ = true;
    }
    return copy;
}

PageCopy PageCopy::StartNew(const std::string& named)
{
    PageCopy copy;
    copy.state_ = std::make_unique<State>();
    State& s = *copy.state_;
    try {
        Begin(s.replacement, named, std::nullopt, nullptr);
    } catch (...) {
        s.beginError = std::current_exception();
    }
    return copy;
}

void PageCopy::Put(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    if (!state_)
        throw StoreError(ErrorKind::Io, std::string(), "No temporary file to write pages into");
    State& s = *state_;
    if (s.beginError)
        std::rethrow_exception(s.beginError);
    if (offset < s.length)
        s.Finish();
    if (int e = Injected(WriteStep::WriteTemp, s.replacement.path))
        Fail(s.replacement.named, "writing the temporary file failed", e);
    PutAt(s.replacement.named, s.replacement.temp->fd(), offset, bytes);
}

void PageCopy::Get(std::uint64_t offset, std::span<std::uint8_t> bytes)
{
    State& s = *state_;
    if (offset < s.length)
        s.Finish();
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(s.replacement.temp->fd(), bytes.data() + got, bytes.size() - got,
                                  static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(s.replacement.named, "reading back the temporary file failed", n < 0 ? errno : 0);
        got += static_cast<std::size_t>(n);
    }
}

namespace {

// The end of every replacement by pages: new pages while the copy runs, the
// others after it, the size, then the commit.
WriteReport FinishPages(PageCopy::State& s, const std::string& named, std::uint64_t size,
                        const std::vector<PageWrite>& writes);

} // namespace

WriteReport PageCopy::Commit(std::uint64_t size, const std::vector<PageWrite>& writes)
{
    if (!state_)
        throw StoreError(ErrorKind::Io, std::string(), "No temporary file to commit");
    if (state_->beginError)
        std::rethrow_exception(state_->beginError);
    return FinishPages(*state_, state_->replacement.named, size, writes);
}

void SetCopyChunkBytes(std::uint64_t bytes) noexcept
{
    CopyChunk() = bytes;
}

WriteReport WritePagesAtomically(const std::string& named, const WriteLock& lock, const FileStamp& expected,
                                 std::uint64_t size, const std::vector<PageWrite>& writes, PageCopy* started)
{
    PageCopy own;
    if (!started || !started->state_) {
        own = PageCopy::Start(named, lock, expected);
        started = &own;
    }
    PageCopy::State& s = *started->state_;
    if (s.beginError)
        std::rethrow_exception(s.beginError);
    if (s.replacement.lock != &lock)
        Changed(named);
    return FinishPages(s, named, size, writes);
}

namespace {

WriteReport FinishPages(PageCopy::State& s, const std::string& named, std::uint64_t size,
                        const std::vector<PageWrite>& writes)
{
    const std::string& path = s.replacement.path;
    const int fd = s.replacement.temp->fd();
    if (int e = Injected(WriteStep::WriteTemp, path))
        Fail(named, "writing the temporary file failed", e);
    // Pages past the copied bytes go in while the copy runs; their
    // writeback is started at once too.
    std::uint64_t newFrom = UINT64_MAX, newTo = 0;
    for (const PageWrite& w : writes) {
        if (w.offset < s.length)
            continue;
        PutAt(named, fd, w.offset, w.bytes);
        newFrom = std::min(newFrom, w.offset);
        newTo = std::max<std::uint64_t>(newTo, w.offset + w.bytes.size());
    }
    if (newTo > newFrom)
        StartWriteback(named, path, fd, newFrom, newTo - newFrom);
    // Pages within the copied bytes only once the copy is done, so that no
    // copied old page can land on a new one.
    s.Finish();
    for (const PageWrite& w : writes)
        if (w.offset < s.length)
            PutAt(named, fd, w.offset, w.bytes);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
        Fail(named, "writing the temporary file failed", errno);
    return Complete(s.replacement, size);
}

} // namespace

FileStamp StampOfFile(const std::string& path)
{
    FileStamp stamp = StatStamp(path);
    if (stamp.exists && !TimesVouch(stamp)) {
        std::optional<std::uint64_t> hash = HashFile(path);
        stamp.contentHash = hash ? (*hash | 1) : 1;
    }
    return stamp;
}

} // namespace quorlin::store
