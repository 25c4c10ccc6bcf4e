// libFuzzer target: opens the input as a database and reads every table.
// Any StoreError is an accepted outcome; a crash, a sanitizer report, a hang
// or another exception is a fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "JetDatabase.h"

using quorlin::store::ErrorKind;
using quorlin::store::JetDatabase;
using quorlin::store::StoreError;

namespace {

void ReadEverything(const JetDatabase& db)
{
    for (const auto& table : db.userTables()) {
        try {
            const auto data = db.readTable(table.name);
            for (std::size_t r = 0; r < data.rowCount(); ++r)
                for (std::size_t c = 0; c < data.columnCount(); ++c)
                    (void)data.cell(r, c);
        } catch (const StoreError&) {
            // one damaged table does not stop the others
        }
    }
    (void)db.readTableAt(2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    // The seeds' one protected file uses "password".
    for (const char* password : {"", "password"}) {
        try {
            ReadEverything(JetDatabase::OpenBytes("fuzz.mdb", bytes, password));
            return 0;
        } catch (const StoreError& e) {
            if (e.kind() != ErrorKind::WrongPassword)
                return 0;
        }
    }
    return 0;
}
