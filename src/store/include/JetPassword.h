#pragma once
// Changing the database password of an existing Jet 3 or Jet 4 file. The
// password lives in the header page only (Jet 4: UCS-2 masked with the
// creation date; Jet 3: code-page bytes), under the header's fixed RC4
// layer; the pages' own encoding does not depend on it. So the change
// rewrites page 0 and nothing else, atomically.
#include <string>
#include <string_view>

#include "GlossaryFiles.h"

namespace quorlin::store {

// Protects the file at `path` with `newPassword` (at most 20 characters;
// empty for none) in place of `oldPassword`, which must be the file's.
// Throws StoreError: MissingFile, NotDatabase, Unsupported, Damaged,
// WrongPassword (`oldPassword` is not the file's; nothing is written),
// Unsupported (a new password the format cannot hold), Io (the file is left
// as it was). Returns what failed once the new file was in place.
// Whether `password` is the database password of the file at `path` (only
// its header is read). Throws StoreError: MissingFile, NotDatabase,
// Unsupported, Damaged, Io.
bool DatabasePasswordIs(const std::string& path, std::string_view password);

WriteReport ChangeDatabasePassword(const std::string& path, std::string_view oldPassword,
                                   std::string_view newPassword);

} // namespace quorlin::store
