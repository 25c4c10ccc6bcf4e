#include "GlossaryFolder.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <unistd.h>

#include "AtomicFile.h"
#include "modDB.h"

namespace update {

namespace fs = std::filesystem;

namespace {

constexpr const char* StateFileName = ".installed-glossaries";

std::string ReadAll(const fs::path& path, bool* ok)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    *ok = static_cast<bool>(in) || in.eof();
    return s.str();
}

std::span<const std::uint8_t> Bytes(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Enough to tell whether a file changed: its size and a hash of its bytes.
std::string Fingerprint(const fs::path& path)
{
    bool ok = false;
    const std::string bytes = ReadAll(path, &ok);
    if (!ok)
        return {};
    std::ostringstream s;
    s << std::hex << quorlin::store::HashBytes(Bytes(bytes)) << '-' << std::dec << bytes.size();
    return s.str();
}

struct Entry {
    std::string installed;  // fingerprint of the installed file when last taken over
    std::string copy;       // fingerprint of our copy right after that
};

std::map<std::string, Entry> LoadState(const fs::path& folder)
{
    std::map<std::string, Entry> state;
    std::ifstream in(folder / StateFileName);
    std::string name, installed, copy;
    while (in >> name >> installed >> copy)
        state[name] = {installed, copy};
    return state;
}

void SaveState(const fs::path& folder, const std::map<std::string, Entry>& state)
{
    std::ostringstream out;
    for (const auto& [name, e] : state)
        out << name << ' ' << e.installed << ' ' << e.copy << '\n';
    const std::string text = out.str();
    quorlin::store::WriteFileAtomically((folder / StateFileName).string(), Bytes(text));
}

bool CopyIn(const fs::path& from, const fs::path& to, std::string* error)
{
    bool ok = false;
    const std::string bytes = ReadAll(from, &ok);
    if (!ok) {
        *error = "cannot read " + from.string();
        return false;
    }
    try {
        quorlin::store::WriteFileAtomically(to.string(), Bytes(bytes));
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
    modDB::OpenRecordset(sr, sc, "select * from data");
    modDB::OpenDatabase(tc, target);
    modDB::OpenRecordset(tr, tc, "select * from data");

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

} // namespace

bool IsGlossaryTemporaryName(std::string_view fileName)
{
    constexpr std::string_view kGlossary = ".dll";
    const std::string target = quorlin::store::TargetOfTemporaryName(fileName);
    // A glossary's own name before ".dll".
    return target.size() > kGlossary.size() && target.ends_with(kGlossary);
}

std::vector<std::string> RemoveStaleTemporaries(const std::string& folder)
{
    std::vector<std::string> removed;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return removed;
    std::vector<fs::path> candidates;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (IsGlossaryTemporaryName(it->path().filename().string()))
            candidates.push_back(it->path());
    }
    for (const fs::path& path : candidates) {
        std::error_code statError;
        const fs::file_status status = fs::symlink_status(path, statError);
        if (statError || !fs::is_regular_file(status))
            continue;
        if (quorlin::store::RemoveAbandonedTemporary(path.string()))
            removed.push_back(path.filename().string());
    }
    std::sort(removed.begin(), removed.end());
    return removed;
}

bool FolderIsWritable(const std::string& folder)
{
    const fs::path probe = fs::path(folder) / (".quorlin-write-probe-" + std::to_string(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

GlossarySyncReport SyncUserGlossaries(const std::string& installedFolder, const std::string& userFolder)
{
    GlossarySyncReport report;
    std::error_code ec;
    fs::create_directories(userFolder, ec);
    auto state = LoadState(userFolder);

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
    try {
        SaveState(userFolder, state);
    } catch (const std::exception& e) {
        report.failed.push_back(std::string(StateFileName) + ": " + e.what());
    }
    return report;
}

std::string ChooseGlossaryFolder(const std::string& appFolder, bool appFolderWritable,
                                 const std::string& userFolder, GlossarySyncReport* report)
{
    if (appFolderWritable) {
        RemoveStaleTemporaries(appFolder);
        return appFolder;
    }
    RemoveStaleTemporaries(userFolder);
    GlossarySyncReport r = SyncUserGlossaries(appFolder, userFolder);
    if (report)
        *report = std::move(r);
    return userFolder;
}

} // namespace update
