#include "JetIndexWriter.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>

#include "JetWriter.h"

namespace quorlin::store {

using jet::Bytes;
using jet::IndexEntry;
using jet::PutU16;
using jet::PutU32;

struct IndexMaintainer::State {
    jet::PhysicalIndex index;
    std::vector<IndexEntry> entries;        // in key order
    std::vector<IndexEntry> added;          // not yet written, in append order
    std::vector<std::uint32_t> pages;       // the tree's pages as last read or written
    std::unordered_set<std::string> keys;   // unique indexes: every key but all-null ones
    std::string allNull;                    // the key of a row with every indexed column null
};

namespace {

std::string KeyString(const Bytes& key) { return std::string(key.begin(), key.end()); }

[[noreturn]] void Refuse(const std::string& path, const std::string& message)
{
    throw StoreError(ErrorKind::Unsupported, path, path.empty() ? message : message + " (" + path + ")");
}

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
    for (const jet::PhysicalIndex& index : indexes.physical) {
        State s;
        s.index = index;
        s.entries = jet::WalkIndex(*pages_, def, index);
        for (std::size_t i = 1; i < s.entries.size(); ++i)
            if (jet::EntryLess(s.entries[i], s.entries[i - 1]))
                pages_->Damaged("index \"" + index.name + "\" is not in key order");
        s.pages = TreePages(*pages_, def, index);
        (void)jet::ReadUsageMap(*pages_, index.pageMap);
        // Every column must be one whose keys can be made: try a row of nulls.
        int nulls = 0;
        s.allNull = KeyString(jet::IndexKey(*pages_, def, index, none, nulls));
        if (index.unique()) {
            for (const IndexEntry& e : s.entries) {
                std::string k = KeyString(e.key);
                if (k != s.allNull)
                    s.keys.insert(std::move(k));
            }
        }
        indexes_.push_back(std::move(s));
    }
}

IndexMaintainer::~IndexMaintainer() = default;

IndexMaintainer::RowKeys IndexMaintainer::Prepare(const std::vector<jet::Cell>& cells) const
{
    RowKeys keys;
    keys.reserve(indexes_.size());
    for (const State& s : indexes_) {
        const jet::PhysicalIndex& index = s.index;
        int nulls = 0;
        Bytes key = jet::IndexKey(*pages_, def_, index, cells, nulls);
        const bool allNull = nulls == static_cast<int>(index.columns.size());
        if (nulls > 0 && index.required())
            Refuse(pages_->path(), "The row leaves a field of index \"" + index.name +
                                       "\" empty, and that index requires a value");
        if (allNull && index.ignoreNulls()) {
            keys.emplace_back();
            continue;
        }
        if (index.unique() && !allNull && s.keys.count(KeyString(key)) != 0)
            Refuse(pages_->path(), "The row repeats a value of unique index \"" + index.name + "\"");
        keys.emplace_back(std::move(key));
    }
    return keys;
}

void IndexMaintainer::Commit(RowKeys keys, jet::RowPointer where)
{
    for (std::size_t i = 0; i < indexes_.size() && i < keys.size(); ++i) {
        if (!keys[i])
            continue;
        State& s = indexes_[i];
        if (s.index.unique()) {
            std::string k = KeyString(*keys[i]);
            if (k != s.allNull)
                s.keys.insert(std::move(k));
        }
        s.added.push_back({std::move(*keys[i]), where, 0});
    }
}

namespace {

// One page of a tree being built.
struct BuiltPage {
    std::uint8_t type = 0;
    std::vector<IndexEntry> entries;   // node pages: the entries naming their children
    std::uint32_t tail = 0;            // node pages: the last child, named by no entry
    IndexEntry last;                   // the last entry of the subtree
    std::uint32_t number = 0;
};

std::size_t EntrySize(const IndexEntry& e, bool leaf) noexcept { return e.key.size() + (leaf ? 4 : 8); }

void PutEntry(std::uint8_t* at, const IndexEntry& e, bool leaf)
{
    std::memcpy(at, e.key.data(), e.key.size());
    std::uint8_t* t = at + e.key.size();
    t[0] = static_cast<std::uint8_t>(e.row.page >> 16);
    t[1] = static_cast<std::uint8_t>(e.row.page >> 8);
    t[2] = static_cast<std::uint8_t>(e.row.page);
    t[3] = e.row.row;
    if (!leaf) {
        t[4] = static_cast<std::uint8_t>(e.child >> 24);
        t[5] = static_cast<std::uint8_t>(e.child >> 16);
        t[6] = static_cast<std::uint8_t>(e.child >> 8);
        t[7] = static_cast<std::uint8_t>(e.child);
    }
}

} // namespace

void IndexMaintainer::Write(JetImage& image, const jet::TableDef& def)
{
    const jet::IndexPageLayout& il = jet::IndexPageLayoutOf(image.version());
    const std::size_t ps = image.pageSize();
    const std::size_t room = std::min(ps - il.entries, il.maskSize * 8 - 1);
    const bool jet4 = image.version() == JetVersion::Jet4;
    for (State& s : indexes_) {
        if (s.added.empty())
            continue;
        std::sort(s.added.begin(), s.added.end(), jet::EntryLess);
        std::vector<IndexEntry> all;
        all.reserve(s.entries.size() + s.added.size());
        std::merge(std::make_move_iterator(s.entries.begin()), std::make_move_iterator(s.entries.end()),
                   std::make_move_iterator(s.added.begin()), std::make_move_iterator(s.added.end()),
                   std::back_inserter(all), jet::EntryLess);
        s.entries = std::move(all);
        s.added.clear();

        // Leaves: as many entries as fit, in key order.
        std::vector<std::vector<BuiltPage>> levels(1);
        {
            BuiltPage page;
            page.type = jet::PageIndexLeaf;
            std::size_t used = 0;
            for (const IndexEntry& e : s.entries) {
                const std::size_t size = EntrySize(e, true);
                if (size > room)
                    Refuse(image.path(), "A key of index \"" + s.index.name + "\" is too long for an index page");
                if (used + size > room && !page.entries.empty()) {
                    page.last = page.entries.back();
                    levels[0].push_back(std::move(page));
                    page = BuiltPage{};
                    page.type = jet::PageIndexLeaf;
                    used = 0;
                }
                page.entries.push_back(e);
                used += size;
            }
            if (!page.entries.empty())
                page.last = page.entries.back();
            levels[0].push_back(std::move(page));
        }
        // Levels above: each node names all its children but the last by
        // their last entry, and keeps the last as its tail.
        while (levels.back().size() > 1) {
            const std::vector<BuiltPage>& below = levels.back();
            std::vector<std::vector<std::size_t>> runs(1);
            std::size_t used = 0;
            for (std::size_t i = 0; i < below.size(); ++i) {
                const std::size_t size = EntrySize(below[i].last, false);
                if (size > room)
                    Refuse(image.path(), "A key of index \"" + s.index.name + "\" is too long for an index page");
                if (runs.back().size() >= 1 && used + size > room) {
                    runs.emplace_back();
                    used = 0;
                }
                runs.back().push_back(i);
                used += size;
            }
            if (runs.size() > 1 && runs.back().size() == 1) {
                runs.back().insert(runs.back().begin(), runs[runs.size() - 2].back());
                runs[runs.size() - 2].pop_back();
            }
            std::vector<BuiltPage> level;
            for (const auto& run : runs) {
                BuiltPage node;
                node.type = jet::PageIndexNode;
                for (std::size_t k = 0; k + 1 < run.size(); ++k)
                    node.entries.push_back(below[run[k]].last);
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
                for (IndexEntry& e : node.entries)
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
                for (const IndexEntry& e : page.entries) {
                    PutEntry(p + il.entries + at, e, leaf);
                    at += EntrySize(e, leaf);
                    p[il.mask + at / 8] = static_cast<std::uint8_t>(p[il.mask + at / 8] | (1u << (at % 8)));
                }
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
            if (i == 0 || s.entries[i].key != s.entries[i - 1].key)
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
