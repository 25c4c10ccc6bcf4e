// The per-user glossary folder of an installed copy: first use, upgrades that
// ship a glossary anew, and the portable case.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "GlossaryFolder.h"
#include "JetCreate.h"
#include "TestSupport.h"
#include "modDB.h"

namespace fs = std::filesystem;
using quorlin::store::CreateDatabase;
using quorlin::store::CreateOptions;
using quorlin::store::TextRow;

namespace {

const char* const Password = "Folder1Test2Pass3";

void MakeGlossary(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& terms)
{
    CreateOptions options;
    options.password = Password;
    std::vector<TextRow> rows;
    for (const auto& [key, link] : terms)
        rows.push_back({std::string("tarot"), key, link});
    CreateDatabase(path.string(), options, rows);
}

std::multiset<std::string> Keys(const fs::path& path)
{
    modDB::Connection c;
    modDB::Recordset r;
    modDB::OpenDatabase(c, path.string());
    modDB::OpenRecordset(r, c, "select * from data");
    std::multiset<std::string> keys;
    if (r.RecordCount() == 0)
        return keys;
    for (r.MoveFirst(); !r.AtEnd(); r.MoveNext())
        keys.insert(r.Field("Key").value_or("<null>"));
    return keys;
}

void AppendTerm(const fs::path& path, const std::string& key, const std::string& link)
{
    modDB::Connection c;
    modDB::Recordset r;
    modDB::OpenDatabase(c, path.string());
    modDB::OpenRecordset(r, c, "select * from data");
    r.AddNew();
    r.SetField("names", std::string("tarot"));
    r.SetField("Key", key);
    r.SetField("Link", link);
    r.Update();
}

class GlossaryFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        modDB::SetDatabasePassword(Password);
        fs::create_directories(installed);
    }
    quorlin::test::TempDir tmp;
    fs::path installed = tmp / "lib";
    fs::path user = tmp / "home" / "glossaries";
};

TEST_F(GlossaryFolderTest, PortableCopyKeepsTheApplicationFolder)
{
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
    EXPECT_EQ(update::ChooseGlossaryFolder(installed.string(), true, user.string()), installed.string());
    EXPECT_FALSE(fs::exists(user));
}

TEST_F(GlossaryFolderTest, FirstUseCopiesEveryGlossaryAndLaterRunsKeepTheUsersRows)
{
    MakeGlossary(installed / "pt.dll", {});
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
    quorlin::test::WriteFile(installed / "readme.txt", "not a glossary");

    update::GlossarySyncReport report;
    EXPECT_EQ(update::ChooseGlossaryFolder(installed.string(), false, user.string(), &report), user.string());
    EXPECT_EQ(std::set<std::string>(report.copied.begin(), report.copied.end()),
              (std::set<std::string>{"pt.dll", "tarot.dll"}));
    EXPECT_FALSE(fs::exists(user / "readme.txt"));

    AppendTerm(user / "tarot.dll", "The Magician", "https://a/magician");
    report = update::SyncUserGlossaries(installed.string(), user.string());
    EXPECT_TRUE(report.copied.empty() && report.replaced.empty() && report.merged.empty());
    EXPECT_EQ(Keys(user / "tarot.dll"), (std::multiset<std::string>{"The Fool", "The Magician"}));
}

TEST_F(GlossaryFolderTest, UpgradeReplacesAnUnchangedCopy)
{
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
    update::SyncUserGlossaries(installed.string(), user.string());

    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}, {"The Star", "https://a/star"}});
    const auto report = update::SyncUserGlossaries(installed.string(), user.string());
    EXPECT_EQ(report.replaced, std::vector<std::string>{"tarot.dll"});
    EXPECT_EQ(quorlin::test::ReadFile(user / "tarot.dll"), quorlin::test::ReadFile(installed / "tarot.dll"));
}

TEST_F(GlossaryFolderTest, UpgradeMergesIntoAChangedCopyWithoutLosingEitherSide)
{
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
    update::SyncUserGlossaries(installed.string(), user.string());
    AppendTerm(user / "tarot.dll", "The Magician", "https://a/magician");

    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}, {"The Star", "https://a/star"}});
    auto report = update::SyncUserGlossaries(installed.string(), user.string());
    EXPECT_EQ(report.merged, std::vector<std::string>{"tarot.dll"});
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(Keys(user / "tarot.dll"), (std::multiset<std::string>{"The Fool", "The Magician", "The Star"}));

    // The same installed file again changes nothing.
    report = update::SyncUserGlossaries(installed.string(), user.string());
    EXPECT_TRUE(report.merged.empty() && report.replaced.empty());
    EXPECT_EQ(Keys(user / "tarot.dll").size(), 3u);
}

TEST_F(GlossaryFolderTest, AGlossaryNewInTheUpgradeOrRemovedByTheUserIsCopiedIn)
{
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
    update::SyncUserGlossaries(installed.string(), user.string());
    MakeGlossary(installed / "runes.dll", {{"Fehu", "https://a/fehu"}});
    fs::remove(user / "tarot.dll");

    const auto report = update::SyncUserGlossaries(installed.string(), user.string());
    EXPECT_EQ(std::set<std::string>(report.copied.begin(), report.copied.end()),
              (std::set<std::string>{"runes.dll", "tarot.dll"}));
    EXPECT_EQ(Keys(user / "runes.dll"), (std::multiset<std::string>{"Fehu"}));
}

TEST_F(GlossaryFolderTest, ADamagedUserCopyIsReportedAndLeftAlone)
{
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
    update::SyncUserGlossaries(installed.string(), user.string());
    quorlin::test::WriteFile(user / "tarot.dll", "garbage, not a database");
    MakeGlossary(installed / "tarot.dll", {{"The Star", "https://a/star"}});

    const auto report = update::SyncUserGlossaries(installed.string(), user.string());
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_NE(report.failed[0].find("tarot.dll"), std::string::npos);
    EXPECT_EQ(quorlin::test::ReadFile(user / "tarot.dll"), "garbage, not a database");
}

TEST(GlossaryFolderWritable, ProbesTheFolderForReal)
{
    quorlin::test::TempDir tmp;
    EXPECT_TRUE(update::FolderIsWritable(tmp.path().string()));
    EXPECT_FALSE(update::FolderIsWritable((tmp / "no-such-folder").string()));
    quorlin::test::WriteFile(tmp / "file", "x");
    EXPECT_FALSE(update::FolderIsWritable((tmp / "file").string()));
}

} // namespace
