/*
 * Runs one quorlin-glossary command, from its argument list to its exit status. Run has
 * ParseArguments check the command line, then hands the options to the command's function, which
 * works on the store files and on the streams in Environment. Failures travel up to Run as
 * exceptions, and Run turns each into one line on the error stream and a status. Rows are
 * streamed: dump decodes cells into blocks of CSV, while append and build-set pull one CSV record
 * at a time and pass it to the store's writers. ResolvePassword supplies the password wherever a
 * command opens or writes a database.
 */
#include "GlossaryTool.h"
#include "ImportCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "GlossaryFiles.h"
#include "BuildSettings.h"
#include "Csv.h"
#include "GlossaryLookup.h"
#include "OrderedParts.h"
#include "JetCreate.h"
#include "JetDatabase.h"
#include "JetWriter.h"
#include "StoreError.h"
#include "modDB.h"
#include "QuorlinVersion.h"

namespace quorlin::tool {

namespace fs = std::filesystem;
using store::ErrorKind;
using store::StoreError;

namespace {

constexpr const char* ProgramName = "quorlin-glossary";

// Printed as it stands by --help. The commands and their operands are also listed in the table in
// ParseArguments, and the exit statuses follow StatusFor, so a change to one has to be made in the
// other too.
const char* const HelpText =
    "Usage: quorlin-glossary [--password-file PATH | --no-password] COMMAND ARGUMENTS\n"
    "\n"
    "Commands:\n"
    "  info FILE\n"
    "      format, page size, code page, page encoding, whether a password is\n"
    "      set, and the user tables with their columns and row counts\n"
    "  dump FILE [TABLE]\n"
    "      the rows of TABLE (default: data) as CSV on standard output\n"
    "  create FILE [--jet3|--jet4] [--columns NAME,NAME,...]\n"
    "      a new file holding the table data (default: Jet 4 with the columns\n"
    "      names,Key,Link)\n"
    "  append FILE [TABLE] < ROWS.csv\n"
    "      appends the CSV rows (a header row names the columns) in one write\n"
    "  build-set FOLDER [SET.csv]\n"
    "      from CSV with the columns glossary, term, link (standard input when\n"
    "      no file or - is named), writes the catalogue pt.dll and one glossary\n"
    "      file per glossary into FOLDER\n"
    "  import UPDATE_FILE FOLDER\n"
    "      merges the update file into the glossaries of FOLDER (as build-set\n"
    "      writes it) as the program's File, Update does, and prints what went\n"
    "      in and what did not; exit status 1 when rows were left out\n"
    "  lookup [--glossary NAME] [--json] FOLDER KEYWORD\n"
    "      the terms of the glossaries in FOLDER (or of the glossary NAME) for\n"
    "      KEYWORD: exact matches, then terms that begin with it, then\n"
    "      suggestions (case, accents, spacing and punctuation aside, and\n"
    "      small typos); one line each, term, glossary, link and kind (exact,\n"
    "      prefix, suggestion) separated by tabs, or with --json one JSON\n"
    "      object per line with the keys term, glossary, link and kind;\n"
    "      exit status 0 with a match or a suggestion, 1 with none\n"
    "\n"
    "Options:\n"
    "  --password-file PATH       the database password is the first line of PATH\n"
    "  --no-password              the files have no database password\n"
    "  -h, --help                 show this help and exit\n"
    "  --version                  show the version and exit\n"
    "\n"
    "Without a password option the password is the one built into Quorlin, which\n"
    "its glossary files carry. A password is never taken on the command line and\n"
    "never printed.\n"
    "\n"
    "With SOURCE_DATE_EPOCH set (seconds since 1970), create and build-set write\n"
    "that time as the creation date of new files instead of the current time.\n"
    "\n"
    "CSV is RFC 4180 in UTF-8: an empty unquoted field is null, \"\" is empty text.\n"
    "Dates are YYYY-MM-DD HH:MM:SS (the date alone at midnight); a stored value\n"
    "that is not a whole second gets the digits of the second that name it exactly\n"
    "(00:00:29.999999999999996), so the rows dump writes append back unchanged.\n"
    "append and build-set write rows as they read them and, when standard error\n"
    "is a terminal, show there how many rows they have written.\n"
    "\n"
    "Exit status: 0 success, 1 other failure, 2 usage error, 3 wrong password,\n"
    "4 not a database or damaged, 5 missing file or table.\n";

// A failure that ends the run with a status and a one-line message.
struct Failure {
    int status;
    std::string message;
};

[[noreturn]] void Fail(int status, std::string message)
{
    throw Failure{status, std::move(message)};
}

// Maps a store error to the exit statuses listed in the help. A kind without a case of its own
// ends as the general failure, 1, so a new kind needs a case here only if scripts are to tell it
// apart.
int StatusFor(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::WrongPassword:
        return ExitWrongPassword;
    case ErrorKind::NotDatabase:
    case ErrorKind::Damaged:
        return ExitDamaged;
    case ErrorKind::MissingFile:
    case ErrorKind::MissingTable:
        return ExitMissing;
    default:
        return ExitFailure;
    }
}

// Keeps a message on one line even when a path or table name inside it holds line breaks. Each
// break becomes a space and trailing spaces are cut, so "bad\nfile\r\n" comes out as "bad file".
std::string OneLine(std::string text)
{
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// What went wrong after a file was already written: the command still
// succeeds, and each such warning is one line on standard error.
void Warn(Environment& env, const store::WriteReport& report)
{
    for (const std::string& warning : report.warnings)
        env.err << ProgramName << ": warning: " << OneLine(warning) << "\n";
}

// How far a long write is, on standard error when it is a terminal: one
// line rewritten in place, ended when the write is.
class Progress {
public:
    Progress(Environment& env, std::string what) : env_(env), what_(std::move(what)) {}
    // Ends the rewritten line just when one was shown. When an exception leaves the command, this
    // runs during unwinding, before the handler in Run prints, so the error message starts on a
    // line of its own.
    ~Progress()
    {
        if (shown_)
            env_.err << "\n" << std::flush;
    }
    void Rows(std::size_t rows)
    {
        if (!env_.errIsTerminal)
            return;
        // The carriage return goes back to the start of the line, so each count overwrites the one
        // before. The row count only grows within one write, so the new text is not shorter than
        // the old, apart from the step from "1 row" onwards, which adds a letter.
        env_.err << "\r" << ProgramName << ": " << what_ << " " << rows << (rows == 1 ? " row" : " rows")
                 << std::flush;
        shown_ = true;
    }

private:
    Environment& env_;
    std::string what_;
    bool shown_ = false;
};

// Folds the ASCII letters A to Z and compares other bytes as they are, so "KEY" equals "Key" but
// "É" and "é" differ. The sizes are compared first because std::equal with three iterators would
// otherwise read past the end of a shorter b.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The parsed command line.
struct Options {
    std::string command;
    std::vector<std::string> operands;
    // The optional fields tell "not given" from a given value. ParseArguments uses this to refuse
    // a repeated option or one that belongs to another command, and the commands fill in their own
    // defaults.
    std::optional<std::string> passwordFile;
    bool noPassword = false;
    bool help = false;
    bool showVersion = false;
    std::optional<store::JetVersion> version;
    std::optional<std::string> columns;
    std::optional<std::string> glossary;
    bool json = false;
};

// Works in two stages: the loop sorts arguments into options, the command and its operands, then
// the checks after it look at combinations. What it returns for a command has a known name and an
// operand count within that command's range, so the command functions index operands without
// checking again.
Options ParseArguments(const std::vector<std::string>& args)
{
    Options o;
    bool endOfOptions = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the value from "--name=value" or, failing that, from the next argument, stepping i
        // past it so that the loop does not read it again. The next argument is taken whatever it
        // looks like, even when it begins with a dash.
        auto value = [&](const std::string& name) -> std::string {
            const std::string prefix = name + "=";
            if (a.rfind(prefix, 0) == 0)
                return a.substr(prefix.size());
            if (i + 1 >= args.size())
                Fail(ExitUsage, name + " needs a value");
            return args[++i];
        };
        // The "=" is part of the prefix, so "--password-file" is not mistaken for "--password" and
        // the order of the branches below does not matter between them.
        auto is = [&](const std::string& name) { return a == name || a.rfind(name + "=", 0) == 0; };

        // A lone "-" counts as an operand, which build-set reads as standard input. After "--"
        // everything lands here, so a file whose name begins with a dash can be named.
        if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
            if (o.command.empty())
                o.command = a;
            else
                o.operands.push_back(a);
        } else if (a == "--") {
            endOfOptions = true;
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.showVersion = true;
        } else if (is("--password-file")) {
            if (o.passwordFile)
                Fail(ExitUsage, "--password-file is given twice");
            o.passwordFile = value("--password-file");
        } else if (a == "--no-password") {
            o.noPassword = true;
        } else if (is("--password") || a == "-p") {
            Fail(ExitUsage, "a password is not taken on the command line; use --password-file PATH");
        } else if (a == "--jet3" || a == "--jet4") {
            const auto v = a == "--jet3" ? store::JetVersion::Jet3 : store::JetVersion::Jet4;
            // Giving the same format twice is accepted; just two different ones clash.
            if (o.version && *o.version != v)
                Fail(ExitUsage, "--jet3 and --jet4 exclude each other");
            o.version = v;
        } else if (is("--columns")) {
            if (o.columns)
                Fail(ExitUsage, "--columns is given twice");
            o.columns = value("--columns");
        } else if (is("--glossary")) {
            if (o.glossary)
                Fail(ExitUsage, "--glossary is given twice");
            o.glossary = value("--glossary");
        } else if (a == "--json") {
            o.json = true;
        } else {
            Fail(ExitUsage, "unknown option " + a + " (see --help)");
        }
    }
    // Help and version return before the checks below, so "--help" works without a command. An
    // unknown or repeated option has already failed inside the loop.
    if (o.help || o.showVersion)
        return o;
    if (o.passwordFile && o.noPassword)
        Fail(ExitUsage, "--password-file and --no-password exclude each other");
    if (o.command.empty())
        Fail(ExitUsage, "no command given (see --help)");
    if (o.command != "create" && (o.version || o.columns))
        Fail(ExitUsage, "--jet3, --jet4 and --columns belong to the create command");
    if (o.command != "lookup" && (o.glossary || o.json))
        Fail(ExitUsage, "--glossary and --json belong to the lookup command");

    // One row per command, with the least and the most operands it takes, not counting the command
    // itself. For dump the range is 1 to 2: "dump a.mdb" and "dump a.mdb data" pass, a third
    // operand gives the usage line.
    struct Arity {
        const char* name;
        std::size_t min, max;
        const char* synopsis;
    };
    static constexpr Arity commands[] = {
        {"info", 1, 1, "info FILE"},
        {"dump", 1, 2, "dump FILE [TABLE]"},
        {"create", 1, 1, "create FILE [--jet3|--jet4] [--columns NAME,NAME,...]"},
        {"append", 1, 2, "append FILE [TABLE] < ROWS.csv"},
        {"build-set", 1, 2, "build-set FOLDER [SET.csv] (or < SET.csv)"},
        {"import", 2, 2, "import UPDATE_FILE FOLDER"},
        {"lookup", 2, 2, "lookup [--glossary NAME] [--json] FOLDER KEYWORD"},
    };
    const auto found = std::find_if(std::begin(commands), std::end(commands),
                                    [&](const Arity& c) { return o.command == c.name; });
    if (found == std::end(commands))
        Fail(ExitUsage, "unknown command " + o.command + " (see --help)");
    if (o.operands.size() < found->min || o.operands.size() > found->max)
        Fail(ExitUsage, std::string("usage: ") + ProgramName + " " + found->synopsis);
    for (const std::string& operand : o.operands)
        if (operand.empty() && !(o.command == "lookup" && &operand == &o.operands.back()))
            Fail(ExitUsage, "an empty file or table name");
    return o;
}

// The first line of a password file, read without waiting on anything: the
// file must be a regular one, and only its first PasswordFileBound bytes are
// read, room for the 20 characters a database password holds at most.
constexpr std::size_t PasswordFileBound = 256;

std::string ReadPasswordFile(const std::string& path)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of waiting, and
    // O_NOCTTY keeps a terminal from becoming the controlling one. Opening a socket fails with
    // ENXIO, which is why that error is reported as not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            Fail(ExitMissing, "the password file " + path + " does not exist");
        if (errno == ENXIO)
            Fail(ExitUsage, "the password file " + path + " is not a regular file");
        Fail(ExitFailure, "cannot read the password file " + path + ": " + std::strerror(errno));
    }
    // Closes the descriptor on each way out, including the exceptions that Fail throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so it describes the very file
    // that is read afterwards.
    if (::fstat(fd, &st) != 0)
        Fail(ExitFailure, "cannot read the password file " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        Fail(ExitUsage, "the password file " + path + " is not a regular file");
    char buffer[PasswordFileBound];
    std::size_t got = 0;
    // read may return fewer bytes than asked for or be interrupted by a signal, so it is repeated
    // until the buffer is full or the file ends.
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(ExitFailure, "cannot read the password file " + path + ": " + std::strerror(errno));
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    const std::string_view text(buffer, got);
    const std::size_t end = text.find('\n');
    // A full buffer without a line break means the first line may go on beyond it, so it is
    // refused instead of being cut. A shorter file without a line break is accepted: end is then
    // npos and substr takes the whole text.
    if (end == std::string_view::npos && got == sizeof buffer)
        Fail(ExitUsage, "the first line of the password file " + path + " is longer than a database password can be");
    std::string line(text.substr(0, end));
    // One trailing CR is dropped, so a file with CRLF line ends gives the same password as one
    // with LF. Spaces are kept as part of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string ResolvePassword(const Options& o)
{
    if (o.noPassword)
        return {};
    if (o.passwordFile)
        return ReadPasswordFile(*o.passwordFile);
    return settings::BuiltInDatabasePassword();
}

// Reads the header row; names must be non-empty and unique.
std::vector<std::string> ReadHeader(CsvReader& reader)
{
    CsvRow header;
    if (!reader.Next(header))
        Fail(ExitFailure, "the CSV input is empty; its first row must name the columns");
    std::vector<std::string> names;
    for (const CsvField& f : header) {
        // The test for null comes first because an unquoted empty field has no string to look at.
        // Names that differ only in ASCII case count as the same column, as they do when append
        // matches them to the table.
        if (!f || f->empty())
            Fail(ExitFailure, "line 1: an empty column name in the CSV header");
        for (const std::string& seen : names)
            if (EqualsIgnoringCase(seen, *f))
                Fail(ExitFailure, "line 1: the column " + *f + " appears twice in the CSV header");
        names.push_back(*f);
    }
    return names;
}

std::string TypeText(const store::ColumnInfo& column, store::JetVersion version)
{
    std::string text = store::ColumnTypeName(column.type);
    if (column.type == store::TypeText) {
        // Jet 4 column lengths are in bytes at two per character, so a length of 100 is shown as
        // 50; the Jet 3 length is shown as it is.
        const int chars = version == store::JetVersion::Jet4 ? column.length / 2 : column.length;
        text += " (" + std::to_string(chars) + ")";
    }
    return text;
}

// Reads every cell of a table as dump would, so that a table that cannot
// be read whole is reported as damaged; returns the rows read.
std::int64_t CheckTableReads(const store::JetDatabase& db, const std::string& table)
{
    store::TableCursor cursor = db.openCursor(table);
    std::string scratch;
    std::int64_t rows = 0;
    const std::size_t columns = cursor.columnCount();
    while (cursor.Next()) {
        for (std::size_t c = 0; c < columns; ++c) {
            scratch.clear();
            cursor.AppendCell(c, scratch);
        }
        ++rows;
    }
    return rows;
}

int CommandInfo(const Options& o, Environment& env)
{
    const std::string& path = o.operands[0];
    const store::JetDatabase db = store::JetDatabase::Open(path, ResolvePassword(o));
    auto tables = db.userTables();
    // Every table is read through before the first line is printed, so a damaged one ends the
    // command with nothing on standard output. The count printed is the one made here, replacing
    // the one that userTables gave.
    for (auto& table : tables)
        table.rowCount = CheckTableReads(db, table.name);
    std::ostream& out = env.out;
    out << "File: " << path << "\n"
        << "Format: " << (db.version() == store::JetVersion::Jet3 ? "Jet3" : "Jet4") << "\n"
        << "Page size: " << db.pageSize() << "\n"
        << "Pages: " << db.pageCount() << "\n"
        << "Code page: " << db.codePage() << "\n"
        << "RC4 page encoding: " << (db.rc4Encoded() ? "yes" : "no") << "\n"
        << "Password set: " << (db.hasPassword() ? "yes" : "no") << "\n"
        << "Tables: " << tables.size() << "\n";
    for (const auto& table : tables) {
        out << "\n"
            << "Table " << table.name << ": " << table.rowCount << (table.rowCount == 1 ? " row" : " rows");
        if (table.indexCount > 0)
            out << ", " << table.indexCount << (table.indexCount == 1 ? " index" : " indexes");
        out << "\n";
        // Pads names so that the types line up two spaces after the longest. With the columns
        // "names" and "Key" the width is 5, so "Key" is followed by 5 - 3 + 2 = 4 spaces.
        std::size_t width = 0;
        for (const auto& column : table.columns)
            width = std::max(width, column.name.size());
        for (const auto& column : table.columns)
            out << "  " << column.name << std::string(width - column.name.size() + 2, ' ')
                << TypeText(column, db.version()) << "\n";
    }
    return ExitOk;
}

// Appends the cursor's rows to `block` as CSV records: each field is
// decoded straight into the block and quoted in place when it must be. With
// `blockFull`, that is called (to write the block out and clear it) after
// each record that brings the block to DumpStreamBytes. When a row does not
// read, the block ends with the last whole record before it and the error
// goes on.
constexpr std::size_t DumpStreamBytes = 256 * 1024;
void AppendCsvRecords(store::TableCursor& cursor, CsvBlock& block, const std::function<void()>& blockFull = {})
{
    const std::size_t columns = cursor.columnCount();
    std::size_t recordStart = block.size();
    try {
        while (cursor.Next()) {
            for (std::size_t c = 0; c < columns; ++c) {
                if (c)
                    block.Put(',');
                const std::size_t room = cursor.CellRoom(c);
                // A null cell adds nothing between its commas, while an empty string is written as
                // "" by the quoting step; CsvReader tells the two apart in the same way.
                if (room == store::TableCursor::Null)
                    continue;
                // Quoting needs two bytes and one per quote at most.
                char* start = block.Room(2 * room + 2);
                block.Filled(QuoteCsvFieldInPlace(start, cursor.WriteCell(c, start)));
            }
            block.Append("\r\n");
            if (blockFull && block.size() >= DumpStreamBytes)
                blockFull();
            // Taken after blockFull, which may have emptied the block. An offset from before the
            // call would lie beyond the new contents, and the truncation below would then keep
            // half a record.
            recordStart = block.size();
        }
    } catch (...) {
        block.Truncate(recordStart);
        throw;
    }
}

// The bytes of data pages a part of a dump covers: enough for each part to
// be worth a thread's while and a write of its own, few enough that the
// parts in flight stay a few MiB.
constexpr std::size_t DumpBytesPerPart = 128 * 1024;
// An upper bound handed to WorkersFor together with the number of parts.
constexpr unsigned DumpMostWorkers = 8;

int CommandDump(const Options& o, Environment& env)
{
    const std::string& path = o.operands[0];
    const std::string table = o.operands.size() > 1 ? o.operands[1] : "data";
    const store::JetDatabase db = store::JetDatabase::Open(path, ResolvePassword(o));
    const auto info = db.findTable(table);
    if (!info)
        Fail(ExitMissing, path + " has no table " + table);

    // Rows are written as they are read, fields decoded straight into blocks
    // of CSV. Damage is reported after the rows before it have been written;
    // the header goes out with the first row, so a table that does not read
    // at all leaves the output empty.
    std::string header;
    for (std::size_t c = 0; c < info->columns.size(); ++c) {
        if (c)
            header.push_back(',');
        AppendCsvField(info->columns[c].name, header);
    }
    header += "\r\n";
    bool headerWritten = false;
    // Called on this thread alone, by flush or by MakeInOrder, so headerWritten needs no lock.
    // Empty blocks are ignored, or a table whose first row does not read would still put out its
    // header.
    auto write = [&](const CsvBlock& block) {
        if (block.size() == 0)
            return;
        if (!headerWritten)
            env.out.write(header.data(), static_cast<std::streamsize>(header.size()));
        headerWritten = true;
        env.out.write(block.data(), static_cast<std::streamsize>(block.size()));
    };
    auto finish = [&] {
        if (!headerWritten)
            env.out.write(header.data(), static_cast<std::streamsize>(header.size()));
        return ExitOk;
    };

    // Memo and OLE values lie outside the data pages, so the CSV of a run of
    // pages has no bound: such a table is written in one walk, its block
    // going out whenever it fills.
    const bool longValues = std::any_of(info->columns.begin(), info->columns.end(), [](const store::ColumnInfo& c) {
        return c.type == store::TypeMemo || c.type == store::TypeOle;
    });
    if (longValues) {
        store::TableCursor cursor = db.openCursor(table);
        CsvBlock block;
        auto flush = [&] {
            write(block);
            block.Clear();
        };
        try {
            AppendCsvRecords(cursor, block, flush);
        } catch (...) {
            // AppendCsvRecords has cut the block back to whole records by now, so this writes the
            // rows before the damage and the error then goes on to Run.
            flush();
            throw;
        }
        flush();
        return finish();
    }

    // Otherwise the table's runs of data pages are decoded by worker threads
    // into blocks of CSV while this thread writes the blocks out in file
    // order: a few blocks ahead of the one being written at any table size.
    const store::TableParts parts = db.openParts(table, DumpBytesPerPart / static_cast<std::size_t>(db.pageSize()));
    OrderedPartsOptions options;
    options.workers = WorkersFor(parts.count(), DumpMostWorkers);
    // The window is twice the number of workers and at least 2, even if WorkersFor gives 0. Eight
    // workers make it 16 parts.
    options.window = 2 * std::size_t{std::max(options.workers, 1u)};
    MakeInOrder(
        parts.count(), options,
        [&](std::size_t index, CsvBlock& block) {
            // Each part gets a cursor and a block of its own; what the workers share is parts,
            // which they only read cursors from.
            store::TableCursor cursor = parts.cursor(index);
            AppendCsvRecords(cursor, block);
        },
        write);
    return finish();
}

// Cuts the list at commas and checks each name before the file is touched. For "names,Key" the
// first comma is at 5, so the second name starts at 6 and runs to the end. A leading, doubled or
// trailing comma gives an empty name and is refused, as is an empty list.
std::vector<std::string> SplitColumns(const std::string& list)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name.empty())
            Fail(ExitUsage, "--columns: an empty column name");
        if (name.size() > 64)
            Fail(ExitUsage, "--columns: the column name " + name + " is longer than 64 characters");
        if (!IsValidUtf8(name) || std::any_of(name.begin(), name.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20 || c == '.' || c == '!' || c == '`' || c == '[' || c == ']';
            }))
            Fail(ExitUsage, "--columns: the column name " + name + " holds a character a column name may not");
        for (const std::string& seen : names)
            if (EqualsIgnoringCase(seen, name))
                Fail(ExitUsage, "--columns: the column " + name + " is named twice");
        names.push_back(std::move(name));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return names;
}

// The creation date of new files: SOURCE_DATE_EPOCH when given, else now.
double CreationDate(const Environment& env)
{
    // SOURCE_DATE_EPOCH counts seconds and an OLE date counts days, so 129600 gives 25569 + 1.5 =
    // 25570.5, noon on 2 January 1970.
    constexpr double UnixEpochAsOleDate = 25569.0;   // 1970-01-01 in days since 1899-12-30
    if (env.sourceDateEpoch)
        return UnixEpochAsOleDate + static_cast<double>(*env.sourceDateEpoch) / 86400.0;
    return store::OleDateNow();
}

int CommandCreate(const Options& o, Environment& env)
{
    const std::string& path = o.operands[0];
    const std::vector<std::string> columns = SplitColumns(o.columns.value_or("names,Key,Link"));
    const std::string password = ResolvePassword(o);
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is absent also counts as
    // existing and is refused.
    if (fs::exists(fs::symlink_status(path, ec)))
        Fail(ExitFailure, path + " already exists; create writes only new files");
    store::CreateOptions options;
    options.version = o.version.value_or(store::JetVersion::Jet4);
    options.password = password;
    options.columns = columns;
    options.creationDate = CreationDate(env);
    Warn(env, store::CreateDatabase(path, options));
    // Set once CreateDatabase has returned; if it throws, the flag stays as it was.
    env.written = true;
    return ExitOk;
}

int CommandAppend(const Options& o, Environment& env)
{
    const std::string& path = o.operands[0];
    const std::string wanted = o.operands.size() > 1 ? o.operands[1] : "data";
    const std::string password = ResolvePassword(o);

    // The password and the table are checked before any input is read.
    const store::JetDatabase db = store::JetDatabase::Open(path, password);
    const auto table = db.findTable(wanted);
    if (!table)
        Fail(ExitMissing, path + " has no table " + wanted);

    if (env.inputClosed)
        Fail(ExitUsage, "standard input is closed; append reads the rows from it");
    CsvReader reader(env.in);
    std::vector<std::string> header = ReadHeader(reader);
    for (std::string& name : header) {
        const auto column = std::find_if(table->columns.begin(), table->columns.end(),
                                         [&](const store::ColumnInfo& c) { return EqualsIgnoringCase(c.name, name); });
        if (column == table->columns.end())
            Fail(ExitFailure, "line 1: the table " + table->name + " has no column " + name);
        // Takes over the table's own spelling, so a header "key" reaches the writer as "Key".
        // Columns of the table that the header leaves out are allowed.
        name = column->name;
    }
    // Rows go into pages as they are read; nothing is written when there
    // are none, or when any of them cannot be stored.
    CsvRow first;
    // Gives the writer one record at a time and refuses one that is shorter or longer than the
    // header. The exception passes out through AppendRowsToFile, which is how a bad row late in
    // the input stops the whole append.
    const auto nextRow = [&](CsvRow& row) {
        if (!reader.Next(row))
            return false;
        if (row.size() != header.size())
            Fail(ExitFailure, "line " + std::to_string(reader.RecordLine()) + ": " + std::to_string(row.size()) +
                                  " fields where the header has " + std::to_string(header.size()));
        return true;
    };
    std::size_t appended = 0;
    // The first row is read ahead to find out whether there is one: a header alone skips the write
    // and reports 0 rows. The callback then hands out that row first and goes on reading from the
    // next.
    if (nextRow(first)) {
        bool pending = true;
        Progress progress(env, "appended");
        store::WriteReport report;
        appended = store::AppendRowsToFile(
            path, password, table->name, header,
            [&](store::TextRow& row) {
                if (pending) {
                    pending = false;
                    row = std::move(first);
                    return true;
                }
                return nextRow(row);
            },
            &report, [&](std::size_t rows) { progress.Rows(rows); });
        env.written = true;
        Warn(env, report);
    }
    env.out << "Appended " << appended << (appended == 1 ? " row" : " rows") << " to " << table->name << ".\n";
    return ExitOk;
}

// Where the glossary, term and link columns stand in a set's CSV header,
// which must name exactly those three.
struct SetColumns {
    std::size_t glossary;
    std::size_t term;
    std::size_t link;
};

// Columns may come in any order and in any ASCII case: "link,Term,glossary" gives glossary 2, term
// 1 and link 0. ReadHeader has refused duplicates, so once the three are found, a size of 3 means
// there is no other column.
SetColumns ReadSetHeader(CsvReader& reader)
{
    const std::vector<std::string> header = ReadHeader(reader);
    auto columnOf = [&](const char* name) {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (EqualsIgnoringCase(header[i], name))
                return i;
        Fail(ExitFailure, std::string("line 1: the CSV header has no column ") + name);
    };
    const SetColumns columns{columnOf("glossary"), columnOf("term"), columnOf("link")};
    if (header.size() != 3)
        Fail(ExitFailure, "line 1: the CSV header must name exactly the columns glossary, term and link");
    return columns;
}

// The glossary files of a set, each written as its rows come (see
// DatabaseWriter): the pages of all of them share one window. A glossary
// name that cannot be a file name, that would be the catalogue, or that
// shares its file with another name is refused with its line.
class SetWriter {
public:
    SetWriter(const fs::path& folder, const std::string& password, double creationDate)
        : folder_(folder), password_(password), now_(creationDate)
    {
    }

    void Add(const CsvRow& row, const SetColumns& columns, std::size_t line)
    {
        const std::string where = "line " + std::to_string(line) + ": ";
        if (row.size() != 3)
            Fail(ExitFailure, where + std::to_string(row.size()) + " fields where the header has 3");
        const CsvField& name = row[columns.glossary];
        if (!name || name->empty())
            Fail(ExitFailure, where + "the glossary name is empty");
        Glossary& g = GlossaryNamed(*name, where);
        // The fields follow the order names, Key, Link in which GlossaryNamed creates the file.
        // The names column gets the lower-cased glossary name, while the catalogue gets the name
        // as it was given.
        g.row = {g.lowerName, row[columns.term], row[columns.link]};
        g.file->Append(g.row);
        ++terms_;
    }

    std::size_t glossaries() const noexcept { return glossaries_.size(); }
    std::size_t terms() const noexcept { return terms_; }

    // Puts every file in place, each atomically; the catalogue last, so that
    // it never names a glossary whose file was not written. What went wrong
    // after a file was written is a warning.
    void Commit(Environment& env)
    {
        store::DatabaseWriter catalogue((folder_ / "pt.dll").string(), Options({"names"}));
        // The catalogue's rows are appended before the first Commit, so a name that it cannot
        // store stops the set while no file has been put in place yet.
        for (const auto& g : glossaries_)
            catalogue.Append({g->name});
        for (const auto& g : glossaries_)
            Warn(env, g->file->Commit());
        Warn(env, catalogue.Commit());
    }

private:
    // Held through unique_ptr, so the reference that GlossaryNamed returns stays good when the
    // vector grows. The row is a buffer reused by each Add.
    struct Glossary {
        std::string name;
        std::string lowerName;
        std::string fileName;
        std::unique_ptr<store::DatabaseWriter> file;
        store::TextRow row;
    };

    // Inside this class the name Options means this function and hides the command line's struct.
    // It gives the glossary files and the catalogue the same format, password and creation date.
    store::CreateOptions Options(std::vector<std::string> columns) const
    {
        store::CreateOptions options;
        options.version = store::JetVersion::Jet4;
        options.password = password_;
        options.columns = std::move(columns);
        options.creationDate = now_;
        return options;
    }

    // Finds the glossary of a name or, at its first row, checks the name and starts its file. The
    // name must not be empty, since front and back are read; Add sees to that. Lookup is by exact
    // spelling, so two spellings are two glossaries, and they are refused if they lead to the same
    // file.
    Glossary& GlossaryNamed(const std::string& name, const std::string& where)
    {
        if (const auto known = byName_.find(name); known != byName_.end())
            return *glossaries_[known->second];
        if (name.front() == ' ' || name.back() == ' ')
            Fail(ExitFailure, where + "the glossary name \"" + name + "\" begins or ends with a space");
        // GlossaryPath takes just the name, so the folder has to be set in modDB first. An empty
        // path back means the name does not make a file name.
        modDB::SetAppPath(folder_.string());
        const std::string glossaryPath = modDB::GlossaryPath(name);
        if (glossaryPath.empty())
            Fail(ExitFailure, where + "the glossary name \"" + name + "\" cannot be a file name");
        const std::string fileName = fs::path(glossaryPath).filename().string();
        if (fileName == "pt.dll")
            Fail(ExitFailure, where + "the glossary name \"" + name + "\" would overwrite the catalogue pt.dll");
        for (const auto& g : glossaries_)
            if (g->fileName == fileName)
                Fail(ExitFailure, where + "the glossaries \"" + g->name + "\" and \"" + name +
                                      "\" would share the file " + fileName);
        auto g = std::make_unique<Glossary>();
        g->name = name;
        g->lowerName = modDB::LowerCase(name);
        g->fileName = fileName;
        g->file = std::make_unique<store::DatabaseWriter>((folder_ / fileName).string(),
                                                         Options({"names", "Key", "Link"}));
        glossaries_.push_back(std::move(g));
        byName_.emplace(name, glossaries_.size() - 1);
        // One window for the whole set, shared out.
        const std::size_t share =
            std::max<std::size_t>(store::WriteWindowPages(4096) / glossaries_.size(), 16);
        for (const auto& each : glossaries_)
            each->file->SetWindowPages(share);
        return *glossaries_.back();
    }

    fs::path folder_;
    std::string password_;
    double now_;
    std::vector<std::unique_ptr<Glossary>> glossaries_;
    std::map<std::string, std::size_t> byName_;
    std::size_t terms_ = 0;
};

int CommandBuildSet(const Options& o, Environment& env)
{
    const fs::path folder = o.operands[0];
    const std::string password = ResolvePassword(o);

    std::ifstream file;
    const bool fromInput = o.operands.size() < 2 || o.operands[1] == "-";
    if (fromInput && env.inputClosed)
        Fail(ExitUsage, "standard input is closed; build-set reads the set from it when no file is named");
    if (!fromInput) {
        const std::string& source = o.operands[1];
        std::error_code ec;
        if (!fs::is_regular_file(source, ec))
            Fail(ExitMissing, "the CSV file " + source + " does not exist");
        file.open(source, std::ios::binary);
        if (!file)
            Fail(ExitFailure, "cannot read the CSV file " + source);
    }
    CsvReader reader(fromInput ? env.in : static_cast<std::istream&>(file));
    // The header is checked before the folder is made, so input with a wrong header leaves nothing
    // behind.
    const SetColumns columns = ReadSetHeader(reader);

    // The files are written into the folder as the rows come, each into a
    // temporary file of its own; none is put in place before every row has
    // gone in. A folder made here and left empty by a failure goes again.
    std::error_code ec;
    // Has to be asked before create_directories, as it decides whether a failure may take the
    // folder away again.
    const bool existed = fs::exists(folder, ec);
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec))
        Fail(ExitFailure, "cannot create the folder " + folder.string());
    try {
        // Declared inside the try block, so the set and its writers are destroyed before the
        // handler runs and tries to remove the folder.
        SetWriter set(folder, password, CreationDate(env));
        Progress progress(env, "wrote");
        CsvRow row;
        while (reader.Next(row)) {
            set.Add(row, columns, reader.RecordLine());
            // Shows progress once per 65536 rows, so a smaller set shows none. Add has already
            // counted the row, so the count is not 0 here.
            if (set.terms() % 65536 == 0)
                progress.Rows(set.terms());
        }
        set.Commit(env);
        env.written = true;
        const std::size_t terms = set.terms(), glossaries = set.glossaries();
        env.out << "Wrote " << glossaries << (glossaries == 1 ? " glossary" : " glossaries") << " with " << terms
                << (terms == 1 ? " term" : " terms") << " into " << folder.string() << ".\n";
    } catch (...) {
        if (!existed)
            fs::remove(folder, ec);   // only when empty
        throw;
    }
    return ExitOk;
}

} // namespace

// Accepts plain decimal digits and nothing else: a sign, a space, an empty text or a null pointer
// gives no value. The limit of 15 digits keeps the sum at or below 999999999999999, far inside 64
// bits, so the multiplication cannot overflow.
std::optional<std::int64_t> ParseSourceDateEpoch(const char* text)
{
    if (!text || !*text || std::strlen(text) > 15)
        return std::nullopt;
    std::int64_t seconds = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return std::nullopt;
        seconds = seconds * 10 + (*c - '0');
    }
    return seconds;
}

// Handlers are tried in order, so the specific types stand before std::exception; CsvError derives
// from it and would otherwise lose its "CSV input" prefix.
int Run(const std::vector<std::string>& args, Environment& env)
{
    try {
        const Options o = ParseArguments(args);
        if (o.help) {
            env.out << HelpText;
            return ExitOk;
        }
        if (o.showVersion) {
            env.out << ProgramName << " (Quorlin) " << QUORLIN_VERSION << "\n";
            return ExitOk;
        }
        if (o.command == "info")
            return CommandInfo(o, env);
        if (o.command == "dump")
            return CommandDump(o, env);
        if (o.command == "create")
            return CommandCreate(o, env);
        if (o.command == "append")
            return CommandAppend(o, env);
        if (o.command == "import")
            return RunImport(o.operands[0], o.operands[1], ResolvePassword(o), env);
        if (o.command == "lookup")
            return RunLookup(LookupRequest{o.operands[0], o.operands[1], o.glossary, o.json}, ResolvePassword(o),
                             env.out, env.err);
        // ParseArguments lets through only the commands in its table, so what is left here is
        // build-set. A command added to that table needs a branch above, or it would run as
        // build-set.
        return CommandBuildSet(o, env);
    } catch (const Failure& f) {
        env.err << ProgramName << ": " << OneLine(f.message) << "\n";
        return f.status;
    } catch (const LookupFailure& f) {
        env.err << ProgramName << ": " << OneLine(f.message) << "\n";
        return f.status;
    } catch (const StoreError& e) {
        env.err << ProgramName << ": " << OneLine(e.what()) << "\n";
        return StatusFor(e.kind());
    } catch (const CsvError& e) {
        env.err << ProgramName << ": CSV input, " << OneLine(e.what()) << "\n";
        return ExitFailure;
    } catch (const std::bad_alloc&) {
        env.err << ProgramName << ": out of memory\n";
        return ExitFailure;
    } catch (const std::exception& e) {
        env.err << ProgramName << ": " << OneLine(e.what()) << "\n";
        return ExitFailure;
    }
}

} // namespace quorlin::tool
