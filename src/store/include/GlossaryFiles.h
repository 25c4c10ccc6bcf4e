#pragma once
// The store's files as whole files, for the rest of the program: reading a
// file's bytes, hashing them, replacing a file atomically (see AtomicFile.h
// inside the store for how), and the temporary files that killed writers
// leave behind. Every replacement the store makes returns a WriteReport.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin::store {

class WriteLock;
struct DiskStamp;

using FileBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Reads the file from disk, ignoring the overlay; with `stamp`, records how
// the file looked just before the read.
FileBytes ReadDiskFile(const std::string& path, DiskStamp* stamp = nullptr);

// A 64-bit hash of a byte string (FNV-1a).
std::uint64_t HashBytes(std::span<const std::uint8_t> bytes) noexcept;

// What a file looked like when it was read: enough to notice that someone
// else changed it in the meantime.
struct FileStamp {
    bool exists = false;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    // A hash of the bytes that were read, taken only when the file had
    // changed so shortly before the read that its times cannot vouch for a
    // later change (0 otherwise).
    std::uint64_t contentHash = 0;
    bool operator==(const FileStamp&) const = default;
};

// What a replacement has to say once the new file is in place: a durability
// step after the rename that failed. The new contents are there; they may
// not survive a crash of the machine.
struct WriteReport {
    std::vector<std::string> warnings;
};

// Writes `bytes` to `path` atomically. When `expected` is given, the file
// on disk must still match it (identity, size and times, and when the stamp
// carries one, the hash of its contents); otherwise nothing is written and
// StoreError(Io) says the file changed on disk. `lock`, when given, is the
// caller's lock on `path`, held since the read; otherwise the file is locked
// here for the write. A file its owner may not write (no owner write
// permission, the immutable or append-only attribute) is not replaced.
// Temporary files that killed writers of `path` left are removed first.
// Throws StoreError(Io) naming the file on any failure up to and including
// the rename; the original file is then untouched and no temporary file is
// left behind. A failure after the rename is returned as a warning.
WriteReport WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                const std::optional<FileStamp>& expected = std::nullopt,
                                const WriteLock* lock = nullptr);

// Whether `name` is the name of a temporary file that WriteFileAtomically
// makes for a file named `target` (a file name, no folder): "." + target +
// "." + 16 lower-case hexadecimal digits + ".tmp".
bool IsTemporaryNameOf(std::string_view name, std::string_view target) noexcept;
// The target file name of a temporary file's name, or empty when `name` is
// no such name.
std::string TargetOfTemporaryName(std::string_view name);
// Removes the temporary file `tempPath` (beside the file it was made for)
// when it is a regular file that no live writer holds: neither its own lock
// nor its target's lock is taken. True when it was removed.
bool RemoveAbandonedTemporary(const std::string& tempPath);

// The steps of a replacement, in order. A hook set for tests sees each step
// before it runs and may make it fail.
enum class WriteStep {
    Locked,        // the target is locked (or was found missing)
    CheckTemp,     // a new temporary file is checked (that no cleaner removed it before its lock)
    CopyTemp,      // the unchanged bytes start going into the temporary file (on the copy's thread)
    StartFlush,    // writing back a part of the temporary file is started (each chunk, the new pages)
    WriteTemp,     // the new bytes go into the temporary file
    FlushTemp,     // the temporary file is flushed to disk
    Rename,        // it is renamed over the target
    FlushFolder,   // the folder is flushed
};
// Returns 0 to let the step run, or an errno value the step then fails with.
// Writers on several threads call it one at a time.
using WriteStepHook = std::function<int(WriteStep step, const std::string& path)>;
// Installs (or, with an empty function, removes) the process-wide hook.
void SetWriteStepHook(WriteStepHook hook);

} // namespace quorlin::store
