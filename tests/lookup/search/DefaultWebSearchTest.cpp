// The web search that ships with the program: it opens the result page in
// the desktop's default browser (caught here, never opened).
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "BuildSettings.h"
#include "QtTestSupport.h"
#include "WebSearch.h"

using namespace quorlin;

TEST(DefaultWebSearch, OpensTheResultPageInTheDefaultBrowser)
{
    quorlin::settings::BuildSettings settings;
    // The settings and the plugin folder have to be in place before the first hand-off.
    settings.SitePageBase = "http://127.0.0.1:9/quorlin/ssd.php";
    settings.WebSearchSentinel = "http://127.0.0.1:9";
    quorlin::settings::SetCurrentSettings(settings);
    lookup::SetWebSearchPluginFolder(QStringLiteral(QUORLIN_APP_PLUGIN_DIR));
    quorlin::test::UrlCatcher catcher;

    struct Case { const char* keyword; const char* url; };
    // Reserved characters are escaped so that the keyword stays one value: a bare & would start a
    // new parameter and a bare + can be read as a space. Greek letters go out as their UTF-8
    // bytes, Ψ as %CE%A8. An empty keyword opens the plain address without a search path.
    const Case cases[] = {
        {"tarot", "http://127.0.0.1:9/search?q=tarot"},
        {" Tarot & Runes ", "http://127.0.0.1:9/search?q=%20Tarot%20%26%20Runes%20"},
        {"a+b=c?#", "http://127.0.0.1:9/search?q=a%2Bb%3Dc%3F%23"},
        {"</script>\"'", "http://127.0.0.1:9/search?q=%3C%2Fscript%3E%22%27"},
        {"Ψυχή", "http://127.0.0.1:9/search?q=%CE%A8%CF%85%CF%87%CE%AE"},
        {"", "http://127.0.0.1:9"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the size of 1 counts this hand-off alone.
        catcher.Clear();
        lookup::HandOffWebSearch(QString::fromUtf8(c.keyword));
        ASSERT_EQ(catcher.Urls().size(), 1) << c.keyword;
        EXPECT_EQ(catcher.Urls().front().toString(QUrl::FullyEncoded), QString::fromUtf8(c.url)) << c.keyword;
        // Decoding the query has to give back the keyword exactly, with its spaces.
        if (*c.keyword) {
            EXPECT_EQ(QUrlQuery(catcher.Urls().front()).queryItemValue("q", QUrl::FullyDecoded), QString::fromUtf8(c.keyword));
        }
    }
    lookup::SetWebSearchPluginFolder(QString());
}
