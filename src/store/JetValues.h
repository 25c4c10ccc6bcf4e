#pragma once
// A field's value as text (as the reader shows it, see JetFormat.h) to what
// its column stores: numbers, dates, currency, binary, GUIDs and yes/no.
// Each parse returns false for text the column cannot hold.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "JetFormat.h"

namespace quorlin::store::writer {

[[noreturn]] void BadValue(const std::string& path, const jet::ColumnDef& c, std::string_view value, const char* what);
bool ParseInt(std::string_view s, std::int64_t& out);
bool ParseDouble(std::string_view s, double& out);
bool ParseDate(std::string_view s, double& out);
// Currency: a signed 64-bit count of ten-thousandths, so from
// -922337203685477.5808 to 922337203685477.5807.
bool ParseMoney(std::string_view s, std::int64_t& out);
bool ParseHex(std::string_view s, std::vector<std::uint8_t>& out);
bool ParseGuid(std::string_view s, std::uint8_t out[16]);
// A new random (version 4) GUID, as a Replication ID AutoNumber gets one.
void NewGuid(std::uint8_t out[16]);
bool ParseBool(std::string_view s, bool& out);

} // namespace quorlin::store::writer
