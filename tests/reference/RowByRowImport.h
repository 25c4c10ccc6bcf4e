#pragma once
// The update import done as a literal walk, for tests and benchmarks: for
// every update row the catalogue is walked from its first row, and a
// catalogued target glossary is opened afresh and walked for the duplicate
// test. It gives the same glossary files and counts as
// update::ImportUpdateFile and serves as its reference. It runs in one write
// batch; a row its glossary cannot store is left out, and a glossary that
// refuses its table or cannot be written takes none of its rows.
#include <string>

#include "UpdateImport.h"

namespace updatereference {

using namespace quorlin;

update::ImportResult ImportUpdateFileRowByRow(const std::string& updatePath);

} // namespace updatereference
