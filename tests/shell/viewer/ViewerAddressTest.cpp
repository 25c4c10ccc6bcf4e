// Where the browser's Navigate leads for a given text, and the web-search
// form the viewer puts into its browser.
#include <QLineEdit>

#include "ViewerFixture.h"

using namespace quorlin;
using quorlin::shell::WB;
using quorlin::shell::WebSearchFormTemplate;
using quorlin::shell::frmMain;

namespace {

// Only the scheme, host and port of this address show up in the searches expected below: /find
// gives way to /search with the text in q.
const QString kSearch = QStringLiteral("http://127.0.0.1:9/find");

} // namespace

TEST(AddressResolution, WebAddressesOpenAndOtherTextIsSearched)
{
    struct Case { const char* text; const char* url; };
    const Case cases[] = {
        {"http://127.0.0.1:8/a?b=c", "http://127.0.0.1:8/a?b=c"},
        {"  https://example.org/Term  ", "https://example.org/Term"},
        {"HTTP://Example.org/x", "http://example.org/x"},
        {"example.org", "http://example.org"},
        {"www.example.org/tarot?x=1", "http://www.example.org/tarot?x=1"},
        {"localhost:8080/page", "http://localhost:8080/page"},
        {"127.0.0.1:9/x", "http://127.0.0.1:9/x"},
        {"tarot", "http://127.0.0.1:9/search?q=tarot"},
        {"Tarot reading", "http://127.0.0.1:9/search?q=Tarot%20reading"},
        {" tar ", "http://127.0.0.1:9/search?q=tar"},
        {"*", "http://127.0.0.1:9/search?q=%2A"},
        {"a&b=c#d", "http://127.0.0.1:9/search?q=a%26b%3Dc%23d"},
        {"tarot: the major arcana", "http://127.0.0.1:9/search?q=tarot%3A%20the%20major%20arcana"},
        {"Ψυχή", "http://127.0.0.1:9/search?q=%CE%A8%CF%85%CF%87%CE%AE"},
    };
    for (const Case& c : cases) {
        const QUrl url = WB::ResolveAddress(QString::fromUtf8(c.text), kSearch);
        // FullyEncoded keeps the percent escapes in the compared text, so the first Greek letter
        // is checked as its two UTF-8 bytes, %CE%A8.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), QString::fromUtf8(c.url)) << c.text;
    }
}

TEST(AddressResolution, ScriptsLocalFilesAndOtherSchemesAreRefused)
{
    for (const char* text : {"javascript:alert(1)", "JavaScript:alert(document.cookie)", "javascript: alert(1)",
                             "vbscript:msgbox(1)", "file:///etc/passwd", "FILE:/etc/passwd", "/etc/passwd",
                             "~/notes.txt", "./page.html", "../page.html", "C:\\Windows\\win.ini", "c:/boot.ini",
                             "\\\\server\\share", "data:text/html,<b>x</b>", "about:blank", "qrc:/page",
                             "view-source:http://127.0.0.1:9/", "ftp://127.0.0.1/file", "mailto:someone",
                             "http://", "https:///path", "", "   "}) {
        EXPECT_FALSE(WB::ResolveAddress(QString::fromUtf8(text), kSearch).isValid()) << text;
    }
    // Without a usable search page, text that is no address leads nowhere.
    EXPECT_FALSE(WB::ResolveAddress("tarot", QString()).isValid());
    // The search page has to be a web address itself, or a harmless word would lead to a script.
    EXPECT_FALSE(WB::ResolveAddress("tarot", "javascript:x").isValid());
}

TEST(WebSearchForm, TwentyOneLinesWithEscapedAttributeValues)
{
    const QString form = WebSearchFormTemplate("http://127.0.0.1:9", "pub-\"1\"&<2>");
    // The CR LF after the last line leaves one empty piece at the end, hence 22 pieces for 21
    // lines.
    const QStringList lines = form.split("\r\n");
    ASSERT_EQ(lines.size(), 22);   // 21 lines, each ended by CR LF
    EXPECT_TRUE(lines.last().isEmpty());
    // Matches a line feed that follows anything but a carriage return, which the split above would
    // leave hidden inside a piece.
    EXPECT_FALSE(form.contains(QRegularExpression("[^\\r]\\n")));
    // The base address comes without a trailing slash; the form adds /custom, / or /logos/ to it.
    EXPECT_TRUE(form.contains(R"(<form method="get" action="http://127.0.0.1:9/custom" target="_top" accept-charset="ISO-8859-1">)"));
    EXPECT_TRUE(form.contains(R"(<a href="http://127.0.0.1:9/">)"));
    EXPECT_TRUE(form.contains(R"(<img src="http://127.0.0.1:9/logos/Logo_25wht.gif" border="0" alt="Google" align="middle">)"));
    // The ampersand is escaped once only: were it replaced after the quotes, &quot; would turn
    // into &amp;quot;.
    EXPECT_TRUE(form.contains(R"(<input type="hidden" name="client" value="pub-&quot;1&quot;&amp;&lt;2&gt;">)"));

    // An address that tries to leave its attribute stays inside it.
    const QString hostile = WebSearchFormTemplate("http://x\"><script>alert(1)</script>", "id");
    EXPECT_FALSE(hostile.contains("<script>"));
    // The quote and bracket become entities, so /custom still lands inside the same attribute
    // value.
    EXPECT_TRUE(hostile.contains("action=\"http://x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;/custom\""));
}

class ViewerText : public viewertest::ViewerFixture {
protected:
    // SetUp asks this before it builds the window. The form text is checked without a connection,
    // so no page has to load.
    bool Online() const override { return false; }
};

TEST_F(ViewerText, TheHiddenTextFieldHoldsTheFormOfTheSettings)
{
    mdi->OpenViewer();
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(viewer->Text1->isVisible());
    // The form of the settings' search engine (the test server) and client id, 21 lines.
    const QString form = viewer->Text1->text();
    // Counts the line ends themselves, so 21 here agrees with the 22 pieces of the split in the
    // template test.
    EXPECT_EQ(form.count(QStringLiteral("\r\n")), 21);
    EXPECT_TRUE(form.contains(QStringLiteral("<form method=\"get\" action=\"") + server.Base() + QStringLiteral("/custom\"")))
        << form.toStdString();
    EXPECT_TRUE(form.contains(QStringLiteral("<input type=\"hidden\" name=\"client\" value=\"pub-test-01\">")))
        << form.toStdString();
}
