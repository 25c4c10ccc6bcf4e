/*
 * Turns UTF-8 text into the bytes a field stores. EncodeText first tries a plain byte copy for
 * ASCII; other text is decoded into code points, then written as one byte per character for Jet 3
 * or as UTF-16 units for Jet 4. Those units shrink to one byte each behind a two-byte mark when
 * they are few enough and all fit. Text that cannot be stored throws, so a caller gets the whole
 * value or none, and nothing is kept between calls.
 */
#include "JetText.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "JetFormat.h"
#include "StoreError.h"
#include "WriterSupport.h"

namespace quorlin::store {

namespace {

// Decodes UTF-8 into code points; false on invalid input.
bool DecodeUtf8(std::string_view s, std::vector<char32_t>& out)
{
    out.clear();
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // The last byte of the sequence is at i + extra and must lie inside the text. A two-byte
        // lead as the final byte of a 5-byte text has i = 4, and 4 + 1 >= 5 refuses it before the
        // loop reads past the end.
        if (i + static_cast<std::size_t>(extra) >= s.size() && extra > 0)
            return false;
        for (int k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest code point each length may carry, which refuses overlong forms: C0 80
        // decodes to 0, below the 0x80 a two-byte sequence must reach. Surrogate values are
        // refused too, as they are no characters of their own.
        static constexpr char32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves
// undefined stand for the C1 controls of the same number, as the reader (and
// Windows) reads them.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code points equal to their byte pass straight through; the rest are searched for in the table,
// where the index gives the byte. U+20AC is entry 0 and becomes 0x80; U+0100 is not there and
// gives false.
bool ToCp1252(char32_t cp, std::uint8_t& out)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        out = static_cast<std::uint8_t>(cp);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (Cp1252High[i] == cp) {
            out = static_cast<std::uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

} // namespace

namespace writer {

namespace {
bool IsAscii(std::string_view s) noexcept
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}
} // namespace

std::size_t Utf16Length(std::string_view utf8)
{
    if (IsAscii(utf8))
        return utf8.size();
    std::vector<char32_t> cps;
    // Invalid UTF-8 does not throw here: it is measured by its byte count, and EncodeText is the
    // one that refuses it.
    if (!DecodeUtf8(utf8, cps))
        return utf8.size();
    std::size_t n = 0;
    for (char32_t c : cps)
        n += c >= 0x10000 ? 2 : 1;
    return n;
}

std::vector<std::uint8_t> EncodeText(JetVersion version, std::uint16_t codePage, bool compress, std::string_view utf8,
                                     const std::string& path)
{
    std::vector<std::uint8_t> out;
    // Text with a NUL takes the long way below, because the compressed form made here holds units
    // from 1 to 0xFF and a NUL has to rule it out.
    if (IsAscii(utf8) && utf8.find('\0') == std::string_view::npos) {
        // The common case: one byte per character, compressed in Jet 4.
        if (version == JetVersion::Jet3 || (compress && !utf8.empty() && utf8.size() <= 1024)) {
            std::size_t head = version == JetVersion::Jet3 ? 0 : 2;
            out.resize(head + utf8.size());
            if (head) {
                out[0] = 0xFF;
                out[1] = 0xFE;
            }
            if (!utf8.empty())
                std::memcpy(out.data() + head, utf8.data(), utf8.size());
            return out;
        }
    }
    std::vector<char32_t> cps;
    if (!DecodeUtf8(utf8, cps))
        Unsupported(path, "The text is not valid UTF-8");
    if (version == JetVersion::Jet3) {
        out.reserve(cps.size());
        for (char32_t c : cps) {
            std::uint8_t b = 0;
            bool ok = false;
            // Code page 0 is handled as 1252. For any other page only ASCII is accepted, since no
            // table for its upper half is at hand and a guess would store a wrong character.
            if (codePage == 1252 || codePage == 0)
                ok = ToCp1252(c, b);
            else if (c < 0x80) {
                ok = true;
                b = static_cast<std::uint8_t>(c);
            }
            if (!ok) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
                Unsupported(path, std::string("The character ") + buf + " cannot be stored in this Jet 3 file's code page " +
                                      std::to_string(codePage == 0 ? 1252 : codePage));
            }
            out.push_back(b);
        }
        return out;
    }
    std::vector<char16_t> units;
    units.reserve(cps.size());
    for (char32_t c : cps) {
        // Characters past U+FFFF become a surrogate pair, ten bits in each half: U+1F600 less
        // 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    // The limit counts units, not UTF-8 bytes, so 1024 letters é (2048 bytes of UTF-8) still
    // compress. Empty text gets no FF FE mark and stores zero bytes.
    bool compressible = compress && !units.empty() && units.size() <= 1024 &&
                        std::all_of(units.begin(), units.end(), [](char16_t u) { return u >= 1 && u <= 0xFF; });
    if (compressible) {
        out.reserve(units.size() + 2);
        out.push_back(0xFF);
        out.push_back(0xFE);
        for (char16_t u : units)
            out.push_back(static_cast<std::uint8_t>(u));
        return out;
    }
    // Low byte first, without a mark: U+20AC is stored as AC 20.
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

} // namespace writer

} // namespace quorlin::store
