// Leaving the main window: every way of closing it hands over to the
// farewell screen, and the definition viewer goes with it.
#include "MDI.h"

#include "frmNagScreen2.h"
#include "modHelp.h"

#include <QCloseEvent>
#include <QMdiArea>

namespace {
// Set once the window has handed over to the farewell screen; a later close
// (the closing of every window at the end of the run) only lets it go.
constexpr const char* UnloadedProperty = "quorlinUnloaded";
} // namespace

void MDI::mnuExit_Click()
{
    close();
}

void MDI::cmdExit_Click()
{
    mnuExit_Click();
}

void MDI::MDIForm_Unload()
{
    auto* farewell = new frmNagScreen2();
    farewell->setAttribute(Qt::WA_DeleteOnClose);
    farewell->show();
    // The start-up window stays hidden for the rest of the run; the viewer
    // and any other child window close with the main window.
    if (workspace)
        workspace->closeAllSubWindows();
}

void MDI::closeEvent(QCloseEvent* event)
{
    // The main window's close is never refused.
    event->accept();
    if (property(UnloadedProperty).toBool() || modHelp::Unloading()) {
        if (workspace)
            workspace->closeAllSubWindows();
        return;
    }
    setProperty(UnloadedProperty, true);
    MDIForm_Unload();
}
