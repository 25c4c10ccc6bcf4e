#pragma once
// The texts the update import shows. Lines are joined with a lone carriage
// return, as in every message of the program.
#include <QString>

#include "UpdateImport.h"

namespace quorlin::update {

QString NothingToUpdateText();
QString SuccessText();
// Names every glossary that could not be written and says that it is unchanged.
QString FailureText(const ImportResult& result);

// An import that stopped before writing anything (out of memory, a store
// that cannot hold a write batch): says why and that nothing changed.
QString AbortedText(const QString& reason);

// Names every glossary that left out rows it could not store, with how many.
QString SkippedText(const ImportResult& result);

// A few words for the cause of a failed write ("read-only", "disk full",
// "refused by an index", ...); empty when there is none to tell.
QString CauseText(FailureCause cause);

// One line per reason rows were dropped for (no such dictionary, a file that
// cannot be read, an incomplete row), each naming the dictionaries and
// counts; empty when none was dropped.
QString DroppedText(const ImportResult& result);

// The import stopped because the catalogue cannot be read: names it and
// says that nothing changed.
QString CatalogueUnreadableText(const ImportResult& result);

// The message the import ends with: success, or the failure text (each
// glossary with its cause) when a glossary could not be written; then, when
// rows were left out, the skipped text and the dropped lines. When every row
// went in or was a duplicate, the success text alone. An import stopped by
// an unreadable catalogue gives CatalogueUnreadableText.
QString OutcomeText(const ImportResult& result);

} // namespace quorlin::update
