/*
 * Turns the text of a value into the number, bytes or flag its column stores. The parsers drop
 * spaces and tabs at both ends and then require the whole remaining text to fit, so trailing
 * characters make them answer false instead of yielding a part. BadValue is for callers that want
 * to turn such a refusal into an error naming the field. Apart from the parsers, NewGuid makes a
 * value of its own, sharing the stored byte order with ParseGuid.
 */
#include "JetValues.h"

#include <charconv>
#include <cmath>
#include <random>

#include "DateText.h"
#include "WriterSupport.h"

namespace quorlin::store::writer {

namespace {

std::string Trimmed(std::string_view s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return std::string(s.substr(a, b - a));
}

} // namespace

[[noreturn]] void BadValue(const std::string& path, const jet::ColumnDef& c, std::string_view value, const char* what)
{
    // At most 40 bytes of the value are quoted, so a long memo does not flood the message.
    std::string shown(value.substr(0, 40));
    Unsupported(path, "The value \"" + shown + "\" cannot be stored in field " + c.name + ": " + what);
}

bool ParseInt(std::string_view s, std::int64_t& out)
{
    std::string t = Trimmed(s);
    if (t.empty())
        return false;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    // from_chars accepts a minus sign but no plus, so the plus is stepped over here. A number
    // beyond 64 bits comes back with an error code and is refused, as is text with anything after
    // the digits.
    if (*b == '+')
        ++b;
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

bool ParseDouble(std::string_view s, double& out)
{
    std::string t = Trimmed(s);
    if (t.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(t.c_str(), &end);
    // Text such as "1e999" or "nan" parses but is not finite, and is refused. The result has been
    // written to out by then, so out means something only when the answer is true.
    return end == t.c_str() + t.size() && std::isfinite(out);
}

bool ParseDate(std::string_view s, double& out)
{
    return jet::ParseDateText(Trimmed(s), out);
}

// Currency: a signed 64-bit count of ten-thousandths, so from
// -922337203685477.5808 to 922337203685477.5807.
bool ParseMoney(std::string_view s, std::int64_t& out)
{
    std::string t = Trimmed(s);
    bool negative = false;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        negative = t[i] == '-';
        ++i;
    }
    constexpr std::uint64_t MaxWhole = 922337203685477;
    std::uint64_t whole = 0, frac = 0;
    int fracDigits = 0;
    bool digits = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        whole = whole * 10 + static_cast<std::uint64_t>(t[i] - '0');
        // Checking after each digit keeps the sum from wrapping: whole is at most MaxWhole before
        // the next multiplication by ten, which still fits in 64 bits.
        if (whole > MaxWhole)
            return false;
        digits = true;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            // A fifth decimal is refused, even a zero, because the column has no place for it and
            // nothing is rounded here.
            if (fracDigits == 4)
                return false;
            frac = frac * 10 + static_cast<std::uint64_t>(t[i] - '0');
            ++fracDigits;
            digits = true;
        }
    }
    if (!digits || i != t.size())
        return false;
    // Scales the decimals to ten-thousandths: "1.5" has frac 5 with one digit, which becomes 5000,
    // and the magnitude is 10000 + 5000 = 15000.
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    const std::uint64_t magnitude = whole * 10000 + frac;
    // The negative side reaches one further, to 2^63. Negating while still unsigned lets that
    // lowest value through without a signed overflow.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit)
        return false;
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Empty text is valid and gives no bytes. After a refusal, out may hold the bytes decoded before
// the bad digit.
bool ParseHex(std::string_view s, std::vector<std::uint8_t>& out)
{
    std::string t = Trimmed(s);
    if (t.size() % 2)
        return false;
    out.clear();
    for (std::size_t i = 0; i < t.size(); i += 2) {
        int a = HexDigit(t[i]), b = HexDigit(t[i + 1]);
        if (a < 0 || b < 0)
            return false;
        out.push_back(static_cast<std::uint8_t>(a * 16 + b));
    }
    return true;
}

// The bytes of a GUID in the order it is written, taken from the order it is
// stored in: the first three groups are stored little-endian.
constexpr std::size_t GuidStoredOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

bool ParseGuid(std::string_view s, std::uint8_t out[16])
{
    std::string t = Trimmed(s);
    // Braces are optional: 38 characters with them, 36 without.
    if (t.size() == 38 && t.front() == '{' && t.back() == '}')
        t = t.substr(1, 36);
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
        return false;
    std::string h;
    for (char c : t)
        if (c != '-')
            h += c;
    std::vector<std::uint8_t> b;
    // A hyphen in a wrong place leaves fewer than 32 digits, so the count of 16 bytes catches it.
    if (!ParseHex(h, b) || b.size() != 16)
        return false;
    // A GUID beginning 00112233-4455-6677 is stored as 33 22 11 00 55 44 77 66; the last eight
    // bytes keep their order.
    for (int i = 0; i < 16; ++i)
        out[i] = b[GuidStoredOrder[i]];
    return true;
}

// A new random (version 4) GUID, as a Replication ID AutoNumber gets one.
void NewGuid(std::uint8_t out[16])
{
    std::random_device random;
    std::uint8_t b[16];
    for (int i = 0; i < 16; i += 4) {
        const std::uint32_t r = random();
        for (int k = 0; k < 4; ++k)
            b[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    // The version and variant bits are set in written order, before the bytes are rearranged. Byte
    // 6 ends up at out[7], so doing this after the loop would mark the wrong byte.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    for (int i = 0; i < 16; ++i)
        out[i] = b[GuidStoredOrder[i]];
}

bool ParseBool(std::string_view s, bool& out)
{
    std::string t = Trimmed(s);
    for (char& c : t)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // Both 1 and -1 are taken as true, as Access itself stores True as -1. Other numbers are
    // refused.
    if (t == "true" || t == "yes" || t == "on" || t == "1" || t == "-1") {
        out = true;
        return true;
    }
    if (t == "false" || t == "no" || t == "off" || t == "0") {
        out = false;
        return true;
    }
    return false;
}

} // namespace quorlin::store::writer
