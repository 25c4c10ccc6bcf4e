#include "ReaderTestSupport.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "JetFormat.h"
#include "TestSupport.h"

namespace quorlin::test {

namespace fs = std::filesystem;

std::vector<FixtureFile> ManifestFixtures()
{
    std::vector<FixtureFile> files;
    std::ifstream in(FixturesDir() / "MANIFEST.md");
    std::string line;
    while (std::getline(in, line)) {
        // | jet4/name.mdb | format | password | ...
        if (line.rfind("| jet", 0) != 0)
            continue;
        std::vector<std::string> cells;
        std::stringstream s(line.substr(1));
        std::string cell;
        while (std::getline(s, cell, '|')) {
            const auto b = cell.find_first_not_of(' ');
            const auto e = cell.find_last_not_of(' ');
            cells.push_back(b == std::string::npos ? std::string() : cell.substr(b, e - b + 1));
        }
        if (cells.size() < 3)
            continue;
        FixtureFile f;
        f.name = cells[0];
        f.path = FixturesDir() / cells[0];
        const std::string& pw = cells[2];
        if (pw.size() >= 2 && pw.front() == '`' && pw.back() == '`')
            f.password = pw.substr(1, pw.size() - 2);
        files.push_back(std::move(f));
    }
    return files;
}

TableSnapshot Snapshot(const store::TableData& data)
{
    TableSnapshot t;
    t.columns = data.columnNames();
    for (std::size_t r = 0; r < data.rowCount(); ++r) {
        Row row;
        for (std::size_t c = 0; c < data.columnCount(); ++c) {
            const auto cell = data.cell(r, c);
            row.push_back(cell ? std::optional<std::string>(std::string(*cell)) : std::nullopt);
        }
        t.rows.push_back(std::move(row));
    }
    return t;
}

std::map<std::string, TableSnapshot> ReadEverything(const store::JetDatabase& db)
{
    std::map<std::string, TableSnapshot> all;
    for (const auto& table : db.userTables())
        all[table.name] = Snapshot(db.readTable(table.name));
    return all;
}

std::shared_ptr<std::vector<std::uint8_t>> LoadBytes(const fs::path& path)
{
    const std::string text = ReadFile(path);
    return std::make_shared<std::vector<std::uint8_t>>(text.begin(), text.end());
}

void SaveBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

namespace {
store::JetVersion VersionOf(const std::vector<std::uint8_t>& file)
{
    if (file.size() <= store::jet::header::Version)
        throw std::runtime_error("not a Jet file");
    return file[store::jet::header::Version] == 0 ? store::JetVersion::Jet3 : store::JetVersion::Jet4;
}
} // namespace

std::vector<std::uint8_t> DecodedHeader(const std::vector<std::uint8_t>& file)
{
    const auto version = VersionOf(file);
    const std::size_t size = version == store::JetVersion::Jet3 ? 2048 : 4096;
    std::vector<std::uint8_t> page(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(size, file.size())));
    store::jet::ApplyHeaderCipher(version, page);
    return page;
}

void StoreHeader(std::vector<std::uint8_t>& file, std::vector<std::uint8_t> decodedHeader)
{
    store::jet::ApplyHeaderCipher(VersionOf(file), decodedHeader);
    std::copy(decodedHeader.begin(), decodedHeader.end(), file.begin());
}

std::vector<std::uint8_t> RenameTable(const std::vector<std::uint8_t>& file, const std::string& from, const std::string& to)
{
    namespace jet = store::jet;
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(file);
    const jet::Pages pages("rename", bytes);
    if (pages.version() != store::JetVersion::Jet4 || pages.header().dbKey != 0)
        throw std::runtime_error("RenameTable needs an unencoded Jet 4 file");
    const jet::TableDef def = jet::ReadTableDef(pages, 2);
    std::size_t nameColumn = def.columns.size();
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        if (def.columns[i].name == "Name")
            nameColumn = i;
    std::vector<std::uint8_t> out = file;
    bool done = false;
    std::vector<jet::Cell> cells;
    jet::ScanRows(pages, def, [&](jet::ByteView row) {
        jet::CrackRow(pages, def, row, cells);
        std::string name;
        jet::AppendText(pages, cells[nameColumn].data, name);
        if (done || name != from)
            return;
        // Same length: compressed form, padded with mode switches that add
        // no characters.
        const std::size_t nameAt = static_cast<std::size_t>(cells[nameColumn].data.data() - bytes->data());
        const std::size_t length = cells[nameColumn].data.size();
        if (to.size() + 2 > length)
            throw std::runtime_error("the new name is longer");
        out[nameAt] = 0xFF;
        out[nameAt + 1] = 0xFE;
        for (std::size_t i = 0; i < length - 2; ++i)
            out[nameAt + 2 + i] = i < to.size() ? static_cast<std::uint8_t>(to[i]) : 0;
        done = true;
    });
    if (!done)
        throw std::runtime_error("no table named " + from);
    return out;
}

} // namespace quorlin::test
