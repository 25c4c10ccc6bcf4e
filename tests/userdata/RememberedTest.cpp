// The remembered placement and zoom in the per-user settings store, and the
// zoom steps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include "Remembered.h"
#include "TestSupport.h"

using namespace quorlin::userdata;

namespace {

class RememberedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QCoreApplication::setApplicationName(QStringLiteral("quorlin-userdata-test"));
        const QString folder = QString::fromStdString(dir.path().string());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    }
    QString SettingsFile() const
    {
        return QString::fromStdString((dir / "quorlin-userdata-test.conf").string());
    }
    quorlin::test::TempDir dir;
};

} // namespace

TEST_F(RememberedTest, NothingIsRememberedAtFirst)
{
    EXPECT_FALSE(RememberedPlacement().has_value());
    EXPECT_FALSE(RememberedZoom().has_value());
}

TEST_F(RememberedTest, PlacementAndZoomAreInTheSettingsFileAtOnce)
{
    RememberPlacement({QRect(40, 60, 900, 700), false});
    RememberZoom(1.25);
    // Another reader of the file (a later run) sees them without this one syncing again.
    QSettings file(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("Window/Geometry")).toRect(), QRect(40, 60, 900, 700));
    EXPECT_EQ(file.value(QStringLiteral("Window/Maximized")).toBool(), false);
    EXPECT_DOUBLE_EQ(file.value(QStringLiteral("Viewer/Zoom")).toDouble(), 1.25);

    EXPECT_EQ(RememberedPlacement(), (WindowPlacement{QRect(40, 60, 900, 700), false}));
    EXPECT_EQ(RememberedZoom(), 1.25);
    RememberPlacement({QRect(0, 0, 1200, 800), true});
    EXPECT_EQ(RememberedPlacement(), (WindowPlacement{QRect(0, 0, 1200, 800), true}));
}

TEST_F(RememberedTest, UnusableValuesAreNotRemembered)
{
    {
        QSettings file(SettingsFile(), QSettings::IniFormat);
        file.setValue(QStringLiteral("Window/Geometry"), QRect(0, 0, 5, 5));
        file.setValue(QStringLiteral("Window/Maximized"), false);
        file.setValue(QStringLiteral("Viewer/Zoom"), QStringLiteral("huge"));
    }
    EXPECT_FALSE(RememberedPlacement().has_value());
    EXPECT_FALSE(RememberedZoom().has_value());
    {
        QSettings file(SettingsFile(), QSettings::IniFormat);
        file.setValue(QStringLiteral("Viewer/Zoom"), 9.0);
    }
    EXPECT_FALSE(RememberedZoom().has_value());
}

TEST(ZoomSteps, GoThroughTheUsualStepsAndStopAtTheBounds)
{
    struct Case { qreal from, in, out; };
    for (const Case c : {Case{1.0, 1.1, 0.9}, Case{1.1, 1.25, 1.0}, Case{0.25, 0.33, 0.25}, Case{5.0, 5.0, 4.0},
                         Case{1.05, 1.1, 1.0}, Case{0.3, 0.33, 0.25}}) {
        SCOPED_TRACE(c.from);
        EXPECT_DOUBLE_EQ(ZoomInStep(c.from), c.in);
        EXPECT_DOUBLE_EQ(ZoomOutStep(c.from), c.out);
    }
}
