#pragma once
// Writing the per-user settings file so that a write cut short cannot cost
// the settings already there.
//
// QSettings writes through QSaveFile, which (Qt 6.4) renames its temporary
// file over the settings file even when the last buffered bytes could not
// be written: a full disk or a file size limit leaves a settings file cut
// off where the disk ran out, or empty, and QSettings reports no error.
#include <QSettings>

namespace quorlin::ui {

// Writes what changed in `settings` to its file, then reads the file back
// under a second name (so that nothing the process holds of it in memory
// answers instead) and compares every value meant for it. When one is
// missing or different, the file as it was before the write is put back
// (or, where there was none, the written one removed) and false is
// returned. The old file is kept under a second name while the new one is
// written; where the file system cannot give it one, a write cut short is
// left as written (and still reported). A guarded write that never ended (the
// process stopped in between) is undone by the next one.
//
// Changes Qt itself failed to write stay pending inside Qt, which writes
// them again the next time any settings object opens the file.
bool SyncSettings(QSettings& settings);

} // namespace quorlin::ui
