// The write members of modDB: addnew, assign, Update, and the write batch.
#include <algorithm>

#include "AtomicFile.h"
#include "FileSource.h"
#include "JetDatabase.h"
#include "JetWriter.h"
#include "TableAppender.h"
#include "WriteBatch.h"
#include "modDB.h"
#include "modDBImpl.h"

namespace quorlin::modDB {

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

// ---- RowAppender ------------------------------------------------------------

struct RowAppender::Impl {
    // Declared in the order they are built; destroyed in reverse: the copy
    // stops before the lock it depends on goes.
    std::string path;
    quorlin::store::WriteLock lock;   // held from the read until the new file is in place
    quorlin::store::FileStamp stamp;  // the disk file when it was read
    quorlin::store::PageCopy copy;    // the unchanged bytes, copied into the new file from the open on
    quorlin::store::JetDatabase db;   // the file on disk, read page by page
    quorlin::store::JetImage image;
    quorlin::store::TableAppender table;
    std::vector<std::string> lowerNames;

    // Locked before the read, so that no other writer's rows can land between
    // the read and the rename. The copy of the unchanged bytes starts at once
    // and runs while the rows are appended.
    explicit Impl(const std::string& p)
        : path(p), lock(quorlin::store::WriteLock::Acquire(path)), stamp(quorlin::store::StampOfFile(path)),
          copy(quorlin::store::PageCopy::Start(path, lock, stamp)),
          db(quorlin::store::JetDatabase::OpenFile(quorlin::store::DiskFile::Open(path), DatabasePassword())),
          image(quorlin::store::JetImage::FromPages(db.pages())),
          table(LoadedImage(image), quorlin::store::TableToAppend(db, path, "data"))
    {
        // Pages beyond the window go into the new file's temporary file as the
        // rows come, so that a long import holds a bounded part of the file.
        image.SetWindow(quorlin::store::WriteWindowPages(image.pageSize()),
                        [this]() -> quorlin::store::PageCopy& { return copy; });
        for (const auto& column : table.def().columns)
            lowerNames.push_back(LowerCase(column.name));
    }

    static quorlin::store::JetImage& LoadedImage(quorlin::store::JetImage& image)
    {
        image.LoadGlobalMap();
        return image;
    }
};

RowAppender::RowAppender() = default;
RowAppender::~RowAppender() = default;
RowAppender::RowAppender(RowAppender&&) noexcept = default;
RowAppender& RowAppender::operator=(RowAppender&&) noexcept = default;

int RowAppender::FieldIndex(std::string_view name) const noexcept
{
    return impl_ ? FindField(impl_->lowerNames, name) : -1;
}

std::size_t RowAppender::FieldCount() const noexcept { return impl_ ? impl_->lowerNames.size() : 0; }

std::int64_t RowAppender::Appended() const noexcept { return impl_ ? impl_->table.appended() : 0; }

void RowAppender::Append(const std::vector<std::optional<std::string>>& values)
{
    if (!impl_)
        throw StoreError(ErrorKind::Unsupported, std::string(), "The appender is not open");
    if (values.size() != impl_->lowerNames.size())
        throw StoreError(ErrorKind::MissingField, impl_->path,
                         "A row has " + std::to_string(values.size()) + " values for " +
                             std::to_string(impl_->lowerNames.size()) + " fields (" + impl_->path + ")");
    impl_->table.Append(values);
    impl_->image.Trim();
}

void RowAppender::Commit(std::vector<std::string>* warnings)
{
    if (!impl_)
        throw StoreError(ErrorKind::Unsupported, std::string(), "The appender is not open");
    // Closed whatever happens: a failed write leaves the file as it was and
    // releases it for other writers.
    const std::unique_ptr<Impl> impl = std::move(impl_);
    impl->table.Flush();
    impl->image.Flush();
    quorlin::store::WriteReport report = quorlin::store::WritePagesAtomically(
        impl->path, impl->lock, impl->stamp, std::uint64_t(impl->image.pageCount()) * impl->image.pageSize(),
        impl->image.EncodeTouched(), &impl->copy);
    if (warnings)
        warnings->insert(warnings->end(), report.warnings.begin(), report.warnings.end());
}

void OpenRowAppender(RowAppender& appender, const std::string& path)
{
    appender = RowAppender();
    if (path.empty())
        throw StoreError(ErrorKind::MissingFile, path, "No glossary file of that name");
    appender.impl_ = std::make_unique<RowAppender::Impl>(path);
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

} // namespace quorlin::modDB
