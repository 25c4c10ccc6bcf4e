#pragma once
// The start of the benchmarks of windows.
#include <QtGlobal>

namespace quorlin::bench {

// An offscreen screen when there is no display.
inline void UseOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace quorlin::bench
