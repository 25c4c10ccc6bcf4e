#include "StoreTypes.h"

namespace quorlin::store {

std::string ColumnTypeName(int type)
{
    switch (type) {
    case TypeBoolean: return "Yes/No";
    case TypeByte: return "Byte";
    case TypeInt16: return "Integer";
    case TypeInt32: return "Long Integer";
    case TypeMoney: return "Currency";
    case TypeFloat: return "Single";
    case TypeDouble: return "Double";
    case TypeDateTime: return "Date/Time";
    case TypeBinary: return "Binary";
    case TypeText: return "Text";
    case TypeOle: return "OLE Object";
    case TypeMemo: return "Memo";
    case TypeGuid: return "Replication ID";
    case TypeNumeric: return "Decimal";
    default: return "Unknown (" + std::to_string(type) + ")";
    }
}

} // namespace quorlin::store
