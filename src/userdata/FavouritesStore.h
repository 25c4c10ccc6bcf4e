#pragma once
// The user's favourite terms, in the order they were added. A term is a
// favourite once: glossary, term and link compared exactly. With a path, the
// list is read from that file when the store is made and written back after
// every change (ListFile.h: crash-safe; a damaged or foreign file is read as
// empty and set aside). Without a path it lives in memory only.
#include <QList>
#include <QString>

#include "TermRecord.h"

namespace quorlin::userdata {

class FavouritesStore {
public:
    static QString FormatName() { return QStringLiteral("quorlin-favourites"); }

    explicit FavouritesStore(QString path = QString());

    const QList<TermRecord>& Entries() const noexcept { return entries_; }
    bool Contains(const TermRecord& record) const { return entries_.contains(record); }
    // Adds the record, or removes it when it is a favourite already; true
    // when it is a favourite afterwards.
    bool Toggle(const TermRecord& record);
    // Removes the entry at `index` (0 is the first); false when there is none.
    bool Remove(int index);
    // Adds, in order, the records that are not favourites yet (nor
    // repeated earlier in `records`); the number added.
    int Import(const QList<TermRecord>& records);

    const QString& Path() const noexcept { return path_; }
    const QString& Warning() const noexcept { return warning_; }
    const QString& LastError() const noexcept { return lastError_; }

private:
    void save();

    QString path_;
    bool writable_ = true;
    QString warning_;
    QString lastError_;
    QList<TermRecord> entries_;
};

} // namespace quorlin::userdata
