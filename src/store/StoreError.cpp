#include "StoreError.h"

namespace quorlin::store {

const char* ErrorKindName(ErrorKind kind) noexcept
{
    switch (kind) {
    case ErrorKind::MissingFile: return "missing file";
    case ErrorKind::NotDatabase: return "not a database";
    case ErrorKind::WrongPassword: return "wrong password";
    case ErrorKind::Damaged: return "damaged file";
    case ErrorKind::Unsupported: return "unsupported";
    case ErrorKind::MissingTable: return "missing table";
    case ErrorKind::MissingField: return "missing field";
    case ErrorKind::NoCurrentRow: return "no current row";
    case ErrorKind::Io: return "input/output error";
    }
    return "error";
}

} // namespace quorlin::store
