#include "GlossaryText.h"

#include <algorithm>
#include <cstdint>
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

void AppendLowerCase(std::string_view text, std::string& out)
{
    // Plain ASCII text, the common case, in one step.
    std::size_t ascii = 0;
    while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80)
        ++ascii;
    if (ascii > 0) {
        const std::size_t at = out.size();
        out.append(text.substr(0, ascii));
        for (std::size_t k = at; k < out.size(); ++k) {
            if (out[k] >= 'A' && out[k] <= 'Z')
                out[k] = static_cast<char>(out[k] + 32);
        }
        text.remove_prefix(ascii);
    }
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
            ++i;
            continue;
        }
        const std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool valid = len != 0 && i + len <= text.size();
        std::uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            valid = (cont & 0xC0) == 0x80;
            cp = (cp << 6) | (cont & 0x3F);
        }
        if (!valid) {
            out.push_back(static_cast<char>(c)); // not UTF-8: passed through
            ++i;
            continue;
        }
        const auto lower = static_cast<std::uint32_t>(LowerCodePoint(cp));
        if (lower == cp)
            out.append(text.substr(i, len));
        else
            AppendUtf8(lower, out);
        i += len;
    }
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

} // namespace quorlin::text
