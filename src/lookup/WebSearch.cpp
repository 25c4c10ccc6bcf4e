#include "WebSearch.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QPluginLoader>

#include "Addresses.h"
#include "BuildSettings.h"
#include "Logging.h"
#include "TextRules.h"

namespace quorlin::lookup {

namespace {

QString& pluginFolderOverride()
{
    static QString folder;
    return folder;
}

} // namespace

QString WebSearchPluginFolder()
{
    if (!pluginFolderOverride().isEmpty())
        return pluginFolderOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
}

void SetWebSearchPluginFolder(const QString& folder)
{
    pluginFolderOverride() = folder;
}

std::unique_ptr<WebSearchComponent> CreateWebSearchComponent()
{
    const QDir folder(WebSearchPluginFolder());
    if (!folder.exists())
        return nullptr;
    WebSearchEnvironment environment;
    environment.searchEngine = ui::FromStd(quorlin::settings::CurrentSettings().WebSearchSentinel);
    const QStringList files = folder.entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& file : files) {
        const QString path = folder.absoluteFilePath(file);
        if (!QLibrary::isLibrary(path))
            continue;
        QPluginLoader loader(path);
        auto* factory = qobject_cast<WebSearchComponentFactory*>(loader.instance());
        if (!factory)
            continue;
        try {
            std::unique_ptr<WebSearchComponent> component(factory->CreateWebSearchComponent(environment));
            if (component)
                return component;
            qCWarning(quorlin::log::lookup).noquote() << "web-search plugin made no component:" << path;
        } catch (...) {
            // A plugin that fails to make a component is passed over.
            qCWarning(quorlin::log::lookup).noquote() << "web-search plugin failed to make a component:" << path;
        }
    }
    return nullptr;
}

QString HomePageAddress()
{
    return ui::SitePageAddress(ui::FromStd(quorlin::settings::CurrentSettings().SitePageBase), QStringLiteral("home-page"));
}

void HandOffWebSearch(const QString& keyword)
{
    try {
        std::unique_ptr<WebSearchComponent> component = CreateWebSearchComponent();
        if (!component) {
            qCWarning(quorlin::log::lookup).noquote() << "no web-search component in" << WebSearchPluginFolder();
            return;
        }
        QString word = keyword;
        QString home = HomePageAddress();
        (void)component->RunWebSearch(word, home);
    } catch (const std::exception& error) {
        // The component's failures stay silent to the user.
        qCWarning(quorlin::log::lookup).noquote() << "the web search failed -" << error.what();
    } catch (...) {
        qCWarning(quorlin::log::lookup).noquote() << "the web search failed";
    }
}

} // namespace quorlin::lookup
