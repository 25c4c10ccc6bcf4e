/*
 * Gives each test a fresh main window whose glossary links and browser pages lead to an HTTP
 * server inside the test. SetUp starts the server, writes glossaries and settings from its
 * address, fixes the connection state and only then builds the window. Tests drive that window,
 * wait until the viewer's browser is idle, and compare its path with the server's requests.
 * TearDown destroys the window first, while the server and folder still exist.
 */
#pragma once
// The main window over a glossary set whose links point at a local HTTP
// server, with the connection state, the settings and the web-search plugin
// folder under the test's control.
#include <memory>
#include <ostream>

#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "BuildSettings.h"
#include "LocalHttpServer.h"
#include "MDI.h"
#include "QtTestSupport.h"
#include "QtTestText.h"
#include "TermList.h"
#include "WB.h"
#include "WebSearch.h"
#include "frmMain.h"
#include "modHelp.h"

namespace viewertest {

using namespace quorlin;
using quorlin::shell::MDI;
using quorlin::shell::frmMain;

inline QStringList Items(const lookup::TermList* list)
{
    QStringList out;
    // Items are numbered from 1, so the last index is Count() itself.
    for (int i = 1; i <= list->Count(); ++i)
        out.append(list->Item(i));
    return out;
}

class ViewerFixture : public ::testing::Test {
protected:
    // Glossaries First, Second, Third (and Ghost, which has no file); links
    // are addresses on the test server named after glossary and term.
    virtual bool Online() const { return true; }

    void SetUp() override
    {
        ASSERT_TRUE(server.Listen());
        folder.WriteCatalogue({"First", "Second", "Third", "Ghost"});
        folder.WriteGlossaryRows("first", {{"Wands", link("/first/wands")}, {"Cups", link("/first/cups")},
                                           {"Star", link("/first/star")}});
        // The term tarot is also in Third under another link, so a test can tell which glossary
        // answered: a display of "Tarot" opens /second/tarot.
        folder.WriteGlossaryRows("second", {{"tarot", link("/second/tarot")}, {"Aura ", link("/second/aura")},
                                            {"CHAKRA", link("/second/chakra")}, {"Tarot reading", link("/second/reading")}});
        folder.WriteGlossaryRows("third", {{"Tarot", link("/third/tarot")}, {"Runes", link("/third/runes")},
                                           {"Slow", link("/slow")}});
        folder.Activate();
        // Starts from a copy of the current settings, so fields not set here keep their values.
        quorlin::settings::BuildSettings settings = quorlin::settings::CurrentSettings();
        settings.ViewerDefaultAddress = server.Url("/default").toStdString();
        settings.WebSearchSentinel = server.Base().toStdString();
        settings.WebSearchClientId = "pub-test-01";
        settings.BrowserHomePage = server.Url("/home").toStdString();
        settings.BrowserSearchPage = server.Url("/find").toStdString();
        settings.SitePageBase = server.Url("/quorlin/ssd.php").toStdString();
        quorlin::settings::SetCurrentSettings(settings);
        lookup::SetWebSearchPluginFolder(QStringLiteral(QUORLIN_TEST_PLUGIN_DIR));

        const bool online = Online();
        // The probe captures the plain value, not the fixture, so it stays valid if called after
        // the test object is gone.
        modHelp::SetConnectionProbe([online] { return online; });
        mdi = std::make_unique<MDI>();
        mdi->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mdi.get()));
        ASSERT_EQ(mdi->ConnectedState, online ? 1 : 0);
        // One entry more than the four catalogue names.
        ASSERT_EQ(mdi->cboNames->count(), 5);
    }

    void TearDown() override
    {
        mdi.reset();
        // Deletions put off with deleteLater run now, so that no viewer lingers into the next
        // test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lookup::SetWebSearchPluginFolder(QString());
    }

    std::string link(const char* path) const { return server.Url(QString::fromLatin1(path)).toStdString(); }

    // The name must match an entry with its case; otherwise findText gives -1 and the box is left
    // with no selection.
    void Scope(const QString& name) { mdi->cboNames->setCurrentIndex(mdi->cboNames->findText(name)); }

    // The viewer's browser has finished every queued operation and load.
    bool Settled() const
    {
        frmMain* viewer = frmMain::Loaded();
        // Both checks are needed: a page the server holds back is still loading although nothing
        // is queued. Without a viewer the answer is false, so a wait runs to its time limit.
        return viewer && !viewer->wb->IsBusy() && !viewer->wb->IsLoading();
    }
    bool WaitSettled() { return quorlin::test::WaitUntil([this] { return Settled(); }, 20000); }

    QString ViewerPath() const
    {
        frmMain* viewer = frmMain::Loaded();
        // Host, query and fragment are dropped: /search?q=Tar reads as /search.
        return viewer ? viewer->wb->CurrentUrl().path() : QString();
    }

    quorlin::test::LocalHttpServer server;
    quorlin::test::AppFolder folder;
    quorlin::test::MessageBoxAnswerer answerer;
    std::unique_ptr<MDI> mdi;
};

} // namespace viewertest
