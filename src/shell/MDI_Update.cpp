#include "MDI.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>

#include <exception>

#include "FilePicker.h"
#include "Logging.h"
#include "Messages.h"
#include "UpdateImport.h"
#include "UpdateMessages.h"
#include "frmPB.h"

namespace quorlin::shell {

// File, Update: merges an update file the user picks into the glossaries,
// shows the progress window and asks for a restart, since the term index is
// built only at start-up.
void MDI::mnuUpdate_Click()
{
    const QString chosen = update::PickUpdateFile(this);
    if (chosen.isEmpty())
        return;

    update::ImportResult result;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct RestoreCursor {
            ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
        } restore;
        result = update::ImportUpdateFile(chosen.toStdString());
    } catch (const std::exception& error) {
        // The import writes nothing until its walk is complete, so a failure
        // here leaves every glossary as it was.
        qCWarning(quorlin::log::update).noquote() << "import of" << chosen << "aborted -" << error.what();
        ui::ShowMessage(update::AbortedText(QString::fromStdString(error.what())), QMessageBox::Warning,
                            QMessageBox::Ok, this);
        if (txtKey)
            txtKey->setFocus();
        return;
    }
    if (!result.catalogueUnreadable.empty()) {
        // Nothing was written: no progress window, and no restart to ask for.
        ui::ShowMessage(update::OutcomeText(result), QMessageBox::Warning, QMessageBox::Ok, this);
        if (txtKey)
            txtKey->setFocus();
        return;
    }
    if (result.nothingToUpdate) {
        ui::ShowMessage(update::NothingToUpdateText(), QMessageBox::Information, QMessageBox::Ok, this);
        if (txtKey)
            txtKey->setFocus();
        return;
    }

    {
        update::frmPB progress(this);
        progress.exec();
    }
    ui::ShowMessage(update::OutcomeText(result),
                        result.failures.empty() ? QMessageBox::Information : QMessageBox::Warning,
                        QMessageBox::Ok, this);
    if (txtKey)
        txtKey->setFocus();
}

} // namespace quorlin::shell
