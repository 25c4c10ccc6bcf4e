#pragma once
// Window and control lengths are given in twips (1/1440 inch) and laid out
// in device-independent pixels: 15 twips to a pixel at 96 dots per inch, at
// the design font. On a desktop whose font is larger than the design font a
// twip grows by the font's ratio to it (the twips scale, set by the widget
// layer from the application's font), so that every length grows with the
// texts it holds. At the design font, and at any smaller one, the scale is 1
// and the lengths stand exactly as given.
#include <QRect>

namespace quorlin::ui {

inline constexpr int TwipsPerPixel = 15;

// The factor every length in twips is laid out by: 1 at the design font.
double TwipsScale();
// Sets the factor; anything below 1, or not a number, counts as 1.
void SetTwipsScale(double scale);

// A length in twips as pixels at the twips scale, rounded to the nearest
// pixel (halves away from zero).
int Twips(int twips);

// A length in pixels as twips at the twips scale (exact at a scale of 1,
// rounded to the nearest twip otherwise).
int ToTwips(int pixels);

// A control's place given in twips (left, top, width, height), in pixels.
inline QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(Twips(left), Twips(top), Twips(width), Twips(height));
}

} // namespace quorlin::ui
