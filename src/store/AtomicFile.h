#pragma once
// Replacing a file so that a crash, a kill or a full disk at any moment
// leaves either the old contents or the new ones: the bytes go to a
// temporary file in the same folder, are flushed to disk, and the temporary
// file is renamed over the original (keeping its permissions); then the
// folder is flushed so that the rename itself survives a crash.
//
// Writers of one file take turns: each holds an advisory lock (flock) on the
// file from the read its new contents build on until the new file is in
// place, and on its temporary file while that exists. A temporary file whose
// lock nobody holds belongs to a writer that was killed and is removed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "GlossaryFiles.h"

namespace quorlin::store {

// The stamp of the file at `path` as it is now; `bytes` are the contents the
// caller read (hashed only when the file's times are too recent to tell a
// change). A missing file gives exists == false.
FileStamp StampOf(const std::string& path, std::span<const std::uint8_t> bytes);

// The exclusive write lock of one file, held while the object lives.
class WriteLock {
public:
    WriteLock() = default;
    // Locks the file at `path` (through a symbolic link, the file it points
    // at), waiting at most WriteLockTimeout() for another writer to finish.
    // A missing file gives an empty lock (nothing to build on).
    // Throws StoreError(Io) naming the file when the wait runs out or the
    // file cannot be opened.
    static WriteLock Acquire(const std::string& path);
    WriteLock(WriteLock&& other) noexcept;
    WriteLock& operator=(WriteLock&& other) noexcept;
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool held() const noexcept { return fd_ >= 0; }
    // The locked file, opened for reading; -1 without a lock.
    int fd() const noexcept { return fd_; }
    // The path that was locked (a symbolic link resolved).
    const std::string& path() const noexcept { return path_; }
    void Release() noexcept;

private:
    int fd_ = -1;
    std::string path_;
};

// How long a writer waits for another writer of the same file.
void SetWriteLockTimeout(std::chrono::milliseconds timeout) noexcept;
std::chrono::milliseconds WriteLockTimeout() noexcept;

// Bytes that replace part of a file, at `offset`.
struct PageWrite {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

// The copy of a locked file's bytes into the temporary file that replaces
// it, started as soon as the file is locked so that it runs (on a thread of
// its own) while the caller works out the pages it changes. The kernel copies
// the bytes in chunks and starts writing each chunk back to the disk as soon
// as it is copied, so that the flush before the rename only waits for what
// is left. A failure (of the copy, or of the checks before it) is kept and
// thrown by WritePagesAtomically. Dropped without a write, the copy stops and
// its temporary file is removed. The lock must outlive the copy.
class PageCopy {
public:
    PageCopy();
    // Starts copying the file that `lock` holds on `path`, as it was when
    // `expected` was taken (after the lock).
    static PageCopy Start(const std::string& path, const WriteLock& lock, const FileStamp& expected);
    // The temporary file of a new file at `path` (replacing any file there
    // at the commit, as WriteFileAtomically does); nothing to copy.
    static PageCopy StartNew(const std::string& path);
    PageCopy(PageCopy&&) noexcept;
    PageCopy& operator=(PageCopy&&) noexcept;
    ~PageCopy();

    bool started() const noexcept { return state_ != nullptr; }
    // Writes `bytes` into the temporary file at `offset` now, for a writer
    // that cannot hold all its pages until the commit: past the copied bytes
    // at once, within them once the copy is done (waiting for it). A later
    // write or the commit's writes may replace them.
    void Put(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Reads back bytes put earlier.
    void Get(std::uint64_t offset, std::span<std::uint8_t> bytes);
    // For a copy made by StartNew: writes `writes`, cuts the file to `size`
    // bytes and puts it in place, as WritePagesAtomically does.
    WriteReport Commit(std::uint64_t size, const std::vector<PageWrite>& writes);

    struct State;   // the replacement under way (AtomicFile.cpp)

private:
    std::unique_ptr<State> state_;
    friend WriteReport WritePagesAtomically(const std::string&, const WriteLock&, const FileStamp&, std::uint64_t,
                                            const std::vector<PageWrite>&, PageCopy*);
};

// Replaces `path` as WriteFileAtomically does, with the file it held when
// `lock` was taken changed by `writes` (which may reach past its end) and cut
// or grown to `size` bytes. The unchanged bytes are copied by the kernel into
// the temporary file (shared blocks where the file system can clone them,
// otherwise an in-kernel copy), never through this process: by `started`
// when given (made by PageCopy::Start with the same lock and stamp), else by
// a copy started here. Pages past the original's end are written while the
// copy runs, pages within it only after the copy, so that a changed page is
// never overwritten by its old bytes. `lock` must be held on `path` and
// `expected` taken after it.
WriteReport WritePagesAtomically(const std::string& path, const WriteLock& lock, const FileStamp& expected,
                                 std::uint64_t size, const std::vector<PageWrite>& writes,
                                 PageCopy* started = nullptr);

// The size of the chunks in which the unchanged bytes are copied and their
// writeback started (8 MiB unless set; for tests).
void SetCopyChunkBytes(std::uint64_t bytes) noexcept;

// The stamp of the file at `path` as it is now, for a writer that reads only
// some of its pages: when its times are too recent to tell a later change,
// the whole file is hashed instead.
FileStamp StampOfFile(const std::string& path);

} // namespace quorlin::store
