#include "DefaultWebSearch.h"

#include <QDesktopServices>

#include "Addresses.h"

namespace quorlin::websearch {

QUrl WebSearchResultAddress(const QString& searchEngine, const QString& keyword)
{
    if (keyword.trimmed().isEmpty())
        return ui::SearchEngineAddress(searchEngine);
    return ui::SearchResultAddress(searchEngine, keyword);
}

DefaultWebSearch::DefaultWebSearch(QString searchEngine)
    : searchEngine_(std::move(searchEngine))
{
}

int DefaultWebSearch::RunWebSearch(QString& keyword, QString& homePage)
{
    Q_UNUSED(homePage);
    const QUrl address = WebSearchResultAddress(searchEngine_, keyword);
    if (!address.isValid())
        return 1;
    return QDesktopServices::openUrl(address) ? 0 : 1;
}

lookup::WebSearchComponent* DefaultWebSearchFactory::CreateWebSearchComponent(const lookup::WebSearchEnvironment& environment)
{
    return new DefaultWebSearch(environment.searchEngine);
}

} // namespace quorlin::websearch
