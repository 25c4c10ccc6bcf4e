#pragma once
// The private state behind modDB::Connection and modDB::Recordset, shared by
// the read side (modDB.cpp) and the write side (modDBWrite.cpp).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileSource.h"
#include "JetDatabase.h"
#include "modDB.h"

namespace quorlin::modDB {

struct Connection::Impl {
    std::string path;
    std::shared_ptr<const quorlin::store::JetDatabase> database;
    quorlin::store::FileBytes bytes;      // the overlay's bytes `database` was opened from; null: the disk file
    quorlin::store::DiskStamp stamp;      // the disk file as it was when `database` opened it

    // The database as it is now: reopened when the file source now gives
    // other bytes (a write batch), or the disk file is not known unchanged.
    const quorlin::store::JetDatabase& Current();
};

struct Recordset::Impl {
    std::string path;                      // the connection's file
    std::string table = "data";
    // The table as read; shared with the table cache while the file is
    // unchanged, and copied into `own` before the first row is added to it.
    std::shared_ptr<const quorlin::store::TableData> data;
    std::shared_ptr<quorlin::store::TableData> own;
    std::vector<std::string> lowerNames;  // field names lower-cased, for lookups
    std::size_t current = 0;

    // The row being built between AddNew and Update.
    bool adding = false;
    std::vector<std::optional<std::string>> pending;
};

// The process-wide database password (set by SetDatabasePassword).
const std::string& DatabasePassword() noexcept;

// The place of a field among lower-cased column names, -1 when none has the
// name (compared lower-cased, as every field access is).
int FindField(const std::vector<std::string>& lowerNames, std::string_view name) noexcept;

} // namespace quorlin::modDB
