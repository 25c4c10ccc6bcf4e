/*
 * Opens a Jet database, checks its password, reads the catalogue of tables and hands out their
 * rows. Opening ends in OpenPages, which tests the password and then reads the catalogue with the
 * same cursor code that later serves user tables. A name is looked up to a definition page, which
 * yields the column definitions and the list of data pages; a TableCursor walks those pages row by
 * row. Databases, cursors and parts share the pages by pointer, so a cursor stays usable after its
 * database object is gone. Cells can be read only after Next has returned true.
 */
#include "JetDatabase.h"

#include <algorithm>
#include <cstring>

#include "FileSource.h"
#include "JetFormat.h"

namespace quorlin::store {

namespace {

// Folds only A to Z. Other bytes must match exactly, so names that differ in the case of an
// accented letter count as different.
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

std::vector<std::string> ColumnNames(const jet::TableDef& def)
{
    std::vector<std::string> names;
    names.reserve(def.columns.size());
    for (const auto& c : def.columns)
        names.push_back(c.name);
    return names;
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

// A cell starts where the one before it ends, so only end offsets are stored. The cells "ab",
// null, "c" give the ends 2, 2 with NullBit, 3; the third cell is then the bytes from 2 to 3. The
// indexes are not checked here.
std::optional<std::string_view> TableData::cell(std::size_t row, std::size_t column) const noexcept
{
    const std::size_t index = row * columns_.size() + column;
    const std::uint32_t end = ends_[index];
    if (end & NullBit)
        return std::nullopt;
    // The preceding cell may be null, and its flag has to be masked off before its end can serve
    // as an offset.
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
    // The top bit of an end offset is the null flag, so the text must stay below 0x80000000 bytes
    // for the two not to mix.
    if (text_.size() >= NullBit)
        throw StoreError(ErrorKind::Unsupported, "", "A table holds more than 2 GiB of text");
    ends_.push_back(static_cast<std::uint32_t>(text_.size()) | (isNull ? NullBit : 0));
}

void TableData::shrinkToFit()
{
    // Shrinking may copy the whole block, so it is asked for only when the unused room exceeds a
    // quarter of what is used: 100 bytes of text in a capacity of 120 stay put, in 130 they are
    // shrunk.
    if (text_.capacity() - text_.size() > text_.size() / 4)
        text_.shrink_to_fit();
    if (ends_.capacity() - ends_.size() > ends_.size() / 4)
        ends_.shrink_to_fit();
}

// ---- TableCursor ------------------------------------------------------------

struct TableCursor::State {
    // The walker is built over *pages and *def. Both are declared before it, so they are destroyed
    // after it.
    std::shared_ptr<const jet::Pages> pages;
    std::shared_ptr<const jet::TableDef> def;   // shared with the table's other parts
    std::vector<std::string> names;
    // Empty for a table without columns; Next then returns false at once.
    std::optional<jet::RowWalker> walker;   // over *def
    std::vector<jet::Cell> cells;
    // True only between a Next that succeeded and the following call of Next.
    bool onRow = false;
    std::string formatted;   // CellRoom's text of a cell that is not plain text
    // The column whose text is in `formatted`, for the current row only; Null when nothing has
    // been formatted yet.
    std::size_t formattedColumn = Null;

    // Testing the column alone would not do: `cells` is reused from row to row and can still hold
    // the last row's cells after the walk has ended.
    void CheckCell(std::size_t column) const
    {
        if (!onRow || column >= cells.size())
            throw StoreError(ErrorKind::NoCurrentRow, pages->path(), "No current record");
    }
};

TableCursor::TableCursor(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The special members are defined here because State is incomplete in the header, where unique_ptr
// could not delete it.
TableCursor::TableCursor(TableCursor&&) noexcept = default;
TableCursor& TableCursor::operator=(TableCursor&&) noexcept = default;
TableCursor::~TableCursor() = default;

const std::vector<std::string>& TableCursor::columnNames() const noexcept { return state_->names; }
std::size_t TableCursor::columnCount() const noexcept { return state_->names.size(); }
std::int64_t TableCursor::recordedRows() const noexcept { return state_->def->rowCount; }

bool TableCursor::Next()
{
    State& s = *state_;
    // Cleared before anything is read, so that an exception from the walker or from CrackRow
    // leaves no current row, and text formatted for the previous row is not taken for this one's.
    s.onRow = false;
    s.formattedColumn = Null;
    jet::ByteView row;
    if (!s.walker || !s.walker->Next(row))
        return false;
    jet::CrackRow(*s.pages, *s.def, row, s.cells);
    s.onRow = true;
    return true;
}

// Text columns get their room from TextRoom without being decoded here. Other types are formatted
// at once, and the result is kept so that WriteCell can copy it instead of formatting again.
std::size_t TableCursor::CellRoom(std::size_t column)
{
    State& s = *state_;
    s.CheckCell(column);
    const jet::ColumnDef& def = s.def->columns[column];
    const jet::Cell& cell = s.cells[column];
    if (def.type == TypeText)
        return cell.present ? jet::TextRoom(*s.pages, cell.data) : Null;
    s.formatted.clear();
    s.formattedColumn = column;
    return jet::AppendCellText(*s.pages, def, cell, s.formatted) ? s.formatted.size() : Null;
}

// Writes nothing and returns `out` for a null cell, just as for an empty one; only CellRoom tells
// the two apart.
char* TableCursor::WriteCell(std::size_t column, char* out)
{
    State& s = *state_;
    s.CheckCell(column);
    if (s.def->columns[column].type == TypeText)
        return s.cells[column].present ? jet::DecodeText(*s.pages, s.cells[column].data, out) : out;
    // One formatted cell is kept at a time. After CellRoom(1) and CellRoom(2), WriteCell(1) has to
    // format column 1 again.
    if (s.formattedColumn != column)
        CellRoom(column);
    return std::copy(s.formatted.begin(), s.formatted.end(), out);
}

bool TableCursor::AppendCell(std::size_t column, std::string& out)
{
    State& s = *state_;
    s.CheckCell(column);
    const jet::ColumnDef& def = s.def->columns[column];
    const jet::Cell& cell = s.cells[column];
    // A null text cell falls through to AppendCellText, which settles null for the other types as
    // well.
    if (def.type == TypeText && cell.present) {
        jet::AppendText(*s.pages, cell.data, out);
        return true;
    }
    return jet::AppendCellText(*s.pages, def, cell, out);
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
    if (path.empty())
        throw StoreError(ErrorKind::MissingFile, path, "No file was named");
    // Overlay bytes registered for this path win over the file on disk, which is then not opened.
    if (FileBytes bytes = OverlayBytes(path))
        return OpenBytes(path, std::move(bytes), password);
    return OpenFile(DiskFile::Open(path), password);
}

JetDatabase JetDatabase::OpenFile(std::shared_ptr<const DiskFile> file, std::string_view password)
{
    return OpenPages(std::make_shared<const jet::Pages>(std::move(file)), password);
}

JetDatabase JetDatabase::OpenBytes(const std::string& path, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                   std::string_view password)
{
    return OpenPages(std::make_shared<const jet::Pages>(path, std::move(bytes)), password);
}

JetDatabase JetDatabase::OpenPages(std::shared_ptr<const jet::Pages> pages, std::string_view password)
{
    const std::string& path = pages->path();
    // Tested before the catalogue is read, so a wrong password is reported as such and not as a
    // failure in the table pages.
    if (!jet::PasswordMatches(pages->header(), password))
        throw StoreError(ErrorKind::WrongPassword, path, "The database password does not match: " + path);
    // Passes a copy of the pointer, since `pages` is still needed for the database object below.
    auto catalog = ReadCatalog(pages);
    return JetDatabase(std::move(pages), std::move(catalog));
}

// The catalogue is itself a table, with its definition at page 2, so an ordinary cursor reads it
// and no earlier lookup is needed.
std::vector<JetDatabase::CatalogEntry> JetDatabase::ReadCatalog(std::shared_ptr<const jet::Pages> shared)
{
    // Taken before `shared` is moved from; the cursor's state then keeps the pages alive for the
    // rest of the function.
    const jet::Pages& pages = *shared;
    TableCursor cursor = CursorOver(std::move(shared), 2, "MSysObjects");
    const jet::TableDef& def = *cursor.state_->def;
    // A column counts only if both name and type fit, because the rows below are read as raw
    // integers of those widths. Flags may be absent and then reads as 0; the other three are
    // required.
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
    // Next refills this same vector, so the reference shows the current row on each pass.
    const std::vector<jet::Cell>& cells = cursor.state_->cells;
    while (cursor.Next()) {
        const jet::Cell& id = cells[static_cast<std::size_t>(idCol)];
        const jet::Cell& type = cells[static_cast<std::size_t>(typeCol)];
        const jet::Cell& name = cells[static_cast<std::size_t>(nameCol)];
        // An incomplete row is skipped rather than failing the open. The size tests also guard the
        // U32 and U16 reads below.
        if (!id.present || !type.present || !name.present || id.data.size() < 4 || type.data.size() < 2)
            continue;
        const jet::Cell* flagsCell = flagsCol >= 0 ? &cells[static_cast<std::size_t>(flagsCol)] : nullptr;
        const std::uint32_t flags =
            flagsCell && flagsCell->present && flagsCell->data.size() >= 4 ? jet::U32(flagsCell->data.data()) : 0;
        // Keeps rows whose type has 1 in its low seven bits and whose flags have neither masked
        // bit set. Type 0x0081 with flags 0 passes; type 1 with flags 0x80000000, or type 5, does
        // not.
        if ((jet::U16(type.data.data()) & 0x7F) != 1 || (flags & 0x80000002u) != 0)
            continue;
        CatalogEntry entry;
        jet::AppendText(pages, name.data, entry.name);
        // The low 24 bits of the id are the definition's page: 0x01000123 gives page 0x123.
        entry.tdefPage = jet::U32(id.data.data()) & 0x00FFFFFFu;
        entries.push_back(std::move(entry));
    }
    return entries;
}

TableCursor JetDatabase::CursorOver(std::shared_ptr<const jet::Pages> pages, std::uint32_t tdefPage, std::string name)
{
    auto def = std::make_shared<jet::TableDef>(jet::ReadTableDef(*pages, tdefPage));
    def->name = std::move(name);
    // A table without columns has no rows to walk.
    std::optional<std::vector<std::uint32_t>> all;
    if (!def->columns.empty())
        all = jet::ListedDataPages(*pages, *def);
    // Copied out before `def` is moved into the call below.
    std::vector<std::string> names = ColumnNames(*def);
    return TableCursor::Over(std::move(pages), std::move(def), std::move(names), std::move(all));
}

TableCursor TableCursor::Over(std::shared_ptr<const jet::Pages> pages, std::shared_ptr<const jet::TableDef> def,
                              std::vector<std::string> names, std::optional<std::vector<std::uint32_t>> dataPages)
{
    auto state = std::make_unique<State>();
    state->pages = std::move(pages);
    state->def = std::move(def);
    state->names = std::move(names);
    // Uses the state's own pointers, because the parameters are empty after the moves above. An
    // empty list still makes a walker; only nullopt leaves it out.
    if (dataPages)
        state->walker.emplace(*state->pages, *state->def, std::move(*dataPages));
    return TableCursor(std::move(state));
}

// With names that differ only in ASCII case, the first in catalogue order is found.
const JetDatabase::CatalogEntry* JetDatabase::find(std::string_view name) const noexcept
{
    for (const auto& entry : catalog_)
        if (AsciiEqualNoCase(entry.name, name))
            return &entry;
    return nullptr;
}

TableCursor JetDatabase::openCursor(std::string_view name) const
{
    const CatalogEntry* entry = find(name);
    if (!entry)
        throw StoreError(ErrorKind::MissingTable, path(), "No table named \"" + std::string(name) + "\" in " + path());
    return CursorOver(pages_, entry->tdefPage, entry->name);
}

TableCursor JetDatabase::cursorAt(std::uint32_t tdefPage, std::string name) const
{
    return CursorOver(pages_, tdefPage, std::move(name));
}

// ---- TableParts ---------------------------------------------------------------

struct TableParts::Shared {
    std::shared_ptr<const jet::Pages> pages;
    std::shared_ptr<const jet::TableDef> def;
    std::vector<std::string> names;
    std::vector<std::uint32_t> dataPages;
    std::size_t pagesPerPart = 1;
};

TableParts::TableParts(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}
TableParts::TableParts(TableParts&&) noexcept = default;
TableParts& TableParts::operator=(TableParts&&) noexcept = default;
TableParts::~TableParts() = default;

const std::vector<std::string>& TableParts::columnNames() const noexcept { return shared_->names; }

// Rounds up, so a short last part counts: 10 pages in parts of 4 give (10 + 3) / 4 = 3. No pages
// give 0.
std::size_t TableParts::count() const noexcept
{
    return (shared_->dataPages.size() + shared_->pagesPerPart - 1) / shared_->pagesPerPart;
}

TableCursor TableParts::cursor(std::size_t index) const
{
    const Shared& s = *shared_;
    const std::size_t first = index * s.pagesPerPart;
    const std::size_t last = std::min(first + s.pagesPerPart, s.dataPages.size());
    // Clamping `first` keeps the range valid for an index past the end: with 10 pages in parts of
    // 4, index 3 gives first 12 and last 10, hence an empty run.
    std::vector<std::uint32_t> run(s.dataPages.begin() + static_cast<std::ptrdiff_t>(std::min(first, last)),
                                   s.dataPages.begin() + static_cast<std::ptrdiff_t>(last));
    return TableCursor::Over(s.pages, s.def, s.names, std::move(run));
}

// Does the work of CursorOver once for all parts: the definition and page list are read here, and
// each part's cursor only copies its slice of the list.
TableParts JetDatabase::openParts(std::string_view name, std::size_t pagesPerPart) const
{
    const CatalogEntry* entry = find(name);
    if (!entry)
        throw StoreError(ErrorKind::MissingTable, path(), "No table named \"" + std::string(name) + "\" in " + path());
    auto shared = std::make_shared<TableParts::Shared>();
    auto def = std::make_shared<jet::TableDef>(jet::ReadTableDef(*pages_, entry->tdefPage));
    def->name = entry->name;
    shared->names = ColumnNames(*def);
    // A table without columns has no rows to walk (as a cursor over it).
    if (!def->columns.empty())
        shared->dataPages = jet::ListedDataPages(*pages_, *def);
    shared->pages = pages_;
    shared->def = std::move(def);
    // At least 1, since count() divides by it.
    shared->pagesPerPart = std::max<std::size_t>(pagesPerPart, 1);
    return TableParts(std::move(shared));
}

const std::string& JetDatabase::path() const noexcept { return pages_->path(); }
JetVersion JetDatabase::version() const noexcept { return pages_->version(); }
int JetDatabase::pageSize() const noexcept { return pages_->header().pageSize; }
int JetDatabase::codePage() const noexcept { return pages_->header().codePage; }
std::uint32_t JetDatabase::pageCount() const noexcept { return pages_->count(); }
bool JetDatabase::rc4Encoded() const noexcept { return pages_->header().dbKey != 0; }
bool JetDatabase::hasPassword() const noexcept { return pages_->header().hasPassword; }

// Definitions are read afresh on each call, and one that cannot be read makes the whole call
// throw.
std::vector<TableInfo> JetDatabase::userTables() const
{
    std::vector<TableInfo> tables;
    for (const auto& entry : catalog_)
        tables.push_back(InfoOf(entry.name, jet::ReadTableDef(*pages_, entry.tdefPage)));
    return tables;
}

std::optional<TableInfo> JetDatabase::findTable(std::string_view name) const
{
    if (const CatalogEntry* entry = find(name))
        return InfoOf(entry->name, jet::ReadTableDef(*pages_, entry->tdefPage));
    return std::nullopt;
}

TableData JetDatabase::readTable(std::string_view name) const
{
    return ReadWhole(openCursor(name));
}

// Goes by page and not through the catalogue list, which is how system tables can be reached.
TableData JetDatabase::readTableAt(std::uint32_t tdefPage) const
{
    return ReadWhole(cursorAt(tdefPage));
}

TableData JetDatabase::ReadWhole(TableCursor cursor)
{
    // Stays valid during the walk because this function owns the cursor.
    const TableCursor::State& s = *cursor.state_;
    TableData data(s.names);
    if (s.def->columns.empty())
        return data;
    // The offsets are sized from the recorded row count (bounded, since a
    // damaged definition may claim any number); the text block grows as it fills.
    data.reserve(std::min<std::size_t>(s.def->rowCount, 1u << 20), 0);
    const std::size_t columns = s.names.size();
    // AppendCell adds the text straight to the block, and endCell then records where it ends. A
    // null cell adds nothing and repeats the previous end with NullBit set. This row-by-row,
    // column-by-column order is what cell() relies on.
    while (cursor.Next())
        for (std::size_t i = 0; i < columns; ++i)
            data.endCell(!cursor.AppendCell(i, data.text_));
    // Gives back offsets reserved for recorded rows that the walk did not find.
    data.shrinkToFit();
    return data;
}

} // namespace quorlin::store
