#include "AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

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
    name += ".tmp";
    return (p.parent_path() / name).string();
}

// Closes the descriptor and removes the temporary file unless released.
class TempFile {
public:
    TempFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
    ~TempFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!name_.empty())
            ::unlink(name_.c_str());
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

bool SameOnDisk(const FileStamp& expected, const FileStamp& now)
{
    return expected.exists == now.exists && expected.size == now.size && expected.mtimeNs == now.mtimeNs &&
           expected.inode == now.inode && expected.device == now.device;
}

FileStamp StatStamp(const std::string& path)
{
    FileStamp stamp;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    return stamp;
}

// Reads the whole file and hashes it; nullopt when it cannot be read.
std::optional<std::uint64_t> HashFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::uint64_t hash = 1469598103934665603ULL;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            hash ^= buffer[i];
            hash *= 1099511628211ULL;
        }
    }
    ::close(fd);
    return hash;
}

} // namespace

std::uint64_t HashBytes(std::span<const std::uint8_t> bytes) noexcept
{
    std::uint64_t hash = 1469598103934665603ULL;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 1099511628211ULL;
    }
    return hash;
}

FileStamp StampOf(const std::string& path, std::span<const std::uint8_t> bytes)
{
    FileStamp stamp = StatStamp(path);
    if (stamp.exists)
        stamp.contentHash = HashBytes(bytes);
    return stamp;
}

void WriteFileAtomically(const std::string& named, std::span<const std::uint8_t> bytes,
                         const std::optional<FileStamp>& expected)
{
    if (named.empty())
        throw StoreError(ErrorKind::Io, named, "Cannot write a file without a name");
    // Through a symbolic link the file it points at is replaced, and the
    // link stays a link.
    std::string path = named;
    {
        std::error_code ec;
        if (std::filesystem::is_symlink(named, ec)) {
            std::filesystem::path target = std::filesystem::canonical(named, ec);
            if (!ec)
                path = target.string();
        }
    }

    FileStamp before = StatStamp(path);
    if (expected) {
        bool same = SameOnDisk(*expected, before);
        if (same && expected->exists && expected->contentHash != 0) {
            std::optional<std::uint64_t> hash = HashFile(path);
            same = hash && *hash == expected->contentHash;
        }
        if (!same)
            throw StoreError(ErrorKind::Io, named,
                             "Cannot write " + named + ": the file changed on disk since it was read");
    }

    mode_t mode = 0644;
    struct stat st {};
    bool haveOriginal = ::stat(path.c_str(), &st) == 0;
    if (haveOriginal) {
        if (!S_ISREG(st.st_mode))
            Fail(named, "not a regular file", 0);
        mode = st.st_mode & 07777;
    }

    std::string tempName = TempName(path);
    int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        Fail(named, "cannot create a temporary file in " + FolderOf(path), errno);
    TempFile temp(tempName, fd);

    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(temp.fd(), p, left);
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
    if (::fchmod(temp.fd(), mode) != 0)
        Fail(named, "cannot set the file's permissions", errno);
    if (haveOriginal && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        // Keep the owner where we may; an ordinary user cannot give files away,
        // which is not an error.
        if (::fchown(temp.fd(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
            Fail(named, "cannot keep the file's owner", errno);
    }
    if (::fsync(temp.fd()) != 0)
        Fail(named, "flushing the temporary file failed", errno);
    struct stat written {};
    if (::fstat(temp.fd(), &written) != 0 || static_cast<std::uint64_t>(written.st_size) != bytes.size())
        Fail(named, "the temporary file has the wrong size", errno);
    if (temp.Close() != 0)
        Fail(named, "closing the temporary file failed", errno);

    if (expected) {
        // Someone may have replaced the file while we wrote ours.
        FileStamp now = StatStamp(path);
        if (!SameOnDisk(before, now))
            throw StoreError(ErrorKind::Io, named,
                             "Cannot write " + named + ": the file changed on disk since it was read");
    }
    if (::rename(temp.name().c_str(), path.c_str()) != 0)
        Fail(named, "cannot replace the file", errno);
    temp.Release();

    int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        int rc = ::fsync(dir);
        int error = errno;
        ::close(dir);
        if (rc != 0 && error != EINVAL)
            Fail(named, "flushing the folder failed", error);
    }
}

} // namespace quorlin::store
