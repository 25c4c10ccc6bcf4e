#include "JetIndexWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "JetWriter.h"
#include "TableAppender.h"

namespace quorlin::store {

using jet::Bytes;
using jet::IndexEntry;
using jet::PutU16;
using jet::PutU32;

namespace {

// An entry of an index under maintenance: its key lies in the index's key
// store (one buffer for all keys, so that a large index costs no allocation
// per entry).
struct Slot {
    std::uint64_t head = 0;     // the key's first 8 bytes, big-endian, zero-padded: most comparisons end here
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    jet::RowPointer row;
};

std::uint64_t Head(const std::uint8_t* key, std::size_t length) noexcept
{
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < 8; ++i)
        h = (h << 8) | (i < length ? key[i] : 0u);
    return h;
}

std::uint64_t KeyHash(const std::uint8_t* key, std::size_t length) noexcept
{
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(key), length));
}

// A set of 64-bit key hashes: open addressing, no allocation per key.
class HashSet {
public:
    void Reserve(std::size_t n)
    {
        std::size_t size = 1024;
        while (size < 2 * n)
            size *= 2;
        if (size > slots_.size())
            Rehash(size);
    }
    bool Contains(std::uint64_t h) const noexcept
    {
        if (slots_.empty())
            return false;
        h = h == 0 ? 1 : h;
        for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == h)
                return true;
            if (slots_[i] == 0)
                return false;
        }
    }
    void Insert(std::uint64_t h)
    {
        if (2 * (count_ + 1) > slots_.size())
            Rehash(slots_.empty() ? 1024 : slots_.size() * 2);
        h = h == 0 ? 1 : h;
        for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i] == h)
                return;
            if (slots_[i] == 0) {
                slots_[i] = h;
                ++count_;
                return;
            }
        }
    }

private:
    void Rehash(std::size_t size)
    {
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(size, 0);
        count_ = 0;
        for (std::uint64_t h : old)
            if (h != 0)
                Insert(h);
    }
    std::vector<std::uint64_t> slots_;
    std::size_t count_ = 0;
};

[[noreturn]] void Refuse(const std::string& path, const std::string& message)
{
    throw StoreError(ErrorKind::Unsupported, path, path.empty() ? message : message + " (" + path + ")");
}

std::atomic<std::size_t>& SortBytes()
{
    static std::atomic<std::size_t> bytes{8u << 20};
    return bytes;
}

std::atomic<std::size_t> runsWritten{0};

[[noreturn]] void RunFailed(const std::string& path, const std::string& what, int error)
{
    throw StoreError(ErrorKind::Io, path,
                     "Cannot sort the keys of an index of " + path + ": " + what +
                         (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
}

// A file of entries in key order, written once and read from the start:
// each entry its key's length (2 bytes), its key and its row (4 + 1 bytes).
// The file has no name (made unnamed, or removed as soon as it is made), so
// it goes with its descriptor on every path, a kill included.
class RunFile {
public:
    explicit RunFile(const std::string& path) : path_(path)
    {
        std::vector<std::string> folders;
        const std::size_t slash = path.rfind('/');
        folders.push_back(slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash)));
        if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
            folders.emplace_back(tmp);
        folders.emplace_back("/tmp");
        int error = 0;
        for (const std::string& folder : folders) {
            fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (fd_ >= 0)
                return;
            std::string name = folder + "/.quorlin-index-XXXXXX";
            fd_ = ::mkostemp(name.data(), O_CLOEXEC);
            if (fd_ >= 0) {
                ::unlink(name.c_str());
                return;
            }
            error = errno;
        }
        RunFailed(path_, "no temporary file could be made", error);
    }
    RunFile(RunFile&& other) noexcept
        : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)),
          size_(other.size_), entries_(other.entries_)
    {
    }
    RunFile& operator=(RunFile&& other) noexcept
    {
        std::swap(path_, other.path_);
        std::swap(fd_, other.fd_);
        std::swap(buffer_, other.buffer_);
        std::swap(size_, other.size_);
        std::swap(entries_, other.entries_);
        return *this;
    }
    ~RunFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    void Append(const std::uint8_t* key, std::size_t length, jet::RowPointer row)
    {
        const std::size_t at = buffer_.size();
        if (buffer_.capacity() == 0)
            buffer_.reserve(kBuffer + 2 + 0xFFFF + 5);
        buffer_.resize(at + 2 + length + 5);
        std::uint8_t* p = buffer_.data() + at;
        PutU16(p, static_cast<std::uint16_t>(length));
        if (length)
            std::memcpy(p + 2, key, length);
        PutU32(p + 2 + length, row.page);
        p[2 + length + 4] = row.row;
        ++entries_;
        if (buffer_.size() >= kBuffer)
            Write();
    }
    // Writes what is buffered, and lets the buffer go.
    void Finish()
    {
        Write();
        buffer_ = {};
    }
    int fd() const noexcept { return fd_; }
    std::uint64_t size() const noexcept { return size_; }
    std::uint64_t entries() const noexcept { return entries_; }
    const std::string& path() const noexcept { return path_; }

private:
    static constexpr std::size_t kBuffer = 512 * 1024;
    void Write()
    {
        std::size_t put = 0;
        while (put < buffer_.size()) {
            const ssize_t n = ::pwrite(fd_, buffer_.data() + put, buffer_.size() - put, static_cast<off_t>(size_ + put));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                RunFailed(path_, "writing a temporary file failed", n < 0 ? errno : 0);
            put += static_cast<std::size_t>(n);
        }
        size_ += buffer_.size();
        buffer_.clear();
    }
    std::string path_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t size_ = 0;
    std::uint64_t entries_ = 0;
};

// Reads a finished run from its start, an entry at a time.
class RunReader {
public:
    explicit RunReader(const RunFile& run) : run_(&run) {}
    bool Next()
    {
        if (!Want(2))
            return false;
        const std::size_t length = jet::U16(buffer_.data() + at_);
        if (!Want(2 + length + 5))
            RunFailed(run_->path(), "a temporary file ended early", 0);
        const std::uint8_t* p = buffer_.data() + at_;
        key_ = p + 2;
        length_ = length;
        row_ = {jet::U32(p + 2 + length), p[2 + length + 4]};
        at_ += 2 + length + 5;
        return true;
    }
    const std::uint8_t* key() const noexcept { return key_; }
    std::size_t length() const noexcept { return length_; }
    jet::RowPointer row() const noexcept { return row_; }

private:
    // At least `n` bytes from at_ in the buffer, unless the run ends first.
    bool Want(std::size_t n)
    {
        if (end_ - at_ >= n)
            return true;
        if (end_ > at_)
            std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
        if (buffer_.size() < std::max<std::size_t>(n, 128 * 1024))
            buffer_.resize(std::max<std::size_t>(n, 128 * 1024));
        while (end_ < n && offset_ < run_->size()) {
            const ssize_t got = ::pread(run_->fd(), buffer_.data() + end_, buffer_.size() - end_, static_cast<off_t>(offset_));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                RunFailed(run_->path(), "reading a temporary file failed", got < 0 ? errno : 0);
            end_ += static_cast<std::size_t>(got);
            offset_ += static_cast<std::uint64_t>(got);
        }
        return end_ - at_ >= n;
    }
    const RunFile* run_;
    std::vector<std::uint8_t> buffer_;
    std::size_t at_ = 0, end_ = 0;
    std::uint64_t offset_ = 0;
    const std::uint8_t* key_ = nullptr;
    std::size_t length_ = 0;
    jet::RowPointer row_;
};

int CompareEntries(const std::uint8_t* a, std::size_t an, jet::RowPointer ar, const std::uint8_t* b, std::size_t bn,
                   jet::RowPointer br) noexcept
{
    const std::size_t n = std::min(an, bn);
    const int c = n == 0 ? 0 : std::memcmp(a, b, n);
    if (c != 0)
        return c;
    if (an != bn)
        return an < bn ? -1 : 1;
    if (ar.page != br.page)
        return ar.page < br.page ? -1 : 1;
    return ar.row == br.row ? 0 : (ar.row < br.row ? -1 : 1);
}

} // namespace

void SetIndexSortBytes(std::size_t bytes) noexcept
{
    SortBytes() = bytes;
}

std::size_t IndexRunsWritten() noexcept
{
    return runsWritten.load();
}

namespace {

// One of the sources a write merges: entries in memory, or a run on disk.
struct MergeSource {
    const std::vector<Slot>* slots = nullptr;
    std::size_t at = 0;
    std::unique_ptr<RunReader> run;
    const std::uint8_t* key = nullptr;
    std::size_t length = 0;
    jet::RowPointer row;
};

struct BuiltTree;
struct TreeGeometry;
class TreeNumbers;

} // namespace

struct IndexMaintainer::State {
    jet::PhysicalIndex index;
    Bytes keys;                             // the key store
    std::vector<Slot> entries;              // in key order
    std::vector<Slot> added;                // not yet written, in append order
    std::vector<std::uint32_t> pages;       // the tree's pages as last read or written
    bool rebuild = false;                   // the tree disagreed with the rows: written at the next flush
    // Unique indexes: a hash of every key but all-null ones; a hash found
    // here is confirmed against the keys themselves.
    HashSet keyHashes;
    Bytes allNull;                          // the key of a row with every indexed column null
    // Entries sorted into runs on disk when they outgrew the memory an index
    // may take; the keys of `added` start at addedKeys in the key store.
    std::vector<RunFile> runs;
    std::size_t addedKeys = 0;
    bool gained = false;                    // entries added since the last write

    // The phases of a write of the tree (IndexMaintainer::Write) that work
    // on what the index holds: the merge of its entries and the leaves.
    bool Advance(MergeSource& source) const;
    std::vector<MergeSource> MergeSources() const;
    BuiltTree WriteLeaves(JetImage& image, const TreeGeometry& g, TreeNumbers& pages, const std::string& path);

    // What the entries held take, as allocated.
    std::size_t Memory() const noexcept
    {
        return keys.capacity() + (entries.capacity() + added.capacity()) * sizeof(Slot);
    }

    const std::uint8_t* KeyOf(const Slot& s) const noexcept { return keys.data() + s.at; }
    int Compare(const Slot& a, const std::uint8_t* key, std::size_t length) const noexcept
    {
        const std::size_t n = std::min<std::size_t>(a.length, length);
        const int c = n == 0 ? 0 : std::memcmp(KeyOf(a), key, n);
        if (c != 0)
            return c;
        return a.length < length ? -1 : (a.length > length ? 1 : 0);
    }
    bool Less(const Slot& a, const Slot& b) const noexcept
    {
        if (a.head != b.head)
            return a.head < b.head;
        const int c = Compare(a, KeyOf(b), b.length);
        if (c != 0)
            return c < 0;
        if (a.row.page != b.row.page)
            return a.row.page < b.row.page;
        return a.row.row < b.row.row;
    }
    Slot Store(const std::uint8_t* key, std::size_t length, jet::RowPointer row)
    {
        Slot s{Head(key, length), static_cast<std::uint32_t>(keys.size()), static_cast<std::uint32_t>(length), row};
        keys.insert(keys.end(), key, key + length);
        return s;
    }
    bool Holds(const std::uint8_t* key, std::size_t length) const
    {
        auto it = std::lower_bound(entries.begin(), entries.end(), 0, [&](const Slot& e, int) {
            return Compare(e, key, length) < 0;
        });
        if (it != entries.end() && Compare(*it, key, length) == 0)
            return true;
        if (std::any_of(added.begin(), added.end(), [&](const Slot& e) { return Compare(e, key, length) == 0; }))
            return true;
        for (const RunFile& run : runs) {
            RunReader reader(run);
            while (reader.Next())
                if (reader.length() == length && (length == 0 || std::memcmp(reader.key(), key, length) == 0))
                    return true;
        }
        return false;
    }
    // Sorts the entries added since the last write into a run of their own
    // (merged with the entries held from before, when `all`), and lets their
    // memory go.
    void Spill(const std::string& path, bool all)
    {
        auto less = [this](const Slot& a, const Slot& b) { return Less(a, b); };
        std::sort(added.begin(), added.end(), less);
        if (all) {
            std::vector<Slot> merged;
            merged.reserve(entries.size() + added.size());
            std::merge(entries.begin(), entries.end(), added.begin(), added.end(), std::back_inserter(merged), less);
            added = std::move(merged);
            entries.clear();
            entries.shrink_to_fit();
        }
        RunFile run(path);
        for (const Slot& e : added)
            run.Append(KeyOf(e), e.length, e.row);
        run.Finish();
        runs.push_back(std::move(run));
        runsWritten.fetch_add(1, std::memory_order_relaxed);
        added.clear();
        added.shrink_to_fit();
        if (all) {
            keys.clear();
            keys.shrink_to_fit();
        } else {
            keys.resize(addedKeys);
        }
        addedKeys = keys.size();
    }
};

namespace {

// Every page of the tree: the levels from the root down, each along its
// next pointers.
std::vector<std::uint32_t> TreePages(const jet::Pages& pages, const jet::TableDef& def, const jet::PhysicalIndex& index)
{
    std::vector<std::uint32_t> result;
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t levelStart = index.firstPage;
    while (levelStart != 0) {
        std::uint32_t down = 0;
        for (std::uint32_t p = levelStart; p != 0;) {
            if (p >= pages.count() || !seen.insert(p).second)
                pages.Damaged("the pages of index \"" + index.name + "\" loop or run past the file");
            const jet::IndexPage page = jet::ReadIndexPage(pages, p);
            if (page.tdefPage != def.tdefPage)
                pages.Damaged("index page " + std::to_string(p) + " belongs to another table");
            result.push_back(p);
            if (down == 0 && page.type == jet::PageIndexNode)
                down = page.entries.empty() ? page.tail : page.entries.front().child;
            p = page.next;
        }
        levelStart = down;
    }
    return result;
}

} // namespace

IndexMaintainer::IndexMaintainer(std::shared_ptr<const jet::Pages> pages, const jet::TableDef& def)
    : pages_(std::move(pages)), def_(def)
{
    const jet::TableIndexes indexes = jet::ReadIndexes(*pages_, def);
    std::vector<jet::Cell> none(def.columns.size());
    std::vector<std::vector<IndexEntry>> walked;
    for (const jet::PhysicalIndex& index : indexes.physical) {
        State s;
        s.index = index;
        // A tree that cannot be walked (a loop, a page of another kind or
        // table) refuses the append: its pages could not be given back.
        walked.push_back(jet::WalkIndex(*pages_, def, index));
        s.pages = TreePages(*pages_, def, index);
        (void)jet::ReadUsageMap(*pages_, index.pageMap);
        // Every column must be one whose keys can be made: try a row of nulls.
        int nulls = 0;
        s.allNull = jet::IndexKey(*pages_, def, index, none, nulls);
        indexes_.push_back(std::move(s));
    }

    // The rows are what the indexes must hold: each index's entries are made
    // from them (this walk also checks every data page of the table), and an
    // index whose tree holds anything else (an entry missing, one too many,
    // a wrong key or row pointer, entries out of order) is rebuilt from
    // them, never carried forward.
    jet::RowWalker walker(*pages_, def);
    jet::ByteView row;
    std::vector<jet::Cell> cells;
    Bytes key;
    while (walker.Next(row)) {
        jet::CrackRow(*pages_, def, row, cells);
        for (State& s : indexes_) {
            int nulls = 0;
            jet::IndexKeyInto(*pages_, def, s.index, cells, nulls, key);
            if (s.index.ignoreNulls() && nulls == static_cast<int>(s.index.columns.size()))
                continue;
            s.entries.push_back(s.Store(key.data(), key.size(), walker.where()));
        }
    }
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
        State& s = indexes_[i];
        std::sort(s.entries.begin(), s.entries.end(), [&s](const Slot& a, const Slot& b) { return s.Less(a, b); });
        const std::vector<IndexEntry>& tree = walked[i];
        bool same = tree.size() == s.entries.size();
        for (std::size_t k = 0; same && k < tree.size(); ++k) {
            const Slot& e = s.entries[k];
            same = tree[k].row.page == e.row.page && tree[k].row.row == e.row.row &&
                   s.Compare(e, tree[k].key.data(), tree[k].key.size()) == 0;
        }
        s.rebuild = !same;
        walked[i] = {};
        if (s.index.unique()) {
            s.keyHashes.Reserve(s.entries.size());
            for (const Slot& e : s.entries)
                if (s.Compare(e, s.allNull.data(), s.allNull.size()) != 0)
                    s.keyHashes.Insert(KeyHash(s.KeyOf(e), e.length));
        }
        // Beyond the memory an index may take, its entries wait on disk.
        s.addedKeys = s.keys.size();
        if (s.Memory() > SortBytes().load() / indexes_.size())
            s.Spill(pages_->path(), true);
    }
}

bool IndexMaintainer::rebuilding() const noexcept
{
    return std::any_of(indexes_.begin(), indexes_.end(), [](const State& s) { return s.rebuild; });
}

IndexMaintainer::~IndexMaintainer() = default;

void IndexMaintainer::Prepare(const std::vector<jet::Cell>& cells)
{
    pendingKeys_.clear();
    pendingEnds_.clear();
    pendingPresent_.clear();
    for (const State& s : indexes_) {
        const jet::PhysicalIndex& index = s.index;
        int nulls = 0;
        thread_local Bytes key;
        jet::IndexKeyInto(*pages_, def_, index, cells, nulls, key);
        const bool allNull = nulls == static_cast<int>(index.columns.size());
        if (nulls > 0 && index.required())
            Refuse(pages_->path(), "The row leaves a field of index \"" + index.name +
                                       "\" empty, and that index requires a value");
        const bool present = !(allNull && index.ignoreNulls());
        if (present && index.unique() && !allNull && s.keyHashes.Contains(KeyHash(key.data(), key.size())) &&
            s.Holds(key.data(), key.size()))
            Refuse(pages_->path(), "The row repeats a value of unique index \"" + index.name + "\"");
        if (present)
            pendingKeys_.insert(pendingKeys_.end(), key.begin(), key.end());
        pendingEnds_.push_back(pendingKeys_.size());
        pendingPresent_.push_back(present);
    }
}

void IndexMaintainer::Commit(jet::RowPointer where)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < indexes_.size() && i < pendingEnds_.size(); ++i) {
        const std::size_t end = pendingEnds_[i];
        if (pendingPresent_[i]) {
            State& s = indexes_[i];
            const std::uint8_t* key = pendingKeys_.data() + start;
            const std::size_t length = end - start;
            if (s.index.unique() && !(length == s.allNull.size() && std::equal(key, key + length, s.allNull.begin())))
                s.keyHashes.Insert(KeyHash(key, length));
            s.added.push_back(s.Store(key, length, where));
            s.gained = true;
            if (s.Memory() > SortBytes().load() / indexes_.size())
                s.Spill(pages_->path(), true);
        }
        start = end;
    }
    pendingEnds_.clear();
    pendingPresent_.clear();
}

namespace {

struct NodeEntry {
    Slot slot;
    std::uint32_t child = 0;
};

// One page of a tree being built.
struct BuiltPage {
    std::uint8_t type = 0;
    std::vector<NodeEntry> entries;    // node pages: the entries naming their children
    std::uint32_t tail = 0;            // node pages: the last child, named by no entry
    Slot last;                         // the last entry of the subtree
    std::uint32_t number = 0;
};

// A tree as it is built: each level's pages (the leaves first), the last key
// of each leaf (which the node entries point into), and the count of
// distinct keys.
struct BuiltTree {
    std::vector<std::vector<BuiltPage>> levels;
    Bytes summaryKeys;
    std::uint32_t distinct = 0;
};

void PutEntry(std::uint8_t* at, const std::uint8_t* key, const Slot& s, bool leaf, std::uint32_t child)
{
    std::memcpy(at, key, s.length);
    std::uint8_t* t = at + s.length;
    t[0] = static_cast<std::uint8_t>(s.row.page >> 16);
    t[1] = static_cast<std::uint8_t>(s.row.page >> 8);
    t[2] = static_cast<std::uint8_t>(s.row.page);
    t[3] = s.row.row;
    if (!leaf) {
        t[4] = static_cast<std::uint8_t>(child >> 24);
        t[5] = static_cast<std::uint8_t>(child >> 16);
        t[6] = static_cast<std::uint8_t>(child >> 8);
        t[7] = static_cast<std::uint8_t>(child);
    }
}

} // namespace

std::vector<std::vector<std::size_t>> NodeRuns(const std::vector<std::size_t>& sizes, std::size_t room)
{
    std::vector<std::vector<std::size_t>> runs(1);
    std::size_t used = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // A node of one child always takes a second: the first becomes its
        // one entry (at most `room`), the second its tail, which costs no
        // entry. So every node but the last has two children at least, and
        // each level is smaller than the one below it.
        if (runs.back().size() > 1 && used + sizes[i] > room) {
            runs.emplace_back();
            used = 0;
        }
        runs.back().push_back(i);
        used += sizes[i];
    }
    // A last node of one child takes one more from the node before it when
    // that one can spare it; otherwise it keeps its child as its tail alone,
    // which a walk accepts.
    if (runs.size() > 1 && runs.back().size() == 1 && runs[runs.size() - 2].size() > 2) {
        runs.back().insert(runs.back().begin(), runs[runs.size() - 2].back());
        runs[runs.size() - 2].pop_back();
    }
    return runs;
}

namespace {

// What every page of one table's index trees shares.
struct TreeGeometry {
    const jet::IndexPageLayout& il;
    std::size_t ps;     // the page size
    std::size_t room;   // the bytes of entries a page holds
    bool jet4;
    std::uint32_t tdefPage;
};

// The page numbers a tree is written to: its old pages first, in order,
// then new ones.
class TreeNumbers {
public:
    TreeNumbers(std::vector<std::uint32_t> old, JetImage& image) : numbers_(std::move(old)), image_(&image)
    {
        std::sort(numbers_.begin(), numbers_.end());
    }

    std::uint32_t Take()
    {
        if (used_ < numbers_.size())
            return numbers_[used_++];
        const std::uint32_t page = image_->AllocatePage();
        taken_.push_back(page);
        ++used_;
        return page;
    }

    // Gives back the old pages the tree no longer needs, keeps the index's
    // usage map at `pageMap` in step, and returns the tree's pages.
    std::vector<std::uint32_t> Settle(jet::RowPointer pageMap)
    {
        std::vector<std::uint32_t> freed(numbers_.begin() + static_cast<std::ptrdiff_t>(std::min(used_, numbers_.size())),
                                         numbers_.end());
        for (std::uint32_t page : freed)
            image_->FreePage(page);
        if (!freed.empty())
            image_->UpdateUsageMap(pageMap, freed, false);
        if (!taken_.empty())
            image_->UpdateUsageMap(pageMap, taken_, true);
        numbers_.resize(std::min(used_, numbers_.size()));
        numbers_.insert(numbers_.end(), taken_.begin(), taken_.end());
        return numbers_;
    }

private:
    std::vector<std::uint32_t> numbers_;
    std::size_t used_ = 0;
    std::vector<std::uint32_t> taken_;
    JetImage* image_;
};

// Levels above the leaves: each node names all its children but the last by
// their last entry, and keeps the last as its tail.
void AddNodeLevels(BuiltTree& tree, std::size_t room, const std::string& path, const std::string& indexName)
{
    std::vector<std::vector<BuiltPage>>& levels = tree.levels;
    while (levels.back().size() > 1) {
        const std::vector<BuiltPage>& below = levels.back();
        std::vector<std::size_t> sizes;
        sizes.reserve(below.size());
        for (const BuiltPage& page : below) {
            const std::size_t size = page.last.length + 8u;
            if (size > room)
                Refuse(path, "A key of index \"" + indexName + "\" is too long for an index page");
            sizes.push_back(size);
        }
        const std::vector<std::vector<std::size_t>> runs = NodeRuns(sizes, room);
        std::vector<BuiltPage> level;
        for (const auto& run : runs) {
            BuiltPage node;
            node.type = jet::PageIndexNode;
            for (std::size_t k = 0; k + 1 < run.size(); ++k)
                node.entries.push_back({below[run[k]].last, 0});
            node.last = below[run.back()].last;
            level.push_back(std::move(node));
        }
        levels.push_back(std::move(level));
    }
}

// The levels above the leaves take their numbers after the leaves, their
// children's numbers go into their entries, and they are written.
void WriteNodePages(JetImage& image, const TreeGeometry& g, TreeNumbers& pages, BuiltTree& tree)
{
    std::vector<std::vector<BuiltPage>>& levels = tree.levels;
    for (std::size_t l = 1; l < levels.size(); ++l)
        for (BuiltPage& page : levels[l])
            page.number = pages.Take();
    // Children's numbers into their parents' entries.
    for (std::size_t l = 1; l < levels.size(); ++l) {
        std::size_t child = 0;
        for (BuiltPage& node : levels[l]) {
            for (NodeEntry& e : node.entries)
                e.child = levels[l - 1][child++].number;
            node.tail = levels[l - 1][child++].number;
        }
    }
    const jet::IndexPageLayout& il = g.il;
    for (std::size_t l = 1; l < levels.size(); ++l) {
        const std::vector<BuiltPage>& level = levels[l];
        for (std::size_t i = 0; i < level.size(); ++i) {
            const BuiltPage& page = level[i];
            std::uint8_t* p = image.page(page.number);
            std::memset(p, 0, g.ps);
            p[0] = page.type;
            p[1] = 0x01;
            PutU32(p + 4, g.tdefPage);
            PutU32(p + il.prev, i > 0 ? level[i - 1].number : 0);
            PutU32(p + il.next, i + 1 < level.size() ? level[i + 1].number : 0);
            PutU32(p + il.tail, page.tail);
            if (!g.jet4)
                p[il.prefixLength + 1] = 0x01;
            std::size_t at = 0;
            for (const NodeEntry& e : page.entries) {
                PutEntry(p + il.entries + at, tree.summaryKeys.data() + e.slot.at, e.slot, false, e.child);
                at += e.slot.length + 8u;
                p[il.mask + at / 8] = static_cast<std::uint8_t>(p[il.mask + at / 8] | (1u << (at % 8)));
            }
            PutU16(p + 2, static_cast<std::uint16_t>(g.ps - il.entries - at));
            image.Trim();
        }
    }
}

// The root, and the count of distinct keys, into the table definition.
void WriteRoot(JetImage& image, const jet::TableDef& def, const jet::PhysicalIndex& index, std::uint32_t distinct)
{
    const std::size_t ps = image.pageSize();
    auto put = [&](std::size_t offset, std::uint32_t value) {
        auto [pageNumber, inPage] = def.Locate(offset, ps);
        if (inPage + 4 > ps)
            image.Damaged("index field of the table definition out of bounds");
        PutU32(image.page(pageNumber) + inPage, value);
    };
    put(index.firstPageOffset, index.firstPage);
    if (static_cast<std::size_t>(index.number) < def.indexUniqueCountOffsets.size())
        put(def.indexUniqueCountOffsets[static_cast<std::size_t>(index.number)], distinct);
}

} // namespace

// Every entry in key order: the entries held, the ones added, and the runs
// on disk, merged as they are read.
bool IndexMaintainer::State::Advance(MergeSource& source) const
{
    if (source.run) {
        if (!source.run->Next())
            return false;
        source.key = source.run->key();
        source.length = source.run->length();
        source.row = source.run->row();
        return true;
    }
    if (source.at == source.slots->size())
        return false;
    const Slot& e = (*source.slots)[source.at++];
    source.key = KeyOf(e);
    source.length = e.length;
    source.row = e.row;
    return true;
}

auto IndexMaintainer::State::MergeSources() const -> std::vector<MergeSource>
{
    std::vector<MergeSource> sources;
    for (const std::vector<Slot>* slots : {&entries, &added}) {
        MergeSource source;
        source.slots = slots;
        if (Advance(source))
            sources.push_back(std::move(source));
    }
    for (const RunFile& run : runs) {
        MergeSource source;
        source.run = std::make_unique<RunReader>(run);
        if (Advance(source))
            sources.push_back(std::move(source));
    }
    return sources;
}

// Leaves: as many entries as fit, in key order, each written once the next
// one has its number. What the levels above need of a leaf (its number and
// its last entry) is all that stays. The merged entries become what the
// index holds: with runs, the one run the next write (and the unique check)
// reads; otherwise they stay in memory.
auto IndexMaintainer::State::WriteLeaves(JetImage& image, const TreeGeometry& g, TreeNumbers& pages,
                                         const std::string& path) -> BuiltTree
{
    std::vector<MergeSource> sources = MergeSources();
    const bool onDisk = !runs.empty();
    std::optional<RunFile> merged;
    if (onDisk)
        merged.emplace(path);
    std::vector<Slot> all;
    Bytes allKeys;
    if (!onDisk)
        all.reserve(entries.size() + added.size());

    const jet::IndexPageLayout& il = g.il;
    const std::size_t ps = g.ps;
    BuiltTree tree;
    tree.levels.resize(1);
    Bytes& summaryKeys = tree.summaryKeys;   // the last key of each leaf
    std::vector<std::uint8_t> leaf;   // the entries of the leaf being filled, as the page holds them
    std::vector<std::size_t> leafEnds;
    std::uint32_t leafNumber = 0, previousLeaf = 0;
    Slot leafLast;
    Bytes leafLastKey;
    Bytes lastKey;
    bool haveLast = false;
    auto writeLeaf = [&](std::uint32_t next) {
        std::uint8_t* p = image.page(leafNumber);
        std::memset(p, 0, ps);
        p[0] = jet::PageIndexLeaf;
        p[1] = 0x01;
        PutU32(p + 4, g.tdefPage);
        PutU32(p + il.prev, previousLeaf);
        PutU32(p + il.next, next);
        if (!leaf.empty())
            std::memcpy(p + il.entries, leaf.data(), leaf.size());
        for (std::size_t end : leafEnds)
            p[il.mask + end / 8] = static_cast<std::uint8_t>(p[il.mask + end / 8] | (1u << (end % 8)));
        PutU16(p + 2, static_cast<std::uint16_t>(ps - il.entries - leaf.size()));
        BuiltPage page;
        page.type = jet::PageIndexLeaf;
        page.last = leafLast;
        page.last.at = static_cast<std::uint32_t>(summaryKeys.size());
        summaryKeys.insert(summaryKeys.end(), leafLastKey.begin(), leafLastKey.end());
        page.number = leafNumber;
        tree.levels[0].push_back(page);
        image.Trim();
    };
    leafNumber = pages.Take();
    while (!sources.empty()) {
        std::size_t best = 0;
        for (std::size_t k = 1; k < sources.size(); ++k)
            if (CompareEntries(sources[k].key, sources[k].length, sources[k].row, sources[best].key,
                               sources[best].length, sources[best].row) < 0)
                best = k;
        MergeSource& source = sources[best];
        const std::uint8_t* key = source.key;
        const std::size_t length = source.length;
        const jet::RowPointer row = source.row;

        const std::size_t size = length + 4u;
        if (size > g.room)
            Refuse(image.path(), "A key of index \"" + index.name + "\" is too long for an index page");
        if (leaf.size() + size > g.room && !leaf.empty()) {
            const std::uint32_t next = pages.Take();
            writeLeaf(next);
            previousLeaf = leafNumber;
            leafNumber = next;
            leaf.clear();
            leafEnds.clear();
        }
        const std::size_t at = leaf.size();
        leaf.resize(at + size);
        const Slot slot{Head(key, length), 0, static_cast<std::uint32_t>(length), row};
        PutEntry(leaf.data() + at, key, slot, true, 0);
        leafEnds.push_back(leaf.size());
        leafLast = slot;
        leafLastKey.assign(key, key + length);

        if (!haveLast || lastKey.size() != length || (length && std::memcmp(lastKey.data(), key, length) != 0))
            ++tree.distinct;
        lastKey.assign(key, key + length);
        haveLast = true;
        if (onDisk) {
            merged->Append(key, length, row);
        } else {
            Slot kept{Head(key, length), static_cast<std::uint32_t>(allKeys.size()), static_cast<std::uint32_t>(length),
                      row};
            allKeys.insert(allKeys.end(), key, key + length);
            all.push_back(kept);
        }
        if (!Advance(source))
            sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(best));
    }
    writeLeaf(0);
    added.clear();
    added.shrink_to_fit();
    if (onDisk) {
        merged->Finish();
        runs.clear();
        runs.push_back(std::move(*merged));
        entries.clear();
        keys.clear();
    } else {
        entries = std::move(all);
        keys = std::move(allKeys);
    }
    addedKeys = keys.size();
    return tree;
}

void IndexMaintainer::Write(JetImage& image, const jet::TableDef& def)
{
    const jet::IndexPageLayout& il = jet::IndexPageLayoutOf(image.version());
    const std::size_t ps = image.pageSize();
    const TreeGeometry g{il, ps, std::min(ps - il.entries, il.maskSize * 8 - 1), image.version() == JetVersion::Jet4,
                         def.tdefPage};
    for (State& s : indexes_) {
        if (!s.gained && !s.rebuild)
            continue;
        s.gained = false;
        s.rebuild = false;
        auto less = [&s](const Slot& a, const Slot& b) { return s.Less(a, b); };
        std::sort(s.added.begin(), s.added.end(), less);

        TreeNumbers pages(s.pages, image);
        BuiltTree tree = s.WriteLeaves(image, g, pages, pages_->path());
        AddNodeLevels(tree, g.room, image.path(), s.index.name);
        WriteNodePages(image, g, pages, tree);
        s.pages = pages.Settle(s.index.pageMap);
        s.index.firstPage = tree.levels.back().front().number;
        WriteRoot(image, def, s.index, tree.distinct);
    }
}

} // namespace quorlin::store
