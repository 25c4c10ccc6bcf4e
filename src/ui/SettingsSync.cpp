#include "SettingsSync.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>

#include <unistd.h>

namespace quorlin::ui {
namespace {

bool SameValue(const QVariant& a, const QVariant& b)
{
    if (a == b)
        return true;
    // Values the file gives back as text (numbers, truth values) or as a
    // list of texts.
    if (a.canConvert<QString>() && b.canConvert<QString>())
        return a.toString() == b.toString();
    return a.canConvert<QStringList>() && b.canConvert<QStringList>() && a.toStringList() == b.toStringList();
}

// Whether the settings file at `path` holds every value the program has
// for it. The file is read through a copy: settings objects of one process
// share what they hold of a file by its name, so a second object over the
// same file answers with what was meant to be written (every group, and
// nothing from the system-wide files behind a user's settings).
bool HoldsEveryValue(const QString& path, QSettings::Format format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return true;  // nothing to read it with: taken as written
    copy.close();
    const QSettings meant(path, format);
    const QSettings written(copy.fileName(), format);
    if (written.status() != QSettings::NoError)
        return false;
    const QStringList keys = meant.allKeys();
    for (const QString& key : keys) {
        if (!written.contains(key) || !SameValue(meant.value(key), written.value(key)))
            return false;
    }
    return true;
}

} // namespace

bool SyncSettings(QSettings& settings)
{
    const QString path = settings.fileName();
    if (path.isEmpty() || !settings.isWritable() || settings.format() > QSettings::IniFormat) {
        settings.sync();
        return settings.status() == QSettings::NoError;
    }
    // The file as it is now stays reachable under a second name while the
    // new one is written (a second link takes no room for the contents).
    const QByteArray name = QFile::encodeName(path);
    const QByteArray kept = name + ".before-write";
    ::unlink(kept.constData());
    const bool existed = ::access(name.constData(), F_OK) == 0;
    const bool linked = existed && ::link(name.constData(), kept.constData()) == 0;
    // What the file holds decides: QSettings may report an error for a
    // file it wrote (a settings object over the default organisation is
    // in error from the start) and none for one it cut short.
    settings.sync();
    const bool whole = HoldsEveryValue(path, settings.format());
    if (whole) {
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
    // (A file that could not be given a second name is left as written.)
    return false;
}

} // namespace quorlin::ui
