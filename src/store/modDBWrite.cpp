// The write members of modDB: addnew, assign, Update, and the write batch.
#include <algorithm>

#include "WriteBatch.h"
#include "modDB.h"
#include "modDBImpl.h"

namespace modDB {

namespace {

[[noreturn]] void NotOpen()
{
    throw StoreError(ErrorKind::NoCurrentRow, std::string(), "The recordset is not open");
}

} // namespace

void Recordset::AddNew()
{
    if (!impl_)
        NotOpen();
    impl_->adding = true;
    impl_->pending.assign(impl_->data->columnCount(), std::nullopt);
}

void Recordset::SetField(std::string_view name, std::optional<std::string> value)
{
    if (!impl_)
        NotOpen();
    const int index = FieldIndex(name);
    if (index < 0)
        throw StoreError(ErrorKind::MissingField, impl_->path, "No field named \"" + std::string(name) + "\"");
    if (!impl_->adding)
        throw StoreError(ErrorKind::Unsupported, impl_->path,
                         "Only new rows can be assigned: call AddNew first (" + impl_->path + ")");
    impl_->pending[static_cast<std::size_t>(index)] = std::move(value);
}

void Recordset::Update()
{
    if (!impl_)
        NotOpen();
    if (!impl_->adding)
        throw StoreError(ErrorKind::Unsupported, impl_->path,
                         "There is no new row to write: call AddNew first (" + impl_->path + ")");
    const std::vector<std::string>& names = impl_->data->columnNames();
    quorlin::store::AppendRow(impl_->path, DatabasePassword(), impl_->table, names, impl_->pending);

    // The recordset shows the row it added, as a client-side cursor does,
    // in its own copy of the table (the one it read may be shared).
    if (!impl_->own) {
        impl_->own = std::make_shared<quorlin::store::TableData>(*impl_->data);
        impl_->data = impl_->own;
    }
    quorlin::store::TableData& data = *impl_->own;
    for (const std::optional<std::string>& value : impl_->pending) {
        if (value)
            data.text() += *value;
        data.endCell(!value.has_value());
    }
    impl_->adding = false;
    impl_->pending.clear();
}

void BeginBatch() { quorlin::store::BeginWriteBatch(); }
bool BatchOpen() noexcept { return quorlin::store::WriteBatchOpen(); }

std::vector<BatchFailure> CommitBatch(std::vector<std::string>* warnings)
{
    std::vector<BatchFailure> out;
    for (quorlin::store::WriteFailure& f : quorlin::store::CommitWriteBatch(warnings))
        out.push_back({std::move(f.path), f.kind, std::move(f.message)});
    return out;
}

void AbandonBatch() noexcept { quorlin::store::AbandonWriteBatch(); }

} // namespace modDB
