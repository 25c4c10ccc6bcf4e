// Renders the maximized main window at 1280x800 over the bundled sample
// glossaries into a PNG under the build folder and checks it is not blank.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "BuildSettings.h"
#include "GlossaryIndex.h"
#include "MDI.h"
#include "QtTestSupport.h"
#include "TermList.h"
#include "frmAbout.h"
#include <QLabel>
#include "modDB.h"
#include "modHelp.h"

using namespace quorlin;
using quorlin::links::frmAbout;
using quorlin::shell::MDI;

namespace {

// Both paths are fixed by the build through macros, so the program does not depend on the
// directory it is started from.
const QString kAppDir = QStringLiteral(QUORLIN_APP_DIR);
const QString kShot = QStringLiteral(QUORLIN_SCREENSHOT_PATH);

} // namespace

TEST(Screenshot, MaximizedMainWindowWithTheSampleGlossaries)
{
    // The samples are a separate build product. One of their files stands for the whole set, and
    // without it the test is skipped rather than failed.
    if (!QFile::exists(kAppDir + "/pt.dll"))
        GTEST_SKIP() << "the sample glossaries are not built in " << kAppDir.toStdString();
    auto settings = quorlin::settings::BuildSettings::Load(kAppDir.toStdString());
    ASSERT_TRUE(settings.has_value());
    // The password, the settings and the path are shared state that the window uses to read the
    // glossaries while it is shown, so they are set before it is created.
    modDB::SetDatabasePassword(settings->DatabasePassword);
    quorlin::settings::SetCurrentSettings(*settings);
    modDB::SetAppPath(kAppDir.toStdString());
    modHelp::SetConnectionProbe([] { return false; });

    quorlin::test::MessageBoxAnswerer answerer;
    MDI window;
    // Maximizing gives the wanted picture only on a screen of exactly this size; on any other the
    // geometry is set by hand.
    if (QGuiApplication::primaryScreen()->size() == QSize(1280, 800))
        window.showMaximized();
    else {
        window.setGeometry(0, 0, 1280, 800);
        window.show();
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(200);
    EXPECT_TRUE(answerer.Seen().empty());
    EXPECT_GT(window.cboNames->count(), 4);
    EXPECT_GT(window.lstKeys->Count(), 100);

    const QImage image = window.grab().toImage();
    // The maximized window fills the screen; the image is its client area.
    EXPECT_EQ(window.frameGeometry().size(), QSize(1280, 800));
    // grab() returns device pixels, so the logical size is multiplied by the ratio; at a ratio of
    // 2 the image is twice as wide and high.
    EXPECT_EQ(image.size(), window.size() * image.devicePixelRatio());
    QSet<QRgb> colours;
    // Every fourth pixel in both directions is enough to tell a drawn window from a blank one: at
    // most 320 x 200 = 64000 samples at ratio 1.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << "the rendered window looks blank";
    QDir().mkpath(QFileInfo(kShot).path());
    ASSERT_TRUE(image.save(kShot, "PNG"));
}

TEST(Screenshot, AboutWindow)
{
    // Needs no sample glossaries: default settings with a page base are enough for this dialog, so
    // the test also runs where the one above is skipped.
    quorlin::settings::BuildSettings settings;
    settings.SitePageBase = "http://quorlin.example/quorlin/ssd.php";
    quorlin::settings::SetCurrentSettings(settings);
    frmAbout about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    const QImage image = about.grab().toImage();
    QSet<QRgb> colours;
    // The dialog is much smaller than the main window, so the grid is finer here.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << "the rendered window looks blank";
    // Every text fits its label.
    for (QLabel* label : {about.Label2, about.lblHomePage, about.lblCoBrand})
        EXPECT_LE(label->sizeHint().width(), label->width()) << label->objectName().toStdString();
    QDir().mkpath(QFileInfo(kShot).path());
    ASSERT_TRUE(image.save(QFileInfo(kShot).path() + "/about.png", "PNG"));
}

int main(int argc, char** argv)
{
    // A 1280x800 offscreen screen, so that maximized means 1280x800.
    QTemporaryDir config;
    // An explicitly chosen platform or an existing display is respected; the offscreen screen is
    // set up only where neither variable has a value.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        const QString path = config.filePath("screen.json");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"screens":[{"name":"shot","x":0,"y":0,"width":1280,"height":800,)"
                       R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
            // Closed before the path is passed on, so the content is on disk when Qt reads it.
            file.close();
            // Qt picks its platform while QApplication is constructed, so the variable must be set
            // before that. The temporary directory is declared earlier than the application and
            // thus outlives it.
            qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toLocal8Bit());
        }
    }
    quorlin::test::PrepareQtEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorlin-screenshot"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
