#include "GlossaryFolder.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>

#include <QStandardPaths>
#include <QString>

#include "GlossaryFiles.h"
#include "StoreError.h"
#include "GlossaryText.h"
#include "JetPassword.h"
#include "modDB.h"

namespace quorlin::update {

namespace fs = std::filesystem;

namespace {

std::span<const std::uint8_t> Bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Enough to tell whether a file changed: its size and a hash of its bytes.
// Only a regular file is read (a pipe or a device under a glossary's name
// is refused at once, never waited on); empty when it cannot be read.
std::string Fingerprint(const fs::path& path)
{
    quorlin::store::FileBytes bytes;
    try {
        bytes = quorlin::store::ReadDiskFile(path.string());
    } catch (const quorlin::store::StoreError&) {
        return {};
    }
    std::ostringstream s;
    s << std::hex << quorlin::store::HashBytes(*bytes) << '-' << std::dec << bytes->size();
    return s.str();
}

struct Entry {
    std::string installed;  // fingerprint of the installed file when last taken over
    std::string copy;       // fingerprint of our copy right after that
};

constexpr std::string_view NoFingerprint = "-";

std::string EscapeName(std::string_view name)
{
    std::string out;
    for (const char c : name) {
        if (c == '%')
            out += "%25";
        else if (c == '\n')
            out += "%0A";
        else if (c == '\r')
            out += "%0D";
        else
            out.push_back(c);
    }
    return out;
}

std::optional<std::string> UnescapeName(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        const std::string_view code = text.substr(i + 1, 2);
        if (code == "25")
            out.push_back('%');
        else if (code == "0A")
            out.push_back('\n');
        else if (code == "0D")
            out.push_back('\r');
        else
            return std::nullopt;
        i += 2;
    }
    return out;
}

// A fingerprint as Fingerprint() writes it: hexadecimal digits, '-', decimal digits.
bool IsFingerprint(std::string_view s)
{
    const auto dash = s.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == s.size())
        return false;
    const auto hex = s.substr(0, dash);
    const auto size = s.substr(dash + 1);
    return std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })
        && std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> ReadFingerprint(std::string_view s)
{
    if (s == NoFingerprint)
        return std::string();
    if (IsFingerprint(s))
        return std::string(s);
    return std::nullopt;
}

// The record as this version writes it: "INSTALLED COPY NAME" a line.
void ParseState(std::istream& in, std::map<std::string, Entry>& state)
{
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find(' ');
        const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos)
            continue;
        const auto installed = ReadFingerprint(std::string_view(line).substr(0, first));
        const auto copy = ReadFingerprint(std::string_view(line).substr(first + 1, second - first - 1));
        const auto name = UnescapeName(std::string_view(line).substr(second + 1));
        if (installed && copy && name && !name->empty())
            state[*name] = {*installed, *copy};
    }
}

// The record as earlier versions wrote it: "NAME INSTALLED COPY" a line, the
// name unescaped. The last two fields are the fingerprints; whatever comes
// before them is the name, spaces and all.
void ParseEarlierState(std::istream& in, std::map<std::string, Entry>& state)
{
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto last = line.rfind(' ');
        if (last == std::string::npos || last == 0)
            continue;
        const auto middle = line.rfind(' ', last - 1);
        if (middle == std::string::npos || middle == 0)
            continue;
        const std::string installed = line.substr(middle + 1, last - middle - 1);
        const std::string copy = line.substr(last + 1);
        if (IsFingerprint(installed) && IsFingerprint(copy))
            state[line.substr(0, middle)] = {installed, copy};
    }
}

struct State {
    std::map<std::string, Entry> entries;
    std::vector<std::string> passwords;  // copies were made with these, latest first
};

constexpr std::string_view PasswordLine = "password=";
constexpr std::size_t RememberedPasswords = 8;

// The "password=" lines of the record.
void ParsePasswords(std::istream& in, std::vector<std::string>& passwords)
{
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(PasswordLine))
            continue;
        const auto password = UnescapeName(std::string_view(line).substr(PasswordLine.size()));
        if (password && std::find(passwords.begin(), passwords.end(), *password) == passwords.end())
            passwords.push_back(*password);
    }
}

State LoadState(const fs::path& folder)
{
    State all;
    std::map<std::string, Entry>& state = all.entries;
    std::error_code ec;
    if (!fs::is_regular_file(folder / StateFileName, ec))
        return all;
    std::ifstream in(folder / StateFileName, std::ios::binary);
    std::string header;
    if (!in || !std::getline(in, header))
        return all;
    if (header == StateHeader) {
        const auto body = in.tellg();
        ParseState(in, state);
        in.clear();
        in.seekg(body);
        ParsePasswords(in, all.passwords);
    } else {
        in.clear();
        in.seekg(0);
        ParseEarlierState(in, state);
    }
    return all;
}

void SaveState(const fs::path& folder, const std::map<std::string, Entry>& state,
               const std::vector<std::string>& passwords)
{
    std::ostringstream out;
    out << StateHeader << '\n';
    for (const std::string& password : passwords)
        out << PasswordLine << EscapeName(password) << '\n';
    auto print = [](const std::string& fingerprint) {
        return fingerprint.empty() ? std::string(NoFingerprint) : fingerprint;
    };
    for (const auto& [name, e] : state)
        out << print(e.installed) << ' ' << print(e.copy) << ' ' << EscapeName(name) << '\n';
    const std::string text = out.str();
    quorlin::store::WriteFileAtomically((folder / StateFileName).string(), Bytes(text));
}

bool CopyIn(const fs::path& from, const fs::path& to, std::string* error)
{
    quorlin::store::FileBytes bytes;
    try {
        bytes = quorlin::store::ReadDiskFile(from.string());
    } catch (const quorlin::store::StoreError& e) {
        *error = "cannot read " + from.string() + ": " + e.what();
        return false;
    }
    try {
        quorlin::store::WriteFileAtomically(to.string(), *bytes);
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    return true;
}

// Appends to `target` every row of `source` that `target` does not hold yet
// (rows compared over the fields both tables have). Returns rows appended.
std::int64_t MergeRows(const std::string& source, const std::string& target)
{
    modDB::Connection sc, tc;
    modDB::Recordset sr, tr;
    modDB::OpenDatabase(sc, source);
    modDB::OpenRecordset(sr, sc, std::string(quorlin::text::kSelectAll));
    modDB::OpenDatabase(tc, target);
    modDB::OpenRecordset(tr, tc, std::string(quorlin::text::kSelectAll));

    std::vector<std::string> shared;
    for (const auto& name : sr.FieldNames())
        if (tr.FieldIndex(name) >= 0)
            shared.push_back(name);
    std::vector<int> inSource, inTarget;
    for (const auto& name : shared) {
        inSource.push_back(sr.FieldIndex(name));
        inTarget.push_back(tr.FieldIndex(name));
    }
    auto rowKey = [](const modDB::Recordset& r, const std::vector<int>& columns) {
        std::string key;
        for (int c : columns) {
            const auto v = r.FieldView(c);
            key += v ? "1" : "0";
            if (v)
                key.append(*v);
            key.push_back('\x1f');
        }
        return key;
    };

    std::set<std::string> held;
    if (tr.RecordCount() > 0) {
        for (tr.MoveFirst(); !tr.AtEnd(); tr.MoveNext())
            held.insert(rowKey(tr, inTarget));
    }
    std::int64_t appended = 0;
    if (sr.RecordCount() == 0)
        return 0;
    for (sr.MoveFirst(); !sr.AtEnd(); sr.MoveNext()) {
        std::string key = rowKey(sr, inSource);
        if (!held.insert(key).second)
            continue;
        tr.AddNew();
        for (std::size_t i = 0; i < shared.size(); ++i) {
            const auto v = sr.FieldView(inSource[i]);
            tr.SetField(shared[i], v ? std::optional<std::string>(std::string(*v)) : std::nullopt);
        }
        tr.Update();
        ++appended;
    }
    return appended;
}

// What protects a user's copy. NotJudged: the file is not a database this
// store can read (the merge after it reports that).
enum class Protection { Current, Reprotected, Unknown, NotJudged, Failed };

// Brings the copy at `path` under `current` when one of `known` protects it;
// *before is then the copy's fingerprint as it was.
Protection Reprotect(const std::string& path, const std::string& current, const std::vector<std::string>& known,
                     std::string* before, std::string* error)
{
    try {
        if (quorlin::store::DatabasePasswordIs(path, current))
            return Protection::Current;
        for (const std::string& earlier : known) {
            if (!quorlin::store::DatabasePasswordIs(path, earlier))
                continue;
            *before = Fingerprint(path);
            quorlin::store::ChangeDatabasePassword(path, earlier, current);
            return Protection::Reprotected;
        }
        return Protection::Unknown;
    } catch (const quorlin::store::StoreError& e) {
        if (e.kind() == quorlin::store::ErrorKind::NotDatabase || e.kind() == quorlin::store::ErrorKind::Damaged ||
            e.kind() == quorlin::store::ErrorKind::Unsupported)
            return Protection::NotJudged;
        *error = e.what();
        return Protection::Failed;
    } catch (const std::exception& e) {
        *error = e.what();
        return Protection::Failed;
    }
}

} // namespace

GlossarySyncReport SyncUserGlossaries(const std::string& installedFolder, const std::string& userFolder,
                                      const GlossaryPasswords& passwords)
{
    GlossarySyncReport report;
    std::error_code ec;
    fs::create_directories(userFolder, ec);
    State loaded = LoadState(userFolder);
    auto& state = loaded.entries;
    // Passwords a copy may carry besides the current one: those the record
    // remembers, then those the caller knows.
    std::vector<std::string> known;
    for (const std::vector<std::string>* list :
         std::initializer_list<const std::vector<std::string>*>{&loaded.passwords, &passwords.earlier})
        for (const std::string& p : *list)
            if (p != passwords.current && std::find(known.begin(), known.end(), p) == known.end())
                known.push_back(p);

    std::vector<fs::path> installed;
    for (const auto& entry : fs::directory_iterator(installedFolder, ec)) {
        const auto name = entry.path().filename().string();
        if (entry.is_regular_file() && entry.path().extension() == ".dll" && !name.empty() && name[0] != '.')
            installed.push_back(entry.path());
    }
    std::sort(installed.begin(), installed.end());

    for (const auto& from : installed) {
        const std::string name = from.filename().string();
        const fs::path to = fs::path(userFolder) / name;
        const std::string installedPrint = Fingerprint(from);
        std::string error;
        auto it = state.find(name);

        if (!fs::exists(to)) {
            if (CopyIn(from, to, &error)) {
                state[name] = {installedPrint, Fingerprint(to)};
                report.copied.push_back(name);
            } else {
                report.failed.push_back(name + ": " + error);
            }
            continue;
        }
        std::string before;
        switch (Reprotect(to.string(), passwords.current, known, &before, &error)) {
        case Protection::Current:
        case Protection::NotJudged:
            break;
        case Protection::Reprotected:
            // A copy we made (and the user never changed) stays one.
            if (it != state.end() && it->second.copy == before)
                it->second.copy = Fingerprint(to);
            report.reprotected.push_back(name);
            break;
        case Protection::Unknown:
            report.otherPassword.push_back(name);
            continue;
        case Protection::Failed:
            report.failed.push_back(name + ": " + error);
            continue;
        }
        if (it != state.end() && it->second.installed == installedPrint)
            continue;  // nothing new shipped
        const std::string copyPrint = Fingerprint(to);
        if (it != state.end() && it->second.copy == copyPrint) {
            if (CopyIn(from, to, &error)) {
                state[name] = {installedPrint, Fingerprint(to)};
                report.replaced.push_back(name);
            } else {
                report.failed.push_back(name + ": " + error);
            }
            continue;
        }
        // The user's copy has rows of its own: keep them and add the new ones.
        try {
            modDB::BeginBatch();
            MergeRows(from.string(), to.string());
            const auto failures = modDB::CommitBatch();
            if (!failures.empty()) {
                report.failed.push_back(name + ": " + failures.front().message);
                continue;
            }
            state[name] = {installedPrint, Fingerprint(to)};
            report.merged.push_back(name);
        } catch (const std::exception& e) {
            modDB::AbandonBatch();
            report.failed.push_back(name + ": " + e.what());
        }
    }
    // The current password first; earlier ones stay remembered for copies
    // that could not be re-protected this time.
    std::vector<std::string> remembered{passwords.current};
    for (const std::string& p : known)
        if (remembered.size() < RememberedPasswords)
            remembered.push_back(p);
    try {
        SaveState(userFolder, state, remembered);
    } catch (const std::exception& e) {
        report.failed.push_back(std::string(StateFileName) + ": " + e.what());
    }
    return report;
}

std::string ChooseGlossaryFolder(bool installed, const std::string& dataFolder, const std::string& userFolder,
                                 const GlossaryPasswords& passwords, GlossarySyncReport* report)
{
    if (!installed) {
        RemoveStaleTemporaries(dataFolder);
        return dataFolder;
    }
    RemoveStaleTemporaries(userFolder);
    GlossarySyncReport r = SyncUserGlossaries(dataFolder, userFolder, passwords);
    if (report)
        *report = std::move(r);
    return userFolder;
}

std::string PrepareGlossaryFolder(bool installed, const std::string& dataFolder, const GlossaryPasswords& passwords,
                                  GlossarySyncReport* report)
{
    if (!installed)
        return ChooseGlossaryFolder(false, dataFolder, {}, passwords, report);
    const std::string userFolder =
        (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/glossaries")).toStdString();
    GlossarySyncReport r;
    const std::string folder = ChooseGlossaryFolder(installed, dataFolder, userFolder, passwords, &r);
    for (const std::string& name : r.otherPassword)
        std::fprintf(stderr, "quorlin: %s/%s is protected by a password this version does not know; it is left as it is\n",
                     userFolder.c_str(), name.c_str());
    if (report)
        *report = std::move(r);
    return folder;
}

} // namespace quorlin::update
