#include "InstallLayout.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace quorlin::settings {

namespace fs = std::filesystem;

namespace {

std::string Resolve(const fs::path& base, const std::string& folder)
{
    const fs::path p(folder);
    return (p.is_absolute() ? p : base / p).lexically_normal().string();
}

std::string WithoutTrailingSeparator(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

std::optional<InstallLayout> LayoutFor(const std::string& programFolder, std::string* error)
{
    InstallLayout layout;
    layout.programFolder = WithoutTrailingSeparator(programFolder);
    const fs::path marker = fs::path(layout.programFolder) / InstallMarkerName;
    std::error_code ec;
    if (fs::symlink_status(marker, ec).type() == fs::file_type::not_found) {
        layout.settingsFolder = layout.programFolder;
        layout.dataFolder = layout.programFolder;
        return layout;
    }
    auto fail = [&](const std::string& why) -> std::optional<InstallLayout> {
        if (error)
            *error = "the install marker " + marker.string() + " " + why;
        return std::nullopt;
    };
    std::ifstream in(marker, std::ios::binary);
    if (!in)
        return fail("cannot be read");
    layout.installed = true;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq + 1 == line.size())
            continue;
        const std::string name = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (name == "SettingsFolder")
            layout.settingsFolder = WithoutTrailingSeparator(Resolve(layout.programFolder, value));
        else if (name == "DataFolder")
            layout.dataFolder = WithoutTrailingSeparator(Resolve(layout.programFolder, value));
    }
    if (in.bad())
        return fail("cannot be read");
    if (layout.settingsFolder.empty())
        return fail("names no SettingsFolder");
    if (layout.dataFolder.empty())
        return fail("names no DataFolder");
    return layout;
}

} // namespace quorlin::settings
