// GoogleTest main for the viewer tests: one QApplication for the run, with
// the browser engine's background traffic switched off.
#include <gtest/gtest.h>
#include <QApplication>

#include "QtTestSupport.h"

int main(int argc, char** argv)
{
    quorlin::test::PrepareQtEnvironment();
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking "
                                              "--disable-component-update --disable-sync --no-first-run");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorlin-test"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
