#include "TableCache.h"

#include <map>
#include <mutex>

#include "JetFormat.h"

namespace quorlin::store {

namespace {

constexpr std::size_t MostFilesKept = 64;

struct Entry {
    DiskStamp stamp;
    std::shared_ptr<const JetDatabase> database;
    std::map<std::string, std::shared_ptr<const TableData>> tables;   // by lower-cased name
    std::size_t bytes = 0;       // of the tables
    std::uint64_t lastUse = 0;
};

struct Cache {
    std::mutex mutex;
    std::map<std::string, Entry> files;   // by path as named
    std::size_t budget = std::size_t{256} << 20;
    std::size_t bytes = 0;
    std::uint64_t clock = 0;

    void Erase(std::map<std::string, Entry>::iterator it)
    {
        bytes -= it->second.bytes;
        files.erase(it);
    }
    // Drops the least recently used files until the tables fit the budget
    // and the files their limit.
    void Trim()
    {
        while (!files.empty() && (bytes > budget || files.size() > MostFilesKept)) {
            auto oldest = files.begin();
            for (auto it = files.begin(); it != files.end(); ++it)
                if (it->second.lastUse < oldest->second.lastUse)
                    oldest = it;
            Erase(oldest);
        }
    }
};

Cache& TheCache()
{
    static Cache cache;
    return cache;
}

bool SameFile(const DiskStamp& a, const DiskStamp& b) noexcept
{
    return a.trusted && b.trusted && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtimeNs == b.mtimeNs && a.ctimeNs == b.ctimeNs;
}

std::string LowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

void CheckPassword(const JetDatabase& database, std::string_view password)
{
    if (!jet::PasswordMatches(database.pages().header(), password))
        throw StoreError(ErrorKind::WrongPassword, database.path(),
                         "The database password does not match: " + database.path());
}

} // namespace

std::shared_ptr<const JetDatabase> OpenDiskDatabase(const std::string& path, std::string_view password,
                                                    DiskStamp& stamp)
{
    Cache& cache = TheCache();
    {
        std::lock_guard lock(cache.mutex);
        const auto it = cache.files.find(path);
        if (it != cache.files.end()) {
            if (UnchangedOnDisk(path, it->second.stamp)) {
                it->second.lastUse = ++cache.clock;
                stamp = it->second.stamp;
                std::shared_ptr<const JetDatabase> database = it->second.database;
                CheckPassword(*database, password);
                return database;
            }
            cache.Erase(it);
        }
    }
    const std::shared_ptr<const DiskFile> file = DiskFile::Open(path);
    auto database = std::make_shared<const JetDatabase>(JetDatabase::OpenFile(file, password));
    stamp = file->stamp();
    if (stamp.trusted) {
        std::lock_guard lock(cache.mutex);
        Entry& entry = cache.files[path];
        cache.bytes -= entry.bytes;
        entry = Entry{stamp, database, {}, 0, ++cache.clock};
        cache.Trim();
    }
    return database;
}

std::shared_ptr<const TableData> ReadDiskTable(const std::shared_ptr<const JetDatabase>& database,
                                               const DiskStamp& stamp, std::string_view name)
{
    if (!stamp.trusted)
        return std::make_shared<const TableData>(database->readTable(name));
    Cache& cache = TheCache();
    const std::string& path = database->path();
    const std::string key = LowerAscii(name);
    {
        std::lock_guard lock(cache.mutex);
        const auto it = cache.files.find(path);
        if (it != cache.files.end() && SameFile(it->second.stamp, stamp)) {
            const auto table = it->second.tables.find(key);
            if (table != it->second.tables.end()) {
                it->second.lastUse = ++cache.clock;
                return table->second;
            }
        }
    }
    auto data = std::make_shared<const TableData>(database->readTable(name));
    const std::size_t size = data->memoryBytes();
    std::lock_guard lock(cache.mutex);
    if (size > cache.budget)
        return data;
    auto it = cache.files.find(path);
    if (it == cache.files.end())
        it = cache.files.emplace(path, Entry{stamp, database, {}, 0, 0}).first;
    else if (!SameFile(it->second.stamp, stamp))
        return data;   // the file has been opened anew since; this read is older
    Entry& entry = it->second;
    if (entry.tables.emplace(key, data).second) {
        entry.bytes += size;
        cache.bytes += size;
    }
    entry.lastUse = ++cache.clock;
    cache.Trim();
    return data;
}

void SetTableCacheBudget(std::size_t bytes)
{
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    cache.budget = bytes;
    cache.Trim();
}

void ClearTableCache()
{
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    cache.files.clear();
    cache.bytes = 0;
}

std::size_t TableCacheBytes()
{
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    return cache.bytes;
}

} // namespace quorlin::store
