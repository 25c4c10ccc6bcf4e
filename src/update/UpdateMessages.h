#pragma once
// The texts the update import shows. Lines are joined with a lone carriage
// return, as in every message of the program.
#include <QString>

#include "UpdateImport.h"

namespace update {

QString NothingToUpdateText();
QString SuccessText();
// Names every glossary that could not be written and says that it is unchanged.
QString FailureText(const ImportResult& result);

// An import that stopped before writing anything (out of memory, a store
// that cannot hold a write batch): says why and that nothing changed.
QString AbortedText(const QString& reason);

// The message the import ends with: success, or the failure text when a
// glossary could not be written.
QString OutcomeText(const ImportResult& result);

} // namespace update
