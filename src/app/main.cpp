// Quorlin: reads the build settings beside the executable, then hands over to
// the hidden start-up window.
#include <QApplication>
#include <QStandardPaths>

#include "BuildSettings.h"
#include "GlossaryFolder.h"
#include "Messages.h"
#include "StartupForm.h"
#include "modDB.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    StartupForm::NameApplication(QApplication::applicationFilePath());
    QApplication::setApplicationVersion(QStringLiteral(QUORLIN_VERSION));

    const QString folder = QApplication::applicationDirPath();
    std::string error;
    auto settings = quorlin::store::BuildSettings::Load(folder.toStdString(), &error);
    if (!settings) {
        ui::ShowMessage(QStringLiteral("The settings file %1 beside the program cannot be read.")
                                .arg(QString::fromLatin1(quorlin::store::BuildSettings::FileName)),
                            QMessageBox::Critical);
        return 1;
    }
    modDB::SetDatabasePassword(settings->DatabasePassword);
    quorlin::store::SetCurrentSettings(std::move(*settings));

    StartupForm startup;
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
