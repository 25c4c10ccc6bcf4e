#pragma once
// The application icon, drawn by us and built into the program.
#include <QIcon>

namespace quorlin {
QIcon AppIcon();
// Converts a length in twips to device-independent pixels (15 twips each).
constexpr int Twips(int twips) { return (twips >= 0 ? twips + 7 : twips - 7) / 15; }
}
