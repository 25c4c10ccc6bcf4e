#pragma once
// Writing the per-user settings file so that a write cut short cannot cost
// the settings already there.
//
// QSettings writes through QSaveFile, which (Qt 6.4) renames its temporary
// file over the settings file even when the last buffered bytes could not
// be written: a full disk or a file size limit leaves a settings file cut
// off at the point where the disk ran out, and QSettings reports no error.
#include <QSettings>

namespace quorlin::ui {

// Writes what changed in `settings` to its file, then reads the file back;
// when the file does not hold every value of `settings`, the file as it was
// before the write is put back. Returns false when the settings could not
// be written whole (the file is then as it was).
bool SyncSettings(QSettings& settings);

} // namespace quorlin::ui
