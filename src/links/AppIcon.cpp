#include "AppIcon.h"

namespace quorlin {

QIcon AppIcon()
{
    static const QIcon icon(QStringLiteral(":/quorlin/icons/quorlin.svg"));
    return icon;
}

} // namespace quorlin
