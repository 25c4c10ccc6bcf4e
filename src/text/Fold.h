#pragma once
// The matching fold of the suggestions and of the lookup command, on UTF-8
// text: compatibility decomposition (NFKD), marks removed, full case folding,
// punctuation, controls and format characters dropped, every run of white
// space one space, none at either end. "Éclair", "e\u0301clair", "ECLAIR"
// and " éclair! " all fold to "eclair"; "Мир" to "мир"; "Ｔａｒｏｔ" to
// "tarot"; "Straße" to "strasse".
//
// This is not the lower-casing rule of the term list's own matching
// (GlossaryText.h), which stays as it is.
#include <string>
#include <string_view>

namespace quorlin::text {

// The folded form of `text`. Bytes that are not UTF-8 are dropped.
std::string Fold(std::string_view text);
// Appends Fold(text) to `out`.
void AppendFold(std::string_view text, std::string& out);

} // namespace quorlin::text
