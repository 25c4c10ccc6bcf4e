#pragma once
// The windows' twips lengths and fixed point sizes are laid out for the
// design font, the desktop font of 9 points that Qt gives a Linux desktop
// of its own. A desktop with a larger font scales them by the font's ratio
// to the design font, so that no text is cut; a smaller font leaves them as
// they are.
class QFont;

namespace quorlin::ui {

inline constexpr double DesignFontPoints = 9.0;

// The ratio of `desktop`'s size to the design font's, never below 1. A font
// sized in pixels counts at 96 dots per inch.
double FontScale(const QFont& desktop);

// Sets the twips scale (Twips.h) from the application's font. Each window
// calls it as it is built, so a window lays itself out for the font of the
// moment; windows already shown keep their layout.
void FollowDesktopFont();

// A point size of the design at the twips scale.
double ScaledPoints(double points);

} // namespace quorlin::ui
