#include "FilePicker.h"

#include <QFileDialog>
#include <QStringList>

namespace quorlin::update {
namespace {
FilePicker& Picker()
{
    static FilePicker picker;
    return picker;
}

QString PickWithDialog(QWidget* owner)
{
    QFileDialog* CD = OpenFileDialog(owner);
    CD->selectFile(QString());
    if (CD->exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = CD->selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}
} // namespace

void SetFilePicker(FilePicker picker) { Picker() = std::move(picker); }

QString PickUpdateFile(QWidget* parent)
{
    if (Picker())
        return Picker()(parent);
    return PickWithDialog(parent);
}

QFileDialog* OpenFileDialog(QWidget* owner)
{
    if (owner) {
        if (auto* existing = owner->findChild<QFileDialog*>("CD", Qt::FindDirectChildrenOnly))
            return existing;
    }
    // Without an owner the dialog lives for the rest of the run.
    static QFileDialog* ownerless = nullptr;
    if (!owner && ownerless)
        return ownerless;
    auto* CD = new QFileDialog(owner);
    if (!owner)
        ownerless = CD;
    CD->setObjectName("CD");
    CD->setOption(QFileDialog::DontUseNativeDialog, true);
    CD->setFileMode(QFileDialog::ExistingFile);
    CD->setAcceptMode(QFileDialog::AcceptOpen);
    return CD;
}

} // namespace quorlin::update
