#include "Program.h"

#include <QApplication>
#include <QLocale>
#include <QLoggingCategory>

#include <cstdio>

#include "BuildSettings.h"
#include "GlossaryFolder.h"
#include "InstallLayout.h"
#include "Messages.h"
#include "QuorlinVersion.h"
#include "StartupForm.h"
#include "Translators.h"
#include "modDB.h"

namespace quorlin::shell {

void QuietEngineDiagnostics()
{
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        return;
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.debug=false\n"
                                                    "qt.webenginecontext.info=false\n"
                                                    "qt.webengine.*.debug=false\n"
                                                    "qt.webengine.*.info=false"));
}

bool SwitchOffTheEngineSandboxForRoot(unsigned effectiveUserId)
{
    if (effectiveUserId != 0)
        return false;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::fputs("quorlin: running as root: the browser engine's sandbox is switched off\n", stderr);
    return true;
}

int RunProgram()
{
    StartupForm::NameApplication(QApplication::applicationFilePath());
    QApplication::setApplicationVersion(QStringLiteral(QUORLIN_VERSION));
    ui::InstallTranslators(QLocale());

    // Installed or portable, as the install step left it (InstallLayout.h).
    std::string error;
    const auto layout = quorlin::settings::LayoutFor(QApplication::applicationDirPath().toStdString(), &error);
    if (!layout) {
        ui::ShowMessage(QString::fromStdString(error), QMessageBox::Critical);
        return 1;
    }
    auto settings = quorlin::settings::BuildSettings::Load(layout->settingsFolder, &error);
    if (!settings) {
        const QString where = layout->installed
            ? QCoreApplication::translate("main", "The settings file %1 cannot be read.")
                  .arg(QString::fromStdString(layout->settingsFolder + "/" +
                                              quorlin::settings::BuildSettings::FileName))
            : QCoreApplication::translate("main", "The settings file %1 beside the program cannot be read.")
                  .arg(QString::fromLatin1(quorlin::settings::BuildSettings::FileName));
        ui::ShowMessage(where, QMessageBox::Critical);
        return 1;
    }
    modDB::SetDatabasePassword(settings->DatabasePassword);
    quorlin::settings::SetCurrentSettings(std::move(*settings));

    // One copy runs per user over the glossaries this copy ships (beside the
    // executable, or in the installed data folder).
    StartupForm startup(QString::fromStdString(layout->dataFolder));
    // A portable copy keeps its glossaries beside the executable; an installed
    // one works on a per-user copy, whoever runs it. Only the copy that goes
    // on to run may look at or fill those folders.
    update::GlossaryPasswords passwords{quorlin::settings::CurrentSettings().DatabasePassword, {}};
    if (!quorlin::settings::CurrentSettings().EarlierDatabasePassword.empty())
        passwords.earlier.push_back(quorlin::settings::CurrentSettings().EarlierDatabasePassword);
    startup.SetPrepareRun([installed = layout->installed, data = layout->dataFolder, passwords] {
        modDB::SetAppPath(update::PrepareGlossaryFolder(installed, data, passwords));
    });
    startup.Form_Load();
    if (startup.Ended())
        return 0;
    return QApplication::exec();
}

} // namespace quorlin::shell
