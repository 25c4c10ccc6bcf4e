#pragma once
// The history of displayed terms: newest first, at most kLimit entries, the
// same term displayed twice in a row kept once (with the later time). With
// a path, the list is read from that file when the store is made and
// written back after every change (ListFile.h: crash-safe; a damaged or
// foreign file is read as empty and set aside). Without a path it lives in
// memory only.
#include <QList>
#include <QString>

#include "TermRecord.h"

namespace quorlin::userdata {

class HistoryStore {
public:
    static constexpr int kLimit = 1000;
    static QString FormatName() { return QStringLiteral("quorlin-history"); }

    explicit HistoryStore(QString path = QString());

    const QList<HistoryEntry>& Entries() const noexcept { return entries_; }
    // Records a display at `when`.
    void Add(const TermRecord& record, const QDateTime& when);
    void Clear();

    const QString& Path() const noexcept { return path_; }
    // What reading the file found wrong, or empty.
    const QString& Warning() const noexcept { return warning_; }
    // Why the last write failed, or empty.
    const QString& LastError() const noexcept { return lastError_; }

private:
    void save();

    QString path_;
    bool writable_ = true;
    QString warning_;
    QString lastError_;
    QList<HistoryEntry> entries_;
};

} // namespace quorlin::userdata
