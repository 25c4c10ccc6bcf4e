#include "modDB.h"

#include <algorithm>

#include "JetFormat.h"
#include "GlossaryText.h"
#include "TableCache.h"
#include "modDBImpl.h"

namespace quorlin::modDB {

using quorlin::store::FileBytes;
using quorlin::store::JetDatabase;

namespace {

std::string& PasswordStore()
{
    static std::string password;
    return password;
}

std::string& AppPathStore()
{
    static std::string folder;
    return folder;
}

std::string TrimAndLower(std::string_view text)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

} // namespace

// ---- Settings and paths -----------------------------------------------------

void SetDatabasePassword(std::string password) { PasswordStore() = std::move(password); }
const std::string& DatabasePassword() noexcept { return PasswordStore(); }

void SetAppPath(std::string folder)
{
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    if (folder == "/")
        folder.clear();
    AppPathStore() = std::move(folder);
}

const std::string& AppPath() noexcept { return AppPathStore(); }

std::string CataloguePath() { return AppPath() + "/pt.dll"; }

std::string GlossaryPath(std::string_view name)
{
    // Only what would lead out of the folder is refused: "a..b" is an
    // ordinary name.
    if (name.empty() || name == "." || name == "..")
        return {};
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return {};
    }
    return AppPath() + "/" + LowerCase(name) + ".dll";
}

std::string LowerCase(std::string_view text) { return quorlin::text::LowerCase(text); }

int FindField(const std::vector<std::string>& lowerNames, std::string_view name) noexcept
{
    std::string lower;
    try {
        lower = LowerCase(name);
    } catch (...) {
        return -1;
    }
    const auto it = std::find(lowerNames.begin(), lowerNames.end(), lower);
    return it == lowerNames.end() ? -1 : static_cast<int>(it - lowerNames.begin());
}

// ---- Connection -------------------------------------------------------------

const JetDatabase& Connection::Impl::Current()
{
    if (FileBytes overlay = quorlin::store::OverlayBytes(path)) {
        if (database && bytes && (overlay == bytes || *overlay == *bytes))
            return *database;
        database = std::make_shared<const JetDatabase>(JetDatabase::OpenBytes(path, overlay, DatabasePassword()));
        bytes = std::move(overlay);
        stamp = {};
        return *database;
    }
    // An untouched file is known by its stamp alone; any other is opened
    // again (or found among the databases kept for unchanged files), which
    // reads its header and catalogue, not the whole file.
    if (database && !bytes && quorlin::store::UnchangedOnDisk(path, stamp))
        return *database;
    database = quorlin::store::OpenDiskDatabase(path, DatabasePassword(), stamp);
    bytes = nullptr;
    return *database;
}

Connection::Connection() = default;
Connection::~Connection() = default;
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;

bool Connection::IsOpen() const noexcept { return impl_ && impl_->database != nullptr; }

const std::string& Connection::Path() const noexcept
{
    static const std::string none;
    return impl_ ? impl_->path : none;
}

void OpenDatabase(Connection& connection, const std::string& path)
{
    connection = Connection();
    if (path.empty())
        throw StoreError(ErrorKind::MissingFile, path, "No glossary file of that name");
    auto impl = std::make_unique<Connection::Impl>();
    impl->path = path;
    impl->Current();
    connection.impl_ = std::move(impl);
}

// ---- Recordset --------------------------------------------------------------

Recordset::Recordset() = default;
Recordset::~Recordset() = default;
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;

bool Recordset::IsOpen() const noexcept { return impl_ != nullptr; }

std::int64_t Recordset::RecordCount() const noexcept
{
    return impl_ ? static_cast<std::int64_t>(impl_->data->rowCount()) : 0;
}

void Recordset::MoveFirst()
{
    if (!impl_ || impl_->data->rowCount() == 0)
        throw StoreError(ErrorKind::NoCurrentRow, impl_ ? impl_->path : std::string(), "No current record");
    impl_->current = 0;
}

void Recordset::MoveNext()
{
    if (!impl_ || impl_->current >= impl_->data->rowCount())
        throw StoreError(ErrorKind::NoCurrentRow, impl_ ? impl_->path : std::string(), "No current record");
    ++impl_->current;
}

bool Recordset::AtEnd() const noexcept { return !impl_ || impl_->current >= impl_->data->rowCount(); }

int Recordset::FieldIndex(std::string_view name) const noexcept
{
    return impl_ ? FindField(impl_->lowerNames, name) : -1;
}

std::optional<std::string_view> Recordset::FieldView(int index) const
{
    if (!impl_ || index < 0 || static_cast<std::size_t>(index) >= impl_->data->columnCount())
        throw StoreError(ErrorKind::MissingField, impl_ ? impl_->path : std::string(),
                         "No field number " + std::to_string(index));
    if (AtEnd())
        throw StoreError(ErrorKind::NoCurrentRow, impl_->path, "No current record");
    return impl_->data->cell(impl_->current, static_cast<std::size_t>(index));
}

std::optional<std::string_view> Recordset::FieldView(std::string_view name) const
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw StoreError(ErrorKind::MissingField, impl_ ? impl_->path : std::string(),
                         "No field named \"" + std::string(name) + "\"");
    return FieldView(index);
}

std::optional<std::string> Recordset::Field(std::string_view name) const
{
    const auto view = FieldView(name);
    if (!view)
        return std::nullopt;
    return std::string(*view);
}

std::vector<std::string> Recordset::FieldNames() const
{
    return impl_ ? impl_->data->columnNames() : std::vector<std::string>{};
}

namespace {

// The open connection that "select * from data" reads, the one statement
// the store answers; any other statement, or a closed connection, is refused.
Connection::Impl& SelectAllOn(Connection& connection, const std::string& statement)
{
    if (TrimAndLower(statement) != quorlin::text::kSelectAll)
        throw StoreError(ErrorKind::Unsupported, connection.Path(), "Unsupported statement: " + statement);
    if (!connection.IsOpen())
        throw StoreError(ErrorKind::Unsupported, connection.Path(), "The connection is not open");
    return *connection.impl();
}

std::vector<std::string> LowerNames(const std::vector<std::string>& names)
{
    std::vector<std::string> lowered;
    lowered.reserve(names.size());
    for (const auto& name : names)
        lowered.push_back(LowerCase(name));
    return lowered;
}

} // namespace

void OpenRecordset(Recordset& recordset, Connection& connection, const std::string& statement)
{
    recordset = Recordset();
    Connection::Impl& c = SelectAllOn(connection, statement);
    auto impl = std::make_unique<Recordset::Impl>();
    impl->path = c.path;
    const JetDatabase& database = c.Current();
    if (c.bytes)
        impl->data = std::make_shared<const quorlin::store::TableData>(database.readTable(impl->table));
    else
        impl->data = quorlin::store::ReadDiskTable(c.database, c.stamp, impl->table);
    impl->lowerNames = LowerNames(impl->data->columnNames());
    recordset.impl_ = std::move(impl);
}

// ---- RowCursor --------------------------------------------------------------

struct RowCursor::Impl {
    std::shared_ptr<const JetDatabase> database;  // kept open for the walk
    quorlin::store::TableCursor cursor;
    std::vector<std::string> lowerNames;
};

namespace {

// The field number `index` of an open cursor; throws when there is none.
std::size_t CheckedField(const RowCursor::Impl* impl, int index)
{
    // lowerNames holds one name for each of the cursor's columns.
    if (!impl || index < 0 || static_cast<std::size_t>(index) >= impl->lowerNames.size())
        throw StoreError(ErrorKind::MissingField, std::string(), "No field number " + std::to_string(index));
    return static_cast<std::size_t>(index);
}

} // namespace

RowCursor::RowCursor() = default;
RowCursor::~RowCursor() = default;
RowCursor::RowCursor(RowCursor&&) noexcept = default;
RowCursor& RowCursor::operator=(RowCursor&&) noexcept = default;

int RowCursor::FieldIndex(std::string_view name) const noexcept
{
    return impl_ ? FindField(impl_->lowerNames, name) : -1;
}

std::size_t RowCursor::FieldCount() const noexcept { return impl_ ? impl_->lowerNames.size() : 0; }

std::int64_t RowCursor::RecordedRows() const noexcept
{
    return impl_ ? impl_->cursor.recordedRows() : 0;
}

bool RowCursor::Next()
{
    return impl_ && impl_->cursor.Next();
}

bool RowCursor::AppendField(int index, std::string& out)
{
    return impl_->cursor.AppendCell(CheckedField(impl_.get(), index), out);
}

std::size_t RowCursor::FieldRoom(int index)
{
    const std::size_t room = impl_->cursor.CellRoom(CheckedField(impl_.get(), index));
    return room == quorlin::store::TableCursor::Null ? Null : room;
}

char* RowCursor::WriteField(int index, char* out)
{
    return impl_->cursor.WriteCell(CheckedField(impl_.get(), index), out);
}

void OpenRowCursor(RowCursor& cursor, Connection& connection, const std::string& statement)
{
    cursor = RowCursor();
    Connection::Impl& c = SelectAllOn(connection, statement);
    const JetDatabase& database = c.Current();
    auto impl = std::make_unique<RowCursor::Impl>(RowCursor::Impl{c.database, database.openCursor("data"), {}});
    impl->lowerNames = LowerNames(impl->cursor.columnNames());
    cursor.impl_ = std::move(impl);
}

// ---- RowParts ---------------------------------------------------------------

struct RowParts::Impl {
    std::shared_ptr<const JetDatabase> database;  // kept open for the walks
    quorlin::store::TableParts parts;
    std::vector<std::string> lowerNames;
};

RowParts::RowParts() = default;
RowParts::~RowParts() = default;
RowParts::RowParts(RowParts&&) noexcept = default;
RowParts& RowParts::operator=(RowParts&&) noexcept = default;

std::size_t RowParts::Count() const noexcept { return impl_ ? impl_->parts.count() : 0; }

int RowParts::FieldIndex(std::string_view name) const noexcept
{
    return impl_ ? FindField(impl_->lowerNames, name) : -1;
}

std::size_t RowParts::FieldCount() const noexcept { return impl_ ? impl_->lowerNames.size() : 0; }

void RowParts::OpenPart(RowCursor& cursor, std::size_t index) const
{
    cursor = RowCursor();
    if (!impl_ || index >= impl_->parts.count())
        throw StoreError(ErrorKind::Unsupported, std::string(), "No part number " + std::to_string(index));
    cursor.impl_ = std::make_unique<RowCursor::Impl>(
        RowCursor::Impl{impl_->database, impl_->parts.cursor(index), impl_->lowerNames});
}

void OpenRowParts(RowParts& parts, Connection& connection, const std::string& statement, std::size_t pagesPerPart)
{
    parts = RowParts();
    Connection::Impl& c = SelectAllOn(connection, statement);
    const JetDatabase& database = c.Current();
    auto impl = std::make_unique<RowParts::Impl>(RowParts::Impl{c.database, database.openParts("data", pagesPerPart), {}});
    impl->lowerNames = LowerNames(impl->parts.columnNames());
    parts.impl_ = std::move(impl);
}

} // namespace quorlin::modDB
