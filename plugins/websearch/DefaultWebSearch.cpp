#include "DefaultWebSearch.h"

#include <QDesktopServices>

QUrl WebSearchResultAddress(const QString& searchEngine, const QString& keyword)
{
    QUrl engine(searchEngine, QUrl::StrictMode);
    const QString scheme = engine.scheme().toLower();
    if (!engine.isValid() || engine.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    if (keyword.trimmed().isEmpty())
        return engine;
    QUrl result = engine;
    result.setPath(QStringLiteral("/search"));
    result.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(keyword)),
                    QUrl::StrictMode);
    return result;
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

WebSearchComponent* DefaultWebSearchFactory::CreateWebSearchComponent(const WebSearchEnvironment& environment)
{
    return new DefaultWebSearch(environment.searchEngine);
}
