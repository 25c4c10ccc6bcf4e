#include "Messages.h"

#include <QApplication>

namespace quorlin::ui {

QString MessageTitle()
{
    return QStringLiteral("Quorlin");
}

QString MessageDisplayText(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

namespace {

QMessageBox::StandardButton showBox(const QString& text, QMessageBox::Icon icon,
                                    QMessageBox::StandardButtons buttons, QWidget* parent, bool onTop)
{
    QMessageBox box(icon, MessageTitle(), MessageDisplayText(text), buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // After the modality, which sets the window's flags afresh.
    if (onTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (buttons & QMessageBox::Ok)
        box.setDefaultButton(QMessageBox::Ok);
    else if (buttons & QMessageBox::Yes)
        box.setDefaultButton(QMessageBox::Yes);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

QMessageBox::StandardButton ShowMessage(const QString& text, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons, QWidget* parent)
{
    if (!parent)
        parent = QApplication::activeWindow();
    return showBox(text, icon, buttons, parent, false);
}

QMessageBox::StandardButton ShowMessageOnTop(const QString& text, QMessageBox::Icon icon,
                                             QMessageBox::StandardButtons buttons)
{
    return showBox(text, icon, buttons, nullptr, true);
}

} // namespace quorlin::ui
