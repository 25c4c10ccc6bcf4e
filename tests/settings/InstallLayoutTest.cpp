// Installed or portable, and where the settings file and the shipped
// glossaries are: decided by the install marker alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "InstallLayout.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using quorlin::settings::InstallLayout;
using quorlin::settings::LayoutFor;

namespace {

TEST(InstallLayout, WithoutAMarkerEverythingIsBesideTheExecutable)
{
    quorlin::test::TempDir tmp;
    // Beside the executable may be a settings file and glossaries; whether
    // the folder is writable says nothing.
    quorlin::test::WriteFile(tmp / "quorlin.conf", "DatabasePassword=x\n");
    for (const std::string& folder : {tmp.path().string(), tmp.path().string() + "/"}) {
        std::string error;
        const auto layout = LayoutFor(folder, &error);
        ASSERT_TRUE(layout) << error;
        EXPECT_FALSE(layout->installed);
        EXPECT_EQ(layout->programFolder, tmp.path().string());
        EXPECT_EQ(layout->settingsFolder, tmp.path().string());
        EXPECT_EQ(layout->dataFolder, tmp.path().string());
    }
}

TEST(InstallLayout, TheMarkerMakesTheCopyInstalledAndNamesItsFolders)
{
    struct Case {
        const char* name;
        std::string marker;
        std::string settings;  // expected, relative to the scratch root unless absolute
        std::string data;
    };
    const Case cases[] = {
        {"usr_prefix", "SettingsFolder=../../../etc/quorlin\nDataFolder=../../share/quorlin\n", "etc/quorlin",
         "usr/share/quorlin"},
        {"absolute_and_comments", "# written by the install step\r\nSettingsFolder=/etc/quorlin/\r\n\r\nDataFolder=/usr/share/quorlin\r\n",
         "/etc/quorlin", "/usr/share/quorlin"},
        {"unknown_names_ignored", "Colour=blue\nDataFolder=.\nSettingsFolder=conf\n", "usr/lib/quorlin/conf",
         "usr/lib/quorlin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorlin::test::TempDir tmp;
        const fs::path program = tmp / "usr" / "lib" / "quorlin";
        fs::create_directories(program);
        quorlin::test::WriteFile(program / quorlin::settings::InstallMarkerName, c.marker);
        std::string error;
        const auto layout = LayoutFor(program.string(), &error);
        ASSERT_TRUE(layout) << error;
        EXPECT_TRUE(layout->installed);
        auto expected = [&](const std::string& p) {
            return p.starts_with("/") ? p : (tmp.path() / p).lexically_normal().string();
        };
        EXPECT_EQ(layout->programFolder, program.string());
        EXPECT_EQ(layout->settingsFolder, expected(c.settings));
        EXPECT_EQ(layout->dataFolder, expected(c.data));
    }
}

// A marker that is there but useless is an error, never a quiet fall-back to
// the portable layout (which would write into the installed folder).
TEST(InstallLayout, AMarkerThatCannotBeUsedIsAnError)
{
    struct Case {
        const char* name;
        const char* marker;  // nullptr: the marker is a folder, which cannot be read
        const char* says;
    };
    const Case cases[] = {
        {"no_settings_folder", "DataFolder=../../share/quorlin\n", "SettingsFolder"},
        {"no_data_folder", "SettingsFolder=/etc/quorlin\n", "DataFolder"},
        {"empty_values", "SettingsFolder=\nDataFolder=\n", "SettingsFolder"},
        {"empty", "", "SettingsFolder"},
        {"unreadable", nullptr, "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorlin::test::TempDir tmp;
        const fs::path marker = tmp / quorlin::settings::InstallMarkerName;
        if (c.marker)
            quorlin::test::WriteFile(marker, c.marker);
        else
            fs::create_directories(marker);
        std::string error;
        EXPECT_FALSE(LayoutFor(tmp.path().string(), &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find(marker.string()), std::string::npos) << error;
    }
}

} // namespace
