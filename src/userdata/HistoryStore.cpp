/*
 * Keeps a bounded list of timed records, newest at the front, and mirrors it to a JSON list file.
 * Entries pass through fromJson on loading and toJson on saving, and times are turned to UTC in
 * both and in Add. Add and Clear change the list in memory and then call save(), which rewrites
 * the whole file when there is a writable one.
 */
#include "HistoryStore.h"

#include <optional>

#include <QJsonObject>

#include "ListFile.h"

namespace quorlin::userdata {
namespace {

std::optional<HistoryEntry> fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const auto record = TermRecordFromJson(o);
    if (!record || !o.value(QLatin1String("time")).isString())
        return std::nullopt;
    HistoryEntry entry;
    entry.record = *record;
    entry.time = QDateTime::fromString(o.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    if (!entry.time.isValid())
        return std::nullopt;
    // A stored time with an offset is shifted, not relabelled: 12:00 at +02:00 becomes 10:00 UTC.
    entry.time = entry.time.toUTC();
    return entry;
}

QJsonObject toJson(const HistoryEntry& entry)
{
    QJsonObject o = TermRecordToJson(entry.record);
    o.insert(QStringLiteral("time"), entry.time.toUTC().toString(Qt::ISODateWithMs));
    return o;
}

} // namespace

HistoryStore::HistoryStore(QString path)
    : path_(std::move(path))
{
    if (path_.isEmpty())
        return;
    LoadedList loaded = LoadListFile(path_, FormatName());
    writable_ = loaded.writable;
    warning_ = loaded.warning;
    QList<HistoryEntry> entries;
    for (const QJsonValue& value : loaded.entries) {
        const auto entry = fromJson(value);
        if (!entry) {
            const LoadedList damaged = SetAsideForDamagedEntries(path_);
            writable_ = damaged.writable;
            warning_ = damaged.warning;
            return;
        }
        // The file is newest first, so what lies past kLimit is the oldest. Those entries are
        // still parsed, and a bad one among them still sets the file aside.
        if (entries.size() < kLimit)
            entries.append(*entry);
    }
    entries_ = std::move(entries);
}

void HistoryStore::Add(const TermRecord& record, const QDateTime& when)
{
    // Only the front is compared: showing A, B, A gives three entries, while A, A gives one with
    // the second time.
    if (!entries_.isEmpty() && entries_.front().record == record) {
        entries_.front().time = when.toUTC();
    } else {
        entries_.prepend(HistoryEntry{record, when.toUTC()});
        while (entries_.size() > kLimit)
            entries_.removeLast();
    }
    save();
}

void HistoryStore::Clear()
{
    entries_.clear();
    save();
}

void HistoryStore::save()
{
    if (path_.isEmpty() || !writable_)
        return;
    QJsonArray array;
    for (const HistoryEntry& entry : entries_)
        array.append(toJson(entry));
    lastError_.clear();
    SaveListFile(path_, FormatName(), array, &lastError_);
}

} // namespace quorlin::userdata
