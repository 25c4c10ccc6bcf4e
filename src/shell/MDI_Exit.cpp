#include "MDI.h"

#include <QCloseEvent>

void MDI::mnuExit_Click() { close(); }
void MDI::cmdExit_Click() { close(); }
void MDI::MDIForm_Unload() {}
void MDI::closeEvent(QCloseEvent* event) { MDIForm_Unload(); event->accept(); }
