#pragma once
// The bytes a text or memo field stores, from UTF-8: Jet 4's UTF-16 (with
// the compressed form where it applies) and Jet 3's code page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "StoreTypes.h"

namespace quorlin::store {

namespace writer {
// UTF-8 to the bytes a text or memo field stores. Throws Unsupported for
// invalid UTF-8, or for characters the Jet 3 code page lacks.
std::vector<std::uint8_t> EncodeText(JetVersion version, std::uint16_t codePage, bool compress, std::string_view utf8,
                                     const std::string& path);
// The number of UTF-16 units of valid UTF-8 text.
std::size_t Utf16Length(std::string_view utf8);
}


} // namespace quorlin::store
