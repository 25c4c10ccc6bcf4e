#include "Translators.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace quorlin::ui {

namespace {

std::unique_ptr<QTranslator>& qtTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

std::unique_ptr<QTranslator>& programTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

void drop(std::unique_ptr<QTranslator>& translator)
{
    if (translator)
        QCoreApplication::removeTranslator(translator.get());
    translator.reset();
}

// Loads the catalogue `name` for `locale` from the first folder that has one
// (QTranslator tries the locale's UI languages, most specific first).
std::unique_ptr<QTranslator> load(const QLocale& locale, const QString& name, const QStringList& folders)
{
    for (const QString& folder : folders) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(locale, name, QStringLiteral("_"), folder))
            return translator;
    }
    return nullptr;
}

} // namespace

QStringList ProgramCatalogueFolders()
{
    QStringList folders{QStringLiteral(":/i18n")};
    if (QCoreApplication::instance())
        folders.append(QCoreApplication::applicationDirPath() + QStringLiteral("/translations"));
    return folders;
}

InstalledTranslations InstallTranslators(const QLocale& locale, const QStringList& programFolders)
{
    RemoveTranslators();
    InstalledTranslations installed;
    qtTranslator() = load(locale, QStringLiteral("qtbase"),
                          {QLibraryInfo::path(QLibraryInfo::TranslationsPath)});
    if (qtTranslator())
        installed.qt = QCoreApplication::installTranslator(qtTranslator().get());
    programTranslator() = load(locale, QStringLiteral("quorlin"), programFolders);
    if (programTranslator())
        installed.program = QCoreApplication::installTranslator(programTranslator().get());
    return installed;
}

void RemoveTranslators()
{
    drop(programTranslator());
    drop(qtTranslator());
}

} // namespace quorlin::ui
