#pragma once
// Errors of the glossary store. Every failure is one of a few kinds a caller
// can tell apart; the message names the file it concerns.
#include <stdexcept>
#include <string>

namespace quorlin::store {

enum class ErrorKind {
    MissingFile,          // no such file (or a name that may not become a path)
    NotDatabase,          // the file is not a Jet database
    WrongPassword,        // the database password does not match
    Damaged,              // structure out of bounds, broken chains, bad pages
    Unsupported,          // a valid file or statement we do not handle
    MissingTable,         // the database has no table of that name
    MissingField,         // a field name the table does not have
    NoCurrentRow,         // movefirst on an empty recordset, field access past the end
    Io,                   // read or write failure of the operating system
};

const char* ErrorKindName(ErrorKind kind) noexcept;

class StoreError : public std::runtime_error {
public:
    StoreError(ErrorKind kind, std::string path, const std::string& message)
        : std::runtime_error(message), kind_(kind), path_(std::move(path)) {}
    ErrorKind kind() const noexcept { return kind_; }
    const std::string& path() const noexcept { return path_; }

private:
    ErrorKind kind_;
    std::string path_;
};

// A row that its table cannot store (a value outside what the field holds,
// a character its code page lacks, a row too large for a page), refused
// before anything changed: the table takes other rows as before. Its kind is
// Unsupported.
class UnstorableRow : public StoreError {
public:
    UnstorableRow(std::string path, const std::string& message)
        : StoreError(ErrorKind::Unsupported, std::move(path), message) {}
};

} // namespace quorlin::store
