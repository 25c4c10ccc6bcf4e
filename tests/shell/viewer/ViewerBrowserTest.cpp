// The definition viewer and its browser with the real browser engine,
// against pages served by a local HTTP server inside the test.
#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QUrlQuery>

#include "ViewerFixture.h"

using namespace quorlin;
using quorlin::shell::WB;
using quorlin::shell::frmMain;

using namespace viewertest;
using quorlin::test::WaitUntil;

namespace {

// A busy machine starts the browser engine slowly.
constexpr int kWaitMs = 20000;

class Viewer : public ViewerFixture {};

class OfflineViewer : public ViewerFixture {
protected:
    bool Online() const override { return false; }
};

// The bytes of a submitted form's field as sent, percent-decoding undone
// ("+" is a space).
QByteArray RawFormValue(const quorlin::test::LocalHttpServer::Request& request, const char* name)
{
    const QByteArray query = request.target.mid(request.target.indexOf('?') + 1);
    for (QByteArray field : query.split('&')) {
        const qsizetype eq = field.indexOf('=');
        if (eq < 0 || field.left(eq) != name)
            continue;
        return QByteArray::fromPercentEncoding(field.mid(eq + 1).replace('+', ' '));
    }
    return "(absent)";
}

// `text` as an ISO-8859-1 form sends it.
QByteArray Latin1FormBytes(const QString& text)
{
    QByteArray out;
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
            out.append(static_cast<char>(c));
        else
            out.append("&#" + QByteArray::number(static_cast<uint>(c)) + ";");
    }
    return out;
}

void CloseViewer()
{
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);
    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(frmMain::Loaded(), nullptr);
}

} // namespace

TEST_F(Viewer, FirstDisplayOpensTheFoundLinkOnceAndEmptiesCurrentLink)
{
    mdi->txtKey->setText("Tarot");
    mdi->cmdDisplay_Click();
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(mdi->CurrentLink.isEmpty());
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ViewerPath(), QString("/second/tarot"));
    EXPECT_EQ(server.CountFor("/second/tarot"), 1);
    EXPECT_EQ(server.CountFor("/default"), 0);
    EXPECT_EQ(mdi->workspace->activeSubWindow(), viewer);
    EXPECT_TRUE(viewer->wb->isVisible());
    EXPECT_FALSE(viewer->lblCaption->isVisible());
    EXPECT_TRUE(viewer->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(Viewer, ALoadedViewerNavigatesWithoutLoadingAgain)
{
    mdi->txtKey->setText("Tarot");
    mdi->cmdDisplay_Click();
    frmMain* viewer = frmMain::Loaded();
    ASSERT_TRUE(WaitSettled());

    mdi->txtKey->setText("runes");
    mdi->cmdDisplay_Click();
    EXPECT_EQ(frmMain::Loaded(), viewer);
    // Only the load step empties CurrentLink.
    EXPECT_EQ(mdi->CurrentLink, server.Url("/third/runes"));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ViewerPath(), QString("/third/runes"));
    EXPECT_EQ(server.CountFor("/third/runes"), 1);
    EXPECT_EQ(server.CountFor("/second/tarot"), 1);
    EXPECT_EQ(server.CountFor("/default"), 0);
}

TEST_F(Viewer, ClosingAndUsingAgainLoadsAgain)
{
    mdi->txtKey->setText("Tarot");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitSettled());
    mdi->CurrentLink = "kept";
    CloseViewer();
    EXPECT_EQ(mdi->CurrentLink, QString("kept"));

    mdi->txtKey->setText("chakra");
    mdi->cmdDisplay_Click();
    ASSERT_NE(frmMain::Loaded(), nullptr);
    EXPECT_TRUE(mdi->CurrentLink.isEmpty());
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ViewerPath(), QString("/second/chakra"));
    EXPECT_EQ(server.CountFor("/second/chakra"), 1);
}

TEST_F(Viewer, AnEmptyCurrentLinkAtLoadOpensTheDefaultAddress)
{
    mdi->TB_ButtonClick("Refresh");
    ASSERT_NE(frmMain::Loaded(), nullptr);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ViewerPath(), QString("/default"));
    // loaded once, then refreshed
    EXPECT_EQ(server.CountFor("/default"), 2);
}

TEST_F(Viewer, TheSearchEngineAddressShowsAndSubmitsTheWebSearchForm)
{
    const QString keywords[] = {
        QString("  say \"hi\" <b>it's</b> back\\slash </script><script>alert(1)</script>  "),
        QString("Éclair à la crème"),
        QString("Ψυχή & co"),
    };
    for (const QString& typed : keywords) {
        SCOPED_TRACE(typed.toStdString());
        server.Clear();
        if (frmMain::Loaded())
            CloseViewer();
        mdi->txtKey->setText(typed);
        mdi->CurrentLink = server.Base();
        mdi->OpenViewer(MDI::ViewerTarget::CurrentLink);
        EXPECT_TRUE(mdi->CurrentLink.isEmpty());
        ASSERT_TRUE(WaitUntil([&] { return server.CountFor("/custom") == 1 && server.CountFor("/search") == 1; }, kWaitMs));
        ASSERT_TRUE(WaitSettled());

        const auto form = server.RequestsFor("/custom").front();
        EXPECT_EQ(form.method, QByteArray("GET"));
        EXPECT_EQ(form.FormNames(), QStringList({"q", "sa", "client", "forid", "ie", "oe", "cof", "hl"}));
        const QString trimmed = typed.trimmed();
        // The keyword goes in the charset that the form declares to the
        // engine: ISO-8859-1 bytes, and a character outside it as a numeric
        // character reference, as a browser sends it for such a form.
        EXPECT_EQ(RawFormValue(form, "q"), Latin1FormBytes(trimmed));
        const std::pair<const char*, QString> fields[] = {
            {"sa", "Search"},
            {"client", "pub-test-01"},
            {"forid", "1"},
            {"ie", "ISO-8859-1"},
            {"oe", "ISO-8859-1"},
            {"cof", "GALT:#008000;GL:1;DIV:#336699;VLC:663399;AH:center;BGC:FFFFFF;LBGC:336699;ALC:0000FF;"
                    "LC:0000FF;T:000000;GFNT:0000FF;GIMP:0000FF;FORID:1;"},
            {"hl", "en"},
        };
        for (const auto& [name, value] : fields)
            EXPECT_EQ(form.FormValue(name), value) << name;

        // Then the keyword itself, as an address: a bare text becomes a search.
        const auto search = server.RequestsFor("/search").front();
        EXPECT_EQ(search.FormValue("q"), trimmed);
        EXPECT_EQ(server.Requests().back().path, QString("/search"));
        EXPECT_EQ(ViewerPath(), QString("/search"));
        // The script in the keyword never ran: it only ever was a value.
        EXPECT_EQ(server.CountFor("/default"), 0);
    }
}

TEST_F(Viewer, OnlyTheExactSearchEngineAddressShowsTheForm)
{
    // Compared as whole strings and with case: these are plain addresses.
    const QString variants[] = {
        server.Base() + "/",
        QString(server.Base()).replace("http://", "HTTP://"),
    };
    for (const QString& address : variants) {
        SCOPED_TRACE(address.toStdString());
        server.Clear();
        if (frmMain::Loaded())
            CloseViewer();
        mdi->txtKey->setText("tarot");
        mdi->CurrentLink = address;
        mdi->OpenViewer(MDI::ViewerTarget::CurrentLink);
        EXPECT_TRUE(mdi->CurrentLink.isEmpty());
        ASSERT_TRUE(WaitUntil([&] { return Settled() && server.CountFor("/") == 1; }, kWaitMs));
        EXPECT_EQ(ViewerPath(), QString("/"));
        EXPECT_EQ(server.CountFor("/custom"), 0);
        EXPECT_EQ(server.CountFor("/search"), 0);
    }
}

TEST_F(Viewer, ToolbarStepsThroughTheHistory)
{
    mdi->txtKey->setText("Tarot");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitSettled());

    // Back on the first page does nothing, silently.
    mdi->TB_ButtonClick("Back");
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ViewerPath(), QString("/second/tarot"));
    EXPECT_TRUE(answerer.Seen().empty());

    mdi->txtKey->setText("Runes");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == "/third/runes"; }, kWaitMs));

    mdi->TB_ButtonClick("Back");
    ASSERT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == "/second/tarot"; }, kWaitMs));
    mdi->TB_ButtonClick("Forward");
    ASSERT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == "/third/runes"; }, kWaitMs));
    // Forward on the last page does nothing.
    mdi->TB_ButtonClick("Forward");
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ViewerPath(), QString("/third/runes"));

    const int before = server.CountFor("/third/runes");
    mdi->TB_ButtonClick("Refresh");
    ASSERT_TRUE(WaitUntil([&] { return server.CountFor("/third/runes") == before + 1 && Settled(); }, kWaitMs));

    mdi->TB_ButtonClick("Home");
    ASSERT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == "/home"; }, kWaitMs));
    mdi->TB_ButtonClick("Search");
    ASSERT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == "/find"; }, kWaitMs));

    // Keys are compared exactly.
    const auto seen = server.Requests().size();
    for (const char* key : {"back", "HOME", "Home ", ""})
        mdi->TB_ButtonClick(key);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(server.Requests().size(), seen);
    EXPECT_EQ(ViewerPath(), QString("/find"));
}

TEST_F(Viewer, StopEndsTheLoadInProgress)
{
    server.Hold("/slow");
    mdi->txtKey->setText("Slow");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitUntil([&] { return server.CountFor("/slow") == 1; }, kWaitMs));
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->wb->IsLoading());

    bool finished = false;
    bool finishedOk = true;
    const auto watch =
        QObject::connect(viewer->wb, &WB::LoadFinished, viewer, [&](bool ok) { finished = true; finishedOk = ok; });
    mdi->TB_ButtonClick("Stop");
    ASSERT_TRUE(WaitUntil([&] { return finished; }, kWaitMs));
    EXPECT_FALSE(finishedOk);
    EXPECT_FALSE(viewer->wb->IsLoading());
    QObject::disconnect(watch);
    server.Release();
}

TEST_F(Viewer, ToolbarButtonsBeforeAnyDisplayLoadTheViewerFirst)
{
    // The load step consumes CurrentLink; the button's page then replaces the one it opened.
    mdi->CurrentLink = server.Url("/first/wands");
    auto* home = mdi->findChild<QAction*>("TB_Home");
    ASSERT_NE(home, nullptr);
    home->trigger();
    ASSERT_NE(frmMain::Loaded(), nullptr);
    EXPECT_TRUE(mdi->CurrentLink.isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == "/home"; }, kWaitMs));
    EXPECT_EQ(server.CountFor("/home"), 1);
}

TEST_F(Viewer, AddressesThatAreNotWebPagesAreRefused)
{
    mdi->txtKey->setText("Tarot");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitSettled());
    frmMain* viewer = frmMain::Loaded();
    for (const char* address : {"javascript:location='/injected'", "file:///etc/passwd", "/etc/passwd",
                                "data:text/html,<script>location='/injected'</script>", "C:\\Windows\\win.ini"}) {
        EXPECT_FALSE(viewer->wb->Navigate(address)) << address;
    }
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ViewerPath(), QString("/second/tarot"));
    EXPECT_EQ(server.CountFor("/injected"), 0);
}

TEST_F(OfflineViewer, ShowsTheNoticeAndNeverReachesTheNetwork)
{
    mdi->txtKey->setText("Tarot");
    mdi->cmdDisplay_Click();
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->lblCaption->isVisible());
    EXPECT_EQ(viewer->lblCaption->text(), QString("You must be connected to the internet in order to use this software."));
    EXPECT_FALSE(viewer->wb->isVisible());
    // The load step leaves CurrentLink alone offline.
    EXPECT_EQ(mdi->CurrentLink, server.Url("/second/tarot"));

    for (const char* key : {"Back", "Forward", "Refresh", "Home", "Search", "Stop"})
        mdi->TB_ButtonClick(key);
    CloseViewer();
    EXPECT_EQ(mdi->CurrentLink, server.Url("/second/tarot"));
    mdi->TB_ButtonClick("Home");
    ASSERT_NE(frmMain::Loaded(), nullptr);
    EXPECT_TRUE(frmMain::Loaded()->lblCaption->isVisible());
    // Without an engine nothing can reach the network, and nothing did.
    EXPECT_FALSE(frmMain::Loaded()->wb->HasEngine());
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(Viewer, TheSearchButtonSendsTheViewerToTheKeywordAndEnterDoesNot)
{
    mdi->txtKey->setText("Tarot");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitSettled());

    Scope("Second");
    mdi->optExact->setChecked(true);
    mdi->txtKey->setText("  Tar ");
    mdi->cmdSearch_Click();
    EXPECT_EQ(Items(mdi->lstKeys), QStringList({"tarot", "Tarot reading"}));
    ASSERT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == "/search"; }, kWaitMs));
    ASSERT_EQ(server.CountFor("/search"), 1);
    EXPECT_EQ(server.RequestsFor("/search").front().FormValue("q"), QString("Tar"));

    // Every navigation of the browser starts at once, so Enter starting none is known when it returns.
    const auto seen = server.Requests().size();
    QSignalSpy started(frmMain::Loaded()->wb, &WB::RequestStarted);
    mdi->txtKey->setText("tarot");
    EXPECT_FALSE(mdi->txtKey_KeyPress(13));
    EXPECT_EQ(Items(mdi->lstKeys), QStringList({"tarot", "Tarot reading"}));
    EXPECT_EQ(started.count(), 0);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(server.Requests().size(), seen);
    EXPECT_EQ(ViewerPath(), QString("/search"));
}

TEST_F(Viewer, AViewerLoadedByAWildcardSearchOpensThePattern)
{
    mdi->optWildCard->setChecked(true);
    mdi->txtKey->setText("*ARO*");
    mdi->cmdSearch_Click();
    ASSERT_NE(frmMain::Loaded(), nullptr);
    EXPECT_TRUE(mdi->CurrentLink.isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return Settled() && server.CountFor("/search") == 1; }, kWaitMs));
    EXPECT_EQ(server.RequestsFor("/search").front().FormValue("q"), QString("aro"));
    EXPECT_EQ(server.CountFor("/default"), 0);
}

TEST_F(Viewer, GlossaryLinksThatAreNoWebPagesAreNeverOpened)
{
    folder.WriteGlossaryRows("first", {{"Evil", "javascript:location.href='/injected'"},
                                       {"Local", "file:///etc/passwd"},
                                       {"Wands", link("/first/wands")}});
    mdi->txtKey->setText("Evil");
    mdi->cmdDisplay_Click();
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);
    // The load step stopped at the refused address, so CurrentLink was not consumed.
    EXPECT_EQ(mdi->CurrentLink, QString("javascript:location.href='/injected'"));
    ASSERT_TRUE(WaitSettled());
    EXPECT_TRUE(server.Requests().isEmpty());

    mdi->txtKey->setText("Wands");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == "/first/wands"; }, kWaitMs));
    mdi->txtKey->setText("local");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ViewerPath(), QString("/first/wands"));
    EXPECT_EQ(viewer->wb->CurrentUrl().scheme(), QString("http"));
    EXPECT_EQ(server.CountFor("/injected"), 0);
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(Viewer, ARefusedLinkIsNamedInANoticeAndNothingOfItRuns)
{
    const std::string refused[] = {
        "javascript:location.href='/injected'",
        "Ace:Wands",
        "file:///etc/passwd",
        "vbscript:msgbox(\"<b>x</b>\")&amp;<script>location='/injected'</script>",
    };
    for (const std::string& address : refused) {
        SCOPED_TRACE(address);
        const QString text = QString::fromStdString(address);
        const QString notice = QString("The viewer does not open this address: ") + text;
        folder.WriteGlossaryRows("first", {{"Evil", address}, {"Wands", link("/first/wands")}});
        if (frmMain::Loaded())
            CloseViewer();
        server.Clear();

        // Loaded on the refused link: the notice stands in for the browser.
        mdi->txtKey->setText("Evil");
        mdi->cmdDisplay_Click();
        frmMain* viewer = frmMain::Loaded();
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(viewer->lblRefused->isVisible());
        EXPECT_EQ(viewer->lblRefused->text(), notice);
        EXPECT_EQ(viewer->lblRefused->textFormat(), Qt::PlainText);
        EXPECT_EQ(viewer->lblRefused->font(), viewer->lblCaption->font());
        EXPECT_EQ(viewer->lblRefused->pos(), viewer->lblCaption->pos());
        EXPECT_FALSE(viewer->wb->isVisible());
        EXPECT_FALSE(viewer->lblCaption->isVisible());

        // A page that opens takes the notice away...
        mdi->txtKey->setText("Wands");
        mdi->cmdDisplay_Click();
        EXPECT_FALSE(viewer->lblRefused->isVisible());
        EXPECT_TRUE(viewer->wb->isVisible());
        ASSERT_TRUE(WaitUntil([&] { return Settled() && ViewerPath() == "/first/wands"; }, kWaitMs));

        // ...and the loaded viewer names the next refused link the same way.
        mdi->txtKey->setText("Evil");
        mdi->cmdDisplay_Click();
        EXPECT_TRUE(viewer->lblRefused->isVisible());
        EXPECT_EQ(viewer->lblRefused->text(), notice);
        ASSERT_TRUE(WaitSettled());
        EXPECT_EQ(ViewerPath(), QString("/first/wands"));
        EXPECT_EQ(server.CountFor("/injected"), 0);
        EXPECT_TRUE(answerer.Seen().empty());
    }
}

// A later request never waits for an earlier one: Refresh while a page
// loads, or a jump to an anchor of the page on screen, leaves nothing that
// holds back the next Display or toolbar button.
TEST_F(Viewer, ARefreshDuringALoadHoldsBackNoLaterRequest)
{
    server.Hold("/slow");
    mdi->txtKey->setText("Slow");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitUntil([&] { return server.CountFor("/slow") == 1; }, kWaitMs));
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);

    mdi->TB_ButtonClick("Refresh");
    mdi->txtKey->setText("Runes");
    mdi->cmdDisplay_Click();
    // Started at once: nothing is left queued.
    EXPECT_FALSE(viewer->wb->IsBusy());
    // The page arrives while the slow one is still held, which it replaced.
    ASSERT_TRUE(WaitUntil([&] { return server.CountFor("/third/runes") == 1 && Settled() && ViewerPath() == "/third/runes"; }, kWaitMs));
    server.Release();
    // A later request to the same server is answered after the released one: once the page's
    // refresh is back, the slow answer has come too and changed nothing.
    mdi->TB_ButtonClick("Refresh");
    ASSERT_TRUE(WaitUntil([&] { return server.CountFor("/third/runes") == 2 && Settled(); }, kWaitMs));
    EXPECT_EQ(ViewerPath(), QString("/third/runes"));
    // The refresh went with the load it waited for.
    EXPECT_EQ(server.CountFor("/slow"), 1);
}

TEST_F(Viewer, AJumpToAnAnchorOfThePageOnScreenLeavesNothingLoading)
{
    folder.WriteGlossaryRows("first", {{"Wands", link("/first/wands")}, {"Wands Suit", link("/first/wands#suit")}});
    mdi->txtKey->setText("Wands");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitSettled());
    frmMain* viewer = frmMain::Loaded();
    ASSERT_NE(viewer, nullptr);

    mdi->txtKey->setText("Wands Suit");
    mdi->cmdDisplay_Click();
    ASSERT_TRUE(WaitUntil([&] { return Settled() && viewer->wb->CurrentUrl().fragment() == "suit"; }, kWaitMs));
    EXPECT_EQ(server.CountFor("/first/wands"), 1);

    // Refresh reloads at once, and the next display follows it.
    mdi->TB_ButtonClick("Refresh");
    ASSERT_TRUE(WaitUntil([&] { return Settled() && server.CountFor("/first/wands") == 2; }, kWaitMs));
    mdi->txtKey->setText("Runes");
    mdi->cmdDisplay_Click();
    EXPECT_FALSE(viewer->wb->IsBusy());
    ASSERT_TRUE(WaitUntil([&] { return server.CountFor("/third/runes") == 1 && Settled() && ViewerPath() == "/third/runes"; }, kWaitMs));
}

// Stop ends the load in progress and nothing else: the keyword navigation
// that the web-search form steps queued behind the form's page still runs.
TEST_F(Viewer, StopKeepsTheRequestsQueuedBehindTheStoppedLoad)
{
    server.Hold("/custom");
    mdi->txtKey->setText("tarot");
    mdi->CurrentLink = server.Base();
    mdi->OpenViewer(MDI::ViewerTarget::CurrentLink);
    ASSERT_TRUE(WaitUntil([&] { return server.CountFor("/custom") == 1; }, kWaitMs));
    mdi->TB_ButtonClick("Stop");
    ASSERT_TRUE(WaitUntil([&] { return Settled() && server.CountFor("/search") == 1; }, kWaitMs));
    EXPECT_EQ(ViewerPath(), QString("/search"));
    server.Release();
}
