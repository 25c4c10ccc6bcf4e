// A whole run in a process of its own: the start-up window over the
// application folder given as the first argument, the main window closed
// one way, the farewell screen closed another way. The process's exit
// status is what the event loop returns. Reports each stage on standard
// output, one line each.
//
//   exit_probe APPFOLDER LOCKNAME MAIN-CLOSE FAREWELL-CLOSE
//   MAIN-CLOSE:     menu | button | closebox | windowsystem
//   FAREWELL-CLOSE: button | closebox | windowsystem
#include <cstdio>

#include <QApplication>
#include <QLockFile>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QWindow>

#include "MDI.h"
#include "QtTestSupport.h"
#include "StartupForm.h"
#include "frmMain.h"
#include "frmNagScreen2.h"
#include "modDB.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::links::frmNagScreen2;
using quorlin::shell::MDI;
using quorlin::shell::StartupForm;
using quorlin::shell::frmMain;

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void report(const char* name, bool value)
{
    std::printf("%s:%d\n", name, value ? 1 : 0);
    std::fflush(stdout);
}

bool closeMain(MDI* mdi, const QString& how)
{
    if (how == QLatin1String("menu"))
        mdi->mnuExit->trigger();
    else if (how == QLatin1String("button"))
        mdi->cmdExit->click();
    else if (how == QLatin1String("closebox"))
        mdi->close();
    else if (how == QLatin1String("windowsystem"))
        mdi->windowHandle()->close();
    else
        return false;
    return true;
}

bool closeFarewell(frmNagScreen2* farewell, const QString& how)
{
    if (how == QLatin1String("button"))
        farewell->cmdClose->click();
    else if (how == QLatin1String("closebox"))
        farewell->close();
    else if (how == QLatin1String("windowsystem"))
        farewell->windowHandle()->close();
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    quorlin::test::PrepareQtEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorlin-exit-probe"));
    if (argc < 4) {
        std::fprintf(stderr, "usage: exit_probe APPFOLDER MAIN-CLOSE FAREWELL-CLOSE\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString mainClose = QString::fromLatin1(argv[2]);
    const QString farewellClose = QString::fromLatin1(argv[3]);

    modDB::SetAppPath(folder.toStdString());
    modDB::SetDatabasePassword(quorlin::test::TestPassword());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder + QStringLiteral("/user-settings"));
    modHelp::SetConnectionProbe([] { return false; });
    quorlin::test::MessageBoxAnswerer answerer;

    StartupForm startup{folder};
    startup.Form_Load();
    if (startup.Ended()) {
        say("ended");
        return 0;
    }
    QPointer<MDI> mdi = startup.MainWindow();
    report("main-shown", mdi && mdi->isVisible());

    QPointer<frmMain> viewer;
    QTimer::singleShot(0, [&] {
        mdi->OpenViewer();
        viewer = frmMain::Loaded();
        report("viewer-shown", viewer && viewer->isVisible());
        if (!closeMain(mdi, mainClose)) {
            say("bad-main-close");
            QCoreApplication::exit(2);
        }
    });
    // Once the farewell screen is up (the main window has been closed): the
    // state of the run, then the end. Looked for every few milliseconds, so
    // the report waits for the screen however slow the machine is; a screen
    // that never comes shows as the timeout below.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        frmNagScreen2* farewell = frmNagScreen2::instance();
        if (!farewell || !farewell->isVisible())
            return;
        watch.stop();
        report("farewell-shown", true);
        report("main-hidden", mdi && !mdi->isVisible());
        report("viewer-gone", viewer.isNull() || !viewer->isVisible());
        report("startup-hidden", !startup.isVisible());
        QLockFile other(StartupForm::LockPath(folder));
        report("lock-held", !other.tryLock(0));
        if (!farewell || !closeFarewell(farewell, farewellClose)) {
            say("bad-farewell-close");
            QCoreApplication::exit(2);
        }
    });
    watch.start();
    // A run that does not end by itself is a failure.
    QTimer::singleShot(30000, [] {
        say("timeout");
        QCoreApplication::exit(3);
    });
    const int status = QApplication::exec();
    say("loop-ended");
    return status;
}
