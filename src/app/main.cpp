// Quorlin: answers --help and --version, then hands the run to the shell.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>

#include <unistd.h>

#include "Program.h"
#include "QuorlinVersion.h"

using namespace quorlin;

namespace {

constexpr int ExitUsage = 2;

// The program takes no arguments of its own but --help and --version; Qt's
// standard options (-platform, -style, -reverse, -session, -display, ...)
// are taken by the application object, which removes them from the
// arguments it keeps. --help and --version are answered by a core
// application, before any window system is asked for, so that both work
// without a display; every other check runs once the application exists.
// Returns the exit status when the run ends here.
std::optional<int> AnswerCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Glossary of psychic and tarot terms. Besides Qt's standard options (-platform, -style, "
                       "-reverse, ...) the program has no other options."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help and exits."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(arguments)) {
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

// The command line checked in a core application (no display needed), over
// the arguments without Qt's standard options: --help, --version and
// wrong arguments are answered without a display.
std::optional<int> AnswerWithoutDisplay(int argc, char* argv[])
{
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorlin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORLIN_VERSION));
    // A core application does not know the window system's options: drop
    // them (and their values) before the check, as the GUI application would.
    static const char* const withValue[] = {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                            "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-style",
                                            "-stylesheet", "-session", "-display", "-geometry", "-title",
                                            "-name", "-qmljsdebugger", "-widgetcount"};
    static const char* const alone[] = {"-reverse", "-nograb", "-dograb", "-sync"};
    QStringList kept;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QString& a = all[i];
        bool dropped = false;
        for (const char* option : withValue) {
            if (a == QLatin1String(option) || a == QLatin1String("-") + QLatin1String(option)) {
                ++i;
                dropped = true;
                break;
            }
            if (a.startsWith(QLatin1String(option) + u'=') ||
                a.startsWith(QLatin1String("-") + QLatin1String(option) + u'=')) {
                dropped = true;
                break;
            }
        }
        for (const char* option : alone)
            dropped = dropped || a == QLatin1String(option);
        if (!dropped)
            kept.append(a);
    }
    return AnswerCommandLine(kept);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1) {
        if (const auto status = AnswerWithoutDisplay(argc, argv))
            return *status;
    }

    shell::QuietEngineDiagnostics();
    shell::SwitchOffTheEngineSandboxForRoot(::geteuid());
    QApplication app(argc, argv);
    // What the application object did not take as its own options.
    if (const auto status = AnswerCommandLine(QCoreApplication::arguments()))
        return *status;
    return shell::RunProgram();
}
