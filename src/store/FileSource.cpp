#include "FileSource.h"

#include <cerrno>
#include <cstring>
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

} // namespace

void SetFileOverlay(FileOverlay overlay)
{
    std::lock_guard lock(OverlayMutex());
    Overlay() = std::move(overlay);
}

FileBytes LoadFile(const std::string& path)
{
    if (path.empty())
        throw StoreError(ErrorKind::MissingFile, path, "No file was named");
    FileOverlay overlay;
    {
        std::lock_guard lock(OverlayMutex());
        overlay = Overlay();
    }
    if (overlay)
        if (FileBytes bytes = overlay(path))
            return bytes;
    return ReadDiskFile(path);
}

FileBytes ReadDiskFile(const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        throw StoreError(ErrorKind::MissingFile, path, "No file was named");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            throw StoreError(ErrorKind::MissingFile, path, "The file does not exist: " + path);
        throw StoreError(ErrorKind::Io, path, "Cannot open " + path + ": " + std::strerror(err));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw StoreError(ErrorKind::Io, path, "Cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw StoreError(ErrorKind::Io, path, "Not a regular file: " + path);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    bytes->resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (true) {
        if (done == bytes->size())
            bytes->resize(done + 65536);
        const ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw StoreError(ErrorKind::Io, path, "Cannot read " + path + ": " + std::strerror(errno));
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes->resize(done);
    return bytes;
}

} // namespace quorlin::store
