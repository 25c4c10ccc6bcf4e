#include "FavouritesStore.h"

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

std::optional<TermRecord> fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    for (const char* key : {"glossary", "term", "link"}) {
        if (!o.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    return TermRecord{o.value(QLatin1String("glossary")).toString(), o.value(QLatin1String("term")).toString(),
                      o.value(QLatin1String("link")).toString()};
}

QJsonObject toJson(const TermRecord& record)
{
    QJsonObject o;
    o.insert(QStringLiteral("glossary"), record.glossary);
    o.insert(QStringLiteral("term"), record.term);
    o.insert(QStringLiteral("link"), record.link);
    return o;
}

} // namespace

FavouritesStore::FavouritesStore(QString path)
    : path_(std::move(path))
{
    if (path_.isEmpty())
        return;
    LoadedList loaded = LoadListFile(path_, FormatName());
    writable_ = loaded.writable;
    warning_ = loaded.warning;
    QList<TermRecord> entries;
    for (const QJsonValue& value : loaded.entries) {
        const auto record = fromJson(value);
        if (!record) {
            const QString kept = SetAside(path_);
            writable_ = !kept.isEmpty();
            warning_ = translated(QT_TRANSLATE_NOOP("userdata", "%1: damaged entries; %2")).arg(path_,
                kept.isEmpty() ? translated(QT_TRANSLATE_NOOP("userdata", "it could not be set aside")) : translated(QT_TRANSLATE_NOOP("userdata", "kept as ")) + kept);
            qCWarning(quorlin::log::userdata).noquote() << warning_;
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
        array.append(toJson(record));
    lastError_.clear();
    SaveListFile(path_, FormatName(), array, &lastError_);
}

} // namespace quorlin::userdata
