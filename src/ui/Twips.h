#pragma once
// Window and control lengths are given in twips (1/1440 inch) and laid out
// in device-independent pixels at 96 dots per inch: 15 twips to a pixel.
#include <QRect>

namespace quorlin::ui {

inline constexpr int TwipsPerPixel = 15;

// A length in twips as pixels, rounded to the nearest pixel (halves away
// from zero).
constexpr int Twips(int twips)
{
    return (twips >= 0 ? twips + TwipsPerPixel / 2 : twips - TwipsPerPixel / 2) / TwipsPerPixel;
}

// A length in pixels as twips (exact).
constexpr int ToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}

// A control's place given in twips (left, top, width, height), in pixels.
constexpr QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(Twips(left), Twips(top), Twips(width), Twips(height));
}

} // namespace quorlin::ui
