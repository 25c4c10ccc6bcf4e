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

// The message the import ends with: success, or the failure text when a
// glossary could not be written; then, when rows were left out, the skipped
// text as its last line.
QString OutcomeText(const ImportResult& result);

} // namespace quorlin::update
