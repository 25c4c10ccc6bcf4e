#include "BuildSettings.h"

#include <fstream>
#include <sstream>

namespace quorlin::settings {

namespace {
std::string trimLineEnd(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}
} // namespace

BuildSettings BuildSettings::Parse(const std::string& text)
{
    BuildSettings s;
    s.DatabasePassword = BuiltInDatabasePassword();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trimLineEnd(line);
        if (line.empty() || line[0] == '#')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (name == "DatabasePassword") s.EarlierDatabasePassword = std::move(value);
        else if (name == "ViewerDefaultAddress") s.ViewerDefaultAddress = std::move(value);
        else if (name == "WebSearchSentinel") s.WebSearchSentinel = std::move(value);
        else if (name == "WebSearchClientId") s.WebSearchClientId = std::move(value);
        else if (name == "SitePageBase") s.SitePageBase = std::move(value);
        else if (name == "ProductPageAddress") s.ProductPageAddress = std::move(value);
        else if (name == "BrowserHomePage") s.BrowserHomePage = std::move(value);
        else if (name == "BrowserSearchPage") s.BrowserSearchPage = std::move(value);
    }
    if (s.BrowserHomePage.empty())
        s.BrowserHomePage = s.ViewerDefaultAddress;
    if (s.BrowserSearchPage.empty())
        s.BrowserSearchPage = s.WebSearchSentinel;
    return s;
}

std::optional<BuildSettings> BuildSettings::Load(const std::string& folder, std::string* error)
{
    const std::string path = folder + "/" + FileName;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "cannot read the settings file " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

namespace {
BuildSettings& current()
{
    static BuildSettings settings;
    return settings;
}
} // namespace

const BuildSettings& CurrentSettings() noexcept
{
    return current();
}

void SetCurrentSettings(BuildSettings settings)
{
    current() = std::move(settings);
}

} // namespace quorlin::settings
