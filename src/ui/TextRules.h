#pragma once
// The program's text rules, one place each: trimming, blankness, lower case
// and the conversion between QString and the store's UTF-8 std::string.
#include <string>
#include <string_view>
#include <QString>

namespace quorlin::ui {

// Leading and trailing space characters (32) removed (quorlin::text::TrimSpaces); tabs, carriage
// returns, line feeds and other white space stay.
QString TrimSpaces(const QString& text);
// Empty once TrimSpaces is applied.
bool IsBlank(const QString& text);

// The one lower-casing rule (quorlin::text::LowerCase, the store's file-name
// rule too), used for glossary names, terms, keys, prefixes and patterns alike.
QString LowerText(const QString& text);

// UTF-8 bytes as a QString, and back.
QString FromStd(std::string_view text);
std::string ToStd(const QString& text);

} // namespace quorlin::ui
