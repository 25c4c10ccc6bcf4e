#pragma once
// Every message of the program goes through ShowMessage: a modal QMessageBox
// titled with the application's title, with the icon and buttons asked for.
// A text whose lines are joined by a lone carriage return shows them as lines.
#include <QMessageBox>
#include <QString>

namespace quorlin::ui {

// The title every message box carries.
QString MessageTitle();

// The text as the message box shows it (a lone CR, or CR LF, becomes a line break).
QString MessageDisplayText(const QString& text);

QMessageBox::StandardButton ShowMessage(const QString& text,
                                        QMessageBox::Icon icon = QMessageBox::Information,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QWidget* parent = nullptr);

// The same message, kept above every other window, also those that stay on
// top themselves: for a message that has no window of its own to stand over,
// such as the one a second copy shows over the running copy's windows.
QMessageBox::StandardButton ShowMessageOnTop(const QString& text,
                                             QMessageBox::Icon icon = QMessageBox::Information,
                                             QMessageBox::StandardButtons buttons = QMessageBox::Ok);

} // namespace quorlin::ui
