#pragma once
// Date/Time values as text, both ways, so that a value written out and read
// back is the same double: "YYYY-MM-DD" for midnight, "YYYY-MM-DD HH:MM:SS"
// for a whole second, and "YYYY-MM-DD HH:MM:SS.fff..." with as many digits of
// the second as it takes to give back the stored value exactly, when the
// value is not what its whole second reads as.
#include <string>
#include <string_view>

namespace quorlin::store::jet {

// Appends `value` (days since 1899-12-30; before that day the whole part
// counts back and the fraction still runs forward from midnight). False, and
// nothing appended, for a value outside the years 0000-9999.
bool AppendDateText(double value, std::string& out);

// Reads "YYYY-MM-DD", optionally followed by a space or "T" and
// "HH:MM:SS" with an optional fraction of the second. False for anything else
// or an impossible date or time.
bool ParseDateText(std::string_view text, double& value);

} // namespace quorlin::store::jet
