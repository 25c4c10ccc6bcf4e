#pragma once
// Right-to-left layouts for controls the program places by hand. Qt's
// layouts mirror what they place when the layout direction is right to
// left; these helpers do the same for geometry set directly: a place is
// given as for a left-to-right layout (its left counted from the
// container's left edge) and stands at the same distance from the
// container's right edge instead.
#include <QRect>

class QWidget;

namespace quorlin::ui {

// `logical` inside `container` as it stands on screen in the container's
// layout direction. Mirroring twice gives the place back.
QRect VisualRect(const QWidget* container, const QRect& logical);

// Places `w` at `logical` inside its parent, mirrored for a right-to-left parent.
void PlaceMirrored(QWidget* w, const QRect& logical);

// Right to left, moves `w` to its parent's leading (right) edge, keeping its
// top: the place of a control that stands at the left edge left to right.
// Left to right it does nothing.
void KeepAtLeadingEdge(QWidget* w);

// Mirrors the places of all of `container`'s child controls for a
// right-to-left container, so code that places them in left-to-right terms
// can run between UnmirrorChildren and MirrorChildren. The container's
// width at the time of mirroring is remembered: unmirroring uses it, so a
// container resized in between gives its controls their own places back.
// Both do nothing when there is nothing to undo or to do.
void MirrorChildren(QWidget* container);
void UnmirrorChildren(QWidget* container);

} // namespace quorlin::ui
