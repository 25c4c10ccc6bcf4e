#include "GlossaryIndex.h"

#include <QCoreApplication>

#include <QFileInfo>

#include "TermSearch.h"
#include "TextRules.h"
#include "modDB.h"

namespace quorlin::lookup {

namespace {

// Appends every term of the glossaries at `paths` in order, one run for each
// file that reads; nothing for a file that cannot be read.
void appendGlossaries(TermView& view, const std::vector<std::string>& paths)
{
    for (const GlossaryEntry& entry : SharedIndex().AtPaths(paths))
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
    // Reads the file directly, not through the shared index, so this call neither uses nor fills
    // the cache.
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
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(index.names.size()));
    for (const QString& name : index.names)
        paths.push_back(modDB::GlossaryPath(ui::ToStd(name)));
    // Runs cannot be paired with `names` by position: an unreadable glossary has a name but no
    // run.
    appendGlossaries(index.terms, paths);
    return index;
}

FilterResult Filter(const QString& selected, const QStringList& entries)
{
    FilterResult result;
    if (!FileExists(CataloguePath())) {
        // Set but empty: it is the catalogue that is missing, not a glossary. `clear` stays false,
        // so the term list is kept.
        result.missing = QString();
        return result;
    }
    if (IsAllScope(selected)) {
        // The glossaries up to the first missing file are read (those after
        // it are not visited), then the missing one is reported.
        result.clear = true;
        std::vector<std::string> paths;
        // With the entries All, A, B, C and no file for B, the loop collects A, sets `missing` to
        // "b" and stops; A's terms are still returned beside the report.
        for (qsizetype i = 1; i < entries.size() && !result.missing; ++i) {
            const QString name = ui::LowerText(entries.at(i));
            const QString path = GlossaryPath(name);
            if (FileExists(path))
                paths.push_back(ui::ToStd(path));
            else
                result.missing = name;
        }
        appendGlossaries(result.terms, paths);
        return result;
    }
    const QString name = ui::LowerText(ui::TrimSpaces(selected));
    const QString path = GlossaryPath(name);
    if (!FileExists(path)) {
        result.missing = name;
        return result;
    }
    result.clear = true;
    appendGlossaries(result.terms, {ui::ToStd(path)});
    return result;
}

TermView AllTerms(const QStringList& entries)
{
    std::vector<std::string> paths;
    for (qsizetype i = 1; i < entries.size(); ++i)
        paths.push_back(modDB::GlossaryPath(ui::ToStd(entries.at(i))));
    TermView terms;
    appendGlossaries(terms, paths);
    return terms;
}

} // namespace quorlin::lookup
