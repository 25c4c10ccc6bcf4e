// quorlin-glossary as a child process: the import command (the program's
// update import on a folder build-set wrote), and the exit statuses of the
// commands that read standard input or write a summary after their files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "JetDatabase.h"
#include "TestSupport.h"

// Runs the command-line tool as a separate process and checks its exit status, its output and the
// files it leaves behind. Tool starts the program with redirected streams, waits for it to end and
// returns a ToolRun. The fixture builds a small folder of glossaries before each test. Tests then
// make an update file with Update, apply it with Import, and compare the result with Folder
// snapshots or with row counts that RowsOf reads through the library. An Update has to come before
// an Import, since both work on the same update path.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using quorlin::test::ReadFile;
using quorlin::test::TempDir;
using quorlin::test::WriteFile;

// A status of -1 means that the tool did not start or was ended by a signal; a real exit status is
// 0 to 255, so the two cannot be confused.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Closed leaves descriptor 0 unopened in the child, which differs from Text with an empty string,
// where the child reads an immediate end of file.
enum class Input { Text, Closed };

// Runs the tool with `args`; standard input holds `input` or is closed;
// standard output goes to `stdoutPath` when one is given.
ToolRun Tool(const std::vector<std::string>& args, const std::string& input = "", Input kind = Input::Text,
         const std::string& stdoutPath = "", const std::string& stderrPath = "")
{
    // The streams go through files rather than pipes, so the child cannot block on a full pipe
    // while this process only waits for it.
    TempDir io;
    const fs::path in = io / "stdin", out = io / "stdout", err = io / "stderr";
    WriteFile(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added. With 0 closed, the next open may
    // get descriptor 0, but posix_spawn moves it to the number asked for, so 0 stays closed.
    if (kind == Input::Closed)
        posix_spawn_file_actions_addclose(&actions, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.empty() ? out.c_str() : stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A given stderrPath must already exist, as it is opened without O_CREAT. O_NOCTTY keeps a
    // terminal opened here from becoming the child's controlling terminal.
    if (stderrPath.empty())
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_RDWR | O_NOCTTY, 0);
    std::vector<std::string> words{QUORLIN_GLOSSARY_TOOL};
    words.insert(words.end(), args.begin(), args.end());
    // argv points into the strings of words, so words must be complete before this loop and stay
    // unchanged until the spawn; another push_back could move the strings.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    ToolRun run;
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, QUORLIN_GLOSSARY_TOOL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself. The run goes back with status -1, so a caller's
    // check on the status fails too.
    if (rc != 0) {
        ADD_FAILURE() << "cannot start the tool";
        return run;
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so EINTR means wait again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Only output captured in the temporary folder is read back; for a stream sent elsewhere the
    // string stays empty.
    if (stdoutPath.empty())
        run.out = ReadFile(out);
    if (stderrPath.empty())
        run.err = ReadFile(err);
    return run;
}

std::size_t RowsOf(const fs::path& file, const std::string& password)
{
    return quorlin::store::JetDatabase::Open(file.string(), password).readTable("data").rowCount();
}

// A folder written by build-set (the catalogue and tarot.dll, angels.dll),
// a password file, and an update file made with create and append.
class ToolImport : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running. Tarot and Angels start with one
    // row each, which the row counts in the tests build on.
    void SetUp() override
    {
        WriteFile(dir / "password", std::string(Password) + "\n");
        WriteFile(dir / "other-password", "Another0Password\n");
        const ToolRun set = Tool({"--password-file", (dir / "password").string(), "build-set", folder.string(), "-"},
                             "glossary,term,link\r\nTarot,The Fool,L0\r\nAngels,Gabriel,A0\r\n");
        ASSERT_EQ(set.status, 0) << set.err;
    }
    // Starts from a fresh file each time and returns the append run, so callers check that status
    // themselves. The create step uses EXPECT because ASSERT macros need a function returning
    // void.
    ToolRun Update(const std::string& csv)
    {
        fs::remove(update);
        EXPECT_EQ(Tool({"--password-file", (dir / "password").string(), "create", update.string()}).status, 0);
        return Tool({"--password-file", (dir / "password").string(), "append", update.string()}, csv);
    }
    ToolRun Import(const std::string& passwordFile = "password")
    {
        return Tool({"--password-file", (dir / passwordFile).string(), "import", update.string(), folder.string()});
    }
    // Maps each file name to its bytes. Comparing two snapshots shows changed, added and removed
    // files, and the sorted map makes the directory's listing order irrelevant.
    std::map<std::string, std::string> Folder() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files[entry.path().filename().string()] = ReadFile(entry.path());
        return files;
    }

    static constexpr const char* Password = "Zq7Secret4711xyzAB";
    // dir must stay declared ahead of folder and update, whose initialisers use it.
    TempDir dir;
    fs::path folder = dir / "set";
    fs::path update = dir / "update.mdb";
};

TEST_F(ToolImport, EveryRowInOrADuplicateExitsZeroAndTheSecondRunAddsNothing)
{
    // TAROT finds the glossary Tarot despite its case. The second row has a new term but the link
    // A0 that Gabriel already has, and it counts as the duplicate.
    ASSERT_EQ(Update("names,Key,Link\r\nTAROT,Ace,L1\r\nAngels,Gabriel again,A0\r\n").status, 0);
    const ToolRun first = Import();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "Read 2 rows: 1 appended, 1 duplicate, 0 left out.\nUpdated: Tarot\n");
    EXPECT_EQ(first.err, "") << "no progress when standard error is not a terminal";
    // The Fool from SetUp plus Ace.
    EXPECT_EQ(RowsOf(folder / "tarot.dll", Password), 2u);

    const auto before = Folder();
    const ToolRun second = Import();
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "Read 2 rows: 0 appended, 2 duplicates, 0 left out.\n");
    EXPECT_EQ(Folder(), before);
}

// On a terminal, standard error shows the glossaries done as they finish,
// and the summary on standard output is the same.
TEST_F(ToolImport, ProgressGoesToStandardErrorWhenItIsATerminal)
{
    ASSERT_EQ(Update("names,Key,Link\r\nTarot,Ace,L1\r\nAngels,Michael,A1\r\n").status, 0);
    // The master side stays open while the tool runs, and must be granted and unlocked before the
    // other side can be opened by name.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    const std::string terminal = ::ptsname(master);
    const ToolRun run = Tool({"--password-file", (dir / "password").string(), "import", update.string(), folder.string()},
                             "", Input::Text, "", terminal);
    std::string shown;
    char buffer[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // The tool has ended by now, so its output is waiting in the terminal. Reading stops at 0 or
    // -1; without O_NONBLOCK a drained terminal could block the test.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Read 2 rows: 2 appended, 0 duplicates, 0 left out.\nUpdated: Tarot, Angels\n");
    EXPECT_NE(shown.find("2 of 2 dictionaries"), std::string::npos) << shown;
}

TEST_F(ToolImport, RowsLeftOutAreCountedByReasonAndGlossaryAndExitOne)
{
    ASSERT_EQ(Update("names,Key,Link\r\nCrystals,Quartz,C1\r\nTarot,,L2\r\nTarot,Ace,L1\r\n,Lost,X1\r\n"
                     "Tarot,Page,\r\n")
                  .status,
              0);
    const ToolRun run = Import();
    EXPECT_EQ(run.status, 1) << run.err;
    // Quartz names a glossary that is not in the folder, two Tarot rows lack a term or a link, and
    // one row names no glossary: 1 + 2 + 1 = 4 left out. Ace still goes in, although the status is
    // 1.
    EXPECT_EQ(run.out,
              "Read 5 rows: 1 appended, 0 duplicates, 4 left out.\n"
              "Updated: Tarot\n"
              "Terms for dictionaries that are not installed were left out: crystals (1)\n"
              "Terms without a dictionary, a term or a link were left out: Tarot (2), no dictionary named (1)\n");
    EXPECT_EQ(RowsOf(folder / "tarot.dll", Password), 2u);
}

TEST_F(ToolImport, BadFilesGiveTheUsualStatusesAndChangeNothing)
{
    ASSERT_EQ(Update("names,Key,Link\r\nTarot,Ace,L1\r\n").status, 0);
    const auto before = Folder();
    {
        SCOPED_TRACE("wrong password");
        const ToolRun run = Import("other-password");
        EXPECT_EQ(run.status, 3) << run.err;
    }
    {
        SCOPED_TRACE("damaged update file");
        const std::string whole = ReadFile(update);
        // The file must be longer than 4096 bytes: for a shorter one the unsigned subtraction
        // wraps and substr returns it whole, uncut.
        WriteFile(dir / "cut.mdb", whole.substr(0, whole.size() - 4096));
        const ToolRun run = Tool({"--password-file", (dir / "password").string(), "import", (dir / "cut.mdb").string(),
                              folder.string()});
        EXPECT_EQ(run.status, 4) << run.err;
    }
    {
        SCOPED_TRACE("missing update file");
        const ToolRun run = Tool({"--password-file", (dir / "password").string(), "import", (dir / "absent.mdb").string(),
                              folder.string()});
        EXPECT_EQ(run.status, 5) << run.err;
        EXPECT_NE(run.err.find("absent.mdb"), std::string::npos) << run.err;
    }
    // Compared here because the next block damages the catalogue itself.
    EXPECT_EQ(Folder(), before);
    {
        SCOPED_TRACE("cut catalogue");
        const std::string catalogue = ReadFile(folder / "pt.dll");
        WriteFile(folder / "pt.dll", catalogue.substr(0, catalogue.size() - 4096));
        // Taken after the cut, so the comparison shows what the import did and not the damage made
        // by the test.
        const auto cut = Folder();
        const ToolRun run = Import();
        EXPECT_EQ(run.status, 4) << run.err;
        EXPECT_NE(run.err.find("pt.dll"), std::string::npos) << run.err;
        EXPECT_EQ(Folder(), cut) << "nothing may be written";
    }
}

TEST_F(ToolImport, HelpAndTheManPageDescribeTheCommand)
{
    const ToolRun help = Tool({"--help"});
    EXPECT_NE(help.out.find("import UPDATE_FILE FOLDER"), std::string::npos);
    // Reads the page's template from the source tree, so no installed manual is needed.
    const std::string page = ReadFile(fs::path(QUORLIN_SOURCE_DIR) / "docs" / "quorlin-glossary.1.in");
    EXPECT_NE(page.find("import"), std::string::npos);
    EXPECT_NE(page.find("UPDATE_FILE"), std::string::npos);
}

// An append to a glossary whose last page was cut off exits 4 and leaves
// the file byte for byte; dump reports the same damage.
TEST_F(ToolImport, AnAppendToACutGlossaryExitsFourAndChangesNothing)
{
    const fs::path glossary = folder / "tarot.dll";
    const std::string whole = ReadFile(glossary);
    WriteFile(glossary, whole.substr(0, whole.size() - 4096));
    const std::string cut = ReadFile(glossary);
    const std::string password = (dir / "password").string();
    const ToolRun append = Tool({"--password-file", password, "append", glossary.string()}, "Key,Link\r\nAce,L1\r\n");
    EXPECT_EQ(append.status, 4) << append.err;
    EXPECT_EQ(ReadFile(glossary), cut);
    const ToolRun dump = Tool({"--password-file", password, "dump", glossary.string()});
    EXPECT_EQ(dump.status, 4) << dump.err;
}

// ---------------------------------------------------------------------------
// Standard input and output.

TEST_F(ToolImport, StandardStreamsGiveTheRightStatuses)
{
    const std::string glossary = (folder / "tarot.dll").string();
    const std::string password = (dir / "password").string();
    {
        SCOPED_TRACE("the summary cannot be written after the rows are in");
        if (!fs::exists("/dev/full"))
            GTEST_SKIP() << "/dev/full is not available";
        // Writes to /dev/full fail as on a full disk. The rows are already stored when the summary
        // fails, so the tool only warns and exits 0.
        const ToolRun run = Tool({"--password-file", password, "append", glossary}, "Key,Link\r\nAce,L1\r\n", Input::Text,
                             "/dev/full");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
        EXPECT_EQ(RowsOf(folder / "tarot.dll", Password), 2u);
    }
    {
        SCOPED_TRACE("dump to a full output fails");
        const ToolRun run = Tool({"--password-file", password, "dump", glossary}, "", Input::Text, "/dev/full");
        // Here the rows themselves are the output, so losing them is an error, unlike the lost
        // summary above.
        EXPECT_EQ(run.status, 1) << run.err;
    }
    // build-set reads standard input both with "-" and with no source named, so both forms must
    // refuse a closed one.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--password-file", password, "append", glossary},
          std::vector<std::string>{"--password-file", password, "build-set", (dir / "other").string()},
          std::vector<std::string>{"--password-file", password, "build-set", (dir / "other").string(), "-"}}) {
        SCOPED_TRACE("closed standard input: " + args[2]);
        const std::string before = ReadFile(glossary);
        const ToolRun run = Tool(args, "", Input::Closed);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("standard input is closed"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(glossary), before);
        // The refusal must come before the folder is created; the block below also relies on that
        // path being free.
        EXPECT_FALSE(fs::exists(dir / "other"));
    }
    {
        SCOPED_TRACE("- names standard input");
        // The same arguments as the last case above, now with input to read, succeed and create
        // the folder.
        const ToolRun run = Tool({"--password-file", password, "build-set", (dir / "other").string(), "-"},
                             "glossary,term,link\r\nRunes,Fehu,R1\r\n");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(RowsOf(dir / "other" / "runes.dll", Password), 1u);
    }
}

} // namespace
