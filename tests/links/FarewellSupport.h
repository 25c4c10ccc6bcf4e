#pragma once
// Helpers of the farewell-screen tests: settings that point the maker's site
// at the loopback address, and readable views of what the shared catchers saw.
#include <QStringList>
#include <QUrl>

#include <ostream>

#include "BuildSettings.h"
#include "QtTestSupport.h"
#include "QtTestText.h"

namespace farewell_test {

inline const QString SiteBase = QStringLiteral("http://127.0.0.1:9/quorlin/ssd.php");
inline const QString ProductPage = QStringLiteral("http://127.0.0.1:9/quorlin/");

inline void UseLoopbackSite()
{
    quorlin::settings::BuildSettings settings;
    settings.SitePageBase = SiteBase.toStdString();
    settings.ProductPageAddress = ProductPage.toStdString();
    quorlin::settings::SetCurrentSettings(settings);
}

// The addresses exactly as handed over, percent-encoding included.
inline QStringList Encoded(const quorlin::test::UrlCatcher& urls)
{
    QStringList out;
    for (const QUrl& url : urls.Urls())
        out << QString::fromUtf8(url.toEncoded());
    return out;
}

inline QStringList Texts(const quorlin::test::MessageBoxAnswerer& messages)
{
    QStringList out;
    for (const auto& seen : messages.Seen())
        out << seen.text;
    return out;
}

} // namespace farewell_test
