/*
 * Runs an update import on a glossary folder and turns its outcome into text and an exit status.
 * RunImport hands the password and folder to modDB, runs update::ImportUpdateFile, and then reads
 * the ImportResult. Outcomes that hide a read error are probed again by opening the file directly,
 * so that a StoreError carries the kind of failure. Otherwise PrintSummary writes the counts and
 * the reasons for what stayed out, and the same counts decide the status.
 */
#include "ImportCommand.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "JetDatabase.h"
#include "StoreError.h"
#include "UpdateImport.h"
#include "modDB.h"

namespace quorlin::tool {

namespace {

namespace fs = std::filesystem;
using store::ErrorKind;
using store::StoreError;

// Only exactly 1 takes the singular, so zero reads "0 rows".
std::string Count(std::int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// Other leaves the switch for the empty text at the end, which PrintSummary takes as a sign to
// name the glossary without brackets.
const char* CauseWords(update::FailureCause cause)
{
    switch (cause) {
    case update::FailureCause::ReadOnly: return "read-only";
    case update::FailureCause::DiskFull: return "disk full";
    case update::FailureCause::RefusedByIndex: return "refused by an index";
    case update::FailureCause::Damaged: return "damaged";
    case update::FailureCause::InUse: return "in use by another program";
    case update::FailureCause::Other: break;
    }
    return "";
}

// Opens `path` as the import would read it, for the error an import that
// could not read it hides behind its outcome: its kind gives the status.
void ThrowWhyUnreadable(const std::string& path, const std::string& password, const char* what)
{
    const store::JetDatabase db = store::JetDatabase::Open(path, password);
    const auto table = db.findTable("data");
    if (!table)
        throw StoreError(ErrorKind::MissingTable, path, std::string("The ") + what + " " + path + " has no table data");
    (void)db.readTable("data");
    // Reached only when opening, finding and reading the table all succeeded. The function
    // therefore never returns normally, and its callers rely on that to stop there.
    throw StoreError(ErrorKind::Damaged, path, std::string("The ") + what + " " + path + " cannot be read whole");
}

// The summary: what was read and what went in, then the program's lines
// for what did not.
void PrintSummary(const update::ImportResult& r, std::ostream& out)
{
    // Taken by subtraction, not by adding up the skipped and dropped lists: 10 rows read, 6
    // appended and 3 duplicates give 1 left out.
    const std::int64_t leftOut = r.rowsRead - r.rowsAppended - r.rowsDuplicate;
    out << "Read " << Count(r.rowsRead, "row", "rows") << ": " << r.rowsAppended << " appended, "
        << Count(r.rowsDuplicate, "duplicate", "duplicates") << ", " << leftOut << " left out.\n";
    if (!r.updated.empty())
        out << "Updated: " << Joined(r.updated) << "\n";
    if (!r.failures.empty()) {
        std::vector<std::string> names;
        for (const update::GlossaryFailure& f : r.failures) {
            const std::string cause = CauseWords(f.cause);
            names.push_back(cause.empty() ? f.glossary : f.glossary + " (" + cause + ")");
        }
        out << "These dictionaries could not be updated: " << Joined(names) << "\n"
            << "They are unchanged, nothing was lost\n";
    }
    if (!r.skipped.empty()) {
        std::vector<std::string> names;
        for (const update::SkippedRows& s : r.skipped)
            names.push_back(s.glossary + " (" + std::to_string(s.rows) + ")");
        out << "Some terms could not be stored and were left out: " << Joined(names) << "\n";
    }
    const struct {
        update::DropReason reason;
        const char* text;
    } lines[] = {
        {update::DropReason::NoSuchGlossary, "Terms for dictionaries that are not installed were left out: "},
        {update::DropReason::UnreadableGlossary, "Terms for dictionaries whose file could not be read were left out: "},
        {update::DropReason::IncompleteRow, "Terms without a dictionary, a term or a link were left out: "},
    };
    // One line for each reason, in the order of the table above; a reason with no dropped rows
    // prints nothing.
    for (const auto& line : lines) {
        std::vector<std::string> names;
        for (const update::DroppedRows& d : r.dropped)
            if (d.reason == line.reason)
                names.push_back((d.glossary.empty() ? std::string("no dictionary named") : d.glossary) + " (" +
                                std::to_string(d.rows) + ")");
        if (!names.empty())
            out << line.text << Joined(names) << "\n";
    }
}

} // namespace

int RunImport(const std::string& updateFile, const std::string& folder, const std::string& password,
              Environment& env)
{
    std::error_code ec;
    // With the error code overload, a folder that cannot be examined counts as missing instead of
    // throwing a filesystem error.
    if (!fs::is_directory(folder, ec))
        throw StoreError(ErrorKind::MissingFile, folder, "The glossary folder " + folder + " does not exist");
    // The import call below is given neither password nor folder, so both must be set in modDB
    // first.
    modDB::SetDatabasePassword(password);
    modDB::SetAppPath(fs::absolute(folder, ec).lexically_normal().string());

    bool progressShown = false;
    const update::ImportResult result =
        update::ImportUpdateFile(updateFile, [&](std::size_t done, std::size_t total) {
            if (!env.errIsTerminal)
                return;
            // The carriage return makes each report overwrite the last, and without a newline the
            // text needs the explicit flush to appear.
            env.err << "\rImporting: " << done << " of " << total << (total == 1 ? " dictionary" : " dictionaries")
                    << std::flush;
            progressShown = true;
        });
    // Ends the progress line, so that warnings start on a line of their own.
    if (progressShown)
        env.err << "\n";
    for (const std::string& warning : result.warnings)
        env.err << "quorlin-glossary: warning: " << warning << "\n";

    if (!result.catalogueUnreadable.empty())
        ThrowWhyUnreadable(result.catalogueUnreadable, password, "catalogue");
    // This outcome alone does not prove an empty update: a missing file, a missing table and
    // unread rows are ruled out in turn before success is reported.
    if (result.nothingToUpdate) {
        if (!fs::exists(updateFile, ec))
            throw StoreError(ErrorKind::MissingFile, updateFile, "The update file " + updateFile + " does not exist");
        const store::JetDatabase db = store::JetDatabase::Open(updateFile, password);
        if (!db.findTable("data"))
            throw StoreError(ErrorKind::MissingTable, updateFile, "The update file " + updateFile + " has no table data");
        // Rows are present although the import found nothing to do, so this ends in an exception,
        // not in the message below.
        if (db.readTable("data").rowCount() > 0)
            ThrowWhyUnreadable(updateFile, password, "update file");
        env.out << "There is nothing to Update\n";
        return ExitOk;
    }
    // Set before the summary is printed, so that a failing output stream cannot undo glossaries
    // already updated.
    env.written = !result.updated.empty();
    PrintSummary(result, env.out);
    // With 10 rows read, 6 appended and 4 duplicates pass, while 6 and 3 do not. A failed glossary
    // gives ExitFailure even when the counts agree.
    const bool allIn = result.rowsAppended + result.rowsDuplicate == result.rowsRead && result.failures.empty();
    return allIn ? ExitOk : ExitFailure;
}

} // namespace quorlin::tool
