#pragma once
// The favourites as CSV (RFC 4180), for export and import: UTF-8, a header
// row "glossary,term,link", then one row per favourite; rows end with CR LF.
// A field holding a comma, a double quote, a line break or a leading or
// trailing space is quoted, with its double quotes doubled.
//
// Reading takes CR LF or LF line ends and an optional UTF-8 byte-order mark,
// skips blank lines and a first row equal to the header (letter case aside),
// and refuses the whole text (nothing is imported) when it is not UTF-8,
// when a row has other than three fields, an unclosed quote, stray text after
// a closing quote, or an empty term or link; the error names the line.
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "TermRecord.h"

namespace quorlin::userdata {

QByteArray FavouritesToCsv(const QList<TermRecord>& records);
std::optional<QList<TermRecord>> FavouritesFromCsv(const QByteArray& csv, QString* error = nullptr);

} // namespace quorlin::userdata
