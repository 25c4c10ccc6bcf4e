// The database password: the protected fixture, and passwords written into
// the headers of copies of unprotected ones (Jet 3 plain, Jet 4 masked).
#include <gtest/gtest.h>

#include "JetDatabase.h"
#include "JetFormat.h"
#include "ReaderTestSupport.h"
#include "TestSupport.h"

using namespace quorlin::store;
using namespace quorlin::test;

namespace {

ErrorKind KindOfOpen(const std::string& path, std::string_view password)
{
    try {
        JetDatabase::Open(path, password);
    } catch (const StoreError& e) {
        // The message names the file, never the password tried.
        const std::string message = e.what();
        const std::string pw(password);
        if (!pw.empty() && std::string("The database password does not match").find(pw) == std::string::npos) {
            EXPECT_EQ(message.find(pw), std::string::npos) << message;
        }
        EXPECT_NE(message.find(path), std::string::npos) << message;
        return e.kind();
    }
    return ErrorKind::Io;  // stands for "opened"
}

constexpr ErrorKind Opened = ErrorKind::Io;

// Writes `password` into the header of a copy of `source`, the way the
// engine stores it for the file's version.
std::string WithPassword(const TempDir& dir, const std::string& source, const std::u16string& password,
                         const std::string& jet3Bytes)
{
    auto file = *LoadBytes(source);
    auto header = DecodedHeader(file);
    const bool jet4 = header[jet::header::Version] == 1;
    if (jet4) {
        const auto mask = jet::Jet4PasswordMask(jet::F64(header.data() + jet::header::Jet4CreationDate));
        for (std::size_t i = 0; i < jet::header::Jet4PasswordLength; ++i) {
            const std::size_t unit = i / 2;
            const char16_t c = unit < password.size() ? password[unit] : 0;
            const auto byte = static_cast<std::uint8_t>(i % 2 == 0 ? c & 0xFF : c >> 8);
            header[jet::header::Password + i] = byte ^ mask[i % 4];
        }
    } else {
        for (std::size_t i = 0; i < jet::header::Jet3PasswordLength; ++i)
            header[jet::header::Password + i] = i < jet3Bytes.size() ? static_cast<std::uint8_t>(jet3Bytes[i]) : 0;
    }
    StoreHeader(file, header);
    const auto out = dir / ("protected-" + std::filesystem::path(source).filename().string());
    SaveBytes(out, file);
    return out.string();
}

} // namespace

TEST(ReaderPassword, ProtectedFixtureOpensOnlyWithItsPassword)
{
    if (!HaveFixtures())
        GTEST_SKIP() << "fixtures folder not found at " << FixturesDir();
    const std::string with = (FixturesDir() / "jet4/mdbreader_V2000_with-password.mdb").string();
    const std::string without = (FixturesDir() / "jet4/mdbreader_V2000_no-password.mdb").string();
    struct Case {
        const std::string* file;
        const char* password;
        ErrorKind expected;
    };
    const std::vector<Case> cases = {
        {&with, "password", Opened},
        {&with, "", ErrorKind::WrongPassword},
        {&with, "Password", ErrorKind::WrongPassword},
        {&with, "passwor", ErrorKind::WrongPassword},
        {&with, "password1", ErrorKind::WrongPassword},
        {&with, "password password password", ErrorKind::WrongPassword},
        {&without, "", Opened},
        {&without, "password", ErrorKind::WrongPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.file + " / '" + c.password + "'");
        EXPECT_EQ(KindOfOpen(*c.file, c.password), c.expected);
    }
    const auto a = JetDatabase::Open(with, "password");
    const auto b = JetDatabase::Open(without, "");
    EXPECT_TRUE(a.hasPassword());
    EXPECT_FALSE(b.hasPassword());
    EXPECT_EQ(ReadEverything(a), ReadEverything(b));
}

TEST(ReaderPassword, PasswordsWrittenIntoHeaders)
{
    if (!HaveFixtures())
        GTEST_SKIP() << "fixtures folder not found at " << FixturesDir();
    TempDir dir;
    struct Case {
        const char* fixture;
        std::u16string password;  // Jet 4
        std::string jet3Bytes;    // Jet 3, code-page bytes
        std::string right;        // UTF-8
        std::vector<std::string> wrong;
    };
    const std::vector<Case> cases = {
        {"jet3/jackcess_delTestV1997.mdb", u"", "secret", "secret", {"", "Secret", "secre", "secrets"}},
        {"jet3/jackcess_compIndexTestV1997.mdb", u"", "caf\xE9\x80", "caf\xC3\xA9\xE2\x82\xAC", {"cafe\xE2\x82\xAC", "caf\xC3\xA9"}},
        {"jet3/jackcess_testV1997.mdb", u"", "12345678901234567890", "12345678901234567890",
         {"1234567890123456789", "123456789012345678901"}},
        {"jet4/jackcess_delTestV2000.mdb", u"Tarot", "", "Tarot", {"", "tarot", "Taro"}},
        {"jet4/jackcess_compIndexTestV2000.mdb", u"\u00C6ther\u20AC", "", "\xC3\x86ther\xE2\x82\xAC", {"AEther", ""}},
        {"jet4/jackcess_overflowTestV2000.mdb", u"abcdefghijklmnopqrst", "", "abcdefghijklmnopqrst",
         {"abcdefghijklmnopqrs", "abcdefghijklmnopqrstu"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string original = (FixturesDir() / c.fixture).string();
        const std::string copy = WithPassword(dir, original, c.password, c.jet3Bytes);
        ASSERT_EQ(KindOfOpen(copy, c.right), Opened);
        for (const auto& w : c.wrong) {
            SCOPED_TRACE("wrong: " + w);
            EXPECT_EQ(KindOfOpen(copy, w), ErrorKind::WrongPassword);
        }
        const auto db = JetDatabase::Open(copy, c.right);
        EXPECT_TRUE(db.hasPassword());
        EXPECT_EQ(ReadEverything(db), ReadEverything(JetDatabase::Open(original, "")));
    }
}
