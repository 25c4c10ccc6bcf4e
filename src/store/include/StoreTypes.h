#pragma once
// Small value types that the reader, the writer and the file-layout code all
// use, kept apart so that none of those headers has to include another for
// them.
#include <optional>
#include <string>
#include <vector>

namespace quorlin::store {

enum class JetVersion { Jet3, Jet4 };

// Column types as stored in a table definition.
enum ColumnType : int {
    TypeBoolean = 1,
    TypeByte = 2,
    TypeInt16 = 3,
    TypeInt32 = 4,
    TypeMoney = 5,
    TypeFloat = 6,
    TypeDouble = 7,
    TypeDateTime = 8,
    TypeBinary = 9,
    TypeText = 10,
    TypeOle = 11,
    TypeMemo = 12,
    TypeGuid = 15,
    TypeNumeric = 16,
};
// "Text", "Memo", "Long Integer", ...; "Unknown (N)" for anything else.
std::string ColumnTypeName(int type);

// One row of text values in column order; nullopt is a null field.
using TextRow = std::vector<std::optional<std::string>>;

} // namespace quorlin::store
