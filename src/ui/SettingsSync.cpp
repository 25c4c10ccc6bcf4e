#include "SettingsSync.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <unistd.h>

namespace quorlin::ui {
namespace {

bool SameValue(const QVariant& meant, const QVariant& written)
{
    if (meant == written)
        return true;
    // An empty list is written as no value.
    const int type = meant.typeId();
    if (!written.isValid() && (type == QMetaType::QStringList || type == QMetaType::QVariantList))
        return meant.toList().isEmpty();
    // Values the file gives back as text (numbers, truth values) or as a
    // list of texts.
    if (meant.canConvert<QString>() && written.canConvert<QString>())
        return meant.toString() == written.toString();
    return meant.canConvert<QStringList>() && written.canConvert<QStringList>()
        && meant.toStringList() == written.toStringList();
}

// Every value meant for the settings file at `path`: a second settings
// object over the same file shares what the process holds of it (every
// group, the changes not yet written, nothing of the system-wide files
// behind a user's).
QVariantMap ValuesMeantFor(const QString& path, QSettings::Format format)
{
    const QSettings meant(path, format);
    QVariantMap values;
    const QStringList keys = meant.allKeys();
    for (const QString& key : keys)
        values.insert(key, meant.value(key));
    return values;
}

// A name no settings object of this process has read before.
QByteArray FreshName(const QByteArray& name, const char* what)
{
    static QAtomicInteger<unsigned> made;
    return name + '.' + what + '-' + QByteArray::number(QCoreApplication::applicationPid()) + '-'
        + QByteArray::number(made.fetchAndAddRelaxed(1));
}

// Whether the file at `path` holds every one of `values`. It is read under
// a second name of the file (a link, which takes no room for the contents)
// or else through a copy of its bytes; when neither can be made, it cannot
// be shown whole and is not.
bool HoldsEvery(const QString& path, QSettings::Format format, const QVariantMap& values)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray second = FreshName(name, "read-back");
    std::optional<QTemporaryFile> copy;
    QString readFrom;
    if (::link(name.constData(), second.constData()) == 0) {
        readFrom = QFile::decodeName(second);
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return values.isEmpty();  // no file holds no values
        const QByteArray bytes = file.readAll();
        copy.emplace();
        if (file.error() != QFileDevice::NoError || !copy->open() || copy->write(bytes) != bytes.size()
            || !copy->flush())
            return false;
        copy->close();
        readFrom = copy->fileName();
    }
    bool whole = true;
    {
        const QSettings written(readFrom, format);
        whole = written.status() == QSettings::NoError;
        for (auto it = values.cbegin(); whole && it != values.cend(); ++it)
            whole = written.contains(it.key()) && SameValue(it.value(), written.value(it.key()));
    }
    if (!copy)
        ::unlink(second.constData());
    return whole;
}

} // namespace

bool SyncSettings(QSettings& settings)
{
    const QString path = settings.fileName();
    if (path.isEmpty() || !settings.isWritable() || settings.format() > QSettings::IniFormat) {
        settings.sync();
        return settings.status() == QSettings::NoError;
    }
    const QByteArray name = QFile::encodeName(path);
    const QByteArray kept = name + ".before-write";
    // A file kept by a guarded write that never ended is the last one known
    // whole: it goes back first.
    if (::access(kept.constData(), F_OK) == 0) {
        ::rename(kept.constData(), name.constData());
        ::unlink(kept.constData());  // left when both names were the one file
    }
    // The file as it is now keeps a second name while the new one is
    // written; gathering what is meant for it may already write it.
    const bool existed = ::access(name.constData(), F_OK) == 0;
    const bool linked = existed && ::link(name.constData(), kept.constData()) == 0;
    const QVariantMap values = ValuesMeantFor(path, settings.format());
    // What the file holds decides: QSettings may report an error for a file
    // it wrote (a settings object over the default organisation is in error
    // from the start) and none for one it cut short.
    settings.sync();
    if (HoldsEvery(path, settings.format(), values)) {
        if (linked)
            ::unlink(kept.constData());
        return true;
    }
    if (linked) {
        ::rename(kept.constData(), name.constData());
        // Where nothing was written both names are still the one file,
        // which rename leaves as it is.
        ::unlink(kept.constData());
    } else if (!existed) {
        ::unlink(name.constData());  // there was no file before: none again
    }
    return false;
}

} // namespace quorlin::ui
