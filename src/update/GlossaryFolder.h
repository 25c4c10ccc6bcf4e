#pragma once
// Where the glossary files live for this run.
//
// A portable copy reads and writes the glossaries beside the executable. An
// installed copy (the install step marks it; see InstallLayout.h) never
// writes into its installed folders, whoever runs it: it keeps a per-user
// copy of the installed glossaries and the update import writes into that
// copy.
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
//
// Passwords: every copy carries the password of the installed files. A copy
// that another password protects (made by a build with another one) is
// re-protected with the current password when that other one is known: the
// record remembers the passwords its copies were made with, and the caller
// may name earlier ones. A copy under a password nobody knows is left as it
// is and reported.
//
// The record of those fingerprints, StateFileName in the user's folder, holds
// one glossary a line: "INSTALLED COPY NAME", the two fingerprints (or "-"
// for none) and the file name with "%", line feed and carriage return
// written as %25, %0A and %0D, so any file name fits. Its first line is
// StateHeader. Lines "password=" + password (escaped as the names are) give
// the passwords copies were made with, the current one first. A record
// without that header line, as earlier versions wrote it
// ("NAME INSTALLED COPY", names with spaces unescaped), is read once and
// rewritten in this form.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin::update {

struct GlossarySyncReport {
    std::vector<std::string> copied;    // file names copied in
    std::vector<std::string> replaced;  // unchanged copies replaced by a newer installed file
    std::vector<std::string> merged;    // changed copies that gained the installed file's new rows
    std::vector<std::string> reprotected;    // copies under an earlier known password, now under the current one
    std::vector<std::string> otherPassword;  // copies under a password not known here, left as they were
    std::vector<std::string> failed;    // "name: reason", left as they were
};

// The passwords the glossaries may carry.
struct GlossaryPasswords {
    std::string current;               // the installed files' (and the process's) password
    std::vector<std::string> earlier;  // earlier ones that copies may still carry
};

inline constexpr const char* StateFileName = ".installed-glossaries";
inline constexpr const char* StateHeader = "# quorlin installed glossaries 2";

// The folder the program uses: `dataFolder` (the glossaries beside the
// executable) for a portable copy, else `userFolder`, created and filled
// from `dataFolder` (the installed glossaries) when needed. The temporary
// files of writers killed in an earlier run are removed from it.
std::string ChooseGlossaryFolder(bool installed, const std::string& dataFolder, const std::string& userFolder,
                                 const GlossaryPasswords& passwords, GlossarySyncReport* report = nullptr);

// The folder this run uses: ChooseGlossaryFolder with the user's folder
// "glossaries" in the application's data folder of the user who runs it
// (QStandardPaths::AppDataLocation; root's own for root). Each copy left
// under a password not known here is named in one line on standard error.
std::string PrepareGlossaryFolder(bool installed, const std::string& dataFolder, const GlossaryPasswords& passwords,
                                  GlossarySyncReport* report = nullptr);

// Brings `userFolder` up to date with the glossary files (*.dll) of
// `installedFolder`, as described above. Reads and merges with the process's
// database password, which must be passwords.current.
GlossarySyncReport SyncUserGlossaries(const std::string& installedFolder, const std::string& userFolder,
                                      const GlossaryPasswords& passwords);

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

} // namespace quorlin::update
