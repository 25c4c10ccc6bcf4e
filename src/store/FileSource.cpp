#include "FileSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "StoreError.h"

namespace quorlin::store {

namespace {

std::mutex& OverlayMutex()
{
    static std::mutex m;
    return m;
}

FileOverlay& Overlay()
{
    static FileOverlay overlay;
    return overlay;
}

std::int64_t Nanoseconds(const struct timespec& t) noexcept
{
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void FillStamp(const struct stat& st, DiskStamp& stamp) noexcept
{
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.mtimeNs = Nanoseconds(st.st_mtim);
    stamp.ctimeNs = Nanoseconds(st.st_ctim);
}

bool OldEnough(const DiskStamp& stamp) noexcept
{
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    return OldEnoughToTrust(stamp, Nanoseconds(now));
}

} // namespace

bool OldEnoughToTrust(const DiskStamp& stamp, std::int64_t nowNs) noexcept
{
    // File times advance in clock ticks (milliseconds on the usual file
    // systems, up to two seconds on FAT, whose times have no sub-millisecond
    // part), so a change closer to now than that is too recent to vouch for.
    const bool coarse = stamp.ctimeNs % 1'000'000 == 0 || stamp.mtimeNs % 1'000'000 == 0;
    const std::int64_t margin = coarse ? 3'000'000'000 : 100'000'000;
    const std::int64_t newest = std::max(stamp.ctimeNs, stamp.mtimeNs);
    return newest <= nowNs - margin;
}

void SetFileOverlay(FileOverlay overlay)
{
    std::lock_guard lock(OverlayMutex());
    Overlay() = std::move(overlay);
}

FileBytes OverlayBytes(const std::string& path)
{
    FileOverlay overlay;
    {
        std::lock_guard lock(OverlayMutex());
        overlay = Overlay();
    }
    return overlay ? overlay(path) : nullptr;
}

FileBytes LoadFile(const std::string& path, DiskStamp* stamp)
{
    if (path.empty())
        throw StoreError(ErrorKind::MissingFile, path, "No file was named");
    if (FileBytes bytes = OverlayBytes(path)) {
        if (stamp)
            *stamp = DiskStamp{};
        return bytes;
    }
    return ReadDiskFile(path, stamp);
}

bool UnchangedOnDisk(const std::string& path, const DiskStamp& stamp) noexcept
{
    if (!stamp.trusted || path.empty() || path.find('\0') != std::string::npos)
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    DiskStamp now;
    FillStamp(st, now);
    return now.device == stamp.device && now.inode == stamp.inode && now.size == stamp.size &&
           now.mtimeNs == stamp.mtimeNs && now.ctimeNs == stamp.ctimeNs;
}

const char* KindOfSpecialFile(unsigned mode) noexcept
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

namespace {

struct OpenedFile {
    int fd;
    struct stat st;
};

// Opens `path` for reading without ever waiting on it: O_NONBLOCK keeps the
// open of a named pipe with no writer from blocking, and anything but a
// regular file is refused before a byte is read.
OpenedFile OpenRegularFile(const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        throw StoreError(ErrorKind::MissingFile, path, "No file was named");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            throw StoreError(ErrorKind::MissingFile, path, "The file does not exist: " + path);
        if (err == ENXIO)  // a socket, or a device without its driver
            throw StoreError(ErrorKind::Io, path, "Not a regular file (a socket or a device): " + path);
        throw StoreError(ErrorKind::Io, path, "Cannot open " + path + ": " + std::strerror(err));
    }
    OpenedFile f{fd, {}};
    if (::fstat(fd, &f.st) != 0) {
        const int err = errno;
        ::close(fd);
        throw StoreError(ErrorKind::Io, path, "Cannot read " + path + ": " + std::strerror(err));
    }
    if (!S_ISREG(f.st.st_mode)) {
        ::close(fd);
        const char* kind = KindOfSpecialFile(f.st.st_mode);
        throw StoreError(ErrorKind::Io, path, std::string("Not a regular file (") + kind + "): " + path);
    }
    // Reads of a regular file never block; the flag only guarded the open.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return f;
}

} // namespace

std::shared_ptr<const DiskFile> DiskFile::Open(const std::string& path)
{
    const OpenedFile f = OpenRegularFile(path);
    DiskStamp stamp;
    FillStamp(f.st, stamp);
    stamp.trusted = OldEnough(stamp);
    return std::shared_ptr<const DiskFile>(new DiskFile(path, f.fd, stamp));
}

DiskFile::~DiskFile() { ::close(fd_); }

bool DiskFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw StoreError(ErrorKind::Io, path_, "Cannot read " + path_ + ": " + std::strerror(errno));
        }
        if (got == 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

FileBytes ReadDiskFile(const std::string& path, DiskStamp* stamp)
{
    if (stamp)
        *stamp = DiskStamp{};
    const OpenedFile f = OpenRegularFile(path);
    const int fd = f.fd;
    const struct stat& st = f.st;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    DiskStamp before;
    FillStamp(st, before);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    bytes->resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    // Once the size the file had is read, the end is found with a small
    // probe, so that the usual case never regrows (and copies) the buffer;
    // a file that grew meanwhile is still read to its end.
    std::uint8_t probe[4096];
    while (true) {
        const bool full = done == bytes->size();
        std::uint8_t* into = full ? probe : bytes->data() + done;
        const std::size_t room = full ? sizeof probe : bytes->size() - done;
        const ssize_t got = ::read(fd, into, room);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw StoreError(ErrorKind::Io, path, "Cannot read " + path + ": " + std::strerror(errno));
        }
        if (got == 0)
            break;
        if (full)
            bytes->insert(bytes->end(), probe, probe + got);
        done += static_cast<std::size_t>(got);
    }
    bytes->resize(done);
    if (stamp) {
        // Only a read that took exactly the recorded size is vouched for.
        before.trusted = done == before.size && OldEnough(before);
        *stamp = before;
    }
    return bytes;
}

} // namespace quorlin::store
