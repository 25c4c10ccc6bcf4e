#pragma once
// The colours the windows give their fixed bands and links, for the palette in
// use. A light palette gets the windows' own colours exactly. Under a dark
// palette (a window colour darker than its text) a fixed colour that would
// glare or be hard to read gets a variant that keeps its hue and reaches the
// contrast asked for text (WCAG AA, 4.5:1) against the background it stands on.
#include <QColor>
#include <QPalette>

namespace quorlin::ui {

// The contrast asked for text (WCAG 2 AA, normal size).
inline constexpr double kTextContrast = 4.5;
// The stricter contrast (WCAG 2 AAA), used where a band must stop glaring.
inline constexpr double kStrongContrast = 7.0;

// WCAG 2 relative luminance, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& colour);
// WCAG 2 contrast ratio, 1 to 21, the same whichever colour comes first.
double ContrastRatio(const QColor& a, const QColor& b);
// A palette whose window colour is darker than its window text.
bool IsDarkPalette(const QPalette& palette);

// `colour` when it already reaches `ratio` against `background`; otherwise the
// same hue made lighter (on a dark background) or darker (on a light one) just
// far enough to reach it.
QColor WithContrast(const QColor& colour, const QColor& background, double ratio = kTextContrast);

struct BandColours {
    QColor background;
    QColor text;
};

// The places that have fixed colours.
enum class Band {
    Link,        // a link's blue text on the window's own background
    WhiteBand,   // blue link text on a white band (the toolbar's forum band)
    RedBand,     // white text on a red band (the toolbar's program band)
    WhitePage,   // a white window with the palette's text (the farewell screen)
};

// The colours of `band` under `palette`.
BandColours ColoursFor(Band band, const QPalette& palette);

} // namespace quorlin::ui
