#pragma once
// Where the engine gets a file's bytes from. Normally the disk; while a write
// batch holds changed files in memory, an overlay hands those bytes out
// instead, so that every connection in the process sees the batch's rows.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "GlossaryFiles.h"

namespace quorlin::store {

// Returns the in-memory bytes of `path`, or nullptr to read it from disk.
using FileOverlay = std::function<FileBytes(const std::string& path)>;

// How a file on disk looked when its bytes were read: enough to tell later,
// with one stat call instead of a second read, that nobody has touched it.
// The change time moves on every write (and on any attempt to reset the
// modification time), so a file whose identity, size and both times are as
// recorded still holds the bytes that were read. A file changed so shortly
// before the read that a later write could land in the same clock tick is
// not trusted: `trusted` stays false and callers compare the bytes instead.
struct DiskStamp {
    bool trusted = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
};

// A regular file opened for positioned reads: the reader takes the pages it
// needs from it and nothing else. Only regular files (symbolic links to them
// followed) are opened; a pipe, device, socket or folder is refused at once
// with an error naming the file, without waiting on it.
class DiskFile {
public:
    // Throws StoreError: MissingFile (absent or empty path), Io (not a
    // regular file, or the system refuses it).
    static std::shared_ptr<const DiskFile> Open(const std::string& path);
    ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    const std::string& path() const noexcept { return path_; }
    std::uint64_t size() const noexcept { return stamp_.size; }
    // How the file looked when it was opened; trusted when it was old enough.
    const DiskStamp& stamp() const noexcept { return stamp_; }
    // Reads out.size() bytes at `offset`. False when the file now ends
    // before them (it was cut short after the open); throws Io on a read error.
    bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const;

private:
    DiskFile(std::string path, int fd, const DiskStamp& stamp) : path_(std::move(path)), fd_(fd), stamp_(stamp) {}
    std::string path_;
    int fd_;
    DiskStamp stamp_;
};

// What a file of `mode` (st_mode) that is not a regular one is, for a
// message: "a named pipe", "a device", "a socket", "a folder".
const char* KindOfSpecialFile(unsigned mode) noexcept;

// Installs (or, with an empty function, removes) the process-wide overlay.
void SetFileOverlay(FileOverlay overlay);
// The overlay's bytes for `path` if it has any, else the file's contents.
// With `stamp`, it receives the disk file's stamp (untrusted for overlay bytes).
// Throws StoreError: MissingFile (absent or empty path), Io.
FileBytes LoadFile(const std::string& path, DiskStamp* stamp = nullptr);
// The overlay's bytes for `path`, or nullptr when it has none.
FileBytes OverlayBytes(const std::string& path);
// Whether a file with `stamp`'s times, read at `nowNs` (ns since the epoch),
// is old enough that a later write could not leave the same times behind.
bool OldEnoughToTrust(const DiskStamp& stamp, std::int64_t nowNs) noexcept;
// True when `stamp` is trusted and the file at `path` still matches it.
bool UnchangedOnDisk(const std::string& path, const DiskStamp& stamp) noexcept;

} // namespace quorlin::store
