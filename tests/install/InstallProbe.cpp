// The start of an installed program, without its windows: the same steps
// main() takes to find the settings file and choose the glossary folder,
// then an update import into that folder.
//   install_probe PROGRAM_FOLDER UPDATE_FILE
// Prints "installed" or "portable", the glossary folder and the rows added;
// ends with 0 when the import added rows and nothing failed.
#include <QCoreApplication>

#include <cstdio>
#include <string>

#include "BuildSettings.h"
#include "GlossaryFolder.h"
#include "InstallLayout.h"
#include "UpdateImport.h"
#include "modDB.h"

using namespace quorlin;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: install_probe PROGRAM_FOLDER UPDATE_FILE\n");
        return 2;
    }
    // The program names itself after its executable, "quorlin"; the per-user
    // folder is named after the application.
    QCoreApplication::setApplicationName(QStringLiteral("quorlin"));

    std::string error;
    const auto layout = quorlin::settings::LayoutFor(argv[1], &error);
    if (!layout) {
        std::fprintf(stderr, "install_probe: %s\n", error.c_str());
        return 1;
    }
    const auto settings = quorlin::settings::BuildSettings::Load(layout->settingsFolder, &error);
    if (!settings) {
        std::fprintf(stderr, "install_probe: %s\n", error.c_str());
        return 1;
    }
    modDB::SetDatabasePassword(settings->DatabasePassword);
    update::GlossaryPasswords passwords{settings->DatabasePassword, {}};
    if (!settings->EarlierDatabasePassword.empty())
        passwords.earlier.push_back(settings->EarlierDatabasePassword);
    update::GlossarySyncReport report;
    modDB::SetAppPath(update::PrepareGlossaryFolder(layout->installed, layout->dataFolder, passwords, &report));
    for (const auto& failure : report.failed)
        std::fprintf(stderr, "install_probe: %s\n", failure.c_str());

    const update::ImportResult result = update::ImportUpdateFile(argv[2]);
    std::printf("%s\n%s\n%lld\n", layout->installed ? "installed" : "portable", modDB::AppPath().c_str(),
                static_cast<long long>(result.rowsAppended));
    for (const auto& failure : result.failures)
        std::fprintf(stderr, "install_probe: %s: %s\n", failure.path.c_str(), failure.message.c_str());
    return result.rowsAppended > 0 && result.failures.empty() && report.failed.empty() ? 0 : 1;
}
