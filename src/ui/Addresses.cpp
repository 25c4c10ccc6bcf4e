#include "Addresses.h"

namespace quorlin::ui {

QString SitePageAddress(const QString& sitePageBase, const QString& page)
{
    return sitePageBase + QStringLiteral("?page=") + page;
}

QString EncodeQueryValue(const QString& text)
{
    // QUrl's encoder keeps exactly the unreserved set and writes upper-case digits.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QUrl SearchEngineAddress(const QString& engine)
{
    const QUrl url(engine, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

QUrl SearchResultAddress(const QString& engine, const QString& words)
{
    QUrl result = SearchEngineAddress(engine);
    if (!result.isValid())
        return result;
    result.setPath(QStringLiteral("/search"));
    result.setQuery(QStringLiteral("q=") + EncodeQueryValue(words), QUrl::StrictMode);
    return result;
}

} // namespace quorlin::ui
