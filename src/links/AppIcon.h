#pragma once
// The application icon, drawn by us and built into the program.
#include <QIcon>

namespace quorlin {
QIcon AppIcon();
}
