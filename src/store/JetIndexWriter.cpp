#include "JetIndexWriter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include "JetWriter.h"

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
        return std::any_of(added.begin(), added.end(), [&](const Slot& e) { return Compare(e, key, length) == 0; });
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
    std::size_t first = 0, end = 0;    // leaves: their entries, a range of the index's entries
    std::vector<NodeEntry> entries;    // node pages: the entries naming their children
    std::uint32_t tail = 0;            // node pages: the last child, named by no entry
    Slot last;                         // the last entry of the subtree
    std::uint32_t number = 0;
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

void IndexMaintainer::Write(JetImage& image, const jet::TableDef& def)
{
    const jet::IndexPageLayout& il = jet::IndexPageLayoutOf(image.version());
    const std::size_t ps = image.pageSize();
    const std::size_t room = std::min(ps - il.entries, il.maskSize * 8 - 1);
    const bool jet4 = image.version() == JetVersion::Jet4;
    for (State& s : indexes_) {
        if (s.added.empty() && !s.rebuild)
            continue;
        s.rebuild = false;
        auto less = [&s](const Slot& a, const Slot& b) { return s.Less(a, b); };
        std::sort(s.added.begin(), s.added.end(), less);
        std::vector<Slot> all;
        all.reserve(s.entries.size() + s.added.size());
        std::merge(s.entries.begin(), s.entries.end(), s.added.begin(), s.added.end(), std::back_inserter(all), less);
        s.entries = std::move(all);
        s.added.clear();
        s.added.shrink_to_fit();

        // Leaves: as many entries as fit, in key order.
        std::vector<std::vector<BuiltPage>> levels(1);
        {
            BuiltPage page;
            page.type = jet::PageIndexLeaf;
            std::size_t used = 0;
            for (std::size_t i = 0; i < s.entries.size(); ++i) {
                const std::size_t size = s.entries[i].length + 4u;
                if (size > room)
                    Refuse(image.path(), "A key of index \"" + s.index.name + "\" is too long for an index page");
                if (used + size > room && page.end > page.first) {
                    page.last = s.entries[page.end - 1];
                    levels[0].push_back(std::move(page));
                    page = BuiltPage{};
                    page.type = jet::PageIndexLeaf;
                    page.first = page.end = i;
                    used = 0;
                }
                page.end = i + 1;
                used += size;
            }
            if (page.end > page.first)
                page.last = s.entries[page.end - 1];
            levels[0].push_back(std::move(page));
        }
        // Levels above: each node names all its children but the last by
        // their last entry, and keeps the last as its tail.
        while (levels.back().size() > 1) {
            const std::vector<BuiltPage>& below = levels.back();
            std::vector<std::size_t> sizes;
            sizes.reserve(below.size());
            for (const BuiltPage& page : below) {
                const std::size_t size = page.last.length + 8u;
                if (size > room)
                    Refuse(image.path(), "A key of index \"" + s.index.name + "\" is too long for an index page");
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

        // Page numbers: the old pages first, then new ones.
        std::size_t needed = 0;
        for (const auto& level : levels)
            needed += level.size();
        std::vector<std::uint32_t> numbers = s.pages;
        std::sort(numbers.begin(), numbers.end());
        std::vector<std::uint32_t> freed, taken;
        while (numbers.size() > needed) {
            freed.push_back(numbers.back());
            numbers.pop_back();
        }
        while (numbers.size() < needed) {
            numbers.push_back(image.AllocatePage());
            taken.push_back(numbers.back());
        }
        std::size_t next = 0;
        for (auto& level : levels)
            for (BuiltPage& page : level)
                page.number = numbers[next++];
        // Children's numbers into their parents' entries.
        for (std::size_t l = 1; l < levels.size(); ++l) {
            std::size_t child = 0;
            for (BuiltPage& node : levels[l]) {
                for (NodeEntry& e : node.entries)
                    e.child = levels[l - 1][child++].number;
                node.tail = levels[l - 1][child++].number;
            }
        }
        for (auto& level : levels) {
            for (std::size_t i = 0; i < level.size(); ++i) {
                const BuiltPage& page = level[i];
                const bool leaf = page.type == jet::PageIndexLeaf;
                std::uint8_t* p = image.page(page.number);
                std::memset(p, 0, ps);
                p[0] = page.type;
                p[1] = 0x01;
                PutU32(p + 4, def.tdefPage);
                PutU32(p + il.prev, i > 0 ? level[i - 1].number : 0);
                PutU32(p + il.next, i + 1 < level.size() ? level[i + 1].number : 0);
                PutU32(p + il.tail, page.tail);
                if (!jet4 && !leaf)
                    p[il.prefixLength + 1] = 0x01;
                std::size_t at = 0;
                auto put = [&](const Slot& e, std::uint32_t child) {
                    PutEntry(p + il.entries + at, s.KeyOf(e), e, leaf, child);
                    at += e.length + (leaf ? 4u : 8u);
                    p[il.mask + at / 8] = static_cast<std::uint8_t>(p[il.mask + at / 8] | (1u << (at % 8)));
                };
                if (leaf)
                    for (std::size_t k = page.first; k < page.end; ++k)
                        put(s.entries[k], 0);
                else
                    for (const NodeEntry& e : page.entries)
                        put(e.slot, e.child);
                PutU16(p + 2, static_cast<std::uint16_t>(ps - il.entries - at));
            }
        }
        for (std::uint32_t page : freed)
            image.FreePage(page);
        if (!freed.empty())
            image.UpdateUsageMap(s.index.pageMap, freed, false);
        if (!taken.empty())
            image.UpdateUsageMap(s.index.pageMap, taken, true);
        s.pages = numbers;

        // The root, and the count of distinct keys, into the definition.
        std::uint32_t distinct = 0;
        for (std::size_t i = 0; i < s.entries.size(); ++i)
            if (i == 0 || s.Compare(s.entries[i], s.KeyOf(s.entries[i - 1]), s.entries[i - 1].length) != 0)
                ++distinct;
        s.index.firstPage = levels.back().front().number;
        auto put = [&](std::size_t offset, std::uint32_t value) {
            auto [pageNumber, inPage] = def.Locate(offset, ps);
            if (inPage + 4 > ps)
                image.Damaged("index field of the table definition out of bounds");
            PutU32(image.page(pageNumber) + inPage, value);
        };
        put(s.index.firstPageOffset, s.index.firstPage);
        if (static_cast<std::size_t>(s.index.number) < def.indexUniqueCountOffsets.size())
            put(def.indexUniqueCountOffsets[static_cast<std::size_t>(s.index.number)], distinct);
    }
}

} // namespace quorlin::store
