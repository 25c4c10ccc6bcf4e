#pragma once
// How the update import asks for its file. By default the main window's
// open-file dialog CD (Qt's own dialog, every file offered, no filter);
// tests put a function of their own in its place.
#include <functional>

#include <QString>

class QFileDialog;
class QWidget;

namespace quorlin::update {

// Returns the chosen file's path, or an empty string when the user chose nothing.
using FilePicker = std::function<QString(QWidget* parent)>;

// Replaces the picker; an empty function restores the dialog.
void SetFilePicker(FilePicker picker);
QString PickUpdateFile(QWidget* parent);

// The dialog CD of `owner`, created on first use as its child.
QFileDialog* OpenFileDialog(QWidget* owner);

} // namespace quorlin::update
