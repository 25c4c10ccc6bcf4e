#include "GlossaryText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>


namespace quorlin::text {

namespace {

struct Run {
    std::uint32_t first;
    std::uint32_t last;
    std::int32_t offset;
    std::uint32_t stride;
};

constexpr Run kRuns[] = {
#include "LowerCaseTable.inc"
};

} // namespace

void AppendUtf8(char32_t c, std::string& out)
{
    char bytes[4];
    out.append(bytes, PutUtf8(bytes, c));
}

char32_t LowerCodePoint(char32_t c) noexcept
{
    if (c < 0x80)
        return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    const auto cp = static_cast<std::uint32_t>(c);
    // The last run that starts at or before the code point.
    const auto* it = std::upper_bound(std::begin(kRuns), std::end(kRuns), cp,
                                      [](std::uint32_t v, const Run& run) { return v < run.first; });
    if (it == std::begin(kRuns))
        return c;
    const Run& run = *(it - 1);
    if (cp > run.last || (cp - run.first) % run.stride != 0)
        return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(cp) + run.offset);
}

namespace {

constexpr std::uint64_t EveryByte(std::uint8_t b) noexcept { return 0x0101010101010101ull * b; }

// Eight ASCII bytes lower-cased at once: the bytes from 'A' to 'Z' gain
// 0x20. No byte's sums below carry into the next byte, as each is under 0x80.
inline std::uint64_t LowerAscii8(std::uint64_t v) noexcept
{
    const std::uint64_t atLeastA = v + EveryByte(0x80 - 'A');
    const std::uint64_t aboveZ = v + EveryByte(0x80 - 'Z' - 1);
    const std::uint64_t upper = atLeastA & ~aboveZ & EveryByte(0x80);
    return v | (upper >> 2);
}

} // namespace

char* WriteLowerCase(std::string_view text, char* out) noexcept
{
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII, the common case, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t v;
            std::memcpy(&v, p + i, sizeof v);
            if (v & EveryByte(0x80))
                break;
            v = LowerAscii8(v);
            std::memcpy(out, &v, sizeof v);
            out += 8;
            i += 8;
        }
        if (i >= n)
            break;
        const auto c = static_cast<unsigned char>(p[i]);
        if (c < 0x80) {
            *out++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool valid = len != 0 && i + len <= n;
        std::uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto cont = static_cast<unsigned char>(p[i + k]);
            valid = (cont & 0xC0) == 0x80;
            cp = (cp << 6) | (cont & 0x3F);
        }
        if (!valid) {
            *out++ = static_cast<char>(c); // not UTF-8: passed through
            ++i;
            continue;
        }
        const auto lower = static_cast<std::uint32_t>(LowerCodePoint(cp));
        if (lower == cp)
            out = std::copy(p + i, p + i + len, out);
        else
            out = PutUtf8(out, lower);
        i += len;
    }
    return out;
}

void AppendLowerCase(std::string_view text, std::string& out)
{
    const std::size_t at = out.size();
    out.resize(at + LowerCaseRoom(text.size()));
    char* const start = out.data() + at;
    out.resize(at + static_cast<std::size_t>(WriteLowerCase(text, start) - start));
}

std::string LowerCase(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendLowerCase(text, out);
    return out;
}

std::string_view TrimSpaces(std::string_view text) noexcept
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

bool IsBlank(std::string_view text) noexcept
{
    return TrimSpaces(text).empty();
}

bool IsAllScope(std::string_view selectorText) noexcept
{
    return TrimSpaces(selectorText) == kAllEntry;
}

std::string OneLine(std::string_view text)
{
    auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    while (!text.empty() && isBreak(text.back()))
        text.remove_suffix(1);
    while (!text.empty() && isBreak(text.front()))
        text.remove_prefix(1);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // CR LF is one break
        out.push_back(isBreak(text[i]) ? ' ' : text[i]);
    }
    return out;
}

} // namespace quorlin::text
