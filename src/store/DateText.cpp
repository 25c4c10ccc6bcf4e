/*
 * Converts between date text and a day count stored as a double, whose whole part is the day and
 * whose fraction is the time of day. Parsing reads the text's fields and turns the calendar date
 * into a day number. Formatting goes the other way and feeds each candidate text back through the
 * parser, accepting it when the result has the same bits as the input. The two directions
 * therefore depend on each other: a change to the parser's arithmetic or accepted forms changes
 * which texts the formatter picks.
 */
#include "DateText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quorlin::store::jet {

namespace {

constexpr std::int64_t Epoch = 25569;  // 1970-01-01 counted from 1899-12-30

std::int64_t DaysFromCivil(std::int64_t y, int m, int d)
{
    // Years are counted from March, so a leap day falls at the end of its year: 1970-01-01 becomes
    // month ten of 1969.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down to their
    // 400-year era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the era is 4 and doe 135080, so 584388 + 135080 - 719468 leaves 0, and the
    // result is Epoch.
    return era * 146097 + doe - 719468 + Epoch;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d)
{
    z += 719468 - Epoch;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365; doe 135080 gives (135080 - 92 + 3 - 0) / 365
    // = 369.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y += m <= 2 ? 1 : 0;
}

bool Same(double a, double b)
{
    // Comparing bits rather than using == tells -0.0 from 0.0.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

bool ParseDateText(std::string_view text, double& value)
{
    // sscanf needs a terminating zero, which a string_view does not promise.
    const std::string s(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    int used = 0;
    // Requiring ten characters rejects unpadded dates such as 2024-1-5.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10)
        return false;
    std::size_t at = static_cast<std::size_t>(used);
    // A fraction of the second: its digits as a whole number over a power of ten.
    std::uint64_t fraction = 0;
    std::size_t fractionDigits = 0;
    if (at < s.size()) {
        int timeUsed = 0;
        if (s[at] == 'T') {
            if (std::sscanf(s.c_str() + at, "T%2d:%2d:%2d%n", &h, &mi, &se, &timeUsed) != 3)
                return false;
        } else if (std::sscanf(s.c_str() + at, " %2d:%2d:%2d%n", &h, &mi, &se, &timeUsed) != 3) {
            return false;
        }
        at += static_cast<std::size_t>(timeUsed);
        if (at < s.size()) {
            // A lone dot is refused, and 19 digits is the most that cannot overflow the 64-bit
            // fraction.
            if (s[at] != '.' || at + 1 == s.size() || s.size() - at - 1 > 19)
                return false;
            for (std::size_t i = at + 1; i < s.size(); ++i) {
                if (s[i] < '0' || s[i] > '9')
                    return false;
                fraction = fraction * 10 + static_cast<std::uint64_t>(s[i] - '0');
                ++fractionDigits;
            }
        }
    }
    // %2d also accepts a sign, so a field can come out negative.
    if (h < 0 || mi < 0 || se < 0)
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59)
        return false;
    const std::int64_t days = DaysFromCivil(y, mo, d);
    const int wholeSeconds = h * 3600 + mi * 60 + se;
    if (fractionDigits == 0) {
        const double frac = wholeSeconds / 86400.0;
        // Before day 0 the time is subtracted, moving away from zero: 1899-12-29 06:00:00 is day
        // -1 and reads as -1.25, not -0.75.
        value = days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
        return true;
    }
    // With a fraction the sum is made in extended precision and rounded once
    // at the end, which is what lets every stored value be named.
    const long double seconds =
        static_cast<long double>(wholeSeconds) +
        static_cast<long double>(fraction) / std::pow(10.0L, static_cast<long double>(fractionDigits));
    const long double frac = seconds / 86400.0L;
    const long double sum = days >= 0 ? static_cast<long double>(days) + frac : static_cast<long double>(days) - frac;
    value = static_cast<double>(sum);
    return true;
}

// On false, out is left untouched.
bool AppendDateText(double value, std::string& out)
{
    // The limit is the day number of 9999-12-31; it also keeps the cast to an integer below in
    // range.
    if (!std::isfinite(value) || std::fabs(value) > 2958465.0)
        return false;
    const double whole = std::trunc(value);
    std::int64_t day = static_cast<std::int64_t>(whole);
    // Truncation goes toward zero, so the size of the remainder is the time of day for either
    // sign: -1.25 gives day -1 and 21600 seconds.
    const long double exactSeconds = std::fabs(static_cast<long double>(value) - static_cast<long double>(whole)) * 86400.0L;
    std::int64_t seconds = std::llround(static_cast<double>(exactSeconds));
    std::int64_t shownDay = day;
    // Rounding can reach a full 86400 seconds, which is midnight of the next calendar day, also
    // for negative days.
    if (seconds >= 86400) {
        seconds -= 86400;
        shownDay += 1;
    }
    std::int64_t y;
    int m, d;
    CivilFromDays(shownDay, y, m, d);
    if (y < 0 || y > 9999)
        return false;
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(y), m, d);
    // Midnight is written as the date alone, which the parser reads as zero seconds.
    if (seconds != 0)
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %02d:%02d:%02d",
                           static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                           static_cast<int>(seconds % 60));
    double back = 0;
    if (ParseDateText(std::string_view(text, static_cast<std::size_t>(n)), back) && Same(back, value)) {
        out.append(text, static_cast<std::size_t>(n));
        return true;
    }
    // Not a whole second: the fewest digits of the second that read back as
    // the same value, on the value's own day.
    CivilFromDays(day, y, m, d);
    if (y >= 0 && y <= 9999) {
        // Eighteen digits stay within the parser's limit of 19.
        for (int digits = 1; digits <= 18; ++digits) {
            const long double scale = std::pow(10.0L, static_cast<long double>(digits));
            const long double scaled = std::round(exactSeconds * scale);
            // The split comes after rounding so that a carry reaches the seconds: 59.96 at one
            // digit scales to 600, giving 60 whole seconds and fraction 0.
            const long double total = std::floor(scaled / scale);
            if (total >= 86400.0L)
                break;
            const auto s = static_cast<std::int64_t>(total);
            const auto f = static_cast<std::uint64_t>(scaled - total * scale);
            char candidate[80];
            const int c = std::snprintf(candidate, sizeof candidate, "%04d-%02d-%02d %02d:%02d:%02d.%0*llu",
                                        static_cast<int>(y), m, d, static_cast<int>(s / 3600),
                                        static_cast<int>(s / 60 % 60), static_cast<int>(s % 60), digits,
                                        static_cast<unsigned long long>(f));
            if (ParseDateText(std::string_view(candidate, static_cast<std::size_t>(c)), back) && Same(back, value)) {
                out.append(candidate, static_cast<std::size_t>(c));
                return true;
            }
        }
    }
    // A value no text of this form names exactly (a time before midnight of
    // 1899-12-30 on that day itself): the nearest whole second.
    out.append(text, static_cast<std::size_t>(n));
    // True does not promise an exact round trip: -0.25 yields 1899-12-30 06:00:00, which reads
    // back as 0.25.
    return true;
}

} // namespace quorlin::store::jet
