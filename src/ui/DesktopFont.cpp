/*
 * Turns the desktop font's size into the one scale applied to design lengths and point sizes.
 */
#include "DesktopFont.h"

#include <QApplication>
#include <QFont>

#include "Twips.h"

namespace quorlin::ui {

double FontScale(const QFont& desktop)
{
    double points = desktop.pointSizeF();
    // Sized in pixels, pointSizeF() is -1: 16 pixels give 12 points.
    if (points <= 0 && desktop.pixelSize() > 0)
        points = desktop.pixelSize() * 72.0 / 96.0;
    if (points <= DesignFontPoints)
        return 1.0;
    return points / DesignFontPoints;
}

void FollowDesktopFont()
{
    SetTwipsScale(FontScale(QApplication::font()));
}

double ScaledPoints(double points)
{
    return points * TwipsScale();
}

} // namespace quorlin::ui
