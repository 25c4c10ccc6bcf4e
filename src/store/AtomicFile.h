#pragma once
// Replacing a file so that a crash, a kill or a full disk at any moment
// leaves either the old contents or the new ones: the bytes go to a
// temporary file in the same folder, are flushed to disk, and the temporary
// file is renamed over the original (keeping its permissions); then the
// folder is flushed so that the rename itself survives a crash.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorlin::store {

// What a file looked like when it was read: enough to notice that someone
// else changed it in the meantime.
struct FileStamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::uint64_t contentHash = 0;   // of the bytes that were read
    bool operator==(const FileStamp&) const = default;
};

// A 64-bit hash of a byte string (FNV-1a), for FileStamp::contentHash.
std::uint64_t HashBytes(std::span<const std::uint8_t> bytes) noexcept;

// The stamp of the file at `path` as it is now, with `contentHash` taken
// from `bytes` (the contents the caller read). A missing file gives
// exists == false.
FileStamp StampOf(const std::string& path, std::span<const std::uint8_t> bytes);

// Writes `bytes` to `path` atomically. When `expected` is given, the file
// on disk must still match it (same size, modification time and identity,
// and, when it is checked, the same contents); otherwise nothing is written
// and StoreError(Io) says the file changed on disk.
// Throws StoreError(Io) naming the file on any failure; the original file is
// then untouched and no temporary file is left behind.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         const std::optional<FileStamp>& expected = std::nullopt);

} // namespace quorlin::store
