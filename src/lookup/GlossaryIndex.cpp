#include "GlossaryIndex.h"

#include <QCoreApplication>

#include <QFileInfo>

#include "TermSearch.h"
#include "TextRules.h"
#include "modDB.h"

namespace lookup {

namespace {

// Appends every term of the glossary at `path` as one run; nothing for a
// file that cannot be read.
void appendGlossary(TermView& view, const std::string& path)
{
    const GlossaryEntry entry = SharedIndex().AtPath(path);
    if (entry.state == FileState::Read)
        view.AppendAll(entry.terms);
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
    const auto terms = ReadGlossaryTerms(ui::ToStd(path));
    if (!terms)
        return std::nullopt;
    TermView view;
    view.AppendAll(*terms);
    return view.Texts();
}

Index BuildIndex()
{
    Index index;
    index.names = TermIndex::CatalogueNames();
    for (const QString& name : index.names)
        appendGlossary(index.terms, modDB::GlossaryPath(ui::ToStd(name)));
    return index;
}

FilterResult Filter(const QString& selected, const QStringList& entries)
{
    FilterResult result;
    if (!FileExists(CataloguePath())) {
        result.missing = QString();
        return result;
    }
    if (IsAllScope(selected)) {
        result.clear = true;
        for (qsizetype i = 1; i < entries.size(); ++i) {
            const QString name = ui::LowerText(entries.at(i));
            const QString path = GlossaryPath(name);
            if (!FileExists(path)) {
                result.missing = name;
                return result;
            }
            appendGlossary(result.terms, ui::ToStd(path));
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
    appendGlossary(result.terms, ui::ToStd(path));
    return result;
}

TermView AllTerms(const QStringList& entries)
{
    TermView terms;
    for (qsizetype i = 1; i < entries.size(); ++i)
        appendGlossary(terms, modDB::GlossaryPath(ui::ToStd(entries.at(i))));
    return terms;
}

} // namespace lookup
