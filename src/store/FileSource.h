#pragma once
// Where the engine gets a file's bytes from. Normally the disk; while a write
// batch holds changed files in memory, an overlay hands those bytes out
// instead, so that every connection in the process sees the batch's rows.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorlin::store {

using FileBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
// Returns the in-memory bytes of `path`, or nullptr to read it from disk.
using FileOverlay = std::function<FileBytes(const std::string& path)>;

// Installs (or, with an empty function, removes) the process-wide overlay.
void SetFileOverlay(FileOverlay overlay);
// The overlay's bytes for `path` if it has any, else the file's contents.
// Throws StoreError: MissingFile (absent or empty path), Io.
FileBytes LoadFile(const std::string& path);
// Reads the file from disk, ignoring the overlay.
FileBytes ReadDiskFile(const std::string& path);

} // namespace quorlin::store
