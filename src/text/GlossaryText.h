#pragma once
// The small text rules every part of the program shares, on UTF-8 text:
// the one lower-casing rule (glossary file names, field names, terms, typed
// keywords), trimming, the "All" entry of the glossary selector and the one
// statement the glossary files answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorlin::text {

// The selector's first entry; the scope test compares the trimmed selector
// text with it exactly, letter case included.
inline constexpr std::string_view kAllEntry = "All";
// The statement every glossary file is read with.
inline constexpr std::string_view kSelectAll = "select * from data";

// The simple lower-case mapping of Unicode (one code point to one code point),
// applied code point by code point. Bytes that are not UTF-8 pass through
// unchanged, so the result of valid text is valid text.
std::string LowerCase(std::string_view text);
// Appends LowerCase(text) to `out`.
void AppendLowerCase(std::string_view text, std::string& out);
// The most bytes LowerCase(text) takes for a text of `bytes` bytes (a code
// point's lower case is at most half as long again as the code point).
constexpr std::size_t LowerCaseRoom(std::size_t bytes) noexcept { return bytes + bytes / 2 + 1; }
// Writes LowerCase(text) at `out`, which has room for LowerCaseRoom(text.size())
// bytes, and returns the end of what it wrote.
char* WriteLowerCase(std::string_view text, char* out) noexcept;
// The lower-case form of one code point.
char32_t LowerCodePoint(char32_t c) noexcept;
// Writes the UTF-8 form of a code point (1 to 4 bytes) at `d`; returns the
// end of what it wrote.
inline char* PutUtf8(char* d, char32_t c) noexcept
{
    const auto cp = static_cast<std::uint32_t>(c);
    if (cp < 0x80) {
        *d++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *d++ = static_cast<char>(0xC0 | (cp >> 6));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *d++ = static_cast<char>(0xE0 | (cp >> 12));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *d++ = static_cast<char>(0xF0 | (cp >> 18));
        *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return d;
}
// Appends the UTF-8 form of a code point.
void AppendUtf8(char32_t c, std::string& out);

// Leading and trailing space characters removed; tabs and other white space stay.
std::string_view TrimSpaces(std::string_view text) noexcept;
// Empty once trimmed.
bool IsBlank(std::string_view text) noexcept;
// The trimmed selector text is exactly "All".
bool IsAllScope(std::string_view selectorText) noexcept;

// The text of a one-line box: line feeds and carriage returns at either end
// dropped, each inner line break (CR LF, CR or LF) one space; everything
// else, spaces included, as it was.
std::string OneLine(std::string_view text);

} // namespace quorlin::text
