#include "WriteBatch.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "AtomicFile.h"
#include "FileSource.h"
#include "JetDatabase.h"
#include "JetFormat.h"
#include "JetWriter.h"
#include "TableAppender.h"

namespace quorlin::store {

namespace {

std::string LowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// One file under edit: the pages it touched in memory and an appender per
// table.
struct OpenFile {
    std::string path;                   // as first named
    WriteLock lock;                     // held from the read until the file is written
    FileStamp stamp;                    // the disk file when it was read
    jet::Header header;                 // for the password check
    std::unique_ptr<JetDatabase> db;    // the file on disk, read page by page
    std::unique_ptr<JetImage> image;
    std::map<std::string, std::unique_ptr<TableAppender>> tables;   // by lower-cased name
    FileBytes encoded;                  // the whole new file, made when a reader asks; null when stale
    bool changed = false;
    // The new file's temporary file, started when the pages outgrow the
    // write window; destroyed before the lock it depends on.
    PageCopy copy;

    static std::unique_ptr<OpenFile> Load(const std::string& path, std::string_view password)
    {
        auto file = std::make_unique<OpenFile>();
        file->lock = WriteLock::Acquire(path);
        file->path = path;
        file->stamp = StampOfFile(path);
        file->db = std::make_unique<JetDatabase>(JetDatabase::OpenFile(DiskFile::Open(path), password));
        file->header = file->db->pages().header();
        file->image = std::make_unique<JetImage>(JetImage::FromPages(file->db->pages()));
        file->image->LoadGlobalMap();
        OpenFile* f = file.get();
        file->image->SetWindow(WriteWindowPages(file->image->pageSize()), [f]() -> PageCopy& {
            if (!f->copy.started())
                f->copy = PageCopy::Start(f->path, f->lock, f->stamp);
            return f->copy;
        });
        return file;
    }

    void Flush()
    {
        for (auto& [name, appender] : tables)
            appender->Flush();
        image->Flush();
    }

    // The whole file with the batch's rows, for readers in this process.
    FileBytes Bytes()
    {
        if (!encoded) {
            Flush();
            encoded = std::make_shared<const std::vector<std::uint8_t>>(image->Encode());
        }
        return encoded;
    }

    WriteReport Write()
    {
        Flush();
        return WritePagesAtomically(path, lock, stamp, std::uint64_t(image->pageCount()) * image->pageSize(),
                                    image->EncodeTouched(), copy.started() ? &copy : nullptr);
    }
};

void CheckPassword(const OpenFile& file, std::string_view password)
{
    if (!jet::PasswordMatches(file.header, password))
        throw StoreError(ErrorKind::WrongPassword, file.path, "The database password does not match: " + file.path);
}

// Finds (or sets up) the appender of `table` in `file`.
TableAppender& TableOf(OpenFile& file, std::string_view table)
{
    std::string key = LowerAscii(table);
    auto it = file.tables.find(key);
    if (it != file.tables.end())
        return *it->second;
    auto appender = std::make_unique<TableAppender>(*file.image, TableToAppend(*file.db, file.path, table));
    TableAppender& ref = *appender;
    file.tables.emplace(key, std::move(appender));
    return ref;
}

std::vector<std::optional<std::string>> Arrange(const TableAppender& appender, const std::string& path,
                                                std::string_view table, const std::vector<std::string>& columns,
                                                const std::vector<std::optional<std::string>>& values)
{
    std::vector<std::optional<std::string>> row(appender.def().columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k) {
        int index = appender.ColumnIndex(columns[k]);
        if (index < 0)
            throw StoreError(ErrorKind::MissingField, path,
                             "The table " + std::string(table) + " of " + path + " has no field \"" + columns[k] + "\"");
        if (k < values.size())
            row[static_cast<std::size_t>(index)] = values[k];
    }
    return row;
}

std::string KeyOf(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? path : p.string();
}

struct Batch {
    std::map<std::string, std::unique_ptr<OpenFile>> files;   // by canonical path
    std::map<std::string, std::string> keys;                   // path as named -> canonical path
    const std::string& Key(const std::string& path)
    {
        auto it = keys.find(path);
        if (it == keys.end())
            it = keys.emplace(path, KeyOf(path)).first;
        return it->second;
    }
};

std::recursive_mutex& BatchMutex()
{
    static std::recursive_mutex m;
    return m;
}

std::unique_ptr<Batch>& CurrentBatch()
{
    static std::unique_ptr<Batch> batch;
    return batch;
}

FileBytes OverlayFor(const std::string& path)
{
    std::lock_guard lock(BatchMutex());
    std::unique_ptr<Batch>& batch = CurrentBatch();
    if (!batch || batch->files.empty())
        return nullptr;
    auto it = batch->files.find(batch->Key(path));
    if (it == batch->files.end() || !it->second->changed)
        return nullptr;
    return it->second->Bytes();
}

} // namespace

void AppendRow(const std::string& path, std::string_view password, std::string_view table,
               const std::vector<std::string>& columns, const std::vector<std::optional<std::string>>& values)
{
    std::lock_guard lock(BatchMutex());
    std::unique_ptr<Batch>& batch = CurrentBatch();
    if (!batch) {
        std::unique_ptr<OpenFile> file = OpenFile::Load(path, password);
        TableAppender& appender = TableOf(*file, table);
        appender.Append(Arrange(appender, path, table, columns, values));
        file->Write();
        return;
    }
    const std::string key = batch->Key(path);
    auto it = batch->files.find(key);
    bool fresh = it == batch->files.end();
    std::unique_ptr<OpenFile> loaded;
    OpenFile* file = nullptr;
    if (fresh) {
        loaded = OpenFile::Load(path, password);
        file = loaded.get();
    } else {
        file = it->second.get();
        CheckPassword(*file, password);
    }
    TableAppender& appender = TableOf(*file, table);
    appender.Append(Arrange(appender, path, table, columns, values));
    file->image->Trim();
    file->encoded.reset();
    file->changed = true;
    if (fresh)
        batch->files.emplace(key, std::move(loaded));
}

void BeginWriteBatch()
{
    std::lock_guard lock(BatchMutex());
    if (CurrentBatch())
        throw StoreError(ErrorKind::Unsupported, std::string(), "A write batch is already open");
    CurrentBatch() = std::make_unique<Batch>();
    SetFileOverlay(&OverlayFor);
}

bool WriteBatchOpen() noexcept
{
    std::lock_guard lock(BatchMutex());
    return CurrentBatch() != nullptr;
}

std::size_t WriteBatchChangedFiles() noexcept
{
    std::lock_guard lock(BatchMutex());
    std::size_t n = 0;
    if (CurrentBatch())
        for (const auto& [key, file] : CurrentBatch()->files)
            n += file->changed ? 1 : 0;
    return n;
}

std::vector<WriteFailure> CommitWriteBatch(std::vector<std::string>* warnings)
{
    std::lock_guard lock(BatchMutex());
    std::unique_ptr<Batch> batch = std::move(CurrentBatch());
    SetFileOverlay(nullptr);
    std::vector<WriteFailure> failures;
    if (!batch)
        return failures;
    for (auto& [key, file] : batch->files) {
        if (!file->changed)
            continue;
        try {
            WriteReport report = file->Write();
            if (warnings)
                warnings->insert(warnings->end(), report.warnings.begin(), report.warnings.end());
        } catch (const StoreError& e) {
            failures.push_back({file->path, e.kind(), e.what()});
        } catch (const std::exception& e) {
            failures.push_back({file->path, ErrorKind::Io, e.what()});
        }
    }
    return failures;
}

void AbandonWriteBatch() noexcept
{
    std::lock_guard lock(BatchMutex());
    CurrentBatch().reset();
    SetFileOverlay(nullptr);
}

} // namespace quorlin::store
