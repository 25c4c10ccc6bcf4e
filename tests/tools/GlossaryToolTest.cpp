// quorlin-glossary driven as a real child process: exit statuses, messages,
// CSV output, round trips through the store, and glossary sets read back by
// our reader and by mdb-export.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "GlossaryFiles.h"
#include "BuildSettings.h"
#include "Csv.h"
#include "GlossaryTool.h"
#include "JackcessOracle.h"
#include "JetCreate.h"
#include "JetDatabase.h"
#include "JetWriter.h"
#include "QuorlinVersion.h"
#include "TestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace store = quorlin::store;
using quorlin::store::JetDatabase;
using quorlin::test::TempDir;
using quorlin::tool::CsvRow;
using quorlin::tool::ParseCsvText;

constexpr const char* ToolPassword = "Zq7Secret4711xyzAB";

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `args`, `input` on its standard input, and collects
// both output streams (through files, so that neither can block the other).
ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input = "",
                   const std::string& stdoutPath = "")
{
    TempDir io;
    const fs::path in = io / "stdin", out = io / "stdout", err = io / "stderr";
    quorlin::test::WriteFile(in, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.empty() ? out.c_str() : stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> argv0{program};
    argv0.insert(argv0.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv0)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    ToolRun run;
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (stdoutPath.empty())
        run.out = quorlin::test::ReadFile(out);
    run.err = quorlin::test::ReadFile(err);
    return run;
}

ToolRun Tool(const std::vector<std::string>& args, const std::string& input = "")
{
    return RunProgram(QUORLIN_GLOSSARY_TOOL, args, input);
}

// The rows of a table as our reader returns them, header first.
std::vector<CsvRow> ReadBack(const fs::path& file, const std::string& password, const std::string& table = "data")
{
    const JetDatabase db = JetDatabase::Open(file.string(), password);
    const auto data = db.readTable(table);
    std::vector<CsvRow> rows;
    rows.emplace_back(data.columnNames().begin(), data.columnNames().end());
    for (std::size_t r = 0; r < data.rowCount(); ++r) {
        CsvRow row;
        for (std::size_t c = 0; c < data.columnCount(); ++c) {
            const auto cell = data.cell(r, c);
            row.push_back(cell ? std::optional<std::string>(std::string(*cell)) : std::nullopt);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The file with the data page of its table "data" zeroed (files the tool
// makes have no page encoding).
std::string WithDataPageZeroed(std::string bytes)
{
    const auto shared = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    const std::uint32_t tdef = JetDatabase::OpenBytes("x", shared, ToolPassword).findTable("data")->tdefPage;
    const std::size_t ps = 4096;
    for (std::size_t at = ps; at + ps <= bytes.size(); at += ps) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        const std::uint32_t owner = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<std::uint32_t>(p[7]) << 24);
        if (p[0] == 0x01 && owner == tdef)
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), ps, '\0');
    }
    return bytes;
}

bool IsOneMessageLine(const std::string& err)
{
    return err.rfind("quorlin-glossary: ", 0) == 0 && err.size() > 19 && err.back() == '\n' &&
           std::count(err.begin(), err.end(), '\n') == 1;
}

// A folder with a password file and a few glossary files made by the tool.
class ToolFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        quorlin::test::WriteFile(passwordFile(), std::string(Password) + "\n");
        quorlin::test::WriteFile(dir_ / "other-password", "Another0Password\n");
        ASSERT_EQ(Tool({"--password-file", passwordFile(), "create", glossary()}).status, 0);
        const ToolRun filled = Tool({"--password-file", passwordFile(), "append", glossary()},
                                    "names,Key,Link\r\ntarot,The Fool,https://example.org/fool\r\n");
        ASSERT_EQ(filled.status, 0) << filled.err;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string passwordFile() const { return path("password"); }
    std::string glossary() const { return path("tarot.dll"); }

    static constexpr const char* Password = ToolPassword;
    TempDir dir_;
};

// ---------------------------------------------------------------------------
// Exit statuses and messages.

struct StatusCase {
    const char* name;
    std::vector<std::string> args;   // "$D" is replaced by the test folder, "$P" by --password-file PATH
    std::string input;
    int status;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ToolStatus : public ToolFiles, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ToolStatus, ExitsWithTheStatusAndOneLine)
{
    quorlin::test::WriteFile(dir_ / "garbage.dll", std::string(8192, 'x'));
    quorlin::test::WriteFile(dir_ / "empty.dll", "");
    const std::string whole = quorlin::test::ReadFile(glossary());
    quorlin::test::WriteFile(dir_ / "truncated.dll", whole.substr(0, whole.size() / 2 + 100));
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    quorlin::test::WriteFile(dir_ / "long-password", std::string(300, 'x'));
    quorlin::test::WriteFile(dir_ / "zeroed.dll", WithDataPageZeroed(whole));

    std::vector<std::string> args;
    for (const std::string& a : GetParam().args) {
        if (a == "$P") {
            args.push_back("--password-file");
            args.push_back(passwordFile());
            continue;
        }
        std::string arg = a;
        if (const auto at = arg.find("$D"); at != std::string::npos)
            arg.replace(at, 2, dir_.path().string());
        args.push_back(arg);
    }
    const std::string before = quorlin::test::ReadFile(glossary());
    const ToolRun run = Tool(args, GetParam().input);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_TRUE(IsOneMessageLine(run.err)) << "stderr: [" << run.err << "]";
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find(Password), std::string::npos);
    EXPECT_EQ(quorlin::test::ReadFile(glossary()), before) << "a failed command changed the file";
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ToolStatus,
    ::testing::Values(
        // Usage errors.
        StatusCase{"no_arguments", {}, "", 2},
        StatusCase{"unknown_command", {"frobnicate", "$D/tarot.dll"}, "", 2},
        StatusCase{"unknown_option", {"--verbose", "info", "$D/tarot.dll"}, "", 2},
        StatusCase{"info_without_file", {"info"}, "", 2},
        StatusCase{"dump_too_many", {"dump", "$D/tarot.dll", "data", "more"}, "", 2},
        StatusCase{"password_on_command_line", {"--password", "secret", "info", "$D/tarot.dll"}, "", 2},
        StatusCase{"password_option_with_value", {"--password=secret", "info", "$D/tarot.dll"}, "", 2},
        StatusCase{"password_file_without_value", {"info", "$D/tarot.dll", "--password-file"}, "", 2},
        StatusCase{"both_password_options", {"$P", "--no-password", "info", "$D/tarot.dll"}, "", 2},
        StatusCase{"create_option_on_info", {"--jet3", "info", "$D/tarot.dll"}, "", 2},
        StatusCase{"jet3_and_jet4", {"create", "$D/new.dll", "--jet3", "--jet4"}, "", 2},
        StatusCase{"empty_column_name", {"create", "$D/new.dll", "--columns", "a,,b"}, "", 2},
        StatusCase{"duplicate_column", {"create", "$D/new.dll", "--columns", "Key,key"}, "", 2},
        StatusCase{"password_file_is_a_device", {"--password-file", "/dev/zero", "info", "$D/tarot.dll"}, "", 2},
        StatusCase{"password_file_is_a_pipe", {"--password-file", "$D/pipe", "info", "$D/tarot.dll"}, "", 2},
        StatusCase{"password_file_is_a_folder", {"--password-file", "$D", "info", "$D/tarot.dll"}, "", 2},
        StatusCase{"password_file_line_too_long", {"--password-file", "$D/long-password", "info", "$D/tarot.dll"}, "", 2},
        // Wrong password.
        StatusCase{"info_wrong_password", {"--password-file", "$D/other-password", "info", "$D/tarot.dll"}, "", 3},
        StatusCase{"dump_no_password", {"--no-password", "dump", "$D/tarot.dll"}, "", 3},
        StatusCase{"append_wrong_password",
                   {"--password-file", "$D/other-password", "append", "$D/tarot.dll"},
                   "Key\r\nintruder\r\n",
                   3},
        // Not a database, damaged.
        StatusCase{"garbage", {"$P", "info", "$D/garbage.dll"}, "", 4},
        StatusCase{"empty_file", {"$P", "dump", "$D/empty.dll"}, "", 4},
        StatusCase{"truncated", {"$P", "dump", "$D/truncated.dll"}, "", 4},
        StatusCase{"info_zeroed_data_page", {"$P", "info", "$D/zeroed.dll"}, "", 4},
        StatusCase{"dump_zeroed_data_page", {"$P", "dump", "$D/zeroed.dll"}, "", 4},
        // Missing file or table.
        StatusCase{"missing_file", {"$P", "info", "$D/absent.dll"}, "", 5},
        StatusCase{"missing_table", {"$P", "dump", "$D/tarot.dll", "terms"}, "", 5},
        StatusCase{"append_missing_table", {"$P", "append", "$D/tarot.dll", "terms"}, "Key\r\nx\r\n", 5},
        StatusCase{"missing_password_file", {"--password-file", "$D/absent", "info", "$D/tarot.dll"}, "", 5},
        StatusCase{"build_set_missing_csv", {"$P", "build-set", "$D/set", "$D/absent.csv"}, "", 5},
        // Anything else.
        StatusCase{"info_of_a_pipe", {"$P", "info", "$D/pipe"}, "", 1},
        StatusCase{"dump_of_a_folder", {"$P", "dump", "$D"}, "", 1},
        StatusCase{"dump_of_a_device", {"$P", "dump", "/dev/zero"}, "", 1},
        StatusCase{"create_over_existing", {"$P", "create", "$D/tarot.dll"}, "", 1},
        StatusCase{"append_unknown_column", {"$P", "append", "$D/tarot.dll"}, "Key,Meaning\r\na,b\r\n", 1},
        StatusCase{"append_malformed_csv", {"$P", "append", "$D/tarot.dll"}, "Key\r\nok\r\nbad\"quote\r\n", 1},
        StatusCase{"append_short_row", {"$P", "append", "$D/tarot.dll"}, "Key,Link\r\na,b\r\nc\r\n", 1},
        StatusCase{"append_not_utf8", {"$P", "append", "$D/tarot.dll"}, "Key\r\n\xFF\xFE\r\n", 1},
        StatusCase{"append_empty_input", {"$P", "append", "$D/tarot.dll"}, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolFiles, HelpDescribesEveryCommand)
{
    const ToolRun run = Tool({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const char* command : {"info FILE", "dump FILE", "create FILE", "append FILE", "build-set FOLDER",
                                "--password-file", "--no-password", "Dates are YYYY-MM-DD HH:MM:SS"})
        EXPECT_NE(run.out.find(command), std::string::npos) << command;
}

// The version comes from the build, as the program's own --version does, and
// is answered before any command is looked at.
TEST_F(ToolFiles, VersionIsTheBuildsVersion)
{
    const ToolRun run = Tool({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string("quorlin-glossary (Quorlin) ") + QUORLIN_VERSION + "\n");
    EXPECT_EQ(Tool({"--version", "no-such-command"}).status, 0);
}

TEST_F(ToolFiles, FailedWriteToStandardOutputIsReported)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is not available";
    const ToolRun run = RunProgram(QUORLIN_GLOSSARY_TOOL, {"--password-file", passwordFile(), "dump", glossary()}, "",
                                   "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(IsOneMessageLine(run.err)) << run.err;
}

// ---------------------------------------------------------------------------
// Passwords.

TEST_F(ToolFiles, PasswordMismatchLeavesTheFileByteForByte)
{
    const std::string before = quorlin::test::ReadFile(glossary());
    const ToolRun run = Tool({"--password-file", path("other-password"), "append", glossary()},
                             "names,Key,Link\r\nx,y,z\r\n");
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("tarot.dll"), std::string::npos) << run.err;
    EXPECT_EQ(quorlin::test::ReadFile(glossary()), before);
    EXPECT_EQ(ReadBack(glossary(), Password).size(), 2u);
}

TEST_F(ToolFiles, PasswordIsNeverPrinted)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", glossary()},
                                                 std::vector<std::string>{"dump", glossary()}}) {
        std::vector<std::string> full{"--password-file", passwordFile()};
        full.insert(full.end(), args.begin(), args.end());
        const ToolRun run = Tool(full);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find(Password), std::string::npos);
        EXPECT_EQ(run.err.find(Password), std::string::npos);
    }
    const std::string bytes = quorlin::test::ReadFile(glossary());
    EXPECT_EQ(bytes.find(Password), std::string::npos) << "the password lies in the file in the clear";
}

TEST_F(ToolFiles, PasswordFileUsesOnlyItsFirstLine)
{
    quorlin::test::WriteFile(dir_ / "crlf", std::string(Password) + "\r\nsecond line\r\n");
    EXPECT_EQ(Tool({"--password-file", path("crlf"), "info", glossary()}).status, 0);
    quorlin::test::WriteFile(dir_ / "no-newline", Password);
    EXPECT_EQ(Tool({"--password-file", path("no-newline"), "info", glossary()}).status, 0);
    quorlin::test::WriteFile(dir_ / "trailing-space", std::string(Password) + " \n");
    EXPECT_EQ(Tool({"--password-file", path("trailing-space"), "info", glossary()}).status, 3);
}

// Without a password option the tool takes the password built into the
// program, wherever it lies: a settings file beside it or where an install
// marker points (even one naming another DatabasePassword, as an edited or
// earlier settings file may) plays no part.
TEST_F(ToolFiles, PasswordIsTheBuiltInOneWhateverTheSettingsFileSays)
{
    const std::string builtIn = quorlin::settings::BuiltInDatabasePassword();
    ASSERT_FALSE(builtIn.empty());
    quorlin::test::WriteFile(dir_ / "builtin", builtIn + "\n");
    ASSERT_EQ(Tool({"--password-file", path("builtin"), "create", path("shipped.dll")}).status, 0);
    struct Layout {
        const char* name;
        const char* program;    // where the tool's copy goes
        const char* settings;   // where a quorlin.conf naming another password goes; empty: nowhere
        const char* marker;     // the install marker's path; empty: none
    };
    const Layout layouts[] = {
        {"beside", "app/quorlin-glossary", "app/quorlin.conf", ""},
        {"installed", "usr/bin/quorlin-glossary", "etc/quorlin/quorlin.conf", "usr/lib/quorlin/installed-layout.conf"},
        {"none", "lonely/quorlin-glossary", "", ""},
    };
    for (const Layout& l : layouts) {
        const fs::path program = dir_ / l.program;
        fs::create_directories(program.parent_path());
        fs::copy_file(QUORLIN_GLOSSARY_TOOL, program);
        if (*l.marker) {
            fs::create_directories((dir_ / l.marker).parent_path());
            quorlin::test::WriteFile(dir_ / l.marker, "# test\nSettingsFolder=../../../etc/quorlin\nDataFolder=../../share/quorlin\n");
        }
        if (*l.settings) {
            fs::create_directories((dir_ / l.settings).parent_path());
            quorlin::test::WriteFile(dir_ / l.settings, std::string("# test\nDatabasePassword=") + Password + "\n");
        }
        const ToolRun shipped = RunProgram(program.string(), {"info", path("shipped.dll")});
        EXPECT_EQ(shipped.status, 0) << l.name << ": " << shipped.err;
        // The file under the settings file's password is not opened with it.
        const ToolRun other = RunProgram(program.string(), {"info", glossary()});
        EXPECT_EQ(other.status, 3) << l.name << ": " << other.err;
    }
}

// SOURCE_DATE_EPOCH is the creation date of what create and build-set write:
// the same epoch gives the same bytes, whenever and wherever the tool runs.
TEST_F(ToolFiles, SourceDateEpochMakesTheSameBytes)
{
    auto run = [&](std::optional<std::int64_t> epoch, const std::vector<std::string>& args, const std::string& csv) {
        std::istringstream in(csv);
        std::ostringstream out, err;
        quorlin::tool::Environment env{in, out, err, epoch};
        std::vector<std::string> all{"--password-file", passwordFile()};
        all.insert(all.end(), args.begin(), args.end());
        const int status = quorlin::tool::Run(all, env);
        EXPECT_EQ(status, 0) << err.str();
    };
    const std::string csv = "glossary,term,link\r\nTarot,The Fool,https://example.org/fool\r\n";
    const std::int64_t epoch = 1767225600;   // 2026-01-01 00:00:00 UTC
    run(epoch, {"build-set", path("one")}, csv);
    run(epoch, {"build-set", path("two")}, csv);
    run(epoch + 86400, {"build-set", path("later")}, csv);
    run(epoch, {"create", path("one/new.dll")}, "");
    run(epoch, {"create", path("two/new.dll")}, "");
    for (const char* file : {"pt.dll", "tarot.dll", "new.dll"}) {
        SCOPED_TRACE(file);
        const std::string one = quorlin::test::ReadFile(dir_ / "one" / file);
        ASSERT_FALSE(one.empty());
        EXPECT_EQ(one, quorlin::test::ReadFile(dir_ / "two" / file));
    }
    EXPECT_NE(quorlin::test::ReadFile(dir_ / "one" / "tarot.dll"), quorlin::test::ReadFile(dir_ / "later" / "tarot.dll"));
}

TEST(ToolSourceDateEpoch, AcceptsDecimalSecondsOnly)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"1767225600", 1767225600}, {"0", 0}, {"", std::nullopt}, {"-5", std::nullopt},
        {"12a", std::nullopt}, {" 12", std::nullopt}, {"9999999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quorlin::tool::ParseSourceDateEpoch(c.text), c.seconds) << "'" << c.text << "'";
    EXPECT_EQ(quorlin::tool::ParseSourceDateEpoch(nullptr), std::nullopt);
}

// ---------------------------------------------------------------------------
// info and dump.

// A data page that is not what the page map says is damage that both info
// and dump report, naming the table and the page.
TEST_F(ToolFiles, InfoAndDumpNameTheTableAndPageOfDamage)
{
    quorlin::test::WriteFile(dir_ / "zeroed.dll", WithDataPageZeroed(quorlin::test::ReadFile(glossary())));
    for (const char* command : {"info", "dump"}) {
        SCOPED_TRACE(command);
        const ToolRun run = Tool({"--password-file", passwordFile(), command, path("zeroed.dll")});
        EXPECT_EQ(run.status, 4);
        EXPECT_NE(run.err.find("table data"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("is not one of its data pages"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("zeroed.dll"), std::string::npos) << run.err;
    }
}

TEST_F(ToolFiles, InfoDescribesACreatedFile)
{
    const ToolRun run = Tool({"--password-file", passwordFile(), "info", glossary()});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line : {"Format: Jet4\n", "Page size: 4096\n", "Code page: 1252\n", "RC4 page encoding: no\n",
                             "Password set: yes\n", "Tables: 1\n", "Table data: 1 row\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " missing in\n" << run.out;
    for (const char* column : {"names", "Key", "Link"})
        EXPECT_NE(run.out.find(std::string("  ") + column + " "), std::string::npos) << column;
    EXPECT_NE(run.out.find("Text (255)"), std::string::npos) << run.out;
}

struct FixtureCase {
    const char* file;
    const char* password;   // nullptr: --no-password
    const char* format;
    int pageSize;
    bool rc4;
    bool passwordSet;
    std::vector<std::string> tables;   // "Table name: N rows" lines
};
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

class ToolInfoOnFixtures : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(ToolInfoOnFixtures, ShowsTheHeaderAndTables)
{
    const fs::path file = quorlin::test::FixturesDir() / GetParam().file;
    if (!fs::exists(file))
        GTEST_SKIP() << "fixture " << file << " is absent";
    TempDir dir;
    std::vector<std::string> args{"--no-password"};
    if (GetParam().password) {
        quorlin::test::WriteFile(dir / "pw", std::string(GetParam().password) + "\n");
        args = {"--password-file", (dir / "pw").string()};
    }
    args.push_back("info");
    args.push_back(file.string());
    const ToolRun run = Tool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& out = run.out;
    EXPECT_NE(out.find(std::string("Format: ") + GetParam().format + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Page size: " + std::to_string(GetParam().pageSize) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Code page: 1252\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("RC4 page encoding: ") + (GetParam().rc4 ? "yes" : "no") + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find(std::string("Password set: ") + (GetParam().passwordSet ? "yes" : "no") + "\n"),
              std::string::npos)
        << out;
    for (const std::string& table : GetParam().tables)
        EXPECT_NE(out.find("Table " + table), std::string::npos) << table << " missing in\n" << out;

    if (GetParam().passwordSet) {
        const ToolRun wrong = Tool({"--no-password", "info", file.string()});
        EXPECT_EQ(wrong.status, 3) << wrong.err;
        // The password never appears: the file name carries the word, so
        // look only at the lines after it.
        EXPECT_EQ(out.substr(out.find('\n')).find(GetParam().password), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ToolInfoOnFixtures,
    ::testing::Values(
        FixtureCase{"jet3/jackcess_testV1997.mdb", nullptr, "Jet3", 2048, false, false,
                    {"Table1: 2 rows", "Table2: 0 rows"}},
        FixtureCase{"jet3/jackcessencrypt_db97-enc.mdb", nullptr, "Jet3", 2048, true, false, {"Table1: 2 rows"}},
        FixtureCase{"jet4/jackcess_delTestV2000.mdb", nullptr, "Jet4", 4096, false, false, {"Table: 2 rows"}},
        FixtureCase{"jet4/jackcessencrypt_db-enc.mdb", nullptr, "Jet4", 4096, true, false, {"Table1: 2 rows"}},
        FixtureCase{"jet4/mdbreader_V2000_with-password.mdb", "password", "Jet4", 4096, false, true,
                    {"Table1: 3 rows"}},
        FixtureCase{"jet4/jackcess_empty.mdb", nullptr, "Jet4", 4096, false, false, {}}),
    [](const auto& info) {
        std::string name = fs::path(info.param.file).stem().string();
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                        '_');
        return name;
    });

TEST(ToolDumpFixtures, MatchesMdbExport)
{
    const fs::path file = quorlin::test::FixturesDir() / "jet3/jackcess_delTestV1997.mdb";
    if (!fs::exists(file))
        GTEST_SKIP() << "fixture " << file << " is absent";
    if (!quorlin::test::HaveMdbTools())
        GTEST_SKIP() << "mdb-export is not installed";
    const ToolRun run = Tool({"--no-password", "dump", file.string(), "Table"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto oracle = quorlin::test::RunCommand("mdb-export " + quorlin::test::Quote(file.string()) + " Table");
    ASSERT_EQ(oracle.exitCode, 0);
    EXPECT_EQ(ParseCsvText(run.out), ParseCsvText(oracle.out));
}

// Appending to files made by Access: a plain table takes the rows (and
// mdb-export agrees); an indexed one takes a new key, and a row repeating its
// primary key is refused and the file left byte for byte.
TEST(ToolAppendFixtures, AppendsToPlainAndIndexedTablesAndRefusesARepeatedKey)
{
    const fs::path plain = quorlin::test::FixturesDir() / "jet4/jackcess_delTestV2000.mdb";
    const fs::path indexed = quorlin::test::FixturesDir() / "jet3/jackcess_testV1997.mdb";
    if (!fs::exists(plain) || !fs::exists(indexed))
        GTEST_SKIP() << "fixtures in " << quorlin::test::FixturesDir() << " are absent";
    TempDir dir;
    const fs::path copy = dir / "plain.mdb";
    fs::copy_file(plain, copy);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);   // the fixtures are read-only
    const ToolRun run = Tool({"--no-password", "append", copy.string(), "Table"}, "b,a\r\nnew b,new a\r\n,only null b\r\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Appended 2 rows to Table.\n");
    const ToolRun dump = Tool({"--no-password", "dump", copy.string(), "Table"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, "a,b\r\nz,y\r\nv,u\r\nnew a,new b\r\nonly null b,\r\n");
    if (quorlin::test::HaveMdbTools()) {
        const auto oracle = quorlin::test::RunCommand("mdb-export " + quorlin::test::Quote(copy.string()) + " Table");
        EXPECT_EQ(ParseCsvText(oracle.out), ParseCsvText(dump.out));
    }

    const fs::path indexedCopy = dir / "indexed.mdb";
    fs::copy_file(indexed, indexedCopy);
    fs::permissions(indexedCopy, fs::perms::owner_write, fs::perm_options::add);
    const ToolRun taken = Tool({"--no-password", "append", indexedCopy.string(), "Table1"}, "A,B\r\nx,y\r\n");
    ASSERT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(taken.out, "Appended 1 row to Table1.\n");
    const std::string before = quorlin::test::ReadFile(indexedCopy);
    const ToolRun refused = Tool({"--no-password", "append", indexedCopy.string(), "Table1"}, "A,B\r\na,z\r\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(IsOneMessageLine(refused.err)) << refused.err;
    EXPECT_NE(refused.err.find("PrimaryKey"), std::string::npos) << refused.err;
    EXPECT_EQ(quorlin::test::ReadFile(indexedCopy), before);
    quorlin::test::ExpectJackcessCheck(copy, {"Table"});
    quorlin::test::ExpectJackcessCheck(indexedCopy, {"Table1"});
}

// dump writes RFC 4180: quotes exactly where needed, null as nothing, the
// empty string as "", CRLF after every record.
TEST_F(ToolFiles, DumpQuotesFieldsAndKeepsNullApartFromEmpty)
{
    const std::string file = path("quoting.dll");
    ASSERT_EQ(Tool({"--no-password", "create", file, "--columns", "A,B,C"}).status, 0);
    const std::string rows = "A,B,C\r\n"
                             "plain,\"comma, inside\",\"say \"\"hi\"\"\"\r\n"
                             "\"two\r\nlines\",,\"\"\r\n"
                             "\" lead\",\"\",trail \r\n";
    const ToolRun append = Tool({"--no-password", "append", file}, rows);
    ASSERT_EQ(append.status, 0) << append.err;
    EXPECT_EQ(append.out, "Appended 3 rows to data.\n");

    const ToolRun dump = Tool({"--no-password", "dump", file});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, "A,B,C\r\n"
                        "plain,\"comma, inside\",\"say \"\"hi\"\"\"\r\n"
                        "\"two\r\nlines\",,\"\"\r\n"
                        " lead,\"\",trail \r\n");
    const auto stored = ReadBack(file, "");
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[2][1], std::nullopt);
    EXPECT_EQ(stored[2][2], std::optional<std::string>(""));
}

// A table large enough for the dump to be made in many parts, with one of
// its later data pages zeroed: the rows before that page are written, in
// order and whole, then the damage is reported naming the page, exit 4.
TEST_F(ToolFiles, DumpWritesTheRowsBeforeDamageInALaterPart)
{
    const std::string big = path("big.dll");
    ASSERT_EQ(Tool({"--no-password", "create", big}).status, 0);
    std::string csv = "names,Key,Link\r\n";
    for (int i = 0; i < 20000; ++i)
        csv += "tarot,\"term, " + std::to_string(i) + "\",https://example.org/" + std::to_string(i) + "\r\n";
    ASSERT_EQ(Tool({"--no-password", "append", big}, csv).status, 0);
    const ToolRun good = Tool({"--no-password", "dump", big});
    ASSERT_EQ(good.status, 0) << good.err;
    ASSERT_EQ(good.out, csv);

    std::string bytes = quorlin::test::ReadFile(big);
    const auto shared = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    const JetDatabase db = JetDatabase::OpenBytes("big", shared, "");
    const std::uint32_t tdef = db.findTable("data")->tdefPage;
    std::vector<std::uint32_t> dataPages;
    for (std::uint32_t n = 1; n < db.pageCount(); ++n) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + std::size_t{n} * 4096;
        if (p[0] == 0x01 && (p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<std::uint32_t>(p[7]) << 24)) == tdef)
            dataPages.push_back(n);
    }
    ASSERT_GE(dataPages.size(), 200u) << "the table should span many parts";
    const std::uint32_t damaged = dataPages[dataPages.size() - 20];
    std::fill_n(bytes.begin() + std::ptrdiff_t{damaged} * 4096, 4096, '\0');
    quorlin::test::WriteFile(path("damaged.dll"), bytes);

    // The rows a walk in one piece reads before it meets the damage.
    std::size_t before = 0;
    try {
        const auto damagedBytes = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
        store::TableCursor cursor = JetDatabase::OpenBytes("damaged", damagedBytes, "").openCursor("data");
        while (cursor.Next())
            ++before;
        FAIL() << "the damaged page read";
    } catch (const store::StoreError&) {
    }
    ASSERT_GT(before, 0u);

    const ToolRun run = Tool({"--no-password", "dump", path("damaged.dll")});
    EXPECT_EQ(run.status, 4);
    EXPECT_TRUE(IsOneMessageLine(run.err)) << run.err;
    EXPECT_NE(run.err.find("page " + std::to_string(damaged)), std::string::npos) << run.err;
    std::size_t end = 0;
    for (std::size_t i = 0; i <= before; ++i)   // the header and `before` rows
        end = csv.find("\r\n", end) + 2;
    EXPECT_EQ(run.out.size(), end);
    EXPECT_TRUE(run.out == csv.substr(0, end)) << "the output is not the rows before the damaged page";
}

// A table with a memo column is written in one walk whose block goes out
// as it fills (its memory is in bench_dump): its rows, 30 MB of them, come
// out in order and whole.
TEST_F(ToolFiles, DumpOfAMemoTableStreams)
{
    std::vector<quorlin::store::TextRow> rows;
    std::string expected = "Key,Definition\r\n";
    for (int i = 0; i < 1500; ++i) {
        std::string memo;
        for (std::size_t k = 0; memo.size() < 20000; ++k)
            memo += "line " + std::to_string(k) + (k % 9 == 0 ? ", with a comma; " : " ");
        memo += std::to_string(i);
        rows.push_back({"term " + std::to_string(i), i % 100 == 7 ? std::nullopt : std::optional<std::string>(memo)});
        expected += "term " + std::to_string(i) + "," + (i % 100 == 7 ? std::string() : "\"" + memo + "\"") + "\r\n";
    }
    quorlin::store::CreateOptions options;
    options.columns = {"Key"};
    options.memoColumns = {"Definition"};
    const std::string file = path("memo.dll");
    quorlin::store::CreateDatabase(file, options, rows);

    const ToolRun run = Tool({"--no-password", "dump", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.size(), expected.size());
    EXPECT_TRUE(run.out == expected) << "the memo table's output differs";
}

// ---------------------------------------------------------------------------
// create + append + dump.

struct RoundTripCase {
    const char* name;
    const char* versionFlag;
    std::vector<CsvRow> rows;   // without the header
    std::size_t manyRows = 0;   // instead: this many rows of ManyRows, made when the test runs
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class ToolRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

std::string ToCsv(const std::vector<CsvRow>& rows)
{
    std::ostringstream out;
    for (const CsvRow& r : rows)
        quorlin::tool::WriteCsvRow(out, r);
    return out.str();
}

CsvRow R(std::optional<std::string> a, std::optional<std::string> b, std::optional<std::string> c)
{
    return {std::move(a), std::move(b), std::move(c)};
}

// Rows enough for the dump to write its output in several blocks, with
// fields that need quotes (and memo-free long ones) throughout.
std::vector<CsvRow> ManyRows(std::size_t count)
{
    std::vector<CsvRow> rows;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        rows.push_back(R(i % 5 == 0 ? std::nullopt : std::optional<std::string>("tarot " + n),
                         i % 7 == 0 ? "say \"" + n + "\", then, more" : "term " + n,
                         i % 11 == 0 ? std::string(200, 'w') + "\r\n" + n : "https://example.org/" + n));
    }
    return rows;
}

TEST_P(ToolRoundTrip, DumpGivesBackWhatWasAppended)
{
    TempDir dir;
    const std::string file = (dir / "round.dll").string();
    quorlin::test::WriteFile(dir / "pw", "R0undTrip\n");
    const std::vector<std::string> pw{"--password-file", (dir / "pw").string()};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), pw.begin(), pw.end());
        return args;
    };

    ASSERT_EQ(Tool(with({"create", file, GetParam().versionFlag})).status, 0);
    const CsvRow header{"names", "Key", "Link"};
    std::vector<CsvRow> expected{header};
    // Two appends: the second must land after the first.
    const std::vector<CsvRow> rows = GetParam().manyRows ? ManyRows(GetParam().manyRows) : GetParam().rows;
    const std::size_t half = rows.size() / 2;
    const std::vector<CsvRow> first(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(half));
    const std::vector<CsvRow> second(rows.begin() + static_cast<std::ptrdiff_t>(half), rows.end());
    for (const auto* part : {&first, &second}) {
        std::vector<CsvRow> input{header};
        input.insert(input.end(), part->begin(), part->end());
        const ToolRun run = Tool(with({"append", file}), ToCsv(input));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Appended " + std::to_string(part->size()) + (part->size() == 1 ? " row" : " rows") +
                               " to data.\n");
        expected.insert(expected.end(), part->begin(), part->end());
    }

    const ToolRun dump = Tool(with({"dump", file}));
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, ToCsv(expected));
    EXPECT_EQ(ReadBack(file, "R0undTrip"), expected);

    const ToolRun info = Tool(with({"info", file}));
    EXPECT_NE(info.out.find(std::string("Format: ") + (GetParam().versionFlag == std::string("--jet3") ? "Jet3" : "Jet4")),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("Table data: " + std::to_string(rows.size()) + " rows"), std::string::npos) << info.out;
    quorlin::test::ExpectJackcessCheck(file);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ToolRoundTrip,
    ::testing::Values(
        RoundTripCase{"jet4_unicode",
                      "--jet4",
                      {R("таро", "Туз кубков", "https://ru.example.org/Туз"),
                       R("ψυχή", "Ψυχομετρία", std::nullopt),
                       R("占星", "十二宫", "https://example.org/%E5%8D%81"),
                       R("emoji", "\xF0\x9F\x94\xAE crystal ball \xF0\x9F\x83\x8F", ""),
                       R(std::nullopt, "", "comma, \"quote\"\r\nnewline"),
                       R("long", std::string(255, 'k'), std::string(255, 'l'))}},
        RoundTripCase{"jet3_latin",
                      "--jet3",
                      {R("tarot", "Déjà vu", "https://example.org/D%C3%A9j%C3%A0"),
                       R("psychic", "Séance", std::nullopt),
                       R(std::nullopt, "", "comma, \"quote\"\r\nnewline"),
                       R("long", std::string(255, 'k'), "x")}},
        RoundTripCase{"jet4_rows_past_one_output_block", "--jet4", {}, 3000},
        RoundTripCase{"jet3_rows_past_one_output_block", "--jet3", {}, 3000},
        RoundTripCase{"jet4_rows_in_many_parts", "--jet4", {}, 30000},
        RoundTripCase{"jet3_rows_in_many_parts", "--jet3", {}, 30000}),
    [](const auto& info) { return std::string(info.param.name); });

// dump writes a date to the digit of the second that names its stored value,
// so its rows appended back (under new keys) dump the same dates.
TEST(ToolDumpFixtures, DatesAppendBackUnchanged)
{
    const fs::path fixture = quorlin::test::FixturesDir() / "jet3/jackcess_testIndexCodesV1997.mdb";
    if (!fs::exists(fixture))
        GTEST_SKIP() << "fixture " << fixture << " is absent";
    TempDir dir;
    const fs::path file = dir / "dates.mdb";
    fs::copy_file(fixture, file);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    const ToolRun dump = Tool({"--no-password", "dump", file.string(), "Table6"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    std::vector<CsvRow> rows = ParseCsvText(dump.out);
    ASSERT_EQ(rows.size(), 24u);
    // Access stored 30 seconds one step of the double below it.
    EXPECT_NE(std::find(rows.begin(), rows.end(), CsvRow{"row10", "1899-12-30 00:00:29.999999999999996"}), rows.end());
    std::vector<CsvRow> again{rows[0]};
    for (std::size_t i = 1; i < rows.size(); ++i)
        again.push_back({"again " + rows[i][0].value_or(""), rows[i][1]});
    const ToolRun append = Tool({"--no-password", "append", file.string(), "Table6"}, ToCsv(again));
    ASSERT_EQ(append.status, 0) << append.err;
    const ToolRun after = Tool({"--no-password", "dump", file.string(), "Table6"});
    std::map<std::string, std::optional<std::string>> dates;
    for (const CsvRow& r : ParseCsvText(after.out))
        dates[r[0].value_or("")] = r[1];
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(dates["again " + rows[i][0].value_or("")], rows[i][1]) << rows[i][0].value_or("");
    quorlin::test::ExpectJackcessCheck(file, {"Table6"});
}

TEST_F(ToolFiles, AppendMatchesColumnsByNameInAnyOrderAndCase)
{
    const ToolRun run = Tool({"--password-file", passwordFile(), "append", glossary(), "DATA"},
                             "LINK,key\r\nhttps://example.org/magician,The Magician\r\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = ReadBack(glossary(), Password);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], R(std::nullopt, "The Magician", "https://example.org/magician"));
}

TEST_F(ToolFiles, AppendOfAHeaderAloneWritesNothing)
{
    const std::string before = quorlin::test::ReadFile(glossary());
    const ToolRun run = Tool({"--password-file", passwordFile(), "append", glossary()}, "names,Key,Link\r\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Appended 0 rows to data.\n");
    EXPECT_EQ(quorlin::test::ReadFile(glossary()), before);
}

// A glossary its owner made read-only is not replaced: one line naming the
// file, and the file as it was.
TEST_F(ToolFiles, AppendToAReadOnlyFileFailsAndChangesNothing)
{
    const std::string before = quorlin::test::ReadFile(glossary());
    fs::permissions(glossary(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const ToolRun run = Tool({"--password-file", passwordFile(), "append", glossary()}, "Key\r\nnew\r\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(IsOneMessageLine(run.err)) << run.err;
    EXPECT_NE(run.err.find(glossary()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("read-only"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(quorlin::test::ReadFile(glossary()), before);
}

// Once the new file is in place the append has succeeded: a folder flush
// that fails after the rename is one warning line, and the status is 0.
TEST_F(ToolFiles, FolderFlushFailingAfterTheRenameIsAWarning)
{
    store::SetWriteStepHook([](store::WriteStep step, const std::string&) {
        return step == store::WriteStep::FlushFolder ? EIO : 0;
    });
    std::istringstream in("Key\r\nnew\r\n");
    std::ostringstream out, err;
    quorlin::tool::Environment env{in, out, err, {}};
    const int status = quorlin::tool::Run({"--password-file", passwordFile(), "append", glossary()}, env);
    store::SetWriteStepHook({});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.str(), "Appended 1 row to data.\n");
    EXPECT_TRUE(IsOneMessageLine(err.str())) << err.str();
    EXPECT_EQ(err.str().rfind("quorlin-glossary: warning: ", 0), 0u) << err.str();
    EXPECT_NE(err.str().find(glossary()), std::string::npos) << err.str();
    EXPECT_EQ(ReadBack(glossary(), Password).size(), 3u);   // the header, the old row, the new one
}

TEST_F(ToolFiles, BadRowLateInTheInputAppendsNothing)
{
    std::string input = "Key,Link\r\n";
    for (int i = 0; i < 500; ++i)
        input += "term " + std::to_string(i) + ",https://example.org/" + std::to_string(i) + "\r\n";
    input += "broken,\"unclosed\r\n";
    const std::string before = quorlin::test::ReadFile(glossary());
    const ToolRun run = Tool({"--password-file", passwordFile(), "append", glossary()}, input);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("line 502"), std::string::npos) << run.err;
    EXPECT_EQ(quorlin::test::ReadFile(glossary()), before);
}

TEST_F(ToolFiles, CreateWritesTheRequestedColumns)
{
    const std::string file = path("catalogue.dll");
    ASSERT_EQ(Tool({"--no-password", "create", file, "--columns=names"}).status, 0);
    const JetDatabase db = JetDatabase::Open(file, "");
    EXPECT_FALSE(db.hasPassword());
    const auto tables = db.userTables();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].name, "data");
    ASSERT_EQ(tables[0].columns.size(), 1u);
    EXPECT_EQ(tables[0].columns[0].name, "names");
    EXPECT_EQ(tables[0].rowCount, 0);
    quorlin::test::ExpectJackcessCheck(file);
}

// ---------------------------------------------------------------------------
// build-set.

class ToolBuildSet : public ToolFiles {
protected:
    ToolRun BuildSet(const std::string& csv, const std::string& folder)
    {
        return Tool({"--password-file", passwordFile(), "build-set", folder}, csv);
    }
    static std::set<std::string> FilesIn(const fs::path& folder)
    {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            names.insert(entry.path().filename().string());
        return names;
    }
};

const char* const SmallSet = "glossary,term,link\r\n"
                             "Tarot,The Fool,https://example.org/fool\r\n"
                             "Psychic,Aura,https://example.org/aura\r\n"
                             "Tarot,\"Ace of Cups, reversed\",https://example.org/ace\r\n"
                             "Ésotérisme,Séance,https://example.org/s%C3%A9ance\r\n"
                             "Psychic Arts,Dowsing,\r\n"
                             "Tarot,The Magician,https://example.org/magician\r\n";

TEST_F(ToolBuildSet, WritesTheCatalogueAndOneFilePerGlossary)
{
    const fs::path folder = dir_ / "app";
    const ToolRun run = BuildSet(SmallSet, folder.string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Wrote 4 glossaries with 6 terms into " + folder.string() + ".\n");
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"pt.dll", "tarot.dll", "psychic.dll", "ésotérisme.dll",
                                                      "psychic arts.dll"}));

    EXPECT_EQ(ReadBack(folder / "pt.dll", Password),
              (std::vector<CsvRow>{{"names"}, {"Tarot"}, {"Psychic"}, {"Ésotérisme"}, {"Psychic Arts"}}));
    EXPECT_EQ(ReadBack(folder / "tarot.dll", Password),
              (std::vector<CsvRow>{R("names", "Key", "Link"),
                                   R("tarot", "The Fool", "https://example.org/fool"),
                                   R("tarot", "Ace of Cups, reversed", "https://example.org/ace"),
                                   R("tarot", "The Magician", "https://example.org/magician")}));
    EXPECT_EQ(ReadBack(folder / "ésotérisme.dll", Password),
              (std::vector<CsvRow>{R("names", "Key", "Link"),
                                   R("ésotérisme", "Séance", "https://example.org/s%C3%A9ance")}));
    EXPECT_EQ(ReadBack(folder / "psychic arts.dll", Password),
              (std::vector<CsvRow>{R("names", "Key", "Link"), R("psychic arts", "Dowsing", std::nullopt)}));
    EXPECT_THROW(JetDatabase::Open((folder / "tarot.dll").string(), ""), quorlin::store::StoreError);
    for (const char* name : {"pt.dll", "tarot.dll", "psychic.dll", "ésotérisme.dll", "psychic arts.dll"}) {
        quorlin::test::ExpectJackcessCheck(folder / name);
        if (quorlin::test::JackcessMissing().empty()) {
            EXPECT_EQ(quorlin::test::RunJackcess({"password", (folder / name).string()}).out,
                      std::string("password=\"") + Password + "\"\n");
        }
    }
}

TEST_F(ToolBuildSet, MdbExportReadsTheSameRows)
{
    if (!quorlin::test::HaveMdbTools())
        GTEST_SKIP() << "mdb-export is not installed";
    const fs::path folder = dir_ / "app";
    ASSERT_EQ(BuildSet(SmallSet, folder.string()).status, 0);
    for (const char* name : {"pt.dll", "tarot.dll", "psychic.dll", "ésotérisme.dll", "psychic arts.dll"}) {
        const auto oracle =
            quorlin::test::RunCommand("mdb-export " + quorlin::test::Quote((folder / name).string()) + " data");
        ASSERT_EQ(oracle.exitCode, 0) << name;
        // mdb-export writes a null as an empty field, as our reader's null.
        auto ours = ReadBack(folder / name, Password);
        auto theirs = ParseCsvText(oracle.out);
        EXPECT_EQ(theirs, ours) << name << "\n" << oracle.out;
    }
}

// The rows as the npm oracle prints them (JSON.stringify of strings and nulls).
std::string OracleJson(const std::vector<CsvRow>& rows)
{
    auto str = [](const std::optional<std::string>& v) {
        if (!v)
            return std::string("null");
        std::string out = "\"";
        for (unsigned char c : *v) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
        return out + "\"";
    };
    auto list = [&](const CsvRow& row) {
        std::string out = "[";
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i)
                out += ',';
            out += str(row[i]);
        }
        return out + "]";
    };
    std::string out = "{\"columns\":";
    out += list(rows.front());
    out += ",\"rows\":[";
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (i > 1)
            out += ',';
        out += list(rows[i]);
    }
    return out + "],\"rowCount\":" + std::to_string(rows.size() - 1) + "}";
}

TEST_F(ToolBuildSet, MdbReaderReadsTheSameRows)
{
    if (!quorlin::test::HaveOracle())
        GTEST_SKIP() << "node or the mdb-reader oracle is not installed (scripts/deps installs them)";
    const fs::path folder = dir_ / "app";
    ASSERT_EQ(BuildSet(SmallSet, folder.string()).status, 0);
    for (const char* name : {"pt.dll", "tarot.dll", "psychic.dll", "ésotérisme.dll", "psychic arts.dll"}) {
        const auto oracle = quorlin::test::RunCommand("node " + quorlin::test::Quote(quorlin::test::OracleScript()) +
                                                      " " + quorlin::test::Quote((folder / name).string()) + " data");
        ASSERT_EQ(oracle.exitCode, 0) << name;
        EXPECT_EQ(oracle.out, OracleJson(ReadBack(folder / name, Password))) << name;
    }
}

TEST_F(ToolBuildSet, RebuildReplacesTheSet)
{
    const fs::path folder = dir_ / "app";
    ASSERT_EQ(BuildSet(SmallSet, folder.string()).status, 0);
    ASSERT_EQ(BuildSet("glossary,term,link\r\nTarot,The Star,https://example.org/star\r\n", folder.string()).status,
              0);
    EXPECT_EQ(ReadBack(folder / "pt.dll", Password), (std::vector<CsvRow>{{"names"}, {"Tarot"}}));
    EXPECT_EQ(ReadBack(folder / "tarot.dll", Password),
              (std::vector<CsvRow>{R("names", "Key", "Link"), R("tarot", "The Star", "https://example.org/star")}));
}

TEST_F(ToolBuildSet, ColumnsAreFoundByName)
{
    const fs::path folder = dir_ / "app";
    const ToolRun run = BuildSet("Link,Glossary,Term\r\nhttps://example.org/x,Tarot,X\r\n", folder.string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBack(folder / "tarot.dll", Password),
              (std::vector<CsvRow>{R("names", "Key", "Link"), R("tarot", "X", "https://example.org/x")}));
}

TEST_F(ToolBuildSet, RefusesASetThatCannotBeWrittenAndWritesNothing)
{
    const struct {
        const char* name;
        std::string csv;
        const char* message;
    } cases[] = {
        {"same_file", "glossary,term,link\r\nTarot,a,b\r\ntarot,c,d\r\n", "share the file tarot.dll"},
        {"separator", "glossary,term,link\r\nTarot,a,b\r\n../evil,c,d\r\n", "line 3"},
        {"dot_dot", "glossary,term,link\r\n..,c,d\r\n", "line 2"},
        {"control_character", "glossary,term,link\r\n\"Ta\trot\",c,d\r\n", "line 2"},
        {"catalogue_name", "glossary,term,link\r\nPT,c,d\r\n", "pt.dll"},
        {"empty_name", "glossary,term,link\r\nTarot,a,b\r\n,c,d\r\n", "line 3"},
        {"padded_name", "glossary,term,link\r\n\" Tarot\",c,d\r\n", "line 2"},
        {"missing_column", "glossary,term\r\nTarot,a\r\n", "link"},
        {"extra_column", "glossary,term,link,notes\r\nTarot,a,b,c\r\n", "line 1"},
        {"short_row", "glossary,term,link\r\nTarot,a\r\n", "line 2"},
        {"empty_input", "", "empty"},
    };
    for (const auto& c : cases) {
        const fs::path folder = dir_ / c.name;
        const ToolRun run = BuildSet(c.csv, folder.string());
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_TRUE(IsOneMessageLine(run.err)) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_TRUE(FilesIn(folder).empty()) << c.name;
        EXPECT_FALSE(fs::exists(dir_ / "evil.dll"));
    }
}

TEST_F(ToolBuildSet, FailedRebuildKeepsTheOldSet)
{
    const fs::path folder = dir_ / "app";
    ASSERT_EQ(BuildSet(SmallSet, folder.string()).status, 0);
    const std::string catalogue = quorlin::test::ReadFile(folder / "pt.dll");
    const std::string tarot = quorlin::test::ReadFile(folder / "tarot.dll");
    const ToolRun run = BuildSet("glossary,term,link\r\nTarot,new,x\r\nTarot,\"broken\r\n", folder.string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(quorlin::test::ReadFile(folder / "pt.dll"), catalogue);
    EXPECT_EQ(quorlin::test::ReadFile(folder / "tarot.dll"), tarot);
}

// Long writes through a small write window, in process: the rows read back
// as they went in, progress goes to standard error only when it is a
// terminal (one line rewritten in place, ended once), and a bad row after
// many pages went out leaves the old set and no temporary file.
TEST_F(ToolBuildSet, LongWritesThroughASmallWindowShowProgressOnlyOnATerminal)
{
    constexpr int kRows = 70000;   // more than one progress step
    std::string set = "glossary,term,link\r\n", rows = "Key,Link\r\n";
    for (int i = 0; i < kRows; ++i) {
        set += std::string(i % 3 ? "Tarot" : "Psychic") + ",term " + std::to_string(i) + ",https://example.org/" +
               std::to_string(i) + "\r\n";
        rows += "term " + std::to_string(i) + ",https://example.org/" + std::to_string(i) + "\r\n";
    }
    store::SetWriteWindowBytes(64 * 1024);
    store::ResetWriterCounts();
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "not a terminal");
        const fs::path folder = dir_ / (terminal ? "shown" : "quiet");
        std::istringstream setIn(set), rowsIn(rows);
        std::ostringstream out, err, appendOut, appendErr;
        quorlin::tool::Environment env{setIn, out, err, {}};
        env.errIsTerminal = terminal;
        ASSERT_EQ(quorlin::tool::Run({"--password-file", passwordFile(), "build-set", folder.string()}, env), 0)
            << err.str();
        quorlin::tool::Environment appendEnv{rowsIn, appendOut, appendErr, {}};
        appendEnv.errIsTerminal = terminal;
        ASSERT_EQ(quorlin::tool::Run({"--password-file", passwordFile(), "append", glossary()}, appendEnv), 0)
            << appendErr.str();
        EXPECT_EQ(appendOut.str(), "Appended " + std::to_string(kRows) + " rows to data.\n");
        for (const std::string& shown : {err.str(), appendErr.str()}) {
            if (!terminal) {
                EXPECT_EQ(shown, "");
                continue;
            }
            EXPECT_EQ(shown.front(), '\r') << shown;
            EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
            EXPECT_EQ(shown.back(), '\n') << shown;
            EXPECT_NE(shown.find("65536 rows"), std::string::npos) << shown;
        }
        const auto tarot = ReadBack(folder / "tarot.dll", Password);
        ASSERT_EQ(tarot.size(), 1u + kRows - (kRows + 2) / 3);
        // The last row of the input (69,999) is Psychic's; Tarot's is the one before.
        EXPECT_EQ(tarot.back(), R("tarot", "term 69998", "https://example.org/69998"));
        EXPECT_EQ(ReadBack(folder / "psychic.dll", Password).size(), 1u + (kRows + 2) / 3);
    }
    EXPECT_EQ(ReadBack(glossary(), Password).size(), 2u + 2 * kRows);
    EXPECT_GT(store::PagesWrittenOut(), 100u) << "the window never filled";

    const fs::path folder = dir_ / "quiet";
    const std::string catalogue = quorlin::test::ReadFile(folder / "pt.dll");
    const ToolRun run = BuildSet(set + "Tarot,\"broken\r\n", folder.string());
    store::SetWriteWindowBytes(8u << 20);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(quorlin::test::ReadFile(folder / "pt.dll"), catalogue);
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"pt.dll", "tarot.dll", "psychic.dll"}));
}

// A build-set killed at any of its writes into temporary files (pages that
// outgrew the window, then each commit) leaves every file of the old set or
// of the new one, each whole, and the next build removes what it left.
TEST_F(ToolBuildSet, KilledWhileWritingLeavesEachFileOldOrNew)
{
    const fs::path folder = dir_ / "app";
    ASSERT_EQ(BuildSet(SmallSet, folder.string()).status, 0);
    std::string set = "glossary,term,link\r\n";
    for (int i = 0; i < 20000; ++i)
        set += std::string(i % 2 ? "Tarot" : "Psychic") + ",new term " + std::to_string(i) + ",https://example.org/n" +
               std::to_string(i) + "\r\n";
    const std::map<std::string, std::size_t> oldRows = {{"pt.dll", 5}, {"tarot.dll", 4}, {"psychic.dll", 2}};
    const std::map<std::string, std::size_t> newRows = {{"pt.dll", 3}, {"tarot.dll", 10001}, {"psychic.dll", 10001}};
    int killed = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t pid = ::fork();
        if (pid == 0) {
            store::SetWriteWindowBytes(16 * 4096);
            int writes = 0;
            store::SetWriteStepHook([&](store::WriteStep step, const std::string&) {
                if (step == store::WriteStep::WriteTemp && ++writes == 1 + round * 4)
                    ::raise(SIGKILL);
                return 0;
            });
            std::istringstream in(set);
            std::ostringstream out, err;
            quorlin::tool::Environment env{in, out, err, {}};
            ::_exit(quorlin::tool::Run({"--password-file", passwordFile(), "build-set", folder.string()}, env));
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        killed += WIFSIGNALED(status) ? 1 : 0;
        for (const auto& [name, count] : oldRows) {
            const std::size_t rows = ReadBack(folder / name, Password).size();
            EXPECT_TRUE(rows == count || rows == newRows.at(name)) << name << ": " << rows << " rows";
        }
        for (const std::string& name : FilesIn(folder))
            if (!oldRows.count(name) && name != "\u00e9sot\u00e9risme.dll" && name != "psychic arts.dll") {
                EXPECT_EQ(name.front(), '.') << name;
            }
        ASSERT_EQ(BuildSet(SmallSet, folder.string()).status, 0);
    }
    EXPECT_GT(killed, 0);
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"pt.dll", "tarot.dll", "psychic.dll", "\u00e9sot\u00e9risme.dll",
                                                      "psychic arts.dll"}));
}

// The bundled sample set builds, and holds what a tarot glossary must.
TEST_F(ToolBuildSet, SampleGlossariesBuildAndHoldTheWholeDeck)
{
    const fs::path folder = dir_ / "sample";
    const ToolRun run = Tool({"--password-file", passwordFile(), "build-set", folder.string(), QUORLIN_SAMPLE_CSV});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBack(folder / "pt.dll", Password),
              (std::vector<CsvRow>{{"names"}, {"Tarot"}, {"Psychic"}, {"Astrology"}, {"Numerology"}}));

    const auto source = ParseCsvText(quorlin::test::ReadFile(QUORLIN_SAMPLE_CSV));
    std::size_t total = 0;
    for (const char* name : {"tarot", "psychic", "astrology", "numerology"}) {
        const auto rows = ReadBack(folder / (std::string(name) + ".dll"), Password);
        ASSERT_GT(rows.size(), 1u) << name;
        std::set<std::string> keys;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i][0], std::optional<std::string>(name));
            ASSERT_TRUE(rows[i][1] && rows[i][2]) << name << " row " << i;
            EXPECT_TRUE(keys.insert(*rows[i][1]).second) << name << ": " << *rows[i][1] << " twice";
            EXPECT_EQ(rows[i][2]->rfind("https://en.wikipedia.org/wiki/", 0), 0u) << *rows[i][2];
        }
        total += rows.size() - 1;

        if (std::string(name) == "tarot") {
            const char* const ranks[] = {"Ace", "Two", "Three", "Four", "Five", "Six", "Seven",
                                         "Eight", "Nine", "Ten", "Page", "Knight", "Queen", "King"};
            const char* const majors[] = {"The Fool", "The Magician", "The High Priestess", "The Empress",
                                          "The Emperor", "The Hierophant", "The Lovers", "The Chariot",
                                          "Strength", "The Hermit", "Wheel of Fortune", "Justice",
                                          "The Hanged Man", "Death", "Temperance", "The Devil",
                                          "The Tower", "The Star", "The Moon", "The Sun",
                                          "Judgement", "The World"};
            int cards = 0;
            for (const char* suit : {"Wands", "Cups", "Swords", "Pentacles"})
                for (const char* rank : ranks) {
                    EXPECT_TRUE(keys.count(std::string(rank) + " of " + suit)) << rank << " of " << suit;
                    ++cards;
                }
            for (const char* major : majors) {
                EXPECT_TRUE(keys.count(major)) << major;
                ++cards;
            }
            EXPECT_EQ(cards, 78);
        }
    }
    EXPECT_EQ(total + 1, source.size());
    EXPECT_GE(total, 200u);
}

} // namespace

// ---------------------------------------------------------------------------
// lookup: the matches of a keyword over a set, as lines of text or JSON.

class ToolLookup : public ToolBuildSet {
protected:
    void SetUp() override
    {
        ToolBuildSet::SetUp();
        folder_ = (dir_ / "set").string();
        const ToolRun built = BuildSet("glossary,term,link\r\n"
                                       "Tarot,The Fool,https://example.org/fool\r\n"
                                       "Tarot,The Fool's Journey,https://example.org/journey\r\n"
                                       "Tarot,Tarot,https://example.org/tarot\r\n"
                                       "Tarot,Tarot de Marseille,https://example.org/marseille\r\n"
                                       "Psychic,Aura,https://example.org/aura\r\n"
                                       "Psychic,TAROT,https://example.org/psychic-tarot\r\n"
                                       "Psychic,\xC3\x89" "clair,\r\n"
                                       "Psychic,\"Say \"\"Om\"\"\",https://example.org/om\r\n",
                                       folder_);
        ASSERT_EQ(built.status, 0) << built.err;
    }
    ToolRun Lookup(std::vector<std::string> args)
    {
        std::vector<std::string> all{"--password-file", passwordFile(), "lookup"};
        for (std::string& a : args)
            all.push_back(a == "$F" ? folder_ : a);
        return Tool(all);
    }
    std::string folder_;
};

struct LookupCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    int status;
};

class ToolLookupCases : public ToolLookup, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(ToolLookupCases, PrintsTheMatchesInOrder)
{
    const ToolRun run = Lookup(GetParam().args);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Keywords, ToolLookupCases,
    ::testing::Values(
        LookupCase{"exact_in_each_glossary_then_prefix",
                   {"$F", "tarot"},
                   "Tarot\tTarot\thttps://example.org/tarot\texact\n"
                   "TAROT\tPsychic\thttps://example.org/psychic-tarot\texact\n"
                   "Tarot de Marseille\tTarot\thttps://example.org/marseille\tprefix\n",
                   0},
        LookupCase{"typo_gives_suggestions",
                   {"$F", "tarrot"},
                   "Tarot\tTarot\thttps://example.org/tarot\tsuggestion\n"
                   "TAROT\tPsychic\thttps://example.org/psychic-tarot\tsuggestion\n",
                   0},
        LookupCase{"json_with_prefix_after_exact",
                   {"--json", "$F", "The Fool"},
                   "{\"term\":\"The Fool\",\"glossary\":\"Tarot\",\"link\":\"https://example.org/fool\",\"kind\":\"exact\"}\n"
                   "{\"term\":\"The Fool's Journey\",\"glossary\":\"Tarot\",\"link\":\"https://example.org/journey\",\"kind\":\"prefix\"}\n",
                   0},
        LookupCase{"one_glossary_accent_and_no_link",
                   {"--glossary", "Psychic", "--json", "$F", "eclair"},
                   "{\"term\":\"\xC3\x89" "clair\",\"glossary\":\"Psychic\",\"link\":null,\"kind\":\"suggestion\"}\n",
                   0},
        LookupCase{"json_escapes_quotes",
                   {"--json", "$F", "say om"},
                   "{\"term\":\"Say \\\"Om\\\"\",\"glossary\":\"Psychic\",\"link\":\"https://example.org/om\",\"kind\":\"suggestion\"}\n",
                   0},
        LookupCase{"pasted_line_break_dropped", {"$F", "The Fool\r\n"},
                   "The Fool\tTarot\thttps://example.org/fool\texact\n"
                   "The Fool's Journey\tTarot\thttps://example.org/journey\tprefix\n",
                   0},
        LookupCase{"other_glossary_only", {"--glossary", "Psychic", "$F", "the fool"}, "", 1},
        LookupCase{"nothing_close", {"$F", "zebra"}, "", 1},
        LookupCase{"empty_keyword", {"$F", ""}, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolLookup, RefusesAGlossaryTheCatalogueDoesNotName)
{
    const ToolRun run = Lookup({"--glossary", "Runes", "$F", "tarot"});
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Runes"), std::string::npos) << run.err;
}

TEST_F(ToolLookup, LookupOptionsBelongToLookupAndAFolderWithoutCatalogueIsMissing)
{
    EXPECT_EQ(Tool({"--password-file", passwordFile(), "--json", "dump", folder_ + "/tarot.dll"}).status, 2);
    EXPECT_EQ(Lookup({"$F"}).status, 2);
    const ToolRun missing = Lookup({(dir_ / "nowhere").string(), "tarot"});
    EXPECT_EQ(missing.status, 5);
    EXPECT_EQ(missing.out, "");
    const ToolRun help = Tool({"--help"});
    EXPECT_NE(help.out.find("lookup [--glossary NAME] [--json] FOLDER KEYWORD"), std::string::npos);
}

TEST_F(ToolLookup, WrongPasswordIsItsOwnStatus)
{
    const fs::path other = dir_ / "other-password";
    quorlin::test::WriteFile(other, "not the password\n");
    const ToolRun run = Tool({"--password-file", other.string(), "lookup", folder_, "tarot"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
}
