#include "JetWriter.h"

#include <atomic>

#include "AtomicFile.h"
#include "FileSource.h"
#include "JetDatabase.h"
#include "JetImage.h"
#include "TableAppender.h"

namespace quorlin::store {

jet::TableDef TableToAppend(const JetDatabase& db, const std::string& path, std::string_view table)
{
    std::optional<TableInfo> info = db.findTable(table);
    if (!info)
        throw StoreError(ErrorKind::MissingTable, path, "No table named \"" + std::string(table) + "\" in " + path);
    // The definition, its usage maps (read by the appender) and the last data
    // page are all of the table an append reads.
    return jet::ReadTableDef(db.pages(), info->tdefPage);
}

namespace {

std::atomic<std::size_t>& WindowBytes()
{
    static std::atomic<std::size_t> bytes{8u << 20};
    return bytes;
}

constexpr std::size_t ProgressEvery = 65536;

void AppendAll(TableAppender& appender, const std::string& path, std::string_view table,
               const std::vector<std::string>& columns, const RowSource& next, JetImage& image,
               const RowProgress& progress = {})
{
    std::vector<int> map;
    for (const std::string& name : columns) {
        int index = appender.ColumnIndex(name);
        if (index < 0)
            throw StoreError(ErrorKind::MissingField, path,
                             "The table " + std::string(table) + " of " + path + " has no field \"" + name + "\"");
        map.push_back(index);
    }
    std::vector<std::optional<std::string>> values(appender.def().columns.size());
    TextRow r;
    std::size_t done = 0;
    while (next(r)) {
        if (r.size() > map.size())
            throw StoreError(ErrorKind::MissingField, path, "A row has more values than there are fields (" + path + ")");
        std::fill(values.begin(), values.end(), std::nullopt);
        for (std::size_t k = 0; k < r.size(); ++k)
            values[static_cast<std::size_t>(map[k])] = std::move(r[k]);
        appender.Append(values);
        image.Trim();
        if (progress && ++done % ProgressEvery == 0)
            progress(done);
    }
    appender.Flush();
}

RowSource FromVector(const std::vector<TextRow>& rows)
{
    return [&rows, i = std::size_t{0}](TextRow& row) mutable {
        if (i == rows.size())
            return false;
        row = rows[i++];
        return true;
    };
}

} // namespace

void SetWriteWindowBytes(std::size_t bytes) noexcept
{
    WindowBytes() = bytes;
}

std::size_t WriteWindowPages(std::size_t pageSize) noexcept
{
    const std::size_t bytes = WindowBytes().load();
    return bytes == 0 ? 0 : std::max<std::size_t>(bytes / pageSize, 4);
}

std::vector<std::uint8_t> AppendRowsToBytes(const std::string& path, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                            std::string_view password, std::string_view table,
                                            const std::vector<std::string>& columns, const std::vector<TextRow>& rows)
{
    JetDatabase db = JetDatabase::OpenBytes(path, std::move(bytes), password);
    JetImage image = JetImage::FromPages(db.pages());
    image.LoadGlobalMap();
    TableAppender appender(image, TableToAppend(db, path, table));
    AppendAll(appender, path, table, columns, FromVector(rows), image);
    image.Flush();
    return image.Encode();
}

std::size_t AppendRowsToFile(const std::string& path, std::string_view password, std::string_view table,
                             const std::vector<std::string>& columns, const std::vector<TextRow>& rows,
                             WriteReport* report)
{
    AppendRowsToFile(path, password, table, columns, FromVector(rows), report);
    return rows.size();
}

std::size_t AppendRowsToFile(const std::string& path, std::string_view password, std::string_view table,
                             const std::vector<std::string>& columns, const RowSource& next, WriteReport* report,
                             const RowProgress& progress)
{
    // Locked before the read, so that no other writer's rows can land
    // between the read and the rename. Only the pages the append touches are
    // read; the others go into the new file by a kernel-side copy, which
    // starts now and runs while the rows are encoded. Pages beyond the
    // window go into that temporary file as the rows come.
    WriteLock lock = WriteLock::Acquire(path);
    const FileStamp stamp = StampOfFile(path);
    PageCopy copy = PageCopy::Start(path, lock, stamp);
    JetDatabase db = JetDatabase::OpenFile(DiskFile::Open(path), password);
    JetImage image = JetImage::FromPages(db.pages());
    image.SetWindow(WriteWindowPages(image.pageSize()), [&copy]() -> PageCopy& { return copy; });
    image.LoadGlobalMap();
    TableAppender appender(image, TableToAppend(db, path, table));
    const std::size_t before = appender.appended();
    AppendAll(appender, path, table, columns, next, image, progress);
    image.Flush();
    WriteReport written = WritePagesAtomically(path, lock, stamp, std::uint64_t(image.pageCount()) * image.pageSize(),
                                               image.EncodeTouched(), &copy);
    if (report)
        *report = std::move(written);
    return appender.appended() - before;
}

} // namespace quorlin::store
