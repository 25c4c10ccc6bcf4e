#pragma once
// The build settings: one "Name=value" file, written by the build and read
// once at start by the program and by quorlin-glossary. A portable copy keeps
// it beside the executable, an installed one in the settings folder of its
// install layout (InstallLayout.h), where an admin may edit it.
//
// The glossaries' password is not in that file: it is built into the program
// (BuiltInDatabasePassword), the same in every build, so that no edit of the
// file makes the glossaries unreadable. The store takes only the password.
#include <optional>
#include <string>

namespace quorlin::settings {

// The password of the glossary files, built into the program.
const char* BuiltInDatabasePassword() noexcept;

struct BuildSettings {
    // BuiltInDatabasePassword() once parsed; a DatabasePassword line of the
    // file does not change it.
    std::string DatabasePassword;
    // A DatabasePassword line of the file, as earlier versions wrote it
    // (empty without one): the password that copies of the glossaries made by
    // such a version may carry, known so that they can be re-protected.
    std::string EarlierDatabasePassword;
    std::string ViewerDefaultAddress;
    std::string WebSearchSentinel;
    std::string WebSearchClientId;
    std::string SitePageBase;
    std::string ProductPageAddress;
    std::string BrowserHomePage;
    std::string BrowserSearchPage;

    // The settings file's name, looked for in the settings folder.
    static constexpr const char* FileName = "quorlin.conf";

    // Parses the text of a settings file. Unknown names are ignored; lines
    // starting with '#' are comments. A missing BrowserHomePage or
    // BrowserSearchPage falls back to ViewerDefaultAddress / WebSearchSentinel.
    static BuildSettings Parse(const std::string& text);
    // Reads `folder`/quorlin.conf; nullopt (and *error set) when it cannot be read.
    static std::optional<BuildSettings> Load(const std::string& folder, std::string* error = nullptr);
};

// The settings of this run, set once at start-up and read-only afterwards.
const BuildSettings& CurrentSettings() noexcept;
void SetCurrentSettings(BuildSettings settings);

} // namespace quorlin::settings
