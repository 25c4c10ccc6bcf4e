#include "MDI.h"

void MDI::cmdDisplay_Click() {}
void MDI::lstKeys_Click() {}
void MDI::lstKeys_DblClick() {}
void MDI::cmdSearch_Click() {}
void MDI::optExact_Click() {}
void MDI::optWildCard_Click() {}
void MDI::optGoogle_Click() {}
bool MDI::txtKey_KeyPress(int) { return false; }
void MDI::TB_ButtonClick(const QString&) {}
