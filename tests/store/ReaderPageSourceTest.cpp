// Where the reader takes pages from: only regular files are opened (a pipe,
// folder, device or socket is refused at once), pages are read as they are
// needed (a sparse file far larger than the memory a process may use reads
// fine), and a table's page map may list only that table's data pages.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "JetCreate.h"
#include "JetDatabase.h"
#include "JetFormat.h"
#include "JetWriter.h"
#include "TableAppender.h"
#include "ReaderTestSupport.h"
#include "TestSupport.h"
#include "modDB.h"

using namespace quorlin;

using namespace quorlin::store;
using namespace quorlin::test;
namespace fs = std::filesystem;

namespace {

// Runs `body` in a child process and returns its exit status, or -1 when it
// died or had not finished within a bound far beyond any honest run (the
// child is then killed, so that a read that waits forever fails the test
// instead of hanging it).
int InChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 1;
        try {
            status = body();
        } catch (...) {
            status = 99;
        }
        ::_exit(status);
    }
    if (pid < 0)
        return -1;
    for (int waited = 0; waited < 12000; ++waited) {  // up to two minutes
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::usleep(10'000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// 0 when `open` fails at once with an Io error naming `path` and `kind`.
int RefusedWith(const std::function<void()>& open, const std::string& path, const std::string& kind)
{
    try {
        open();
    } catch (const StoreError& e) {
        const std::string message = e.what();
        if (e.kind() != ErrorKind::Io)
            return 2;
        if (message.find(path) == std::string::npos || message.find(kind) == std::string::npos)
            return 3;
        return 0;
    }
    return 4;
}

std::vector<TextRow> Glossary(int rows)
{
    std::vector<TextRow> out;
    for (int i = 0; i < rows; ++i)
        out.push_back({"Tarot", "term " + std::to_string(i), "https://example.invalid/" + std::to_string(i)});
    return out;
}

// The same file with its pages RC4-encoded under `key`.
std::vector<std::uint8_t> Encoded(const std::vector<std::uint8_t>& plain, std::uint32_t key)
{
    jet::Pages pages("x", std::make_shared<const std::vector<std::uint8_t>>(plain));
    JetImage image = JetImage::FromPages(pages);
    jet::PutU32(image.page(0) + jet::header::DbKey, key);
    image.SetDbKey(key);
    return image.Encode();
}

} // namespace

TEST(ReaderPageSource, SpecialFilesAreRefusedAtOnceNamingTheFile)
{
    TempDir dir;
    const std::string fifo = (dir / "pipe.dll").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = (dir / "folder.dll").string();
    fs::create_directory(folder);
    const std::string socketPath = (dir / "socket.dll").string();
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    struct Case {
        const char* name;
        std::string path;
        std::string kind;   // as the message names it
    };
    const std::vector<Case> cases = {
        {"named pipe without a writer", fifo, "named pipe"},
        {"folder", folder, "folder"},
        {"character device", "/dev/null", "device"},
        {"socket", socketPath, "socket"},
        {"symbolic link to a named pipe", (dir / "link.dll").string(), "named pipe"},
    };
    fs::create_symlink(fifo, dir / "link.dll");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!fs::exists(fs::symlink_status(c.path)))
            continue;
        EXPECT_EQ(InChild([&] { return RefusedWith([&] { (void)JetDatabase::Open(c.path, ""); }, c.path, c.kind); }), 0);
        EXPECT_EQ(InChild([&] {
                      modDB::Connection connection;
                      return RefusedWith([&] { modDB::OpenDatabase(connection, c.path); }, c.path, c.kind);
                  }),
                  0);
    }
    ::close(sock);
}

// A page that a table's page map lists must be one of that table's data
// pages: anything else is damage naming the table and the page, never a
// silent skip of the rows that page held.
TEST(ReaderPageSource, PageMapListingAnythingButTheTablesDataPagesIsDamage)
{
    const std::vector<std::uint8_t> good = BuildDatabaseImage(CreateOptions{}, Glossary(600));
    const auto goodDb = JetDatabase::OpenBytes("good", std::make_shared<const std::vector<std::uint8_t>>(good), "");
    ASSERT_EQ(goodDb.readTable("data").rowCount(), 600u);
    const auto def = jet::ReadTableDef(goodDb.pages(), goodDb.findTable("data")->tdefPage);
    const std::vector<std::uint32_t> dataPages = jet::TableDataPages(goodDb.pages(), def);
    ASSERT_GE(dataPages.size(), 3u);
    const std::uint32_t middle = dataPages[dataPages.size() / 2];
    const std::size_t ps = 4096;

    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::uint32_t page;   // the page the message must name
    };
    const std::vector<Case> cases = {
        {"zeroed data page", [&](std::vector<std::uint8_t>& b) { std::fill_n(b.begin() + middle * ps, ps, 0); }, middle},
        {"page of another table",
         [&](std::vector<std::uint8_t>& b) { jet::PutU32(b.data() + middle * ps + 4, 2); }, middle},
        {"page past the end", [&](std::vector<std::uint8_t>& b) { b.resize(dataPages.back() * ps); }, dataPages.back()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = good;
        c.damage(bytes);
        try {
            const auto db = JetDatabase::OpenBytes("damaged.dll", std::make_shared<const std::vector<std::uint8_t>>(bytes), "");
            (void)db.readTable("data");
            ADD_FAILURE() << "read without an error";
        } catch (const StoreError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.kind(), ErrorKind::Damaged) << message;
            EXPECT_NE(message.find("table data"), std::string::npos) << message;
            EXPECT_NE(message.find("page " + std::to_string(c.page)), std::string::npos) << message;
            EXPECT_NE(message.find("damaged.dll"), std::string::npos) << message;
        }
    }
}

// What a cursor gives before it stops: the rows (key column) and, when it
// stopped on an error, the message.
struct Walked {
    std::vector<std::string> keys;
    std::string error;
};
void WalkInto(TableCursor cursor, Walked& walked)
{
    try {
        while (cursor.Next()) {
            std::string key;
            cursor.AppendCell(1, key);
            walked.keys.push_back(std::move(key));
        }
    } catch (const StoreError& e) {
        walked.error = e.what();
    }
}

// A table read in parts of consecutive data pages, each part's cursor made
// and walked apart (in reverse order, on a thread of its own), gives in part
// order the rows of one cursor over the whole table.
TEST(ReaderPageSource, TablePartsInOrderAreTheWholeTable)
{
    const auto image = std::make_shared<const std::vector<std::uint8_t>>(BuildDatabaseImage(CreateOptions{}, Glossary(600)));
    const auto db = JetDatabase::OpenBytes("parts.dll", image, "");
    Walked whole;
    WalkInto(db.openCursor("data"), whole);
    ASSERT_EQ(whole.keys.size(), 600u);
    ASSERT_EQ(whole.error, "");
    const auto def = jet::ReadTableDef(db.pages(), db.findTable("data")->tdefPage);
    const std::size_t dataPages = jet::TableDataPages(db.pages(), def).size();
    ASSERT_GE(dataPages, 3u);

    for (const std::size_t perPart : {std::size_t{1}, std::size_t{2}, dataPages - 1, dataPages, std::size_t{1000}}) {
        SCOPED_TRACE("pages per part: " + std::to_string(perPart));
        const TableParts parts = db.openParts("DATA", perPart);
        EXPECT_EQ(parts.columnNames(), db.openCursor("data").columnNames());
        ASSERT_EQ(parts.count(), (dataPages + perPart - 1) / perPart);
        std::vector<Walked> walked(parts.count());
        for (std::size_t i = parts.count(); i-- > 0;)
            std::thread([&, i] { WalkInto(parts.cursor(i), walked[i]); }).join();
        std::vector<std::string> keys;
        for (const Walked& w : walked) {
            EXPECT_EQ(w.error, "");
            EXPECT_FALSE(w.keys.empty()) << "every part holds rows of its own";
            keys.insert(keys.end(), w.keys.begin(), w.keys.end());
        }
        EXPECT_EQ(keys, whole.keys);
    }
    EXPECT_THROW(db.openParts("terms", 4), StoreError);
}

// Damage in a later part: the parts before it read whole, the part that
// holds it gives the rows before the damaged page and then the error a
// cursor over the whole table meets there, naming the page.
TEST(ReaderPageSource, DamageInALaterPartIsMetWhereTheWholeWalkMeetsIt)
{
    std::vector<std::uint8_t> bytes = BuildDatabaseImage(CreateOptions{}, Glossary(600));
    const auto goodDb = JetDatabase::OpenBytes("good", std::make_shared<const std::vector<std::uint8_t>>(bytes), "");
    const auto def = jet::ReadTableDef(goodDb.pages(), goodDb.findTable("data")->tdefPage);
    const std::vector<std::uint32_t> dataPages = jet::TableDataPages(goodDb.pages(), def);
    ASSERT_GE(dataPages.size(), 5u);
    const std::size_t damagedAt = dataPages.size() - 2;   // in the part after the first
    std::fill_n(bytes.begin() + dataPages[damagedAt] * 4096, 4096, 0);
    const auto db = JetDatabase::OpenBytes("damaged.dll", std::make_shared<const std::vector<std::uint8_t>>(bytes), "");

    Walked whole;
    WalkInto(db.openCursor("data"), whole);
    ASSERT_NE(whole.error.find("page " + std::to_string(dataPages[damagedAt])), std::string::npos) << whole.error;

    const std::size_t perPart = damagedAt;   // the damaged page starts part 1
    for (const std::size_t each : {perPart, perPart - 1}) {
        SCOPED_TRACE("pages per part: " + std::to_string(each));
        const TableParts parts = db.openParts("data", each);
        std::vector<std::string> keys;
        std::string error;
        for (std::size_t i = 0; i < parts.count() && error.empty(); ++i) {
            Walked w;
            WalkInto(parts.cursor(i), w);
            keys.insert(keys.end(), w.keys.begin(), w.keys.end());
            error = w.error;
        }
        EXPECT_EQ(error, whole.error);
        EXPECT_EQ(keys, whole.keys);
    }
}

// A 1 GiB sparse file (a small glossary, then a hole to 1 GiB) opens and
// reads in a process that may not map even a quarter of that: nothing reads
// the whole file, with or without RC4 page encoding.
TEST(ReaderPageSource, SparseFileReadsUnderAnAddressSpaceLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
#endif
    TempDir dir;
    const std::vector<std::uint8_t> plain = BuildDatabaseImage(CreateOptions{}, Glossary(2000));
    for (const bool rc4 : {false, true}) {
        SCOPED_TRACE(rc4 ? "RC4-encoded pages" : "plain pages");
        const fs::path file = dir / (rc4 ? "sparse-rc4.dll" : "sparse.dll");
        SaveBytes(file, rc4 ? Encoded(plain, 0x1234567u) : plain);
        fs::resize_file(file, std::uintmax_t{1} << 30);
        const int status = InChild([&] {
            rlimit limit{};
            ::getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = rlim_t{256} << 20;
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                return 10;
            const auto db = JetDatabase::Open(file.string(), "");
            if (db.pageCount() != (1u << 30) / 4096 || db.rc4Encoded() != rc4)
                return 11;
            if (db.readTable("data").rowCount() != 2000)
                return 12;
            modDB::SetDatabasePassword("");
            modDB::Connection connection;
            modDB::OpenDatabase(connection, file.string());
            modDB::Recordset rs;
            modDB::OpenRecordset(rs, connection, "select * from data");
            return rs.RecordCount() == 2000 ? 0 : 13;
        });
        EXPECT_EQ(status, 0);
    }
}
