#include "Program.h"

#include <QApplication>
#include <QLocale>
#include <QStandardPaths>

#include "BuildSettings.h"
#include "GlossaryFolder.h"
#include "Messages.h"
#include "QuorlinVersion.h"
#include "StartupForm.h"
#include "Translators.h"
#include "modDB.h"

namespace shell {

int RunProgram()
{
    StartupForm::NameApplication(QApplication::applicationFilePath());
    QApplication::setApplicationVersion(QStringLiteral(QUORLIN_VERSION));
    ui::InstallTranslators(QLocale());

    const QString folder = QApplication::applicationDirPath();
    std::string error;
    auto settings = quorlin::store::BuildSettings::Load(folder.toStdString(), &error);
    if (!settings) {
        ui::ShowMessage(QCoreApplication::translate("main", "The settings file %1 beside the program cannot be read.")
                            .arg(QString::fromLatin1(quorlin::store::BuildSettings::FileName)),
                        QMessageBox::Critical);
        return 1;
    }
    modDB::SetDatabasePassword(settings->DatabasePassword);
    quorlin::store::SetCurrentSettings(std::move(*settings));

    // One copy runs per user over the glossaries beside this executable.
    StartupForm startup(folder);
    // A portable copy keeps its glossaries beside the executable; an installed
    // one (a folder the user cannot write) works on a per-user copy. Only the
    // copy that goes on to run may look at or fill those folders.
    startup.SetPrepareRun([folder] {
        const std::string appFolder = folder.toStdString();
        const QString userFolder =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/glossaries");
        modDB::SetAppPath(update::ChooseGlossaryFolder(appFolder, update::FolderIsWritable(appFolder),
                                                       userFolder.toStdString()));
    });
    startup.Form_Load();
    if (startup.Ended())
        return 0;
    return QApplication::exec();
}

} // namespace shell
