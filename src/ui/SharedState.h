#pragma once
// Process-wide values shared by the lookup handlers and the viewer.
#include <QString>
#include <QtGlobal>

// The address the next load of the viewer opens (the wildcard search also
// leaves its pattern here). The viewer's load step consumes it.
inline QString CurrentLink;
// 1 when the computer was online at start-up, 0 otherwise.
inline qint32 ConnectedState = 0;
