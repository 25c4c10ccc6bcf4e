// Writers that hold a bounded window of pages: whatever the path (an append
// of a file's rows, a write batch, the row appender of the update import, a
// new file written as its rows come), a small window writes the same bytes
// as holding every page, never holds more than the window and a row's pages,
// leaves the file as it was when a row fails after pages went out, and a
// writer killed while it writes pages out leaves the old file or the new one.
// Files whose pages are RC4-encoded go out and come back encoded with their key.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "AtomicFile.h"
#include "JetCreate.h"
#include "JetDatabase.h"
#include "JetFormat.h"
#include "JetWriter.h"
#include "TableAppender.h"
#include "StoreError.h"
#include "TestSupport.h"
#include "WriteBatch.h"
#include "modDB.h"
#include "WriterSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace quorlin;
using namespace quorlin::test::writer;

constexpr double kCreated = 46000.25;   // a fixed creation date: equal files are equal bytes
constexpr std::size_t kWindowBytes = 8 * 4096;
// Beyond the window, a row touches its data page, the long-value pages of
// its memo and the usage maps' pages before the window is trimmed again.
constexpr std::size_t kRowPages = 8;

// Sets the write window while it lives, and clears the writer counts.
class Window {
public:
    explicit Window(std::size_t bytes) : previous_(store::WriteWindowPages(1))
    {
        store::SetWriteWindowBytes(bytes);
        store::ResetWriterCounts();
    }
    ~Window() { store::SetWriteWindowBytes(previous_); }

private:
    std::size_t previous_;
};

struct FileCase {
    const char* name;
    store::JetVersion version;
    bool memo;          // a memo column, with values long enough for pages of their own
    bool rc4 = false;   // pages RC4-encoded with a database key
};

std::vector<std::string> ColumnsOf(const FileCase& c)
{
    std::vector<std::string> columns = {"names", "Key", "Link"};
    if (c.memo)
        columns.push_back("Notes");
    return columns;
}

store::CreateOptions OptionsOf(const FileCase& c)
{
    store::CreateOptions options;
    options.version = c.version;
    options.creationDate = kCreated;
    if (c.memo)
        options.memoColumns = {"Notes"};
    return options;
}

store::TextRow RowOf(const FileCase& c, int i, const std::string& tag)
{
    store::TextRow row = {tag, "term " + std::to_string(i), "https://example.invalid/" + std::to_string(i)};
    if (c.memo)
        row.push_back(i % 7 == 0 ? std::optional<std::string>(Repeat("The Tower, reversed. ", 150 + i % 40))
                                 : std::optional<std::string>(std::nullopt));
    return row;
}

std::vector<store::TextRow> RowsOf(const FileCase& c, int from, int count, const std::string& tag)
{
    std::vector<store::TextRow> rows;
    for (int i = from; i < from + count; ++i)
        rows.push_back(RowOf(c, i, tag));
    return rows;
}

constexpr int kOld = 400, kNew = 5000;

// The file of `c` with `rows`, its pages encoded with a key when `c` says so.
void MakeFile(const fs::path& file, const FileCase& c, const std::vector<store::TextRow>& rows)
{
    if (!c.rc4) {
        store::CreateDatabase(file.string(), OptionsOf(c), rows);
        return;
    }
    const std::vector<std::uint8_t> plain = store::BuildDatabaseImage(OptionsOf(c), rows);
    store::jet::Pages pages(file.string(), std::make_shared<std::vector<std::uint8_t>>(plain));
    store::JetImage image = store::JetImage::FromPages(pages);
    store::jet::PutU32(image.page(0) + store::jet::header::DbKey, 0x5EC12E7u);
    image.SetDbKey(0x5EC12E7u);
    const std::vector<std::uint8_t> encoded = image.Encode();
    test::WriteFile(file, std::string(encoded.begin(), encoded.end()));
}

// The ways rows reach an existing file.
struct PathCase {
    const char* name;
    std::function<void(const fs::path&, const FileCase&, const std::vector<store::TextRow>&)> append;
};

const std::vector<PathCase>& Paths()
{
    static const std::vector<PathCase> paths = {
        {"append",
         [](const fs::path& file, const FileCase& c, const std::vector<store::TextRow>& rows) {
             store::AppendRowsToFile(file.string(), "", "data", ColumnsOf(c), rows);
         }},
        {"batch",
         [](const fs::path& file, const FileCase& c, const std::vector<store::TextRow>& rows) {
             store::BeginWriteBatch();
             for (const store::TextRow& row : rows)
                 store::AppendRow(file.string(), "", "data", ColumnsOf(c), row);
             ASSERT_TRUE(store::CommitWriteBatch().empty());
         }},
        {"row_appender",
         [](const fs::path& file, const FileCase&, const std::vector<store::TextRow>& rows) {
             modDB::SetDatabasePassword("");
             modDB::RowAppender appender;
             modDB::OpenRowAppender(appender, file.string());
             for (const store::TextRow& row : rows)
                 appender.Append(row);
             appender.Commit();
         }},
    };
    return paths;
}

class WriterWindow : public ::testing::TestWithParam<FileCase> {};

TEST_P(WriterWindow, EveryPathWritesTheBytesOfTheWholeImageWithinItsWindow)
{
    const FileCase& c = GetParam();
    test::TempDir dir;
    const std::vector<store::TextRow> old = RowsOf(c, 0, kOld, "old"), added = RowsOf(c, kOld, kNew, "new");
    for (const PathCase& path : Paths()) {
        SCOPED_TRACE(path.name);
        const fs::path whole = dir / (std::string(path.name) + "-whole.dll");
        const fs::path windowed = dir / (std::string(path.name) + "-window.dll");
        MakeFile(whole, c, old);
        MakeFile(windowed, c, old);
        {
            Window all(0);
            path.append(whole, c, added);
            EXPECT_EQ(store::PagesWrittenOut(), 0u);
        }
        std::size_t most = 0, out = 0, window = 0;
        {
            Window small(kWindowBytes);
            window = store::WriteWindowPages(c.version == store::JetVersion::Jet3 ? 2048 : 4096);
            path.append(windowed, c, added);
            most = store::MostPagesHeld();
            out = store::PagesWrittenOut();
        }
        EXPECT_GT(out, 2 * window) << "the pages never outgrew the window";
        EXPECT_LE(most, window + kRowPages);
        EXPECT_EQ(Bytes(windowed), Bytes(whole));
        std::vector<Row> expected(old.begin(), old.end());
        expected.insert(expected.end(), added.begin(), added.end());
        ExpectEveryReaderSees(windowed, "data", ColumnsOf(c), expected, "");
        ExpectSoundLayout(windowed, "data", "");
        EXPECT_EQ(store::JetDatabase::Open(windowed.string(), "").rc4Encoded(), c.rc4);
        EXPECT_EQ(Entries(dir.path()).size(), 2 * (&path - Paths().data() + 1)) << "a temporary file was left";
    }
}

// A new file's pages carry no key, so the encoded cases do not apply here.
class NewFileWindow : public WriterWindow {};

TEST_P(NewFileWindow, NewFileWrittenAsItsRowsComeIsTheImageOfTheSameRows)
{
    const FileCase& c = GetParam();
    test::TempDir dir;
    const fs::path file = dir / "g.dll";
    const std::vector<store::TextRow> rows = RowsOf(c, 0, kNew, "new");
    const std::vector<std::uint8_t> image = store::BuildDatabaseImage(OptionsOf(c), rows);
    Window small(kWindowBytes);
    {
        store::DatabaseWriter writer(file.string(), OptionsOf(c));
        for (const store::TextRow& row : rows)
            writer.Append(row);
        EXPECT_GT(writer.spilledPages(), 0u);
        // Nothing is visible before the commit: only a temporary file.
        EXPECT_FALSE(fs::exists(file));
        ASSERT_EQ(Entries(dir.path()).size(), 1u);
        EXPECT_EQ(Entries(dir.path())[0].rfind(".g.dll.", 0), 0u);
        writer.Commit();
        EXPECT_LE(writer.peakHeldPages(),
                  store::WriteWindowPages(c.version == store::JetVersion::Jet3 ? 2048 : 4096) + kRowPages);
    }
    EXPECT_EQ(Bytes(file), image);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"g.dll"}));

    // Dropped before its commit, a writer leaves nothing.
    const fs::path dropped = dir / "h.dll";
    {
        store::DatabaseWriter writer(dropped.string(), OptionsOf(c));
        for (const store::TextRow& row : rows)
            writer.Append(row);
    }
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"g.dll"}));
}

// A row that cannot be stored, after many pages went out: the file stays
// byte for byte, and no temporary file is left.
TEST_P(WriterWindow, RowRefusedAfterPagesWentOutLeavesTheFileAsItWas)
{
    const FileCase& c = GetParam();
    test::TempDir dir;
    const fs::path file = dir / "g.dll";
    MakeFile(file, c, RowsOf(c, 0, kOld, "old"));
    const std::vector<std::uint8_t> pristine = Bytes(file);
    std::vector<store::TextRow> rows = RowsOf(c, 0, kNew, "new");
    rows.back()[1] = std::string(300, 'x');   // longer than a text field holds
    Window small(kWindowBytes);
    try {
        store::AppendRowsToFile(file.string(), "", "data", ColumnsOf(c), rows);
        ADD_FAILURE() << "the long value was stored";
    } catch (const store::StoreError& e) {
        EXPECT_EQ(e.kind(), store::ErrorKind::Unsupported) << e.what();
    }
    EXPECT_GT(store::PagesWrittenOut(), 0u);
    EXPECT_EQ(Bytes(file), pristine);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"g.dll"}));

    // A source that fails midway (a reader's error) is the same.
    int given = 0;
    EXPECT_THROW(store::AppendRowsToFile(file.string(), "", "data", ColumnsOf(c),
                                         [&](store::TextRow& row) {
                                             if (given == kNew)
                                                 throw std::runtime_error("the input broke off");
                                             row = RowOf(c, given++, "new");
                                             return true;
                                         }),
                 std::runtime_error);
    EXPECT_EQ(Bytes(file), pristine);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"g.dll"}));
}

INSTANTIATE_TEST_SUITE_P(Files, WriterWindow,
                         ::testing::Values(FileCase{"jet4", store::JetVersion::Jet4, false},
                                           FileCase{"jet3", store::JetVersion::Jet3, false},
                                           FileCase{"jet4_memo", store::JetVersion::Jet4, true},
                                           FileCase{"jet3_memo", store::JetVersion::Jet3, true},
                                           FileCase{"jet4_rc4", store::JetVersion::Jet4, true, true},
                                           FileCase{"jet3_rc4", store::JetVersion::Jet3, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Files, NewFileWindow,
                         ::testing::Values(FileCase{"jet4", store::JetVersion::Jet4, false},
                                           FileCase{"jet3", store::JetVersion::Jet3, false},
                                           FileCase{"jet4_memo", store::JetVersion::Jet4, true},
                                           FileCase{"jet3_memo", store::JetVersion::Jet3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A writer killed while it writes pages out (at the n-th write into its
// temporary file, or at a later step) leaves the old file or the new one,
// and the next write removes what it left.
TEST(WriterWindowKill, KilledWhileWritingPagesOutLeavesOldOrNew)
{
    const FileCase c{"jet4", store::JetVersion::Jet4, false};
    test::TempDir dir;
    const fs::path file = dir / "g.dll";
    store::CreateDatabase(file.string(), OptionsOf(c), RowsOf(c, 0, kOld, "old"));
    const std::vector<std::uint8_t> pristine = Bytes(file);
    const std::vector<store::TextRow> added = RowsOf(c, kOld, kNew, "new");
    const std::size_t oldRows = ReadOurs(file, "data").rows.size();
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::WriteFile(file, std::string(pristine.begin(), pristine.end()));
        const pid_t pid = ::fork();
        if (pid == 0) {
            store::SetWriteWindowBytes(kWindowBytes);
            int writes = 0;
            store::SetWriteStepHook([&](store::WriteStep step, const std::string&) {
                if (step == store::WriteStep::WriteTemp && ++writes == 1 + round * 3)
                    ::raise(SIGKILL);
                if (round == 11 && step == store::WriteStep::FlushFolder)
                    ::raise(SIGKILL);
                return 0;
            });
            try {
                store::AppendRowsToFile(file.string(), "", "data", ColumnsOf(c), added);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::size_t rows = ReadOurs(file, "data").rows.size();
        ASSERT_TRUE(rows == oldRows || rows == oldRows + added.size()) << rows << " rows";
        (rows == oldRows ? sawOld : sawNew)++;
        for (const std::string& name : Entries(dir.path()))
            if (name != "g.dll") {
                EXPECT_EQ(name.rfind(".g.dll.", 0), 0u) << name;
            }
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
    store::AppendRowsToFile(file.string(), "", "data", ColumnsOf(c), {RowOf(c, 0, "last")});
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"g.dll"}));
}

} // namespace
