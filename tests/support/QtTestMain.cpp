// GoogleTest main for the widget tests: one QApplication for the whole run.
#include <gtest/gtest.h>
#include <QApplication>

#include "QtTestSupport.h"

int main(int argc, char** argv)
{
    quorlin::test::PrepareQtEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorlin-test"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
