#include "Csv.h"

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

void QuoteCsvFieldInPlace(std::string& out, std::size_t start)
{
    const std::size_t end = out.size();
    std::size_t quotes = 0;
    bool needed = start == end;
    for (std::size_t i = start; i < end; ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (NeedsQuotes(c)) {
            needed = true;
            quotes += c == '"';
        }
    }
    if (!needed)
        return;
    // Grow once, then move the field back to front, doubling its quotes.
    out.resize(end + 2 + quotes);
    std::size_t to = out.size();
    out[--to] = '"';
    for (std::size_t from = end; from > start;) {
        const char c = out[--from];
        out[--to] = c;
        if (c == '"')
            out[--to] = '"';
    }
    out[--to] = '"';
}

void AppendCsvField(std::string_view text, std::string& out)
{
    const std::size_t start = out.size();
    out.append(text);
    QuoteCsvFieldInPlace(out, start);
}

void CsvBlockWriter::Flush()
{
    if (!block_.empty())
        out_.write(block_.data(), static_cast<std::streamsize>(block_.size()));
    block_.clear();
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
