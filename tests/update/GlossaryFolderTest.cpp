// The per-user glossary folder of an installed copy: first use, upgrades that
// ship a glossary anew, and the portable case.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

#include "GlossaryFolder.h"
#include "JetCreate.h"
#include "TestSupport.h"
#include "modDB.h"

using namespace quorlin;

namespace fs = std::filesystem;
using quorlin::store::CreateDatabase;
using quorlin::store::CreateOptions;
using quorlin::store::TextRow;

namespace {

const char* const Password = "Folder1Test2Pass3";

void MakeGlossary(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& terms,
                  const char* password = Password)
{
    CreateOptions options;
    options.password = password;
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
    update::GlossaryPasswords passwords{Password, {}};
};

TEST_F(GlossaryFolderTest, PortableCopyKeepsTheApplicationFolder)
{
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
    EXPECT_EQ(update::ChooseGlossaryFolder(false, installed.string(), user.string(), passwords), installed.string());
    EXPECT_FALSE(fs::exists(user));
}

// The start of a portable copy removes killed writers' temporary files
// from its glossaries exactly as an installed copy's start does from the
// user's folder; a writer's file still held stays.
TEST_F(GlossaryFolderTest, EitherCopysStartRemovesKilledWritersTemporaryFiles)
{
    for (const bool installedCopy : {false, true}) {
        SCOPED_TRACE(installedCopy ? "installed" : "portable");
        const fs::path folder = installedCopy ? user : installed;
        fs::create_directories(folder);
        MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
        const fs::path killed = folder / ".tarot.dll.0123456789abcdef.tmp";
        const fs::path working = folder / ".tarot.dll.fedcba9876543210.tmp";
        quorlin::test::WriteFile(killed, "half a file");
        quorlin::test::WriteFile(working, "a writer at work");
        const int held = ::open(working.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        if (installedCopy)
            update::ChooseGlossaryFolder(true, installed.string(), user.string(), passwords);
        else
            update::PrepareGlossaryFolder(false, installed.string(), passwords);
        EXPECT_FALSE(fs::exists(killed));
        EXPECT_TRUE(fs::exists(working));
        ::close(held);
        fs::remove(working);
    }
}

// An installed copy never works in its installed folder, even when the user
// who runs it (root, say) may write there: the folder is left byte for byte
// as it was and the user's folder gets the glossaries.
TEST_F(GlossaryFolderTest, InstalledCopyUsesTheUsersFolderEvenWhereItMayWrite)
{
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
    const std::string before = quorlin::test::ReadFile(installed / "tarot.dll");
    ASSERT_EQ(::access(installed.c_str(), W_OK), 0);
    EXPECT_EQ(update::ChooseGlossaryFolder(true, installed.string(), user.string(), passwords), user.string());
    AppendTerm(user / "tarot.dll", "The Magician", "https://a/magician");
    EXPECT_EQ(quorlin::test::ReadFile(installed / "tarot.dll"), before);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(installed), fs::directory_iterator()),
              std::vector<fs::path>{installed / "tarot.dll"});
    EXPECT_EQ(Keys(user / "tarot.dll"), (std::multiset<std::string>{"The Fool", "The Magician"}));
}

TEST_F(GlossaryFolderTest, FirstUseCopiesEveryGlossaryAndLaterRunsKeepTheUsersRows)
{
    MakeGlossary(installed / "pt.dll", {});
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
    quorlin::test::WriteFile(installed / "readme.txt", "not a glossary");

    update::GlossarySyncReport report;
    EXPECT_EQ(update::ChooseGlossaryFolder(true, installed.string(), user.string(), passwords, &report), user.string());
    EXPECT_EQ(std::set<std::string>(report.copied.begin(), report.copied.end()),
              (std::set<std::string>{"pt.dll", "tarot.dll"}));
    EXPECT_FALSE(fs::exists(user / "readme.txt"));

    AppendTerm(user / "tarot.dll", "The Magician", "https://a/magician");
    report = update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    EXPECT_TRUE(report.copied.empty() && report.replaced.empty() && report.merged.empty());
    EXPECT_EQ(Keys(user / "tarot.dll"), (std::multiset<std::string>{"The Fool", "The Magician"}));
}

TEST_F(GlossaryFolderTest, UpgradeReplacesAnUnchangedCopy)
{
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
    update::SyncUserGlossaries(installed.string(), user.string(), passwords);

    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}, {"The Star", "https://a/star"}});
    const auto report = update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    EXPECT_EQ(report.replaced, std::vector<std::string>{"tarot.dll"});
    EXPECT_EQ(quorlin::test::ReadFile(user / "tarot.dll"), quorlin::test::ReadFile(installed / "tarot.dll"));
}

TEST_F(GlossaryFolderTest, UpgradeMergesIntoAChangedCopyWithoutLosingEitherSide)
{
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
    update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    AppendTerm(user / "tarot.dll", "The Magician", "https://a/magician");

    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}, {"The Star", "https://a/star"}});
    auto report = update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    EXPECT_EQ(report.merged, std::vector<std::string>{"tarot.dll"});
    EXPECT_TRUE(report.failed.empty());
    EXPECT_EQ(Keys(user / "tarot.dll"), (std::multiset<std::string>{"The Fool", "The Magician", "The Star"}));

    // The same installed file again changes nothing.
    report = update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    EXPECT_TRUE(report.merged.empty() && report.replaced.empty());
    EXPECT_EQ(Keys(user / "tarot.dll").size(), 3u);
}

TEST_F(GlossaryFolderTest, AGlossaryNewInTheUpgradeOrRemovedByTheUserIsCopiedIn)
{
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
    update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    MakeGlossary(installed / "runes.dll", {{"Fehu", "https://a/fehu"}});
    fs::remove(user / "tarot.dll");

    const auto report = update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    EXPECT_EQ(std::set<std::string>(report.copied.begin(), report.copied.end()),
              (std::set<std::string>{"runes.dll", "tarot.dll"}));
    EXPECT_EQ(Keys(user / "runes.dll"), (std::multiset<std::string>{"Fehu"}));
}

TEST_F(GlossaryFolderTest, ADamagedUserCopyIsReportedAndLeftAlone)
{
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "https://a/fool"}});
    update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    quorlin::test::WriteFile(user / "tarot.dll", "garbage, not a database");
    MakeGlossary(installed / "tarot.dll", {{"The Star", "https://a/star"}});

    const auto report = update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_NE(report.failed[0].find("tarot.dll"), std::string::npos);
    EXPECT_EQ(quorlin::test::ReadFile(user / "tarot.dll"), "garbage, not a database");
}

// Glossary file names with spaces, percent signs, line ends: the record of
// what was installed keeps each name whole, so an upgrade still tells an
// unchanged copy (replaced) from a changed one (merged).
TEST_F(GlossaryFolderTest, AnyFileNameSurvivesTheRecordOfInstalledFiles)
{
    const std::vector<std::string> names = {"my tarot.dll", "100% runes.dll", "two\nlines.dll", "cr\r.dll",
                                            "%0A.dll", "  spaced  .dll"};
    for (const auto& name : names)
        MakeGlossary(installed / name, {{"The Fool", "https://a/fool"}});
    auto report = update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    EXPECT_EQ(report.copied.size(), names.size());
    EXPECT_TRUE(report.failed.empty()) << report.failed.front();
    const std::string record = quorlin::test::ReadFile(user / update::StateFileName);
    EXPECT_EQ(record.rfind(std::string(update::StateHeader) + "\n", 0), 0u) << record;
    // The header, the password the copies were made with, one line a glossary.
    EXPECT_NE(record.find(std::string("\npassword=") + Password + "\n"), std::string::npos) << record;
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), static_cast<long>(names.size()) + 2) << record;

    AppendTerm(user / "my tarot.dll", "The Magician", "https://a/magician");
    for (const auto& name : names)
        MakeGlossary(installed / name, {{"The Fool", "https://a/fool"}, {"The Star", "https://a/star"}});
    report = update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    EXPECT_EQ(report.merged, std::vector<std::string>{"my tarot.dll"});
    EXPECT_EQ(report.replaced.size(), names.size() - 1);
    EXPECT_TRUE(report.copied.empty() && report.failed.empty());
    EXPECT_EQ(Keys(user / "my tarot.dll"), (std::multiset<std::string>{"The Fool", "The Magician", "The Star"}));
    for (const auto& name : names) {
        if (name == "my tarot.dll")
            continue;
        EXPECT_EQ(quorlin::test::ReadFile(user / name), quorlin::test::ReadFile(installed / name)) << name;
    }
}

// The record as earlier versions wrote it ("NAME INSTALLED COPY", names with
// spaces unescaped) is read back once and rewritten in today's form: the
// copies it describes are still known, unchanged ones replaced, changed ones
// merged, and nothing is copied anew over them.
TEST_F(GlossaryFolderTest, TheEarlierRecordIsReadOnceAndRewritten)
{
    MakeGlossary(installed / "my tarot.dll", {{"The Fool", "https://a/fool"}});
    MakeGlossary(installed / "runes.dll", {{"Fehu", "https://a/fehu"}});
    update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    AppendTerm(user / "runes.dll", "Uruz", "https://a/uruz");

    // The same facts in the earlier form, as that version would have left them.
    const std::string record = quorlin::test::ReadFile(user / update::StateFileName);
    std::istringstream in(record);
    std::string line, earlier;
    std::getline(in, line);
    while (std::getline(in, line)) {
        const auto first = line.find(' ');
        const auto second = line.find(' ', first + 1);
        earlier += line.substr(second + 1) + ' ' + line.substr(0, second) + '\n';
    }
    EXPECT_NE(earlier.find("my tarot.dll "), std::string::npos) << earlier;
    quorlin::test::WriteFile(user / update::StateFileName, earlier + "junk line\n");

    MakeGlossary(installed / "my tarot.dll", {{"The Fool", "https://a/fool"}, {"The Star", "https://a/star"}});
    MakeGlossary(installed / "runes.dll", {{"Fehu", "https://a/fehu"}, {"Ansuz", "https://a/ansuz"}});
    const auto report = update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    EXPECT_EQ(report.replaced, std::vector<std::string>{"my tarot.dll"});
    EXPECT_EQ(report.merged, std::vector<std::string>{"runes.dll"});
    EXPECT_TRUE(report.copied.empty() && report.failed.empty());
    EXPECT_EQ(Keys(user / "runes.dll"), (std::multiset<std::string>{"Ansuz", "Fehu", "Uruz"}));
    const std::string rewritten = quorlin::test::ReadFile(user / update::StateFileName);
    EXPECT_EQ(rewritten.rfind(std::string(update::StateHeader) + "\n", 0), 0u) << rewritten;
    EXPECT_EQ(rewritten.find("junk"), std::string::npos) << rewritten;
}

} // namespace

// Temporary files of the store's atomic writer that a killed run left in the
// glossary folder: only files of exactly that naming that no live writer
// holds go; everything else stays. A writer at work holds the lock of its
// temporary file, and of its glossary from before it made that file.
TEST(StaleTemporaries, OnlyUnheldFilesOfTheWritersOwnNamingAreRemoved)
{
    quorlin::test::TempDir tmp;
    const fs::path folder = tmp / "glossaries";
    fs::create_directories(folder);

    enum class Kind { File, Folder, Link };
    enum class Held { No, Itself, ItsGlossary };
    struct Case {
        const char* name;
        Kind kind;
        Held held;
        bool writersName;   // the naming of the store's temporary files
        bool removed;
    };
    const Case cases[] = {
        {".tarot.dll.0123456789abcdef.tmp", Kind::File, Held::No, true, true},
        {".crystal ball.dll.00000000000000ff.tmp", Kind::File, Held::No, true, true},
        {".x.dll.ffffffffffffffff.tmp", Kind::File, Held::No, true, true},
        {".tarot.dll.fedcba9876543210.tmp", Kind::File, Held::Itself, true, false},      // a writer still at work
        {".angels.dll.3333333333333333.tmp", Kind::File, Held::ItsGlossary, true, false}, // a writer about to lock it
        {".angels.dll.1111111111111111.tmp", Kind::Folder, Held::No, true, false},
        {".runes.dll.2222222222222222.tmp", Kind::Link, Held::No, true, false},
        {".tarot.dll.0123456789ABCDEF.tmp", Kind::File, Held::No, false, false},   // not the writer's digits
        {".tarot.dll.0123456789abcde.tmp", Kind::File, Held::No, false, false},    // one digit short
        {".tarot.dll.0123456789abcdef0.tmp", Kind::File, Held::No, false, false},  // one digit too many
        {".tarot.dll.0123456789abcdeg.tmp", Kind::File, Held::No, false, false},
        {"tarot.dll.0123456789abcdef.tmp", Kind::File, Held::No, false, false},    // not hidden
        {".tarot.mdb.0123456789abcdef.tmp", Kind::File, Held::No, false, false},   // not a glossary's
        {"..dll.0123456789abcdef.tmp", Kind::File, Held::No, false, false},        // no glossary name
        {".tarot.dll0123456789abcdef.tmp", Kind::File, Held::No, false, false},
        {".tarot.dll.0123456789abcdef.tmp.keep", Kind::File, Held::No, false, false},
        {".tarot.dll.0123456789abcdef.TMP", Kind::File, Held::No, false, false},
        {"tarot.dll", Kind::File, Held::No, false, false},
    };
    const fs::path linkTarget = tmp / "outside.txt";
    quorlin::test::WriteFile(linkTarget, "kept");
    quorlin::test::WriteFile(folder / "angels.dll", "the glossary");
    std::vector<int> locks;   // held by this process: another open file, as another writer's would be
    auto hold = [&](const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
        locks.push_back(fd);
    };
    std::set<std::string> expectedLeft = {"angels.dll"};
    std::vector<std::string> expectedRemoved;
    for (const Case& c : cases) {
        const fs::path path = folder / c.name;
        switch (c.kind) {
        case Kind::File:
            quorlin::test::WriteFile(path, "partial");
            break;
        case Kind::Folder:
            fs::create_directory(path);
            break;
        case Kind::Link:
            fs::create_symlink(linkTarget, path);
            break;
        }
        if (c.held == Held::Itself)
            hold(path);
        if (c.removed)
            expectedRemoved.emplace_back(c.name);
        else
            expectedLeft.insert(c.name);
        EXPECT_EQ(update::IsGlossaryTemporaryName(c.name), c.writersName) << c.name;
    }
    hold(folder / "angels.dll");
    std::sort(expectedRemoved.begin(), expectedRemoved.end());

    EXPECT_EQ(update::RemoveStaleTemporaries(folder.string()), expectedRemoved);

    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, expectedLeft);
    EXPECT_EQ(quorlin::test::ReadFile(linkTarget), "kept");

    // Once their writers are gone, the held ones go too.
    for (const int fd : locks)
        ::close(fd);
    EXPECT_EQ(update::RemoveStaleTemporaries(folder.string()),
              (std::vector<std::string>{".angels.dll.3333333333333333.tmp", ".tarot.dll.fedcba9876543210.tmp"}));
    // A folder that does not exist is no error.
    EXPECT_TRUE(update::RemoveStaleTemporaries((tmp / "missing").string()).empty());
}

// Copies that an earlier build made under another password: re-protected
// with the current one when that other password is known (remembered by the
// record, or named by the caller), so that the user's rows stay readable and
// the upgrade's rows still arrive; left alone and reported otherwise.
TEST_F(GlossaryFolderTest, CopiesUnderAnEarlierPasswordAreReprotectedWhenItIsKnown)
{
    const char* const Earlier = "Earlier4Build5Pass";
    struct Case {
        const char* name;
        bool recorded;          // the earlier run recorded its password
        bool namedByCaller;     // the caller knows it (an earlier settings file)
        bool reprotected;
    };
    const Case cases[] = {
        {"recorded", true, false, true},
        {"named_by_caller", false, true, true},
        {"unknown", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorlin::test::TempDir dir;
        const fs::path lib = dir / "lib", home = dir / "home";
        fs::create_directories(lib);
        // The earlier build: its files and the user's copies under its password.
        MakeGlossary(lib / "tarot.dll", {{"The Fool", "f"}}, Earlier);
        MakeGlossary(lib / "psychic.dll", {{"Aura", "a"}}, Earlier);
        modDB::SetDatabasePassword(Earlier);
        update::SyncUserGlossaries(lib.string(), home.string(), {Earlier, {}});
        AppendTerm(home / "tarot.dll", "Users Own", "u");   // the user's update import
        if (!c.recorded)
            fs::remove(home / update::StateFileName);
        const std::string userCopyBefore = quorlin::test::ReadFile(home / "tarot.dll");

        // This build: the same glossaries, one term more, under the current password.
        MakeGlossary(lib / "tarot.dll", {{"The Fool", "f"}, {"The Star", "s"}});
        MakeGlossary(lib / "psychic.dll", {{"Aura", "a"}, {"Dowsing", "d"}});
        modDB::SetDatabasePassword(Password);
        update::GlossaryPasswords now{Password, {}};
        if (c.namedByCaller)
            now.earlier.push_back(Earlier);
        const auto report = update::SyncUserGlossaries(lib.string(), home.string(), now);
        EXPECT_TRUE(report.failed.empty()) << report.failed.front();
        if (c.reprotected) {
            EXPECT_EQ(report.reprotected, (std::vector<std::string>{"psychic.dll", "tarot.dll"}));
            EXPECT_TRUE(report.otherPassword.empty());
            EXPECT_EQ(Keys(home / "tarot.dll"), (std::multiset<std::string>{"The Fool", "The Star", "Users Own"}));
            EXPECT_EQ(Keys(home / "psychic.dll"), (std::multiset<std::string>{"Aura", "Dowsing"}));
        } else {
            EXPECT_TRUE(report.reprotected.empty());
            EXPECT_EQ(report.otherPassword, (std::vector<std::string>{"psychic.dll", "tarot.dll"}));
            EXPECT_EQ(quorlin::test::ReadFile(home / "tarot.dll"), userCopyBefore);
        }
    }
}

// A copy re-protected while the user never changed it is still the copy we
// made: the next upgrade replaces it (nothing to merge).
TEST_F(GlossaryFolderTest, AnUnchangedCopyStaysReplaceableAfterItsReprotection)
{
    const char* const Earlier = "Earlier4Build5Pass";
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "f"}}, Earlier);
    modDB::SetDatabasePassword(Earlier);
    update::SyncUserGlossaries(installed.string(), user.string(), {Earlier, {}});
    MakeGlossary(installed / "tarot.dll", {{"The Fool", "f"}, {"The Star", "s"}});
    modDB::SetDatabasePassword(Password);
    auto report = update::SyncUserGlossaries(installed.string(), user.string(), passwords);
    EXPECT_EQ(report.reprotected, std::vector<std::string>{"tarot.dll"});
    EXPECT_EQ(report.replaced, std::vector<std::string>{"tarot.dll"});
    EXPECT_EQ(quorlin::test::ReadFile(user / "tarot.dll"), quorlin::test::ReadFile(installed / "tarot.dll"));
}
