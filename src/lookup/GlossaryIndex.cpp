#include "GlossaryIndex.h"

#include <QCoreApplication>

#include <QFileInfo>

#include "TextRules.h"
#include "modDB.h"

namespace lookup {

namespace {

const QString kAll = QStringLiteral("All");

// Appends the Key of every row of the glossary at `path`; false when the file
// could not be opened or read (what was read before the failure stays).
bool appendKeys(const QString& path, QStringList& out)
{
    if (path.isEmpty())
        return false;
    try {
        modDB::Connection connection;
        modDB::OpenDatabase(connection, ui::ToStd(path));
        modDB::Recordset records;
        modDB::OpenRecordset(records, connection, "select * from data");
        const std::int64_t count = records.RecordCount();
        if (count == 0)
            return true;
        const int key = records.FieldIndex("Key");
        if (key < 0)
            return false;
        out.reserve(out.size() + static_cast<qsizetype>(count));
        records.MoveFirst();
        for (std::int64_t i = 0; i < count && !records.AtEnd(); ++i) {
            if (const auto value = records.FieldView(key))
                out.append(ui::FromStd(*value));
            records.MoveNext();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && !info.isHidden();
}

QString CataloguePath()
{
    return ui::FromStd(modDB::CataloguePath());
}

QString GlossaryPath(const QString& name)
{
    return ui::FromStd(modDB::GlossaryPath(ui::ToStd(name)));
}

QString MissingDictionaryText(const QString& name)
{
    return name + QCoreApplication::translate("lookup", " Dictionary is missing") + QChar(13)
        + QCoreApplication::translate("lookup", "Please download ") + name + QCoreApplication::translate("lookup", " Dictionary Database") + QChar(13)
        + QCoreApplication::translate("lookup", "Or Reinstall the Software");
}

std::optional<QStringList> ReadKeys(const QString& path)
{
    QStringList keys;
    if (!appendKeys(path, keys))
        return std::nullopt;
    return keys;
}

Index BuildIndex()
{
    Index index;
    try {
        modDB::Connection connection;
        modDB::OpenDatabase(connection, modDB::CataloguePath());
        modDB::Recordset records;
        modDB::OpenRecordset(records, connection, "select * from data");
        const std::int64_t count = records.RecordCount();
        const int field = records.FieldIndex("names");
        if (count == 0 || field < 0)
            return index;
        records.MoveFirst();
        for (std::int64_t i = 0; i < count && !records.AtEnd(); ++i) {
            const auto value = records.FieldView(field);
            if (value && !value->empty()) {
                const QString name = ui::FromStd(*value);
                index.names.append(name);
                QStringList one;
                if (appendKeys(GlossaryPath(name), one))
                    index.terms.append(one);
            }
            records.MoveNext();
        }
    } catch (const std::exception&) {
        // A catalogue that cannot be read lists no glossaries.
    }
    return index;
}

FilterResult Filter(const QString& selected, const QStringList& entries)
{
    FilterResult result;
    if (!FileExists(CataloguePath())) {
        result.missing = QString();
        return result;
    }
    if (ui::TrimSpaces(selected) == kAll) {
        result.clear = true;
        for (qsizetype i = 1; i < entries.size(); ++i) {
            const QString name = entries.at(i).toLower();
            const QString path = GlossaryPath(name);
            if (!FileExists(path)) {
                result.missing = name;
                return result;
            }
            QStringList one;
            if (appendKeys(path, one))
                result.terms.append(one);
        }
        return result;
    }
    const QString name = ui::LowerText(ui::TrimSpaces(selected));
    const QString path = GlossaryPath(name);
    if (!FileExists(path)) {
        result.missing = name;
        return result;
    }
    result.clear = true;
    QStringList terms;
    if (appendKeys(path, terms))
        result.terms = std::move(terms);
    return result;
}

QStringList AllTerms(const QStringList& entries)
{
    QStringList terms;
    for (qsizetype i = 1; i < entries.size(); ++i) {
        QStringList one;
        if (appendKeys(GlossaryPath(entries.at(i)), one))
            terms.append(one);
    }
    return terms;
}

} // namespace lookup
