#pragma once
// What assistive technology is told about the program's own kinds of
// control: link labels (the link role, the page as description, nothing for
// a label nobody can see), drop-down lists that were given a name (read by
// that name, their entry as value), windows of no more particular kind
// (frames, not fillers), a workspace's child windows (named by their
// accessible name, and showing while any part of them is on screen), lines
// drawn as separators (separators, not frames)
// and text boxes kept out of sight on purpose (reported hidden, still
// reachable by Tab and still read and written as text boxes). Installing
// twice does nothing.
class QPlainTextEdit;

namespace quorlin::ui {

void InstallAccessibility();

// Marks a multi-line text box that its window keeps out of the user's
// sight, though in the tab order: while no part of it is on screen,
// assistive technology is told it is hidden. Call before the box is first
// asked about (as it is built).
void ReportWhenOutOfSight(QPlainTextEdit* box);

} // namespace quorlin::ui
