// Quorlin: answers --help and --version, then hands the run to the shell.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>

#include "Program.h"
#include "QuorlinVersion.h"

using namespace quorlin;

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
    return shell::RunProgram();
}
