/*
 * Reads the indexes of a Jet table and makes the keys that such indexes hold. Two paths meet in
 * the same entry type: WalkIndex collects the entries stored in an index's pages, while
 * BuildIndexEntries works them out afresh from the table's rows and sorts them with EntryLess.
 * Both start from a PhysicalIndex, which ReadIndexes takes out of the table definition. Keys are
 * byte strings made to be compared byte by byte, so null markers, sign bits and descending order
 * are all turned into plain byte values. Damaged structures and unsupported types, characters or
 * sort orders end in an exception and not in a partial result.
 */
#include "JetIndex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "JetIndexCodes.h"

namespace quorlin::store::jet {

namespace {

[[noreturn]] void Unsupported(const std::string& path, const std::string& message)
{
    // The path is added in brackets only when there is one, so a key made with an empty path gives
    // a bare message.
    throw StoreError(ErrorKind::Unsupported, path, path.empty() ? message : message + " (" + path + ")");
}

std::string Num(std::uint64_t v) { return std::to_string(v); }

// ---- Where the index blocks lie in a table definition --------------------
struct IndexBlockLayout {
    std::size_t physicalColumns;  // 10 x (u16 column number, u8 order)
    std::size_t physicalPageMap;  // row pointer
    std::size_t physicalFirstPage;
    std::size_t physicalFlags;
    std::size_t logicalNumber;
    std::size_t logicalPhysical;
    std::size_t logicalType;
};
// The column slots take 10 x 3 = 30 bytes and the page map follows them at once: 0 + 30 = 30 for
// Jet 3, 4 + 30 = 34 for Jet 4.
constexpr IndexBlockLayout Jet3Blocks{0, 30, 34, 38, 0, 4, 19};
constexpr IndexBlockLayout Jet4Blocks{4, 34, 38, 46, 4, 8, 23};

// In both rows the last number is the sum of the two before it (22 + 226 = 248, 27 + 453 = 480):
// the entries begin right after the mask that marks where they end.
constexpr IndexPageLayout Jet3IndexPage{8, 12, 16, 20, 22, 226, 248};
constexpr IndexPageLayout Jet4IndexPage{12, 16, 20, 24, 27, 453, 480};

// The number of column slots in a physical block, used or not. It is part of the file layout, as
// the offsets after the slots depend on it.
constexpr std::size_t MaxIndexColumns = 10;
// Marks an unused column slot.
constexpr std::uint16_t NoColumn = 0xFFFF;

} // namespace

const IndexPageLayout& IndexPageLayoutOf(JetVersion version) noexcept
{
    return version == JetVersion::Jet3 ? Jet3IndexPage : Jet4IndexPage;
}

// Walks three runs that lie one after another from indexBlocksOffset: the physical blocks, the
// logical blocks, then the names in the order of the logical blocks. `pos` moves through all of
// them, so the loops must stay in this order and each must step by the full size of its block.
// Several logical indexes may share one physical index; the last loop passes their names and
// primary key mark on to it.
TableIndexes ReadIndexes(const Pages& pages, const TableDef& def)
{
    const Layout& lay = pages.layout();
    const bool jet4 = pages.version() == JetVersion::Jet4;
    const IndexBlockLayout& bl = jet4 ? Jet4Blocks : Jet3Blocks;
    const Bytes& b = def.bytes;
    // `end` is an offset into the definition's bytes, one past the last byte wanted, so a value
    // equal to the size still passes.
    auto need = [&](std::size_t end, const char* what) {
        if (end > b.size())
            pages.Damaged("the table definition on page " + Num(def.tdefPage) + " is cut short in its " + what);
    };
    TableIndexes result;
    std::size_t pos = def.indexBlocksOffset;
    const auto physicalCount = static_cast<std::size_t>(def.physicalIndexCount);
    const auto logicalCount = static_cast<std::size_t>(def.logicalIndexCount);
    // One check covers both runs of blocks, so the two loops below read without checks of their
    // own. The names have lengths known only once read and are checked one by one.
    need(pos + physicalCount * lay.physicalIndexSize + logicalCount * lay.logicalIndexSize, "index blocks");

    for (std::size_t i = 0; i < physicalCount; ++i) {
        const std::uint8_t* p = b.data() + pos;
        PhysicalIndex index;
        index.number = static_cast<int>(i);
        // This and firstPageOffset below are offsets into def.bytes, not into the block.
        index.blockOffset = pos;
        for (std::size_t c = 0; c < MaxIndexColumns; ++c) {
            const std::uint8_t* e = p + bl.physicalColumns + 3 * c;
            const std::uint16_t number = U16(e);
            // An empty slot is passed over and does not end the list, so used slots after it still
            // count. The columns keep their slot order, which is the order their parts take in the
            // key.
            if (number == NoColumn)
                continue;
            // Slots name a column by its number, which need not be its position in def.columns,
            // hence the search.
            const bool known = std::any_of(def.columns.begin(), def.columns.end(),
                                           [&](const ColumnDef& col) { return col.number == number; });
            if (!known)
                pages.Damaged("an index of the table on page " + Num(def.tdefPage) + " names column " + Num(number) +
                              ", which the table does not have");
            index.columns.push_back({number, e[2] != 0});
        }
        if (index.columns.empty())
            pages.Damaged("an index of the table on page " + Num(def.tdefPage) + " has no columns");
        index.pageMap = ReadRowPointer(p + bl.physicalPageMap);
        index.firstPageOffset = pos + bl.physicalFirstPage;
        index.firstPage = U32(p + bl.physicalFirstPage);
        index.flags = p[bl.physicalFlags];
        result.physical.push_back(std::move(index));
        pos += lay.physicalIndexSize;
    }
    for (std::size_t i = 0; i < logicalCount; ++i) {
        const std::uint8_t* p = b.data() + pos;
        LogicalIndex index;
        index.number = static_cast<int>(U32(p + bl.logicalNumber));
        const std::uint32_t physical = U32(p + bl.logicalPhysical);
        // Makes index.physical a valid subscript of result.physical, which the naming loop at the
        // end relies on.
        if (physical >= physicalCount)
            pages.Damaged("a logical index of the table on page " + Num(def.tdefPage) + " names real index " +
                          Num(physical) + " of " + Num(physicalCount));
        index.physical = static_cast<int>(physical);
        index.type = p[bl.logicalType];
        result.logical.push_back(std::move(index));
        pos += lay.logicalIndexSize;
    }
    for (LogicalIndex& index : result.logical) {
        const std::size_t prefix = jet4 ? 2 : 1;
        need(pos + prefix, "index names");
        // The length counts bytes, not characters, also for Jet 4, where it takes two bytes
        // itself.
        const std::size_t length = jet4 ? U16(b.data() + pos) : b[pos];
        pos += prefix;
        need(pos + length, "index names");
        ByteView name(b.data() + pos, length);
        if (jet4)
            AppendJet4Text(name, index.name);
        else
            AppendCodePage(name, pages.header().codePage, index.name);
        pos += length;
    }
    for (const LogicalIndex& index : result.logical) {
        PhysicalIndex& physical = result.physical[static_cast<std::size_t>(index.physical)];
        if (index.primaryKey())
            physical.primaryKey = true;
        // The first logical index to name a physical one gives it its name, and a primary key
        // takes the name over whenever it comes. With "ByName" and then the primary key "PK" on
        // the same physical index, the result is "PK"; in the other order "PK" stays.
        if (physical.name.empty() || index.primaryKey())
            physical.name = index.name;
    }
    return result;
}

// ---- Index pages -------------------------------------------------------------

IndexPage ReadIndexPage(const Pages& pages, std::uint32_t pageNumber)
{
    const IndexPageLayout& il = IndexPageLayoutOf(pages.version());
    ByteView p = pages.page(pageNumber);
    IndexPage page;
    page.type = p[0];
    if (page.type != PageIndexLeaf && page.type != PageIndexNode)
        pages.Damaged("page " + Num(pageNumber) + " is not an index page");
    page.tdefPage = U32(p.data() + 4);
    page.prev = U32(p.data() + il.prev);
    page.next = U32(p.data() + il.next);
    page.tail = U32(p.data() + il.tail);
    const std::size_t prefixLength = p[il.prefixLength];
    const bool leaf = page.type == PageIndexLeaf;
    const std::size_t tailBytes = leaf ? 4 : 8;  // row pointer, and the child page
    const std::size_t room = p.size() - il.entries;
    Bytes first;
    std::size_t start = 0;
    // Bits are taken from the lowest of each byte up, so that ends come in rising order and `bit -
    // start` below cannot wrap.
    for (std::size_t bit = 0; bit < il.maskSize * 8; ++bit) {
        if ((p[il.mask + bit / 8] & (1u << (bit % 8))) == 0)
            continue;
        // The mask can mark more bytes than the page has room for: in Jet 4, 453 x 8 = 3624 bits
        // stand against 4096 - 480 = 3616 bytes. An end equal to `room` is still good, as it fills
        // the page exactly.
        if (bit > room)
            pages.Damaged("an entry of index page " + Num(pageNumber) + " runs past the page");
        ByteView raw = p.subspan(il.entries + start, bit - start);
        Bytes full;
        if (page.entries.empty()) {
            full.assign(raw.begin(), raw.end());
            // Checked once, here, so that the later entries can copy their prefix out of `first`
            // without a check.
            if (prefixLength > full.size())
                pages.Damaged("the shared prefix of index page " + Num(pageNumber) + " is longer than its first entry");
            // A copy is kept because `full` is cut down to its key and moved away below. It still
            // has the row pointer bytes, and the prefix may reach into them.
            first = full;
        } else {
            full.reserve(prefixLength + raw.size());
            full.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(prefixLength));
            full.insert(full.end(), raw.begin(), raw.end());
        }
        if (full.size() < tailBytes)
            pages.Damaged("an entry of index page " + Num(pageNumber) + " is too short");
        IndexEntry entry;
        const std::size_t keyLength = full.size() - tailBytes;
        const std::uint8_t* t = full.data() + keyLength;
        // Big-endian, three bytes of page and one of row: 00 01 2C 05 is row 5 of page 300.
        entry.row.page = (static_cast<std::uint32_t>(t[0]) << 16) | (static_cast<std::uint32_t>(t[1]) << 8) | t[2];
        entry.row.row = t[3];
        if (!leaf)
            entry.child = (static_cast<std::uint32_t>(t[4]) << 24) | (static_cast<std::uint32_t>(t[5]) << 16) |
                          (static_cast<std::uint32_t>(t[6]) << 8) | t[7];
        full.resize(keyLength);
        entry.key = std::move(full);
        page.entries.push_back(std::move(entry));
        start = bit;
    }
    return page;
}

// Goes down the left edge of the tree to the first leaf, then along the `next` links. The entries
// come back in the order the pages hold them; nothing here sorts them or checks their order.
std::vector<IndexEntry> WalkIndex(const Pages& pages, const TableDef& def, const PhysicalIndex& index)
{
    // Shared by the way down and the walk along the leaves. As no page is visited twice and the
    // file has a finite number of pages, both loops end even when the links form a ring.
    std::unordered_set<std::uint32_t> seen;
    auto visit = [&](std::uint32_t number) {
        if (number == 0 || number >= pages.count())
            pages.Damaged("index \"" + index.name + "\" names page " + Num(number) + ", past the end of the file");
        // The page is entered in the set before it is read, so a page that links to itself is
        // caught on the next step.
        if (!seen.insert(number).second)
            pages.Damaged("the pages of index \"" + index.name + "\" loop at page " + Num(number));
        IndexPage page = ReadIndexPage(pages, number);
        if (page.tdefPage != def.tdefPage)
            pages.Damaged("index page " + Num(number) + " belongs to another table");
        return page;
    };
    IndexPage page = visit(index.firstPage);
    while (page.type == PageIndexNode) {
        if (page.entries.empty()) {
            // An intermediate page may hold no entry yet and keep its only
            // child as its tail.
            if (page.tail == 0)
                pages.Damaged("intermediate index page of \"" + index.name + "\" has no children");
            page = visit(page.tail);
        } else {
            page = visit(page.entries.front().child);
        }
    }
    std::vector<IndexEntry> entries = std::move(page.entries);
    while (page.next != 0) {
        page = visit(page.next);
        if (page.type != PageIndexLeaf)
            pages.Damaged("the leaves of index \"" + index.name + "\" lead to a non-leaf page");
        entries.insert(entries.end(), std::make_move_iterator(page.entries.begin()),
                       std::make_move_iterator(page.entries.end()));
    }
    return entries;
}

// ---- Keys ----------------------------------------------------------------

bool EntryLess(const IndexEntry& a, const IndexEntry& b) noexcept
{
    const std::size_t n = std::min(a.key.size(), b.key.size());
    // An empty key may have a null data pointer, which must not be handed to memcmp.
    const int c = n == 0 ? 0 : std::memcmp(a.key.data(), b.key.data(), n);
    if (c != 0)
        return c < 0;
    if (a.key.size() != b.key.size())
        return a.key.size() < b.key.size();
    if (a.row.page != b.row.page)
        return a.row.page < b.row.page;
    return a.row.row < b.row.row;
}

namespace {

// The first byte of a column's part of the key. Nulls sort first in an ascending column (0x00
// before 0x7F) and last in a descending one (0xFF after 0x80).
constexpr std::uint8_t AscendingStart = 0x7F;
constexpr std::uint8_t DescendingStart = 0x80;
constexpr std::uint8_t AscendingNull = 0x00;
constexpr std::uint8_t DescendingNull = 0xFF;
constexpr std::size_t MaxIndexedCharacters = 255;

// Inverts only from `from` on. A key over several columns grows in one buffer, and the parts
// already written for earlier columns must stay as they are.
void Flip(Bytes& bytes, std::size_t from) noexcept
{
    for (std::size_t i = from; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
}

// The views point into the code table that was decoded; nothing is copied.
struct CodeRecord {
    std::uint8_t kind = 0;
    ByteView inlineCodes;
    ByteView extraCodes;
    std::uint8_t flag = 0;  // kind 'Z': its code in the run of flags
};

// A record is its kind, a length and that many inline codes, a length and that many extra codes,
// and for 'Z' one flag byte. With 2 inline codes and 1 extra code, the inline codes are at r[2],
// the second length at r[4], the extra code at r[5] and the flag at r[6].
CodeRecord Decode(const std::uint8_t* r) noexcept
{
    CodeRecord c;
    c.kind = r[0];
    c.inlineCodes = ByteView(r + 2, r[1]);
    c.extraCodes = ByteView(r + 3 + r[1], r[2 + r[1]]);
    if (c.kind == 'Z')
        c.flag = r[3 + r[1] + r[2 + r[1]]];
    return c;
}

std::string CharacterName(char16_t c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

[[noreturn]] void NoCode(char16_t c, const std::string& path)
{
    Unsupported(path, "The character " + CharacterName(c) +
                          " has no known code in the General sort order, so it cannot be put into an index");
}

// The text an index keys on: at most 255 characters, trailing spaces dropped.
std::u16string_view IndexedText(std::u16string_view text)
{
    // The cut comes before the trimming, so when a text of 300 characters has a space as its
    // 255th, that space is dropped too. Texts that differ only in trailing spaces or after the
    // 255th character get the same key.
    if (text.size() > MaxIndexedCharacters)
        text = text.substr(0, MaxIndexedCharacters);
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    return text;
}

// Jet 4. The key is the inline codes, 0x01, then up to three tails:
//  - extra codes: one group per character with extra codes, a placeholder 2
//    for each character with inline codes before it that has none; a 'P'
//    character adds its code to the last extra byte so far (or, first of
//    all, stands alone as a prefix); trailing bytes 0..2 dropped;
//  - when there are flags or unprintable characters: 0x01 0x01, the flags of
//    the 'Z' characters (trailing 3s dropped) packed three to a byte under
//    0x80, 2 bits each from the high end, then FF 02 80 FF 80 (written even
//    when every flag was dropped), and 0xFF when unprintable characters
//    follow;
//  - the unprintable characters: 0x01, then per character its position
//    (7 + 4 * slot, with 0x8000 set, big-endian), 0x06 and its code.
// Then 0x00. Descending: all of it and one more 0x00 inverted, then 0x00.
void GeneralJet4(std::u16string_view text, bool ascending, const std::string& path, Bytes& out)
{
    const std::size_t begin = out.size();
    Bytes extra;
    bool haveExtra = false;       // some character put (or modified) extra codes
    std::size_t extraChars = 0;   // character positions the extra codes stand for
    std::size_t extraPrefix = 0;  // a leading modifier, not counted as a position
    Bytes flags;
    Bytes unprintable;
    std::size_t position = 0;     // characters with inline codes so far
    for (char16_t c : text) {
        // The offsets table is indexed by the UTF-16 code unit, so the two halves of a surrogate
        // pair are looked up one by one.
        const CodeRecord rec = Decode(codes::kGeneralRecords + codes::kGeneralOffsets[c]);
        switch (rec.kind) {
        case 'S': case 'I': case 'U': case 'P': case 'Z': case 'X': break;
        default: NoCode(c, path);
        }
        // Taken before the character counts itself, so it is the number of characters with inline
        // codes in front of this one.
        const std::size_t at = position;
        if (!rec.inlineCodes.empty()) {
            out.insert(out.end(), rec.inlineCodes.begin(), rec.inlineCodes.end());
            ++position;
        }
        const bool addsExtra = (rec.kind == 'I' || rec.kind == 'Z') && !rec.extraCodes.empty();
        if (addsExtra || rec.kind == 'P') {
            haveExtra = true;
            // Catches up with the characters that added nothing. If the third character is the
            // first with an extra code, say 0x0E, `at` is 2 and `extra` becomes 02 02 0E.
            if (extraChars < at) {
                extra.insert(extra.end(), at - extraChars, 0x02);
                extraChars = at;
            }
            if (addsExtra) {
                extra.insert(extra.end(), rec.extraCodes.begin(), rec.extraCodes.end());
                ++extraChars;
            } else if (!extra.empty()) {
                // The padding above has made the last byte stand for the character before the
                // modifier. After one plain character, a modifier with code 0x0C turns the
                // placeholder 02 into 0E.
                extra.back() = static_cast<std::uint8_t>(extra.back() + rec.extraCodes[0]);
            } else {
                extra.push_back(rec.extraCodes[0]);
                // The lone modifier takes a byte of `extra` but belongs to no character, so the
                // slot arithmetic for unprintable characters has to take it off again.
                extraPrefix = 1;
            }
        }
        if (rec.kind == 'U') {
            // The slot is the length `extra` would have if it were padded up to this character, so
            // a character with several extra codes counts once for each of them. Slot 1 gives 7 +
            // 4 = 11, stored as 80 0B. It has to be worked out before trailing bytes are dropped
            // from `extra`.
            const std::size_t slot = haveExtra ? extra.size() + (at - extraChars) - extraPrefix : at;
            const std::size_t mark = (7 + 4 * slot) | 0x8000;
            if (mark > 0xFFFF)
                Unsupported(path, "The text is too long for an index key");
            unprintable.push_back(static_cast<std::uint8_t>(mark >> 8));
            unprintable.push_back(static_cast<std::uint8_t>(mark & 0xFF));
            unprintable.push_back(0x06);
            unprintable.insert(unprintable.end(), rec.extraCodes.begin(), rec.extraCodes.end());
        }
        if (rec.kind == 'Z')
            flags.push_back(rec.flag);
    }
    out.push_back(0x01);
    while (!extra.empty() && extra.back() <= 0x02)
        extra.pop_back();
    out.insert(out.end(), extra.begin(), extra.end());
    // Taken before the loop below, which can empty `flags`; the fixed bytes after the flags depend
    // on there having been some.
    const bool haveFlags = !flags.empty();
    if (haveFlags || !unprintable.empty()) {
        out.insert(out.end(), {0x01, 0x01});
        if (haveFlags) {
            while (!flags.empty() && flags.back() == 0x03)
                flags.pop_back();
            for (std::size_t i = 0; i < flags.size(); i += 3) {
                std::uint8_t packed = 0x80;
                // The first flag of three goes to bits 5 and 4, the second to 3 and 2, the third
                // to 1 and 0. Flags 2, 3, 1 give 80 | 20 | 0C | 01 = AD. A short last group leaves
                // its unused bits zero.
                for (std::size_t k = 0; k < 3 && i + k < flags.size(); ++k)
                    packed = static_cast<std::uint8_t>(packed | (flags[i + k] << (4 - 2 * k)));
                out.push_back(packed);
            }
            out.insert(out.end(), {0xFF, 0x02, 0x80, 0xFF, 0x80});
            if (!unprintable.empty())
                out.push_back(0xFF);
        }
        if (!unprintable.empty()) {
            out.push_back(0x01);
            out.insert(out.end(), unprintable.begin(), unprintable.end());
        }
    }
    // For an empty text the ascending form is 01 00. Descending inverts 01 00 to FE FF and adds
    // 00. The start byte is not touched, as it was written before `begin` was taken.
    if (!ascending) {
        out.push_back(0x00);
        Flip(out, begin);
    }
    out.push_back(0x00);
}

// Jet 3: inline codes, then either 0x00 or the extra codes as a run of
// nibbles opened and closed by a zero nibble, each accent preceded by one
// placeholder nibble 2 per significant character since the last accent.
// Descending: all of it inverted.
void General97(std::u16string_view text, bool ascending, const std::string& path, Bytes& out)
{
    const std::size_t begin = out.size();
    Bytes nibbles;
    std::size_t nibbleCount = 0;
    auto nibble = [&](std::uint8_t v) {
        if (nibbleCount % 2 == 0)
            nibbles.push_back(static_cast<std::uint8_t>((v & 0x0F) << 4));
        else
            nibbles.back() = static_cast<std::uint8_t>(nibbles.back() | (v & 0x0F));
        ++nibbleCount;
    };
    std::size_t significant = 0;
    for (char16_t c : text) {
        std::uint32_t code = c;
        // Text from a Jet 3 row arrives as single bytes and skips this; it serves callers of
        // TextKey that pass wider characters. Zero means that no mapping was found.
        if (code > 0xFF) {
            code = 0;
            for (const auto& m : codes::kGeneral97Mapped)
                if (m[0] == c)
                    code = m[1];
            if (code == 0)
                NoCode(c, path);
        }
        const CodeRecord rec = Decode(codes::kGeneral97Records + codes::kGeneral97Offsets[code]);
        if (rec.kind != 'S' && rec.kind != 'G' && rec.kind != 'I')
            NoCode(c, path);
        out.insert(out.end(), rec.inlineCodes.begin(), rec.inlineCodes.end());
        if (rec.kind == 'G') {
            ++significant;
        } else if (rec.kind == 'I') {
            if (nibbleCount == 0)
                nibble(0);
            // Counts down to zero, which also resets the count for the next accent. The accented
            // character itself is not counted.
            for (; significant > 0; --significant)
                nibble(0x02);
            nibble(rec.extraCodes.empty() ? 0 : rec.extraCodes[0]);
        }
    }
    if (nibbleCount > 0) {
        nibble(0);
        out.insert(out.end(), nibbles.begin(), nibbles.end());
    } else {
        out.push_back(0x00);
    }
    if (!ascending)
        Flip(out, begin);
}

// The UTF-16 code units of a stored text value, into `s`.
void TextUnits(const Pages& pages, ByteView bytes, std::u16string& s)
{
    s.clear();
    if (pages.version() == JetVersion::Jet3) {
        // Jet 3 text is single-byte; the Jet 3 codes are indexed by the byte.
        for (std::uint8_t b : bytes)
            s.push_back(static_cast<char16_t>(b));
        return;
    }
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bool compressed = true;
        std::size_t i = 2;
        while (i < bytes.size()) {
            if (bytes[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                s.push_back(bytes[i++]);
            } else if (i + 1 < bytes.size()) {
                s.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
                i += 2;
            } else {
                break;
            }
        }
        return;
    }
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        s.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
}

void AppendTextKey(JetVersion version, std::u16string_view text, bool ascending, const std::string& path, Bytes& out)
{
    // Written before the text, so an empty text (7F 01 00 in ascending Jet 4) stays distinct from
    // a null, which is a single 00.
    out.push_back(ascending ? AscendingStart : DescendingStart);
    const std::u16string_view indexed = IndexedText(text);
    if (version == JetVersion::Jet4)
        GeneralJet4(indexed, ascending, path, out);
    else
        General97(indexed, ascending, path, out);
}

// Fixed-size numbers: big-endian, sign bit inverted; descending inverts all.
void IntegerKey(ByteView le, bool ascending, Bytes& out)
{
    const std::size_t begin = out.size();
    for (std::size_t i = le.size(); i-- > 0;)
        out.push_back(le[i]);
    out[begin] ^= 0x80;
    if (!ascending)
        Flip(out, begin);
}

// Floating point: big-endian; a positive number gets its sign bit set, a
// negative one is inverted whole; descending inverts again.
void FloatKey(ByteView le, bool ascending, Bytes& out)
{
    const std::size_t begin = out.size();
    for (std::size_t i = le.size(); i-- > 0;)
        out.push_back(le[i]);
    const bool negative = (out[begin] & 0x80) != 0;
    if (!negative)
        out[begin] ^= 0x80;
    // Covers both inversions at once: for a negative number in a descending column they cancel
    // out, and the bytes stay as they were.
    if (negative == ascending)
        Flip(out, begin);
}

// Binary values (GUIDs): groups of 8 bytes, each followed by 9 while more
// follow; the last group padded with zeros and followed by its length.
// Descending inverts the data and the last length, never an inner 9.
void BinaryKey(ByteView data, bool ascending, Bytes& out)
{
    std::size_t pos = 0;
    // Strictly more than 8, so that a last group of exactly 8 bytes is closed by its length and
    // not by a 9.
    while (data.size() - pos > 8) {
        const std::size_t begin = out.size();
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                   data.begin() + static_cast<std::ptrdiff_t>(pos + 8));
        if (!ascending)
            Flip(out, begin);
        out.push_back(9);
        pos += 8;
    }
    const std::size_t rest = data.size() - pos;
    if (rest > 0) {
        const std::size_t begin = out.size();
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
        out.insert(out.end(), 8 - rest, 0);
        out.push_back(static_cast<std::uint8_t>(rest));
        if (!ascending)
            Flip(out, begin);
    }
}

// Zero means that the type has no fixed-size key here, and IndexKeyInto refuses such types. Text
// and Boolean columns are handled apart from this. A type added here also needs its case in the
// switch of IndexKeyInto, or its key would be the start byte alone.
std::size_t FixedSize(int type) noexcept
{
    switch (type) {
    case TypeByte: return 1;
    case TypeInt16: return 2;
    case TypeInt32: return 4;
    case TypeFloat: return 4;
    case TypeMoney:
    case TypeDouble:
    case TypeDateTime: return 8;
    case TypeGuid: return 16;
    default: return 0;
    }
}

// The sort order a text column names in its descriptor.
void CheckSortOrder(const Pages& pages, const TableDef& def, const ColumnDef& column)
{
    const std::uint8_t* d = def.bytes.data() + column.descriptorOffset;
    const bool jet4 = pages.version() == JetVersion::Jet4;
    const std::uint16_t order = U16(d + (jet4 ? 11 : 9));
    const std::uint8_t version = jet4 ? d[14] : 0;
    if (order != 0x0409 || version != 0)
        Unsupported(pages.path(), "The index over column \"" + column.name + "\" uses sort order " + Num(order) +
                                      " version " + Num(version) + "; only the General sort order is supported");
}

} // namespace

Bytes TextKey(JetVersion version, const std::u16string& text, bool ascending, const std::string& path)
{
    Bytes out;
    AppendTextKey(version, text, ascending, path, out);
    return out;
}

// Makes a new buffer for each key; IndexKeyInto is the one to call where a buffer can be used
// again.
Bytes IndexKey(const Pages& pages, const TableDef& def, const PhysicalIndex& index, const std::vector<Cell>& cells,
               int& nullColumns)
{
    Bytes key;
    IndexKeyInto(pages, def, index, cells, nullColumns, key);
    return key;
}

// Appends one part per index column, in index order, to a key that starts empty. `cells` must run
// parallel to def.columns, since one subscript is used for both. If this throws, `key` may hold
// the parts made so far.
void IndexKeyInto(const Pages& pages, const TableDef& def, const PhysicalIndex& index, const std::vector<Cell>& cells,
                  int& nullColumns, Bytes& key)
{
    key.clear();
    nullColumns = 0;
    for (const IndexColumn& ic : index.columns) {
        std::size_t at = 0;
        while (at < def.columns.size() && def.columns[at].number != ic.columnNumber)
            ++at;
        if (at == def.columns.size() || at >= cells.size())
            pages.Damaged("index \"" + index.name + "\" names a column the row does not have");
        const ColumnDef& column = def.columns[at];
        const Cell& cell = cells[at];
        const bool asc = ic.ascending;
        // A Boolean has no null: `present` is its value. Ascending, true gives 7F 00 and false 7F
        // FF, so true sorts first; descending, they are 80 FF and 80 00. Such a column never adds
        // to nullColumns, so an index that has one is never counted as all null.
        if (column.type == TypeBoolean) {
            key.push_back(asc ? AscendingStart : DescendingStart);
            key.push_back(cell.present == asc ? 0x00 : 0xFF);
            continue;
        }
        const bool known = column.type == TypeText || FixedSize(column.type) != 0;
        if (!known)
            Unsupported(pages.path(), "Index \"" + index.name + "\" is over column \"" + column.name + "\" of type " +
                                          ColumnTypeName(column.type) + ", whose index keys this engine cannot make");
        // Comes before the null test, so that an unsupported sort order is reported even when the
        // row has no value in the column.
        if (column.type == TypeText)
            CheckSortOrder(pages, def, column);
        if (!cell.present) {
            key.push_back(asc ? AscendingNull : DescendingNull);
            ++nullColumns;
            continue;
        }
        if (column.type == TypeText) {
            // Kept between calls to save an allocation per value; TextUnits clears it first.
            thread_local std::u16string units;
            TextUnits(pages, cell.data, units);
            AppendTextKey(pages.version(), units, asc, pages.path(), key);
            continue;
        }
        // The code below reads by fixed positions, up to byte 15 for a GUID, and relies on this
        // check.
        if (cell.data.size() != FixedSize(column.type))
            pages.Damaged("a value of column \"" + column.name + "\" has the wrong size for its type");
        key.push_back(asc ? AscendingStart : DescendingStart);
        switch (column.type) {
        case TypeByte:
            key.push_back(asc ? cell.data[0] : static_cast<std::uint8_t>(~cell.data[0]));
            break;
        case TypeInt16:
        case TypeInt32:
        case TypeMoney:
            IntegerKey(cell.data, asc, key);
            break;
        case TypeFloat:
        case TypeDouble:
        case TypeDateTime:
            FloatKey(cell.data, asc, key);
            break;
        case TypeGuid: {
            // The key reads the GUID as it is written out: its first three
            // fields big-endian (they are stored little-endian).
            const std::uint8_t* g = cell.data.data();
            const std::uint8_t ordered[16] = {g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6],
                                              g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]};
            BinaryKey(ByteView(ordered, 16), asc, key);
            break;
        }
        default:
            break;
        }
    }
}

// Gives each row once, under the slot where it belongs. A row that was moved is found through the
// pointer left in its slot: the slot gives the address and the target gives the data. Targets are
// skipped when met by themselves, or the row would be listed twice.
std::vector<LocatedRow> LocateRows(const Pages& pages, const TableDef& def)
{
    std::vector<LocatedRow> rows;
    for (std::uint32_t pageNumber : TableDataPages(pages, def)) {
        const std::vector<RowSlot> slots = ReadRowSlots(pages, pageNumber);
        // Deleted slots still take up a number, so the row number must be the slot's position and
        // not a count of live rows.
        for (std::size_t i = 0; i < slots.size(); ++i) {
            const RowSlot& slot = slots[i];
            if (slot.deleted() || slot.overflowTarget())
                continue;
            const RowPointer where{pageNumber, static_cast<std::uint8_t>(i)};
            ByteView data = slot.overflowPointer() ? ResolveRow(pages, where) : RowAt(pages, where);
            rows.push_back({where, data});
        }
    }
    return rows;
}

std::vector<IndexEntry> BuildIndexEntries(const Pages& pages, const TableDef& def, const PhysicalIndex& index)
{
    std::vector<IndexEntry> entries;
    std::vector<Cell> cells;
    for (const LocatedRow& row : LocateRows(pages, def)) {
        CrackRow(pages, def, row.data, cells);
        int nulls = 0;
        Bytes key = IndexKey(pages, def, index, cells, nulls);
        // Only a row with nulls in all index columns is left out. With two columns, one of them
        // null, the row still gets an entry.
        if (index.ignoreNulls() && nulls == static_cast<int>(index.columns.size()))
            continue;
        entries.push_back({std::move(key), row.where, 0});
    }
    // Rows come in page order, not key order. EntryLess settles equal keys by row pointer, so the
    // result does not depend on the order in which the rows were read.
    std::sort(entries.begin(), entries.end(), EntryLess);
    return entries;
}

} // namespace quorlin::store::jet
