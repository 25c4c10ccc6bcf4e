// The remembered placement and zoom in the per-user settings store, and the
// zoom steps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRect>
#include <QSettings>

#include "Remembered.h"
#include "SettingsSync.h"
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

namespace {

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A settings file is written out whole each time; when the disk cannot take
// the new one, the one before stays as it was, every group in it.
TEST_F(RememberedTest, AWriteCutShortLeavesTheSettingsFileAsItWas)
{
    {
        QSettings file(SettingsFile(), QSettings::IniFormat);
        for (int i = 0; i < 100; ++i)
            file.setValue(QStringLiteral("Other/key%1").arg(i), QString(40, QLatin1Char('a' + i % 26)));
    }
    RememberPlacement({QRect(40, 60, 900, 700), false});
    RememberZoom(1.25);
    const QByteArray before = FileBytes(SettingsFile());
    ASSERT_GT(before.size(), 4096);

    // No file may grow past a size, as a full disk would stop it: the
    // present file's size (the new one is cut near its end), and sizes that
    // leave Qt room for its lock file but cut the new file near its start.
    for (const rlim_t bytes : {static_cast<rlim_t>(before.size()), rlim_t{4096}, rlim_t{200}}) {
        SCOPED_TRACE(bytes);
        {
            const quorlin::test::FileSizeLimit limit(bytes);
            RememberPlacement({QRect(-99999, -99999, 99999, 99999), true});
        }
        EXPECT_EQ(FileBytes(SettingsFile()), before);
        EXPECT_EQ(QDir(QString::fromStdString(dir.path().string())).entryList(QDir::Files),
                  QStringList{QStringLiteral("quorlin-userdata-test.conf")});
    }

    // The next write that fits has the new value and everything before it.
    RememberPlacement({QRect(10, 20, 800, 600), true});
    QSettings file(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("Window/Geometry")).toRect(), QRect(10, 20, 800, 600));
    EXPECT_DOUBLE_EQ(file.value(QStringLiteral("Viewer/Zoom")).toDouble(), 1.25);
    EXPECT_EQ(file.value(QStringLiteral("Other/key99")).toString(), QString(40, QLatin1Char('a' + 99 % 26)));
}

TEST_F(RememberedTest, SyncSettingsSaysWhenTheFileCouldNotBeWrittenWhole)
{
    const QString path = SettingsFile();
    {
        // No file before, and none after a write that does not fit.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("Group/long"), QString(8192, QLatin1Char('x')));
        {
            const quorlin::test::FileSizeLimit limit(1024);
            EXPECT_FALSE(quorlin::ui::SyncSettings(settings));
        }
        EXPECT_FALSE(QFile::exists(path));
    }
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Group"));
        settings.setValue(QStringLiteral("short"), true);
        EXPECT_TRUE(quorlin::ui::SyncSettings(settings));
        settings.endGroup();
    }
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("Group/short")).toBool(), true);
    EXPECT_EQ(QDir(QString::fromStdString(dir.path().string())).entryList(QDir::Files),
              QStringList{QStringLiteral("quorlin-userdata-test.conf")});
}

// Values whose written form reads back as another type are written whole:
// an empty list comes back as no value, numbers and truth values as text.
TEST_F(RememberedTest, SyncSettingsTakesValuesTheFileGivesBackInAnotherForm)
{
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("A/emptyList"), QStringList{});
    settings.setValue(QStringLiteral("A/emptyVariants"), QVariantList{});
    settings.setValue(QStringLiteral("A/list"), QStringList{QStringLiteral("x"), QStringLiteral("y")});
    settings.setValue(QStringLiteral("A/one"), QStringList{QStringLiteral("x")});
    settings.setValue(QStringLiteral("A/true"), true);
    settings.setValue(QStringLiteral("A/number"), 1.25);
    settings.setValue(QStringLiteral("A/bytes"), QByteArray("\x00\x01 bytes", 8));
    settings.setValue(QStringLiteral("A/rect"), QRect(1, 2, 3, 4));
    settings.setValue(QStringLiteral("A/none"), QVariant());
    EXPECT_TRUE(quorlin::ui::SyncSettings(settings));
    EXPECT_TRUE(FileBytes(SettingsFile()).contains("emptyList"));
}

// A guarded write that never ended (the process stopped between Qt's write
// and the check) left the file before it under a second name: the next
// write starts from that one.
TEST_F(RememberedTest, AWriteThatNeverEndedIsUndoneByTheNext)
{
    {
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("A/a"), QStringLiteral("kept"));
        settings.setValue(QStringLiteral("A/b"), QStringLiteral("kept too"));
    }
    const QString kept = SettingsFile() + QStringLiteral(".before-write");
    ASSERT_TRUE(QFile::rename(SettingsFile(), kept));
    {
        QFile cut(SettingsFile());
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write("[A]\na=ke");
    }
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("A/c"), QStringLiteral("new"));
    EXPECT_TRUE(quorlin::ui::SyncSettings(settings));
    EXPECT_FALSE(QFile::exists(kept));
    // Read through a copy: this process holds the file's keys in memory.
    ASSERT_TRUE(QFile::copy(SettingsFile(), SettingsFile() + QStringLiteral(".check")));
    const QSettings written(SettingsFile() + QStringLiteral(".check"), QSettings::IniFormat);
    EXPECT_EQ(written.value(QStringLiteral("A/a")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(written.value(QStringLiteral("A/b")).toString(), QStringLiteral("kept too"));
    EXPECT_EQ(written.value(QStringLiteral("A/c")).toString(), QStringLiteral("new"));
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
