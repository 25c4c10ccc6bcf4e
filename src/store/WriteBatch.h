#pragma once
// Appending rows to files, one at a time or inside a write batch. Without a
// batch each row is written to its file at once (atomically). Inside a batch
// the changed files stay in memory, every file read in the process sees
// them (through the file overlay of FileSource.h), and committing writes
// each changed file once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StoreError.h"

namespace quorlin::store {

struct WriteFailure {
    std::string path;   // as the first append named it
    ErrorKind kind;
    std::string message;
};

// Appends one row to `table` of the file at `path`; `columns` names the
// field of each value (matched without regard to ASCII case), fields not
// named stay null. The password is checked as an open checks it.
// Throws StoreError; on error neither the file nor the batch changes.
void AppendRow(const std::string& path, std::string_view password, std::string_view table,
               const std::vector<std::string>& columns, const std::vector<std::optional<std::string>>& values);

// Starts a batch. Throws Unsupported when one is already open.
void BeginWriteBatch();
bool WriteBatchOpen() noexcept;
// Writes every changed file once and ends the batch; returns the files that
// could not be written (each left as it was on disk). A file that was written
// but whose folder could not be flushed afterwards adds a line to `warnings`.
// Each file of the batch stays locked against other writers from its first
// read until it is written or the batch ends.
std::vector<WriteFailure> CommitWriteBatch(std::vector<std::string>* warnings = nullptr);
// Ends the batch without writing anything.
void AbandonWriteBatch() noexcept;
// The number of files the open batch has changed (0 without a batch).
std::size_t WriteBatchChangedFiles() noexcept;

} // namespace quorlin::store
