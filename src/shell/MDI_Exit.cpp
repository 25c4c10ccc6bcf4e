// Leaving the main window: every way of closing it hands over to the
// farewell screen, and the definition viewer goes with it.
#include "MDI.h"

#include "frmNagScreen2.h"
#include "modHelp.h"

#include <QCloseEvent>
#include <QMdiArea>

namespace quorlin::shell {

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
    auto* farewell = new links::frmNagScreen2();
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
    // At the end of the run every window closes, this one included: that
    // close only takes the child windows along.
    if (modHelp::Unloading()) {
        if (workspace)
            workspace->closeAllSubWindows();
        return;
    }
    MDIForm_Unload();
}

} // namespace quorlin::shell
