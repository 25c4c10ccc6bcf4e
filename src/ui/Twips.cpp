/*
 * Converts between twips and pixels through one process-wide scale, held in an atomic so that it
 * can be read and set from different threads.
 */
#include "Twips.h"

#include <atomic>
#include <cmath>

namespace quorlin::ui {

namespace {

std::atomic<double>& scaleValue()
{
    static std::atomic<double> scale{1.0};
    return scale;
}

} // namespace

double TwipsScale()
{
    return scaleValue().load(std::memory_order_relaxed);
}

void SetTwipsScale(double scale)
{
    scaleValue().store(std::isfinite(scale) && scale > 1.0 ? scale : 1.0, std::memory_order_relaxed);
}

int Twips(int twips)
{
    // At scale 1 integers do the rounding: 22 twips give 29 / 15 = 1 pixel, 23 give 30 / 15 = 2,
    // and -23 give -2.
    const double scale = TwipsScale();
    if (scale == 1.0)
        return (twips >= 0 ? twips + TwipsPerPixel / 2 : twips - TwipsPerPixel / 2) / TwipsPerPixel;
    return static_cast<int>(std::lround(twips * scale / TwipsPerPixel));
}

int ToTwips(int pixels)
{
    const double scale = TwipsScale();
    if (scale == 1.0)
        return pixels * TwipsPerPixel;
    return static_cast<int>(std::lround(pixels * double(TwipsPerPixel) / scale));
}

} // namespace quorlin::ui
