#pragma once
// One list the program keeps for the user, as a small JSON file:
//   {"format": "<kind>", "version": 1, "entries": [ ... ]}
// A file that is missing reads as an empty list. A file that cannot be
// parsed, names another format or a later version, or is too large is
// read as empty with a warning and renamed aside ("<name>.damaged", then
// "<name>.damaged-2", ...), so the next save never overwrites it unseen.
// When it cannot even be renamed, the list is read as empty and must not
// be saved (`writable` is false).
//
// Saving writes a temporary file beside the list, flushes it and renames it
// over the list (QSaveFile): a crash leaves the old list or the new one,
// and a write cut short (a full disk) leaves the old list.
#include <optional>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "TermRecord.h"

namespace quorlin::userdata {

struct LoadedList {
    QJsonArray entries;
    // False when a file that was there could be neither read nor set aside.
    bool writable = true;
    // Empty when the file was read or missing; else what was wrong and
    // where the file was kept.
    QString warning;
    QString keptAs;
};

// The largest list file read; anything larger is not one of ours.
inline constexpr qint64 kMaxListFileBytes = 16 * 1024 * 1024;

LoadedList LoadListFile(const QString& path, const QString& format);
// False (with the reason in `error`) when the file could not be written;
// the file on disk is then what it was.
bool SaveListFile(const QString& path, const QString& format, const QJsonArray& entries,
                  QString* error = nullptr);
// Writes `bytes` to `path` through a temporary file and a rename.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// Renames the file at `path` aside under a name not yet taken; the new
// path, or empty when it could not be renamed.
QString SetAside(const QString& path);

// What was read when a file parsed but one of its entries did not: the
// whole file is suspect, so it is set aside as a damaged file is and the
// list reads as empty (`entries` empty; `writable` and `warning` as for a
// damaged file).
LoadedList SetAsideForDamagedEntries(const QString& path);

// A term's glossary, term and link as the list files keep them; nullopt
// when one of the three is missing or not text.
std::optional<TermRecord> TermRecordFromJson(const QJsonObject& object);
QJsonObject TermRecordToJson(const TermRecord& record);

} // namespace quorlin::userdata
