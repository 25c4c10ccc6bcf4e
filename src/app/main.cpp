// Quorlin: answers --help and --version, reads the build settings, then hands
// over to the hidden start-up window.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>
#include <optional>

#include "BuildSettings.h"
#include "GlossaryFolder.h"
#include "Messages.h"
#include "QuorlinVersion.h"
#include "StartupForm.h"
#include "Translators.h"
#include "modDB.h"

namespace {

constexpr int ExitUsage = 2;

// The program takes no arguments but --help and --version. They are answered
// by a core application, before any window system is asked for: both work
// without a display. Returns the exit status when the run ends here.
std::optional<int> AnswerCommandLine(int argc, char* argv[])
{
    if (argc <= 1)
        return std::nullopt;
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorlin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORLIN_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Glossary of psychic and tarot terms. The program has no other options."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help and exits."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "quorlin: %s\nTry 'quorlin --help'.\n", qPrintable(parser.errorText()));
        return ExitUsage;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "quorlin: unexpected argument '%s'\nTry 'quorlin --help'.\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return ExitUsage;
    }
    if (parser.isSet(help) || parser.isSet(version)) {
        QString text = QStringLiteral("quorlin (Quorlin) " QUORLIN_VERSION "\n");
        if (parser.isSet(help)) {
            // The first line names the program as the user calls it, not the
            // path of the executable behind the launcher.
            text = parser.helpText();
            text.replace(0, text.indexOf(u'\n'), QStringLiteral("Usage: quorlin [options]"));
        }
        std::fputs(qPrintable(text), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const auto status = AnswerCommandLine(argc, argv))
        return *status;

    QApplication app(argc, argv);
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
