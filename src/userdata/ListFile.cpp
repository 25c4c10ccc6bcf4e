/*
 * Reads and writes the JSON list files behind the stores. LoadListFile checks a file from the
 * outside in: kind and size, then JSON syntax, then format, version and the entries array. A
 * failed check ends in setAside, which renames the file and builds the warning. The entries come
 * back unparsed; the stores turn each into a record and call SetAsideForDamagedEntries when one
 * fails. SaveListFile wraps the entries in the same envelope and hands the bytes to
 * WriteFileAtomically.
 */
#include "ListFile.h"
#include "Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QCoreApplication>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>

namespace quorlin::userdata {
namespace {

// A text the user may read, marked with QT_TRANSLATE_NOOP("userdata", ...).
QString translated(const char* text)
{
    return QCoreApplication::translate("userdata", text);
}

// Written by SaveListFile and demanded by LoadListFile, so raising it makes existing lists be set
// aside and read as empty.
constexpr int kVersion = 1;

LoadedList setAside(const QString& path, const QString& why)
{
    LoadedList out;
    out.keptAs = SetAside(path);
    if (out.keptAs.isEmpty()) {
        // The file still sits at its path, where a save would replace it; the stores skip saving
        // when this is false.
        out.writable = false;
        out.warning = translated(QT_TRANSLATE_NOOP("userdata", "%1: %2; it could not be set aside and is left as it is"))
                          .arg(QDir::toNativeSeparators(path), why);
    } else {
        // All values go into one arg() call: with chained calls, a path holding "%2" would have
        // that part replaced by the reason.
        out.warning = translated(QT_TRANSLATE_NOOP("userdata", "%1: %2; kept as %3"))
                          .arg(QDir::toNativeSeparators(path), why, QDir::toNativeSeparators(out.keptAs));
    }
    qCWarning(quorlin::log::userdata).noquote() << out.warning;
    return out;
}

} // namespace

LoadedList SetAsideForDamagedEntries(const QString& path)
{
    return setAside(path, translated(QT_TRANSLATE_NOOP("userdata", "damaged entries")));
}

std::optional<TermRecord> TermRecordFromJson(const QJsonObject& o)
{
    // A missing key gives an undefined value, which is not a string either, so one test covers
    // both cases. Empty strings pass.
    for (const char* key : {"glossary", "term", "link"}) {
        if (!o.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    return TermRecord{o.value(QLatin1String("glossary")).toString(), o.value(QLatin1String("term")).toString(),
                      o.value(QLatin1String("link")).toString()};
}

QJsonObject TermRecordToJson(const TermRecord& record)
{
    QJsonObject o;
    o.insert(QStringLiteral("glossary"), record.glossary);
    o.insert(QStringLiteral("term"), record.term);
    o.insert(QStringLiteral("link"), record.link);
    return o;
}

QString SetAside(const QString& path)
{
    // Tries ".damaged", then ".damaged-2" up to ".damaged-999"; when all are taken the result is
    // empty and the file stays where it is.
    for (int n = 1; n < 1000; ++n) {
        const QString target = n == 1 ? path + QStringLiteral(".damaged")
                                      : path + QStringLiteral(".damaged-%1").arg(n);
        // exists() follows links and is false for a dangling one, so the link itself is tested
        // too.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        return QFile::rename(path, target) ? target : QString();
    }
    return QString();
}

LoadedList LoadListFile(const QString& path, const QString& format)
{
    const QFileInfo info(path);
    // A dangling link is not taken for a missing file: it goes on, fails isFile() and is set
    // aside.
    if (!info.exists() && !info.isSymLink())
        return {};
    if (!info.isFile())
        return setAside(path, translated(QT_TRANSLATE_NOOP("userdata", "not a regular file")));
    if (info.size() > kMaxListFileBytes)
        return setAside(path, translated(QT_TRANSLATE_NOOP("userdata", "larger than any list this program writes")));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened stays in place, unlike a damaged one, and the cleared flag
        // keeps later saves from replacing it.
        LoadedList out;
        out.writable = false;
        out.warning = translated(QT_TRANSLATE_NOOP("userdata", "%1: cannot be read (%2); it is left as it is and not written"))
                          .arg(QDir::toNativeSeparators(path), file.errorString());
        qCWarning(quorlin::log::userdata).noquote() << out.warning;
        return out;
    }
    const QByteArray bytes = file.read(kMaxListFileBytes + 1);
    file.close();

    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return setAside(path, translated(QT_TRANSLATE_NOOP("userdata", "damaged (not a list of this program)")));
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != format)
        return setAside(path, translated(QT_TRANSLATE_NOOP("userdata", "a file of another kind")));
    const QJsonValue version = root.value(QStringLiteral("version"));
    // toInt() gives 0 for a number that is not whole, so 1.5 is refused just as 2 is; the text "1"
    // already fails isDouble().
    if (!version.isDouble() || version.toInt() != kVersion)
        return setAside(path, translated(QT_TRANSLATE_NOOP("userdata", "written by another version")));
    const QJsonValue entries = root.value(QStringLiteral("entries"));
    if (!entries.isArray())
        return setAside(path, translated(QT_TRANSLATE_NOOP("userdata", "damaged (no entries)")));

    LoadedList out;
    out.entries = entries.toArray();
    return out;
}

// The conditions run in order and stop at the first failure, so commit(), which does the rename,
// is reached only after an open, a full-length write and a clear error state.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    // Never fall back to writing the file in place.
    file.setDirectWriteFallback(false);
    // Unbuffered, so that a write the system cuts short (a full disk, a file
    // size limit) is seen here: a buffered write reports success, and the
    // commit then puts the cut-short file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size()
        || file.error() != QFileDevice::NoError || !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

bool SaveListFile(const QString& path, const QString& format, const QJsonArray& entries, QString* error)
{
    QJsonObject root;
    root.insert(QStringLiteral("format"), format);
    root.insert(QStringLiteral("version"), kVersion);
    root.insert(QStringLiteral("entries"), entries);
    // Collected locally, so the reason is logged even when the caller passes no `error`.
    QString why;
    if (WriteFileAtomically(path, QJsonDocument(root).toJson(QJsonDocument::Indented), &why))
        return true;
    qCWarning(quorlin::log::userdata).noquote() << why;
    if (error)
        *error = why;
    return false;
}

} // namespace quorlin::userdata
