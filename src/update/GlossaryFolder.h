#pragma once
// Where the glossary files live for this run.
//
// A portable copy (the folder that holds the executable is writable) reads and
// writes the glossaries beside the executable. An installed copy cannot write
// there, so it keeps a per-user copy of the installed glossaries and the
// update import writes into that copy.
//
// Upgrades: the per-user folder remembers a fingerprint of every installed
// file it copied and of the copy as it was made. When an upgrade ships a
// glossary anew:
//   - a copy the user never changed is replaced by the new installed file;
//   - a copy the user changed (an update import added rows) keeps all its rows
//     and gains every row of the new installed file that it does not already
//     hold, so neither the upgrade's terms nor the user's are lost.
// A glossary file the user's folder lacks (new in the upgrade, or removed by
// the user) is copied in.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace update {

struct GlossarySyncReport {
    std::vector<std::string> copied;    // file names copied in
    std::vector<std::string> replaced;  // unchanged copies replaced by a newer installed file
    std::vector<std::string> merged;    // changed copies that gained the installed file's new rows
    std::vector<std::string> failed;    // "name: reason", left as they were
};

// The folder the program uses: `appFolder` when `appFolderWritable`, else
// `userFolder` (created and filled from `appFolder` when needed). The
// temporary files of writers killed in an earlier run are removed from it.
std::string ChooseGlossaryFolder(const std::string& appFolder, bool appFolderWritable,
                                 const std::string& userFolder, GlossarySyncReport* report = nullptr);

// Brings `userFolder` up to date with the glossary files (*.dll) of
// `installedFolder`, as described above. Uses the process's database password.
GlossarySyncReport SyncUserGlossaries(const std::string& installedFolder, const std::string& userFolder);

// Whether the current user may create files in `folder` (tried for real:
// permission bits alone say nothing for a privileged user).
bool FolderIsWritable(const std::string& folder);

// Whether `fileName` is a temporary file the store's atomic writer makes
// beside a glossary file: "." + glossary file name (ending in ".dll") + "."
// + 16 lower-case hexadecimal digits + ".tmp".
bool IsGlossaryTemporaryName(std::string_view fileName);

// A writer that is killed between creating its temporary file and renaming
// it over the glossary leaves that file behind. Removes from `folder` every
// regular file (not a link, not a folder) whose name IsGlossaryTemporaryName
// accepts and that no live writer holds (a writer at work holds the lock of
// its glossary and of its temporary file). Returns the names removed.
// Files that cannot be examined or removed are left alone.
std::vector<std::string> RemoveStaleTemporaries(const std::string& folder);

} // namespace update
