#pragma once
// The sort codes of the "General" sort order (0x409) that text index keys
// are made of, as generated data (JetIndexCodes.cpp).
//
// A record is: kind, inline length, inline codes, extra length, extra codes
// (kind 'Z' adds one byte, its flag code). Kinds: 'S' a character with inline
// codes only; 'G' (Jet 3) the same, but it counts as a position for the extra
// codes; 'I' inline codes plus extra codes (accents); 'U' (Jet 4) no inline
// codes, its code goes into the key's tail of unprintable characters; 'P'
// (Jet 4) no inline codes, its code is added to the last extra code; 'Z'
// (Jet 4) inline codes, extra codes (possibly none) and a flag code (2 or 3)
// for the key's run of flags; 'X' (Jet 4) ignored, no codes at all; 0 no
// known code (the key cannot be made).
#include <cstdint>

namespace quorlin::store::jet::codes {

// Jet 4 (Access 2000-2003 "General"): one record per UTF-16 code unit.
extern const std::uint8_t kGeneralRecords[];
extern const std::uint32_t kGeneralOffsets[65536];
// Jet 3 ("General" of Access 97): one record per Latin-1 character.
extern const std::uint8_t kGeneral97Records[];
extern const std::uint16_t kGeneral97Offsets[256];
// Jet 3: characters above U+00FF that sort as one of the first 256.
extern const std::uint16_t kGeneral97Mapped[27][2];

} // namespace quorlin::store::jet::codes
