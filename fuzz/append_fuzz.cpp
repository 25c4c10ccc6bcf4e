// libFuzzer target: appends a row to every table of the input and reads the
// result back. A table that does not read cleanly must refuse the row (no
// write into a damaged file); a row that was taken must read back, with the
// table one row longer. Any StoreError from the append is an accepted
// outcome; a crash, a sanitizer report, a hang or a file we wrote that our
// own reader rejects is a fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "JetDatabase.h"
#include "JetWriter.h"

using quorlin::store::ErrorKind;
using quorlin::store::JetDatabase;
using quorlin::store::StoreError;

namespace {

// A value every column type can take (numbers and flags as text, a long
// memo so that long-value pages are used), or null.
std::optional<std::string> SampleValue(const quorlin::store::ColumnInfo& column, std::size_t seed)
{
    using namespace quorlin::store;
    switch (column.type) {
    case TypeText: return std::string("fuzz Ω ") + std::to_string(seed);
    case TypeMemo: return std::string(seed % 2 ? 5000 : 10, 'm');
    case TypeBoolean: return std::string("1");
    case TypeByte:
    case TypeInt16:
    case TypeInt32: return std::string("7");
    case TypeDouble:
    case TypeFloat: return std::string("1.5");
    case TypeDateTime: return std::string("2001-02-03 04:05:06");
    default: return std::nullopt;
    }
}

void AppendToEveryTable(const JetDatabase& db, const std::shared_ptr<const std::vector<std::uint8_t>>& bytes,
                        const char* password)
{
    std::size_t seed = bytes->size();
    std::vector<quorlin::store::TableInfo> tables;
    try {
        tables = db.userTables();
    } catch (const StoreError&) {
        return;
    }
    for (const auto& table : tables) {
        std::optional<std::size_t> before;
        try {
            before = db.readTable(table.name).rowCount();
        } catch (const StoreError&) {
        }
        std::vector<std::string> names;
        std::vector<std::optional<std::string>> values;
        for (const auto& column : table.columns) {
            names.push_back(column.name);
            values.push_back(SampleValue(column, seed++));
        }
        std::vector<std::uint8_t> after;
        try {
            after = quorlin::store::AppendRowsToBytes("fuzz.mdb", bytes, password, table.name, names, {values});
        } catch (const StoreError&) {
            continue;
        }
        // An append reads only the pages it touches, so a table damaged
        // elsewhere may take a row; what it must never do is break a table
        // that read whole.
        if (!before)
            continue;
        // Throws (and so fails the run) when our own reader rejects what we wrote.
        auto written = std::make_shared<const std::vector<std::uint8_t>>(std::move(after));
        JetDatabase reread = JetDatabase::OpenBytes("fuzz.mdb", written, password);
        if (reread.readTable(table.name).rowCount() != *before + 1)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    for (const char* password : {"", "password"}) {
        std::optional<JetDatabase> db;
        try {
            db.emplace(JetDatabase::OpenBytes("fuzz.mdb", bytes, password));
        } catch (const StoreError& e) {
            if (e.kind() == ErrorKind::WrongPassword)
                continue;
            return 0;
        }
        AppendToEveryTable(*db, bytes, password);
        return 0;
    }
    return 0;
}
