#include "MDI.h"

void MDI::mnuUpdate_Click() {}
