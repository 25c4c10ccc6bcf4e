#pragma once
// Every message of the program goes through ShowMessage: a modal QMessageBox
// titled with the application's title, with the icon and buttons asked for.
// A text whose lines are joined by a lone carriage return shows them as lines.
#include <QMessageBox>
#include <QString>

namespace ui {

// The title every message box carries.
QString MessageTitle();

// The text as the message box shows it (a lone CR, or CR LF, becomes a line break).
QString MessageDisplayText(const QString& text);

QMessageBox::StandardButton ShowMessage(const QString& text,
                                        QMessageBox::Icon icon = QMessageBox::Information,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QWidget* parent = nullptr);

} // namespace ui
