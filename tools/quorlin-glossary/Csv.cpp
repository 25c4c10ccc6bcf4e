#include "Csv.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sstream>

namespace quorlin::tool {

CsvError::CsvError(std::int64_t line, const std::string& what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line)
{
}

CsvReader::CsvReader(std::istream& in)
    : in_(in)
{
}

int CsvReader::get()
{
    return in_.rdbuf() ? in_.rdbuf()->sbumpc() : std::char_traits<char>::eof();
}

int CsvReader::peek()
{
    return in_.rdbuf() ? in_.rdbuf()->sgetc() : std::char_traits<char>::eof();
}

bool CsvReader::Next(CsvRow& row)
{
    constexpr int eof = std::char_traits<char>::eof();
    if (!started_) {
        started_ = true;
        // A UTF-8 byte-order mark is not part of the first field.
        if (peek() == 0xEF) {
            get();
            if (get() != 0xBB || get() != 0xBF)
                throw CsvError(1, "the input starts with bytes that are not UTF-8");
        }
    }

    for (;;) {
        row.clear();
        recordLine_ = line_;
        int c = peek();
        if (c == eof)
            return false;
        // A wholly blank line carries no record.
        if (c == '\n' || c == '\r') {
            get();
            if (c == '\r' && peek() == '\n')
                get();
            ++line_;
            continue;
        }

        std::string field;
        for (;;) {
            c = get();
            if (c == '"') {
                const std::int64_t opened = line_;
                field.clear();
                for (;;) {
                    c = get();
                    if (c == eof)
                        throw CsvError(opened, "a quoted field is not closed");
                    if (c == '"') {
                        if (peek() == '"') {
                            get();
                            field.push_back('"');
                            continue;
                        }
                        break;
                    }
                    if (c == '\n')
                        ++line_;
                    field.push_back(static_cast<char>(c));
                }
                c = get();
                if (c != ',' && c != '\n' && c != '\r' && c != eof)
                    throw CsvError(line_, "text after the closing quote of a field");
                if (!IsValidUtf8(field))
                    throw CsvError(opened, "a field is not valid UTF-8");
                row.emplace_back(std::move(field));
            } else {
                field.clear();
                while (c != ',' && c != '\n' && c != '\r' && c != eof) {
                    if (c == '"')
                        throw CsvError(line_, "a quote inside an unquoted field");
                    field.push_back(static_cast<char>(c));
                    c = get();
                }
                if (field.empty()) {
                    row.emplace_back(std::nullopt);
                } else {
                    if (!IsValidUtf8(field))
                        throw CsvError(line_, "a field is not valid UTF-8");
                    row.emplace_back(std::move(field));
                }
            }
            field = std::string();
            if (c == ',')
                continue;
            if (c == '\r' && peek() == '\n')
                get();
            if (c != eof)
                ++line_;
            return true;
        }
    }
}

bool IsValidUtf8(std::string_view text) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int extra;
        char32_t cp;
        if ((b & 0xE0) == 0xC0) {
            extra = 1;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

std::string CsvEncodeField(const CsvField& field)
{
    if (!field)
        return {};
    const std::string& text = *field;
    if (!text.empty() && text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

namespace {

// The bytes that make a field need quotes.
constexpr bool NeedsQuotes(unsigned char c) noexcept { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

} // namespace

namespace {

constexpr std::uint64_t EveryByte(std::uint8_t b) noexcept { return 0x0101010101010101ull * b; }

// Whether any of the eight bytes of `v` equals `b`.
constexpr bool HasByte(std::uint64_t v, std::uint8_t b) noexcept
{
    const std::uint64_t x = v ^ EveryByte(b);
    return ((x - EveryByte(1)) & ~x & EveryByte(0x80)) != 0;
}

} // namespace

char* QuoteCsvFieldInPlace(char* start, char* end)
{
    if (start != end) {
        // Most fields hold none of the four bytes: sixteen or eight bytes at a time.
        const char* p = start;
#if defined(__SSE2__)
        const __m128i comma = _mm_set1_epi8(','), quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'),
                      lf = _mm_set1_epi8('\n');
        while (p + 16 <= end) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, quote)),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
            if (_mm_movemask_epi8(hit) != 0)
                break;
            p += 16;
        }
#endif
        while (p + 8 <= end) {
            std::uint64_t v;
            std::memcpy(&v, p, sizeof v);
            if (HasByte(v, ',') || HasByte(v, '"') || HasByte(v, '\r') || HasByte(v, '\n'))
                break;
            p += 8;
        }
        while (p < end && !NeedsQuotes(static_cast<unsigned char>(*p)))
            ++p;
        if (p == end)
            return end;
    }
    std::size_t quotes = 0;
    for (const char* q = start; q < end; ++q)
        quotes += *q == '"';
    // Move the field back to front, doubling its quotes, inside the room the
    // caller left (two bytes and one per quote).
    char* to = end + 2 + quotes;
    char* const last = to;
    *--to = '"';
    for (char* from = end; from > start;) {
        const char c = *--from;
        *--to = c;
        if (c == '"')
            *--to = '"';
    }
    *--to = '"';
    return last;
}

void QuoteCsvFieldInPlace(std::string& out, std::size_t start)
{
    const std::size_t end = out.size();
    const std::size_t quotes = static_cast<std::size_t>(std::count(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '"'));
    out.resize(end + 2 + quotes);
    char* const base = out.data();
    out.resize(static_cast<std::size_t>(QuoteCsvFieldInPlace(base + start, base + end) - base));
}

void AppendCsvField(std::string_view text, std::string& out)
{
    const std::size_t start = out.size();
    out.append(text);
    QuoteCsvFieldInPlace(out, start);
}

CsvBlockWriter::CsvBlockWriter(std::ostream& out) : out_(out)
{
    block_.Reserve(4 * FlushAt);
}

char* CsvBlockWriter::Room(std::size_t bytes)
{
    // A block that lacks the room goes out first; one field larger than the
    // whole block (a long memo) then grows it to its size.
    if (block_.capacity() - block_.size() < bytes)
        Flush();
    return block_.Room(bytes);
}

void CsvBlockWriter::Flush()
{
    if (block_.size() != 0)
        out_.write(block_.data(), static_cast<std::streamsize>(block_.size()));
    block_.Clear();
}

char* CsvBlock::Grow(std::size_t bytes)
{
    const std::size_t capacity = std::max({capacity_ * 2, used_ + bytes, std::size_t{64 * 1024}});
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (used_ != 0)
        std::memcpy(grown.get(), block_.get(), used_);
    block_ = std::move(grown);
    capacity_ = capacity;
    return block_.get() + used_;
}

void WriteCsvRow(std::ostream& out, const CsvRow& row)
{
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i)
            out.put(',');
        out << CsvEncodeField(row[i]);
    }
    out << "\r\n";
}

void WriteCsvRow(std::ostream& out, const std::vector<std::string>& row)
{
    CsvRow fields(row.begin(), row.end());
    WriteCsvRow(out, fields);
}

std::vector<CsvRow> ParseCsvText(const std::string& text)
{
    std::istringstream in(text);
    CsvReader reader(in);
    std::vector<CsvRow> rows;
    CsvRow row;
    while (reader.Next(row))
        rows.push_back(row);
    return rows;
}

} // namespace quorlin::tool
