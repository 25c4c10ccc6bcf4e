#include "AppFolder.h"

#include "BuildSettings.h"
#include "JetCreate.h"
#include "modDB.h"

namespace quorlin::test {

namespace fs = std::filesystem;

std::string TestPassword()
{
    return "Tq7Lm2Xc9Vb4Np1Kd8";
}

AppFolder::AppFolder() = default;

QString AppFolder::qpath() const
{
    return QString::fromStdString(path().string());
}

void AppFolder::WriteCatalogue(const std::vector<std::optional<std::string>>& names)
{
    store::CreateOptions options;
    options.password = TestPassword();
    options.columns = {"names"};
    std::vector<store::TextRow> rows;
    rows.reserve(names.size());
    for (const auto& name : names)
        rows.push_back({name});
    store::CreateDatabase((path() / "pt.dll").string(), options, rows);
}

void AppFolder::WriteGlossary(const std::string& fileStem, const std::vector<std::string>& terms)
{
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> rows;
    rows.reserve(terms.size());
    for (std::size_t i = 0; i < terms.size(); ++i)
        rows.emplace_back(terms[i], "http://127.0.0.1/" + fileStem + "/" + std::to_string(i));
    WriteGlossaryRows(fileStem, rows);
}

void AppFolder::WriteGlossaryRows(
    const std::string& fileStem,
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>& rows)
{
    store::CreateOptions options;
    options.password = TestPassword();
    std::vector<store::TextRow> table;
    table.reserve(rows.size());
    for (const auto& [key, link] : rows)
        table.push_back({std::optional<std::string>(fileStem), key, link});
    store::CreateDatabase((path() / (fileStem + ".dll")).string(), options, table);
}

void AppFolder::WriteRaw(const std::string& fileName, const std::string& bytes)
{
    WriteFile(path() / fileName, bytes);
}

void AppFolder::Remove(const std::string& fileName)
{
    std::error_code ec;
    fs::remove(path() / fileName, ec);
}

void AppFolder::WriteSet(const std::vector<std::pair<std::string, std::vector<std::string>>>& glossaries)
{
    std::vector<std::optional<std::string>> names;
    for (const auto& [name, terms] : glossaries) {
        names.emplace_back(name);
        WriteGlossary(modDB::LowerCase(name), terms);
    }
    WriteCatalogue(names);
}

void AppFolder::Activate(const std::string& sitePageBase) const
{
    quorlin::settings::BuildSettings settings;
    settings.DatabasePassword = TestPassword();
    settings.SitePageBase = sitePageBase;
    settings.ViewerDefaultAddress = "http://127.0.0.1:9/";
    settings.WebSearchSentinel = "http://127.0.0.1:9";
    settings.BrowserHomePage = settings.ViewerDefaultAddress;
    settings.BrowserSearchPage = settings.WebSearchSentinel;
    quorlin::settings::SetCurrentSettings(settings);
    modDB::SetDatabasePassword(TestPassword());
    modDB::SetAppPath(path().string());
}

} // namespace quorlin::test
