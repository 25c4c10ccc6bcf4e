#pragma once
// Opened databases and decoded tables kept in the process while their files
// are unchanged, so that opening an unchanged glossary again costs one
// file-status call instead of a read. A file is known unchanged by its
// identity, size and times (DiskStamp): only stamps old enough to be trusted
// are kept, and a file that changed in any way is opened and read again.
// Bytes that a write batch holds in memory are never kept here. The decoded
// tables stay within a memory budget; the least recently used go first.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "FileSource.h"
#include "JetDatabase.h"

namespace quorlin::store {

// The database at `path` as it is on disk now, with `password` checked;
// `stamp` receives the file's stamp (untrusted when the file is too new to
// be kept, in which case the database is simply opened). Throws as
// JetDatabase::Open does.
std::shared_ptr<const JetDatabase> OpenDiskDatabase(const std::string& path, std::string_view password,
                                                    DiskStamp& stamp);
// The whole table `name` of `database`, opened by OpenDiskDatabase with
// `stamp`: kept and shared while the file is unchanged and the budget allows.
// Throws as JetDatabase::readTable does.
std::shared_ptr<const TableData> ReadDiskTable(const std::shared_ptr<const JetDatabase>& database,
                                               const DiskStamp& stamp, std::string_view name);

// The most bytes of decoded tables kept at once (by default 256 MiB); a
// smaller budget drops tables at once.
void SetTableCacheBudget(std::size_t bytes);
// Drops everything kept.
void ClearTableCache();
// Bytes of decoded tables kept now.
std::size_t TableCacheBytes();

} // namespace quorlin::store
