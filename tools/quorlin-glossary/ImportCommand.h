#pragma once
// quorlin-glossary import: the program's update import (File, Update) run
// on a glossary folder, with its closing summary as text.
#include <string>

#include "GlossaryTool.h"

namespace quorlin::tool {

// Merges `updateFile` into the glossaries of `folder` (its catalogue pt.dll
// and one file per glossary, as build-set writes them) with `password`,
// through the same import the program runs. Prints the summary on env.out
// and, when env.errIsTerminal, the progress on env.err. Returns ExitOk when
// every row went in or was a duplicate (or the update table is empty),
// ExitFailure when rows were left out or a glossary could not be written,
// and the usual statuses when the update file or the catalogue is missing,
// damaged or protected by another password. Throws StoreError for those.
int RunImport(const std::string& updateFile, const std::string& folder, const std::string& password,
              Environment& env);

} // namespace quorlin::tool
