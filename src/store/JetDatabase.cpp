#include "JetDatabase.h"

#include <algorithm>
#include <cstring>

#include "FileSource.h"
#include "JetFormat.h"

namespace quorlin::store {

namespace {

bool AsciiEqualNoCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

TableInfo InfoOf(const std::string& name, const jet::TableDef& def)
{
    TableInfo info;
    info.name = name;
    info.tdefPage = def.tdefPage;
    info.rowCount = def.rowCount;
    info.indexCount = def.logicalIndexCount;
    for (const auto& c : def.columns)
        info.columns.push_back({c.name, c.type, c.number, c.length, c.flags, c.compressedUnicode()});
    return info;
}

// About the room the UTF-8 text of a table takes: the bytes of its rows less
// each row's framing (column count, null mask, variable-column offsets and
// the two-byte mark of compressed text), read from the row-offset tables
// alone. Exact for ASCII text; other text only grows or trims the block.
std::size_t EstimateText(const jet::Pages& pages, const jet::TableDef& def, const std::vector<std::uint32_t>& dataPages)
{
    const jet::Layout& lay = pages.layout();
    const bool jet4 = pages.version() == JetVersion::Jet4;
    const std::size_t columns = static_cast<std::size_t>(std::max(def.columnCount, 0));
    const std::size_t vars = static_cast<std::size_t>(std::max(def.varColumnCount, 0));
    std::size_t framing = (columns + 7) / 8 + (jet4 ? 2 + 2 + 2 * (vars + 1) : 1 + 1 + vars + 1);
    if (jet4)
        for (const auto& c : def.columns)
            if (c.type == TypeText && c.compressedUnicode())
                framing += 2;
    std::size_t total = 0;
    for (std::uint32_t n : dataPages) {
        const jet::ByteView p = pages.page(n);
        const std::size_t rows = jet::U16(p.data() + lay.dataRowCount);
        if (lay.dataFirstOffset + 2 * rows > p.size())
            continue;
        std::size_t end = p.size();
        for (std::size_t i = 0; i < rows; ++i) {
            const std::uint16_t raw = jet::U16(p.data() + lay.dataFirstOffset + 2 * i);
            const std::size_t start = raw & jet::rowflag::OffsetMask;
            const bool skipped = (raw & jet::rowflag::Deleted) == jet::rowflag::Deleted ||
                                 (raw & jet::rowflag::Deleted) == jet::rowflag::Pointer;
            if (!skipped && start < end && end - start > framing)
                total += end - start - framing;
            if (start < end)
                end = start;
        }
    }
    return total;
}

} // namespace

// ---- TableData --------------------------------------------------------------

TableData::TableData(std::vector<std::string> columnNames) : columns_(std::move(columnNames)) {}

int TableData::columnIndex(std::string_view name) const noexcept
{
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (AsciiEqualNoCase(columns_[i], name))
            return static_cast<int>(i);
    return -1;
}

std::optional<std::string_view> TableData::cell(std::size_t row, std::size_t column) const noexcept
{
    const std::size_t index = row * columns_.size() + column;
    const std::uint32_t end = ends_[index];
    if (end & NullBit)
        return std::nullopt;
    const std::uint32_t start = index == 0 ? 0 : ends_[index - 1] & ~NullBit;
    return std::string_view(text_.data() + start, end - start);
}

std::size_t TableData::memoryBytes() const noexcept
{
    return text_.capacity() + ends_.capacity() * sizeof(std::uint32_t);
}

void TableData::reserve(std::size_t rows, std::size_t textBytes)
{
    ends_.reserve(rows * columns_.size());
    text_.reserve(textBytes);
}

void TableData::endCell(bool isNull)
{
    if (text_.size() >= NullBit)
        throw StoreError(ErrorKind::Unsupported, "", "A table holds more than 2 GiB of text");
    ends_.push_back(static_cast<std::uint32_t>(text_.size()) | (isNull ? NullBit : 0));
}

void TableData::shrinkToFit()
{
    if (text_.capacity() - text_.size() > text_.size() / 4)
        text_.shrink_to_fit();
    if (ends_.capacity() - ends_.size() > ends_.size() / 4)
        ends_.shrink_to_fit();
}

// ---- JetDatabase ------------------------------------------------------------

JetDatabase::JetDatabase(std::shared_ptr<const jet::Pages> pages, std::vector<CatalogEntry> catalog)
    : pages_(std::move(pages)), catalog_(std::move(catalog))
{
}

JetDatabase::JetDatabase(JetDatabase&&) noexcept = default;
JetDatabase& JetDatabase::operator=(JetDatabase&&) noexcept = default;
JetDatabase::~JetDatabase() = default;

JetDatabase JetDatabase::Open(const std::string& path, std::string_view password)
{
    return OpenBytes(path, LoadFile(path), password);
}

JetDatabase JetDatabase::OpenBytes(const std::string& path, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                   std::string_view password)
{
    auto pages = std::make_shared<const jet::Pages>(path, std::move(bytes));
    if (!jet::PasswordMatches(pages->header(), password))
        throw StoreError(ErrorKind::WrongPassword, path, "The database password does not match: " + path);
    auto catalog = ReadCatalog(*pages);
    return JetDatabase(std::move(pages), std::move(catalog));
}

std::vector<JetDatabase::CatalogEntry> JetDatabase::ReadCatalog(const jet::Pages& pages)
{
    const jet::TableDef def = jet::ReadTableDef(pages, 2);
    int idCol = -1, nameCol = -1, typeCol = -1, flagsCol = -1;
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const std::string& n = def.columns[i].name;
        const int t = def.columns[i].type;
        if (AsciiEqualNoCase(n, "Id") && t == TypeInt32) idCol = static_cast<int>(i);
        else if (AsciiEqualNoCase(n, "Name") && t == TypeText) nameCol = static_cast<int>(i);
        else if (AsciiEqualNoCase(n, "Type") && t == TypeInt16) typeCol = static_cast<int>(i);
        else if (AsciiEqualNoCase(n, "Flags") && t == TypeInt32) flagsCol = static_cast<int>(i);
    }
    if (idCol < 0 || nameCol < 0 || typeCol < 0)
        pages.Damaged("the catalogue lacks its Id, Name or Type column");
    std::vector<CatalogEntry> entries;
    std::vector<jet::Cell> cells;
    jet::ScanRows(pages, def, [&](jet::ByteView row) {
        jet::CrackRow(pages, def, row, cells);
        const jet::Cell& id = cells[static_cast<std::size_t>(idCol)];
        const jet::Cell& type = cells[static_cast<std::size_t>(typeCol)];
        const jet::Cell& name = cells[static_cast<std::size_t>(nameCol)];
        if (!id.present || !type.present || !name.present)
            return;
        const std::uint32_t flags = flagsCol >= 0 && cells[static_cast<std::size_t>(flagsCol)].present
                                        ? jet::U32(cells[static_cast<std::size_t>(flagsCol)].data.data())
                                        : 0;
        if ((jet::U16(type.data.data()) & 0x7F) != 1 || (flags & 0x80000002u) != 0)
            return;
        CatalogEntry entry;
        jet::AppendText(pages, name.data, entry.name);
        entry.tdefPage = jet::U32(id.data.data()) & 0x00FFFFFFu;
        entries.push_back(std::move(entry));
    });
    return entries;
}

const std::string& JetDatabase::path() const noexcept { return pages_->path(); }
JetVersion JetDatabase::version() const noexcept { return pages_->version(); }
int JetDatabase::pageSize() const noexcept { return pages_->header().pageSize; }
int JetDatabase::codePage() const noexcept { return pages_->header().codePage; }
std::uint32_t JetDatabase::pageCount() const noexcept { return pages_->count(); }
bool JetDatabase::rc4Encoded() const noexcept { return pages_->header().dbKey != 0; }
bool JetDatabase::hasPassword() const noexcept { return pages_->header().hasPassword; }

std::vector<TableInfo> JetDatabase::userTables() const
{
    std::vector<TableInfo> tables;
    for (const auto& entry : catalog_)
        tables.push_back(InfoOf(entry.name, jet::ReadTableDef(*pages_, entry.tdefPage)));
    return tables;
}

std::optional<TableInfo> JetDatabase::findTable(std::string_view name) const
{
    for (const auto& entry : catalog_)
        if (AsciiEqualNoCase(entry.name, name))
            return InfoOf(entry.name, jet::ReadTableDef(*pages_, entry.tdefPage));
    return std::nullopt;
}

TableData JetDatabase::readTable(std::string_view name) const
{
    for (const auto& entry : catalog_)
        if (AsciiEqualNoCase(entry.name, name))
            return readTableAt(entry.tdefPage);
    throw StoreError(ErrorKind::MissingTable, path(), "No table named \"" + std::string(name) + "\" in " + path());
}

TableData JetDatabase::readTableAt(std::uint32_t tdefPage) const
{
    const jet::Pages& pages = *pages_;
    const jet::TableDef def = jet::ReadTableDef(pages, tdefPage);
    std::vector<std::string> names;
    names.reserve(def.columns.size());
    for (const auto& c : def.columns)
        names.push_back(c.name);
    TableData data(std::move(names));
    if (def.columns.empty())
        return data;
    const std::vector<std::uint32_t> dataPages = jet::TableDataPages(pages, def);
    // A little over the estimate avoids regrowing the block near the end,
    // and leaves little slack to trim; never more than the pages hold.
    const std::size_t estimate = EstimateText(pages, def, dataPages);
    data.reserve(std::min<std::size_t>(def.rowCount, dataPages.size() * 256),
                 std::min(estimate + estimate / 16 + 4096, dataPages.size() * pages.pageSize() + 65536));
    // Cells are decoded straight into the text block: it is sized up front
    // and grown in large steps, and `used` marks where the text ends.
    std::string& text = data.text_;
    std::size_t used = text.size();
    text.resize(text.capacity());
    auto room = [&](std::size_t need) {
        if (text.size() - used < need)
            text.resize(std::max(text.size() * 2, used + need));
        return text.data() + used;
    };
    auto endCell = [&](bool isNull) {
        if (used >= TableData::NullBit)
            throw StoreError(ErrorKind::Unsupported, "", "A table holds more than 2 GiB of text");
        data.ends_.push_back(static_cast<std::uint32_t>(used) | (isNull ? TableData::NullBit : 0));
    };
    std::vector<jet::Cell> cells;
    std::string other;  // cells of the other types, through their general formatter
    jet::ScanRows(pages, def, [&](jet::ByteView row) {
        jet::CrackRow(pages, def, row, cells);
        for (std::size_t i = 0; i < def.columns.size(); ++i) {
            const jet::ColumnDef& column = def.columns[i];
            const jet::Cell& cell = cells[i];
            if (column.type == TypeText && cell.present) {
                char* start = room(jet::TextRoom(pages, cell.data));
                used += static_cast<std::size_t>(jet::DecodeText(pages, cell.data, start) - start);
                endCell(false);
                continue;
            }
            other.clear();
            const bool present = jet::AppendCellText(pages, column, cell, other);
            if (!other.empty()) {
                std::memcpy(room(other.size()), other.data(), other.size());
                used += other.size();
            }
            endCell(!present);
        }
    });
    text.resize(used);
    data.shrinkToFit();
    return data;
}

} // namespace quorlin::store
