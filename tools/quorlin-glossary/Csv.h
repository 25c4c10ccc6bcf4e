#pragma once
// RFC 4180 comma-separated values, UTF-8.
//
// A field is text or null. Reading: an empty unquoted field is null, a quoted
// empty field ("") is the empty string, so that what the writer produces
// reads back exactly. Records end with CRLF or a lone LF; the last record's
// line end is optional; a byte-order mark at the very start is skipped;
// wholly blank lines are skipped. Writing: a field is quoted when it holds a
// comma, a quote, CR or LF, or when it is the empty string; records end with CRLF.
#include <algorithm>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorlin::tool {

using CsvField = std::optional<std::string>;
using CsvRow = std::vector<CsvField>;

// Malformed input: the message says what is wrong and on which line.
class CsvError : public std::runtime_error {
public:
    CsvError(std::int64_t line, const std::string& what);
    std::int64_t line() const noexcept { return line_; }

private:
    std::int64_t line_;
};

class CsvReader {
public:
    explicit CsvReader(std::istream& in);
    // Reads the next record into `row`; false at the end of the input.
    // Throws CsvError on malformed input (a stray quote, text after a closing
    // quote, a quoted field left open, bytes that are not UTF-8).
    bool Next(CsvRow& row);
    // The line on which the record last returned by Next starts (1-based).
    std::int64_t RecordLine() const noexcept { return recordLine_; }

private:
    int get();
    int peek();

    std::istream& in_;
    std::int64_t line_ = 1;
    std::int64_t recordLine_ = 0;
    bool started_ = false;
};

// Every record of a whole CSV text (throws CsvError as CsvReader::Next does).
std::vector<CsvRow> ParseCsvText(const std::string& text);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text) noexcept;

// The field as it appears in a record: quoted when it must be, nothing for null.
std::string CsvEncodeField(const CsvField& field);
// Appends `text` to `out` as one CSV field (quoted when it must be).
void AppendCsvField(std::string_view text, std::string& out);
// Quotes, in place, the field that makes up out[start..] when it must be
// quoted: when it is empty (empty text, as opposed to null) or holds a
// comma, a quote or a line break.
void QuoteCsvFieldInPlace(std::string& out, std::size_t start);
// The same for the field at [start, end) in a buffer with room after it for
// the quotes (2 bytes plus one per quote in the field); returns its new end.
char* QuoteCsvFieldInPlace(char* start, char* end);

// CSV text collected in memory, for a piece of output made on its own (on
// another thread, say) and written out later in its place. Room grows the
// block as needed.
class CsvBlock {
public:
    CsvBlock() = default;
    CsvBlock(CsvBlock&& other) noexcept { *this = std::move(other); }
    CsvBlock& operator=(CsvBlock&& other) noexcept
    {
        block_ = std::move(other.block_);
        capacity_ = std::exchange(other.capacity_, 0);
        used_ = std::exchange(other.used_, 0);
        return *this;
    }
    char* Room(std::size_t bytes) { return capacity_ - used_ >= bytes ? block_.get() + used_ : Grow(bytes); }
    void Filled(char* end) noexcept { used_ = static_cast<std::size_t>(end - block_.get()); }
    void Put(char c) { *Room(1) = c; ++used_; }
    void Append(std::string_view text)
    {
        char* at = Room(text.size());
        text.copy(at, text.size());
        used_ += text.size();
    }
    const char* data() const noexcept { return block_.get(); }
    std::size_t size() const noexcept { return used_; }
    std::size_t capacity() const noexcept { return capacity_; }
    // Room for at least `bytes` in all, kept from now on.
    void Reserve(std::size_t bytes)
    {
        if (capacity_ < bytes)
            Grow(bytes - used_);
    }
    // Keeps the first `size` bytes (no more than are held).
    void Truncate(std::size_t size) noexcept { used_ = std::min(used_, size); }
    void Clear() noexcept { used_ = 0; }

private:
    char* Grow(std::size_t bytes);
    std::unique_ptr<char[]> block_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

// Output collected in one block and written to a stream in large pieces;
// fields are written straight into the block.
class CsvBlockWriter {
public:
    explicit CsvBlockWriter(std::ostream& out);
    // At least `bytes` of room at the end of the block (the block is written
    // out first when it lacks them); Filled then marks what was written.
    char* Room(std::size_t bytes);
    void Filled(char* end) noexcept { block_.Filled(end); }
    void Put(char c)
    {
        Room(1);
        block_.Put(c);
    }
    void Append(std::string_view text)
    {
        Room(text.size());
        block_.Append(text);
    }
    void Flush();

private:
    static constexpr std::size_t FlushAt = 256 * 1024;
    std::ostream& out_;
    CsvBlock block_;
};

// Writes one record followed by CRLF.
void WriteCsvRow(std::ostream& out, const CsvRow& row);
void WriteCsvRow(std::ostream& out, const std::vector<std::string>& row);

} // namespace quorlin::tool
