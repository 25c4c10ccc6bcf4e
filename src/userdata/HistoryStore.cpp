#include "HistoryStore.h"

#include <optional>

#include <QCoreApplication>
#include <QJsonObject>

#include "ListFile.h"
#include "Logging.h"

namespace quorlin::userdata {
namespace {

// A text the user may read, marked with QT_TRANSLATE_NOOP("userdata", ...).
QString translated(const char* text)
{
    return QCoreApplication::translate("userdata", text);
}

std::optional<HistoryEntry> fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    for (const char* key : {"glossary", "term", "link", "time"}) {
        if (!o.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    HistoryEntry entry;
    entry.record = {o.value(QLatin1String("glossary")).toString(), o.value(QLatin1String("term")).toString(),
                    o.value(QLatin1String("link")).toString()};
    entry.time = QDateTime::fromString(o.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    if (!entry.time.isValid())
        return std::nullopt;
    entry.time = entry.time.toUTC();
    return entry;
}

QJsonObject toJson(const HistoryEntry& entry)
{
    QJsonObject o;
    o.insert(QStringLiteral("glossary"), entry.record.glossary);
    o.insert(QStringLiteral("term"), entry.record.term);
    o.insert(QStringLiteral("link"), entry.record.link);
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
            // One entry we cannot read makes the whole file suspect.
            const QString kept = SetAside(path_);
            writable_ = !kept.isEmpty();
            warning_ = translated(QT_TRANSLATE_NOOP("userdata", "%1: damaged entries; %2")).arg(path_,
                kept.isEmpty() ? translated(QT_TRANSLATE_NOOP("userdata", "it could not be set aside")) : translated(QT_TRANSLATE_NOOP("userdata", "kept as ")) + kept);
            qCWarning(quorlin::log::userdata).noquote() << warning_;
            return;
        }
        if (entries.size() < kLimit)
            entries.append(*entry);
    }
    entries_ = std::move(entries);
}

void HistoryStore::Add(const TermRecord& record, const QDateTime& when)
{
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
