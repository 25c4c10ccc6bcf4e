// A real start of the program in a process of its own: the start-up window
// over the application folder given as the first argument, with message
// boxes answered and reported on standard output, one per line.
#include <cstdio>

#include <QApplication>
#include <QSettings>
#include <QSocketNotifier>

#include "MDI.h"
#include "QtTestSupport.h"
#include "StartupForm.h"
#include "modDB.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::shell::StartupForm;

int main(int argc, char* argv[])
{
    quorlin::test::PrepareQtEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorlin-probe"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_probe APPFOLDER [wait]\n");
        return 2;
    }
    modDB::SetAppPath(argv[1]);
    modDB::SetDatabasePassword(quorlin::test::TestPassword());
    // Per-user settings stay inside the test's folder.
    const QString settings = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/user-settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    modHelp::SetConnectionProbe([] { return false; });
    quorlin::test::MessageBoxAnswerer answerer;

    StartupForm startup{QString::fromLocal8Bit(argv[1])};
    // Message boxes shown during the start are answered by the answerer's timer.
    startup.Form_Load();
    for (const auto& seen : answerer.Seen())
        std::printf("message:%s%s\n", seen.text.toUtf8().constData(), seen.onTop ? " (on top)" : "");
    if (startup.Ended()) {
        std::printf("ended\n");
        return 0;
    }
    std::printf("shown:%d maximized:%d\n", startup.MainWindow() && startup.MainWindow()->isVisible() ? 1 : 0,
                startup.MainWindow() && startup.MainWindow()->isMaximized() ? 1 : 0);
    std::printf("startup-hidden:%d\n", startup.isVisible() ? 0 : 1);
    std::fflush(stdout);
    // Stay up until the parent says so (a line on standard input), holding
    // the lock and answering second starts: each one that brings a window to
    // the front is reported.
    if (argc > 2 && QString::fromLatin1(argv[2]) == QLatin1String("wait")) {
        QObject::connect(&startup, &StartupForm::BroughtToFront, [&](QWidget* window) {
            std::printf("front:%s active:%d\n", window ? window->objectName().toUtf8().constData() : "none",
                        window && window->isActiveWindow() ? 1 : 0);
            std::fflush(stdout);
        });
        QSocketNotifier input(0, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::printf("waiting\n");
        std::fflush(stdout);
        QApplication::exec();
    }
    return 0;
}
