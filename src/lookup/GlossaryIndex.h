#pragma once
// The glossary list, the term index, the glossary filter and the reset of the
// term list, as plain functions over the shared term index (TermIndex.h),
// which reads a glossary file again only when it has changed. The main
// window's handlers apply their results to cboNames and lstKeys.
#include <optional>
#include <QString>
#include <QStringList>

#include "TermIndex.h"

namespace quorlin::lookup {

// A regular file exists at `path`; hidden files and folders count as absent.
bool FileExists(const QString& path);

// The catalogue file of the application folder.
QString CataloguePath();
// The file of a glossary: the name lower-cased with ".dll" appended, in the
// application folder. Empty for a name that cannot be a file name.
QString GlossaryPath(const QString& name);

// The text of the missing-dictionary message for a glossary name (possibly
// empty); its three lines are joined by a lone carriage return.
QString MissingDictionaryText(const QString& name);

// Every Key of a glossary file in record order, or nullopt when the file
// cannot be opened or read. A row whose Key has no value is left out.
std::optional<QStringList> ReadKeys(const QString& path);

// The term index built when the main window loads.
struct Index {
    QStringList names;   // catalogue names in catalogue order, empty ones left out
    TermView terms;      // the terms of every glossary, glossary by glossary
};
// Reads the catalogue and every glossary it names. A missing catalogue gives
// no names; a glossary that cannot be read keeps its name and adds no terms.
Index BuildIndex();

// What the glossary filter does to the term list.
struct FilterResult {
    bool clear = false;                 // empty the term list first
    TermView terms;                     // then append these
    std::optional<QString> missing;     // then report this glossary as missing
};
// The filter for the selector text `selected`, over the selector's entries
// `entries` (entry 0 is "All").
FilterResult Filter(const QString& selected, const QStringList& entries);

// The full term list restored when the keyword box becomes blank: every
// glossary of `entries` (entry 0 is skipped) in order; a glossary that is
// missing or cannot be read adds nothing.
TermView AllTerms(const QStringList& entries);

} // namespace quorlin::lookup
