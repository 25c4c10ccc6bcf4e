/*
 * Keeps a duplicate-free list in memory and mirrors it to a JSON list file. The constructor fills
 * the list, or leaves it empty when one entry is unreadable. Toggle, Remove and Import change the
 * list first and then call save(), which rewrites the whole file unless the path is empty or
 * loading found the file unwritable.
 */
#include "FavouritesStore.h"

#include <optional>

#include "ListFile.h"

namespace quorlin::userdata {

FavouritesStore::FavouritesStore(QString path)
    : path_(std::move(path))
{
    if (path_.isEmpty())
        return;
    LoadedList loaded = LoadListFile(path_, FormatName());
    writable_ = loaded.writable;
    warning_ = loaded.warning;
    // Collected apart from entries_, so a bad entry halfway leaves the store empty and not half
    // filled.
    QList<TermRecord> entries;
    for (const QJsonValue& value : loaded.entries) {
        const auto record = value.isObject() ? TermRecordFromJson(value.toObject()) : std::nullopt;
        if (!record) {
            const LoadedList damaged = SetAsideForDamagedEntries(path_);
            writable_ = damaged.writable;
            warning_ = damaged.warning;
            return;
        }
        if (!entries.contains(*record))
            entries.append(*record);
    }
    entries_ = std::move(entries);
}

bool FavouritesStore::Toggle(const TermRecord& record)
{
    const qsizetype at = entries_.indexOf(record);
    const bool add = at < 0;
    if (add)
        entries_.append(record);
    else
        entries_.removeAt(at);
    save();
    return add;
}

bool FavouritesStore::Remove(int index)
{
    if (index < 0 || index >= entries_.size())
        return false;
    entries_.removeAt(index);
    save();
    return true;
}

int FavouritesStore::Import(const QList<TermRecord>& records)
{
    int added = 0;
    for (const TermRecord& record : records) {
        // Checked against the growing list, so a record given twice is added once: importing A, A,
        // B into an empty store returns 2.
        if (entries_.contains(record))
            continue;
        entries_.append(record);
        ++added;
    }
    if (added > 0)
        save();
    return added;
}

void FavouritesStore::save()
{
    if (path_.isEmpty() || !writable_)
        return;
    QJsonArray array;
    for (const TermRecord& record : entries_)
        array.append(TermRecordToJson(record));
    // Cleared first, as SaveListFile sets the text only on failure; after a good save it is empty.
    lastError_.clear();
    SaveListFile(path_, FormatName(), array, &lastError_);
}

} // namespace quorlin::userdata
