// Changing a file's database password: the new one opens it, the old one no
// longer does, every row reads as before, and a wrong old password writes
// nothing. Created Jet 4 and Jet 3 files and a real Access file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "JetCreate.h"
#include "JetDatabase.h"
#include "JetPassword.h"
#include "StoreError.h"
#include "TestSupport.h"

namespace fs = std::filesystem;
using namespace quorlin::store;

namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

// Opens the file afresh on each call, so the rows come from what is on disk at that moment. Cells
// are copied into owned strings and a null becomes nullopt, which lets two whole tables be
// compared with == and keeps null apart from an empty string.
Rows ReadRows(const fs::path& file, const std::string& password, const std::string& table)
{
    const JetDatabase db = JetDatabase::Open(file.string(), password);
    const auto data = db.readTable(table);
    Rows rows;
    for (std::size_t r = 0; r < data.rowCount(); ++r) {
        std::vector<std::optional<std::string>> row;
        for (std::size_t c = 0; c < data.columnCount(); ++c) {
            const auto cell = data.cell(r, c);
            row.push_back(cell ? std::optional<std::string>(std::string(*cell)) : std::nullopt);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Returns the kind of the StoreError that opening raises. An exception of another type is not
// caught here and fails the test by itself.
ErrorKind OpenError(const fs::path& file, const std::string& password)
{
    try {
        (void)JetDatabase::Open(file.string(), password);
    } catch (const StoreError& e) {
        return e.kind();
    }
    // Reached only when the open succeeded. The failure is recorded here, and Io is returned just
    // to satisfy the signature.
    ADD_FAILURE() << file << " opened with '" << password << "'";
    return ErrorKind::Io;
}

struct PasswordCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as GoogleTest requires.
    const char* name;
    const char* fixture;   // a real file under the fixtures folder; nullptr: created here
    // Picks the format of a created file and also the page size the test compares with, so it has
    // to match a fixture's real format too.
    JetVersion version;
    const char* oldPassword;
    const char* newPassword;
    const char* table;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

class ChangePassword : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(ChangePassword, TheNewPasswordOpensTheSameRows)
{
    const PasswordCase& c = GetParam();
    quorlin::test::TempDir dir;
    const fs::path file = dir / "file.mdb";
    if (c.fixture) {
        const fs::path source = quorlin::test::FixturesDir() / c.fixture;
        if (!fs::exists(source))
            GTEST_SKIP() << "fixture " << source << " is absent";
        fs::copy_file(source, file);
        // The copy can inherit read-only permissions from the fixture, and the password change has
        // to write to it.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    } else {
        CreateOptions options;
        options.version = c.version;
        options.password = c.oldPassword;
        CreateDatabase(file.string(), options,
                       {{std::string("tarot"), std::string("The Fool"), std::string("https://example.org/f")},
                        {std::string("tarot"), std::string("Séance"), std::nullopt}});
    }
    const Rows before = ReadRows(file, c.oldPassword, c.table);
    // With no rows, the later comparison of rows would hold trivially.
    ASSERT_FALSE(before.empty());
    // Snapshot for both byte checks below: the whole file after the refused change, and all pages
    // but the first after the accepted one.
    const std::string bytes = quorlin::test::ReadFile(file);

    // A wrong old password changes nothing.
    EXPECT_FALSE(DatabasePasswordIs(file.string(), "not it"));
    try {
        ChangeDatabasePassword(file.string(), "not it", c.newPassword);
        ADD_FAILURE() << "changed under a wrong old password";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::WrongPassword);
    }
    EXPECT_EQ(quorlin::test::ReadFile(file), bytes);

    EXPECT_TRUE(DatabasePasswordIs(file.string(), c.oldPassword));
    ChangeDatabasePassword(file.string(), c.oldPassword, c.newPassword);
    EXPECT_TRUE(DatabasePasswordIs(file.string(), c.newPassword));
    EXPECT_EQ(ReadRows(file, c.newPassword, c.table), before);
    EXPECT_EQ(OpenError(file, c.oldPassword), ErrorKind::WrongPassword);
    // Only the header page differs.
    const std::string after = quorlin::test::ReadFile(file);
    ASSERT_EQ(after.size(), bytes.size());
    // The header is page 0, so everything from offset 4096 (Jet 4) or 2048 (Jet 3) onwards must
    // stay identical, while the bytes before it must differ.
    const std::size_t page = c.version == JetVersion::Jet4 ? 4096 : 2048;
    EXPECT_EQ(after.substr(page), bytes.substr(page));
    EXPECT_NE(after.substr(0, page), bytes.substr(0, page));
}

// Covers replacing a password in both formats, removing one and adding one; an empty string stands
// for no password. The new password of jet3_created has 20 characters and must be accepted,
// whereas the 23 characters of too_long below must be refused.
INSTANTIATE_TEST_SUITE_P(
    Files, ChangePassword,
    ::testing::Values(PasswordCase{"jet4_created", nullptr, JetVersion::Jet4, "Earlier4Build5Pass", "qDHy4NIXDd5GYsNMc4", "data"},
                      PasswordCase{"jet3_created", nullptr, JetVersion::Jet3, "Earlier4Build5Pass", "Another20Characters1", "data"},
                      PasswordCase{"jet4_to_none", nullptr, JetVersion::Jet4, "Earlier4Build5Pass", "", "data"},
                      PasswordCase{"jet4_from_none", nullptr, JetVersion::Jet4, "", "Now1Protected", "data"},
                      PasswordCase{"jet4_access_file", "jet4/mdbreader_V2000_with-password.mdb", JetVersion::Jet4,
                                   "password", "Changed1Password", "Table1"}),
    [](const ::testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.name); });

TEST(ChangePasswordErrors, RefusesWhatCannotBeChanged)
{
    quorlin::test::TempDir dir;
    const fs::path file = dir / "file.mdb";
    CreateOptions options;
    options.password = "Old1";
    CreateDatabase(file.string(), options);
    const std::string bytes = quorlin::test::ReadFile(file);
    // As long as one Jet 4 page, but with no database header.
    quorlin::test::WriteFile(dir / "text.mdb", std::string(4096, 'x'));
    struct Case {
        const char* name;
        fs::path path;
        const char* newPassword;
        ErrorKind kind;
    };
    // The old password passed for each case is the right one for file.mdb, so too_long can fail
    // only because of its new password.
    const Case cases[] = {
        {"too_long", file, "ThisPasswordIsTooLong21", ErrorKind::Unsupported},
        {"missing", dir / "absent.mdb", "New1", ErrorKind::MissingFile},
        {"not_a_database", dir / "text.mdb", "New1", ErrorKind::NotDatabase},
    };
    for (const Case& c : cases) {
        try {
            ChangeDatabasePassword(c.path.string(), "Old1", c.newPassword);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
        }
    }
    // Compared once after the loop, so no refused call may have touched the file.
    EXPECT_EQ(quorlin::test::ReadFile(file), bytes);
}

} // namespace
