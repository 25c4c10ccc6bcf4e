#pragma once
// The application's title: the caption of every window that names the
// product ("Quorlin v" with the build's major and minor version).
#include <QString>

#include "QuorlinVersion.h"

namespace quorlin::ui {

inline QString AppTitle()
{
    return QStringLiteral(QUORLIN_TITLE);
}

} // namespace quorlin::ui
