#include "Fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "GlossaryText.h"

namespace quorlin::text {

namespace {

constexpr std::string_view kFoldAscii[128] = {
#define QUORLIN_FOLD_ASCII
#include "FoldTable.inc"
#undef QUORLIN_FOLD_ASCII
};

struct Entry {
    std::uint32_t cp;
    std::uint32_t at;
    std::uint32_t length;
};

constexpr Entry kFolds[] = {
#define QUORLIN_FOLD_ENTRIES
#include "FoldTable.inc"
#undef QUORLIN_FOLD_ENTRIES
};

constexpr char kFoldText[] =
#define QUORLIN_FOLD_TEXT
#include "FoldTable.inc"
#undef QUORLIN_FOLD_TEXT
    ;

// Decodes one UTF-8 code point at `p` (before `end`); advances `p`. An
// ill-formed sequence gives kNotUtf8 past its first byte.
constexpr char32_t kNotUtf8 = 0x110000;

char32_t Decode(const unsigned char*& p, const unsigned char* end) noexcept
{
    const unsigned char b = *p++;
    if (b < 0x80)
        return b;
    int more = 0;
    char32_t c = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3, c = b & 0x07;
    } else {
        return kNotUtf8;
    }
    if (end - p < more)
        return kNotUtf8;
    for (int i = 0; i < more; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return kNotUtf8;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Overlong forms and surrogates are not UTF-8.
    if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return kNotUtf8;
    p += more;
    return c;
}

// Appends one code point's fold, keeping runs of spaces as one and none at
// the start (`out` begins at `start`).
void Put(std::string_view folded, std::string& out, std::size_t start)
{
    for (const char ch : folded) {
        if (ch == ' ' && (out.size() == start || out.back() == ' '))
            continue;
        out.push_back(ch);
    }
}

} // namespace

void AppendFold(std::string_view text, std::string& out)
{
    const std::size_t start = out.size();
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    char buffer[12];
    while (p < end) {
        const char32_t c = Decode(p, end);
        if (c < 0x80) {
            Put(kFoldAscii[c], out, start);
            continue;
        }
        if (c == kNotUtf8)
            continue; // not UTF-8
        if (c >= 0xAC00 && c <= 0xD7A3) {
            // A Hangul syllable decomposes into its leading consonant, vowel
            // and (when it has one) trailing consonant.
            const std::uint32_t s = c - 0xAC00;
            char* d = PutUtf8(buffer, 0x1100 + s / (21 * 28));
            d = PutUtf8(d, 0x1161 + (s % (21 * 28)) / 28);
            if (s % 28 != 0)
                d = PutUtf8(d, 0x11A7 + s % 28);
            Put(std::string_view(buffer, static_cast<std::size_t>(d - buffer)), out, start);
            continue;
        }
        const auto it = std::lower_bound(std::begin(kFolds), std::end(kFolds), static_cast<std::uint32_t>(c),
                                         [](const Entry& e, std::uint32_t v) { return e.cp < v; });
        if (it != std::end(kFolds) && it->cp == c) {
            Put(std::string_view(kFoldText + it->at, it->length), out, start);
        } else {
            Put(std::string_view(buffer, static_cast<std::size_t>(PutUtf8(buffer, c) - buffer)), out, start);
        }
    }
    if (out.size() > start && out.back() == ' ')
        out.pop_back();
}

std::string Fold(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendFold(text, out);
    return out;
}

} // namespace quorlin::text
