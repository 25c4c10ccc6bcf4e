#pragma once
// Whether the texts of a window's controls fit the room their geometry gives
// them, measured with each control's own font metrics: a one-line text
// against its width (and the height of its ink), a wrapped text against its
// height at its width, a button's caption against the style's contents
// rectangle, a group box's title against the box's width. Controls the user cannot see (hidden, or wholly covered or
// clipped away) are left out.
#include <QString>
#include <QStringList>

class QWidget;

namespace quorlin::test {

struct CutText {
    QString object;   // the control's object name
    QString text;     // its text as shown
    QString why;      // what does not fit, with the measures in pixels
};

// Every control of `window` whose text is cut.
QList<CutText> CutTexts(const QWidget* window);

// The same list, one line per control, for a failure message.
QString Describe(const QList<CutText>& cuts);

} // namespace quorlin::test
