#pragma once
// Where this copy of the program finds its settings file and its shipped
// glossaries, and whether it is installed or portable.
//
// The install step writes a marker file (InstallMarkerName) beside the
// installed executable; nothing else does. Its "Name=value" lines give the
// settings folder and the data folder, each absolute or relative to the
// marker's folder:
//     SettingsFolder=../../../etc/quorlin
//     DataFolder=../../share/quorlin
// A copy with the marker is installed: it never writes into those folders,
// whoever runs it (root included), and keeps its glossaries in a per-user
// folder. A copy without it is portable: settings file and glossaries live
// beside the executable and are used there. Whether a folder is writable
// plays no part.
#include <optional>
#include <string>

namespace quorlin::settings {

inline constexpr const char* InstallMarkerName = "installed-layout.conf";

struct InstallLayout {
    bool installed = false;
    std::string programFolder;   // the executable's folder
    std::string settingsFolder;  // holds BuildSettings::FileName
    std::string dataFolder;      // the shipped glossaries
};

// The layout of a program whose executable lies in `programFolder`. nullopt
// (and *error set) when a marker is there but cannot be read or names no
// settings folder or no data folder.
std::optional<InstallLayout> LayoutFor(const std::string& programFolder, std::string* error = nullptr);

} // namespace quorlin::settings
