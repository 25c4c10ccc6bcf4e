#pragma once
// The Jet file layout as the engine sees it: header fields and their offsets,
// decoded page access, table definitions with the byte offsets of the fields
// an appender rewrites, usage maps, row-offset tables, row cracking, and the
// decoding of text, memo and the other column types. Shared by the reader and
// the writer so that neither parses the layout twice.
//
// All multi-byte numbers are little-endian. Every function that reads from a
// page checks its bounds and throws StoreError(Damaged) on bad input.
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FileSource.h"
#include "StoreError.h"
#include "StoreTypes.h"

namespace quorlin::store::jet {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline std::uint16_t U16(const std::uint8_t* p) noexcept { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t U24(const std::uint8_t* p) noexcept { return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16); }
inline std::uint32_t U32(const std::uint8_t* p) noexcept
{
    return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t U64(const std::uint8_t* p) noexcept { return U32(p) | (static_cast<std::uint64_t>(U32(p + 4)) << 32); }
inline double F64(const std::uint8_t* p) noexcept
{
    std::uint64_t bits = U64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline void PutU16(std::uint8_t* p, std::uint16_t v) noexcept { p[0] = v & 0xFF; p[1] = v >> 8; }
inline void PutU24(std::uint8_t* p, std::uint32_t v) noexcept { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; }
inline void PutU32(std::uint8_t* p, std::uint32_t v) noexcept { PutU16(p, v & 0xFFFF); PutU16(p + 2, v >> 16); }

// ---- Page 0 ---------------------------------------------------------------
namespace header {
constexpr std::size_t Magic = 0x00;            // 00 01 00 00
constexpr std::size_t Engine = 0x04;           // "Standard Jet DB"
constexpr std::size_t Version = 0x14;          // 0 Jet3, 1 Jet4, 2.. ACE
constexpr std::size_t EncodedStart = 0x18;     // RC4 with HeaderKey from here
constexpr std::size_t Jet3EncodedLength = 126;
constexpr std::size_t Jet4EncodedLength = 128;
constexpr std::size_t Jet3SortOrder = 0x3A;    // u16
constexpr std::size_t CodePage = 0x3C;         // u16
constexpr std::size_t DbKey = 0x3E;            // u32; non-zero: pages 1.. are RC4-encoded
constexpr std::size_t Password = 0x42;
constexpr std::size_t Jet3PasswordLength = 20; // code-page bytes, NUL padded
constexpr std::size_t Jet4PasswordLength = 40; // UCS-2, XOR-masked from the creation date
constexpr std::size_t Jet4SortOrder = 0x6E;    // u32
constexpr std::size_t Jet4CreationDate = 0x72; // double
}
inline constexpr std::array<std::uint8_t, 4> HeaderKey{0xC7, 0xDA, 0x39, 0x6B};

// RC4 over `data` in place (encoding and decoding are the same operation).
void Rc4Apply(ByteView key, std::span<std::uint8_t> data) noexcept;
// The per-page RC4 layer of pages 1..: key = dbKey XOR pageNumber, little-endian.
void ApplyPageCipher(std::uint32_t dbKey, std::uint32_t pageNumber, std::span<std::uint8_t> page) noexcept;
// Removes (or, being symmetric, applies) the header's fixed RC4 layer on a copy of page 0.
void ApplyHeaderCipher(JetVersion version, std::span<std::uint8_t> page0) noexcept;
// The 4-byte XOR mask of the Jet 4 password, from the creation date.
std::array<std::uint8_t, 4> Jet4PasswordMask(double creationDate) noexcept;

struct Header {
    JetVersion version = JetVersion::Jet4;
    int pageSize = 4096;
    std::uint16_t codePage = 0;
    std::uint32_t dbKey = 0;
    std::uint32_t sortOrder = 0;
    double creationDate = 0;       // Jet 4 only
    Bytes decoded;                 // page 0 with the header's RC4 layer removed
    bool hasPassword = false;      // the stored password is not empty
};
// Decodes page 0 of `file`. Throws NotDatabase (no Jet signature), Unsupported
// (ACE or another engine), Damaged (shorter than one page).
Header DecodeHeader(ByteView file, const std::string& path);
// Compares `password` (UTF-8) with the stored one in constant time.
bool PasswordMatches(const Header& header, std::string_view password) noexcept;

// Sizes and offsets that differ between Jet 3 and Jet 4.
struct Layout {
    int pageSize;
    // data pages
    std::size_t dataRowCount;       // u16 row count
    std::size_t dataFirstOffset;    // start of the u16 row-offset table
    // table definition block
    std::size_t tdefLength;         // u32
    std::size_t tdefRowCount;       // u32
    std::size_t tdefAutonumber;     // u32
    std::size_t tdefType;           // u8 'N' / 'S'
    std::size_t tdefMaxColumns;     // u16
    std::size_t tdefVarColumns;     // u16
    std::size_t tdefColumns;        // u16
    std::size_t tdefLogicalIndexes; // u32
    std::size_t tdefPhysicalIndexes;// u32
    std::size_t tdefOwnedMap;       // row pointer
    std::size_t tdefFreeMap;        // row pointer
    std::size_t tdefBlockEnd;       // physical index entries start here
    std::size_t indexEntrySize;     // per physical index, after the block
    std::size_t indexEntryUniqueCount; // offset of its u32 unique-entry count
    std::size_t columnSize;         // column descriptor
    std::size_t colType, colNumber, colVarIndex, colRowNumber, colPrecision, colScale, colFlags, colExtFlags,
        colFixedOffset, colLength;
    std::size_t physicalIndexSize;  // physical index block after the names
    std::size_t logicalIndexSize;
    std::size_t usageMapBitmapBytes;// inline map bitmap (64 Jet4, 128 Jet3)
    std::size_t maxRowSize;
    std::size_t lvalRowMax;         // most data bytes in one LVAL row
};
const Layout& LayoutOf(JetVersion version) noexcept;

// ---- Pages ----------------------------------------------------------------
enum PageType : std::uint8_t {
    PageHeader = 0x00,
    PageData = 0x01,
    PageTableDef = 0x02,
    PageIndexNode = 0x03,
    PageIndexLeaf = 0x04,
    PageUsageMap = 0x05,
};

// A row pointer as stored in maps, overflow rows and memo fields: one byte of
// row number, three bytes of page number.
struct RowPointer {
    std::uint32_t page = 0;
    std::uint8_t row = 0;
};
inline RowPointer ReadRowPointer(const std::uint8_t* p) noexcept { return {U24(p + 1), p[0]}; }

// The file's pages, decoded (the header's and the pages' RC4 layers
// removed). Pages are read when asked for, from bytes in memory or by
// positioned reads of a disk file, and RC4-decoded as they are read: what a
// read costs follows the pages it touches, not the size of the file.
class Pages {
public:
    // Over the bytes of a whole file in memory.
    Pages(std::string path, std::shared_ptr<const Bytes> file);
    // Over a regular file on disk.
    explicit Pages(std::shared_ptr<const DiskFile> file);
    // Over `base` as changed in memory, `count` pages in all: `changed`
    // gives the decoded bytes of a page held in memory (changed, or past the
    // end of `base`), or null for one that is as `base` has it. Nothing of
    // `base` is copied; `base` must outlive this object.
    Pages(const Pages& base, std::uint32_t count, std::function<const std::uint8_t*(std::uint32_t)> changed);
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    ~Pages();

    const std::string& path() const noexcept { return path_; }
    const Header& header() const noexcept { return header_; }
    const Layout& layout() const noexcept { return *layout_; }
    JetVersion version() const noexcept { return header_.version; }
    std::size_t pageSize() const noexcept { return static_cast<std::size_t>(header_.pageSize); }
    std::uint32_t count() const noexcept { return count_; }
    // The decoded bytes of page `number`, valid as long as this object; page
    // 0 comes with its header layer removed. A page read from disk or
    // decoded is kept, so this suits the few pages read again and again
    // (definitions, maps); a walk over many pages uses pageInto.
    // Throws Damaged when the page lies outside the file.
    ByteView page(std::uint32_t number) const;
    // The same page without keeping it: when it has to be read or decoded,
    // that happens in `scratch`, and the view lasts until `scratch` is used
    // again. Pages already kept, and unencoded bytes in memory, come as they are.
    ByteView pageInto(std::uint32_t number, Bytes& scratch) const;
    // Pages first .. first+count-1, one after the other, as pageInto would
    // give them one by one, from a single positioned read where they have to
    // be read. None of them may be page 0; all must lie inside the file
    // (else Damaged). The view lasts until `scratch` is used again.
    ByteView runInto(std::uint32_t first, std::uint32_t count, Bytes& scratch) const;
    // Bytes of pages kept so far.
    std::size_t keptBytes() const noexcept;

    [[noreturn]] void Damaged(const std::string& what) const;

private:
    // A page that needs no read: page 0, or unencoded bytes in memory; none
    // for the rest. Throws Damaged when the page lies outside the file.
    std::optional<ByteView> readyPage(std::uint32_t number) const;
    void Load(std::uint32_t number, std::uint8_t* into) const;
    void Init(ByteView start, std::uint64_t fileSize);

    std::string path_;
    std::shared_ptr<const Bytes> bytes_;
    std::shared_ptr<const DiskFile> disk_;
    const Pages* base_ = nullptr;
    std::function<const std::uint8_t*(std::uint32_t)> changed_;
    Header header_;
    const Layout* layout_ = nullptr;
    std::uint32_t count_ = 0;
    struct Kept;
    std::unique_ptr<Kept> kept_;
};

// ---- Data pages and rows --------------------------------------------------
namespace rowflag {
constexpr std::uint16_t OffsetMask = 0x1FFF;
constexpr std::uint16_t Lookup = 0x8000;   // alone: overflow target, skipped by a scan
constexpr std::uint16_t Pointer = 0x4000;  // alone: a 4-byte pointer to the row's data
constexpr std::uint16_t Deleted = 0xC000;  // both: deleted row
}

struct RowSlot {
    std::uint16_t start = 0;   // byte offset of the row in its page
    std::uint16_t end = 0;     // one past its last byte
    std::uint16_t flags = 0;   // the high bits of the offset entry
    bool deleted() const noexcept { return (flags & rowflag::Deleted) == rowflag::Deleted; }
    bool overflowPointer() const noexcept { return (flags & rowflag::Deleted) == rowflag::Pointer; }
    bool overflowTarget() const noexcept { return (flags & rowflag::Deleted) == rowflag::Lookup; }
};

// The row-offset table of a data page (type 0x01). A deleted row's bounds
// may be empty; any other row's bounds lie inside the page's row area.
std::vector<RowSlot> ReadRowSlots(const Pages& pages, std::uint32_t pageNumber);
// The bytes of one row (any flags), bounds checked. Deleted rows give Damaged.
// With `scratch`, the page is read through Pages::pageInto into it.
ByteView RowAt(const Pages& pages, RowPointer where, Bytes* scratch = nullptr);
// Follows overflow pointers from `where` to the row's data (bounded); with
// `owner`, it receives the table page that owns the page the row lies in.
ByteView ResolveRow(const Pages& pages, RowPointer where, Bytes* scratch = nullptr, std::uint32_t* owner = nullptr);

// ---- Usage maps -----------------------------------------------------------
struct UsageMap {
    RowPointer where;                 // the map's row
    int type = 0;                     // 0 inline, 1 reference
    std::uint32_t startPage = 0;      // type 0: page of bit 0
    std::vector<std::uint32_t> mapPages; // type 1: the 0x05 pages (0 = none)
    std::vector<std::uint32_t> pages; // the pages whose bit is set, ascending
};
// Decodes a usage map. Every set bit is listed, pages past the end of the
// file included (the global map marks those free); callers judge them.
UsageMap ReadUsageMap(const Pages& pages, RowPointer where);

// ---- Table definitions ----------------------------------------------------
struct ColumnDef {
    std::string name;
    int type = 0;
    int number = 0;
    int varIndex = 0;
    int rowNumber = 0;
    int fixedOffset = 0;
    int length = 0;
    int flags = 0;
    int extFlags = 0;
    int precision = 0;
    int scale = 0;
    std::size_t descriptorOffset = 0;  // in TableDef::bytes
    bool fixed() const noexcept { return (flags & 0x01) != 0; }
    bool compressedUnicode() const noexcept { return (extFlags & 0x01) != 0; }
};

// The length a column descriptor declares for a type of a fixed size (0 for
// the types whose column chooses its length: text, memo, OLE, binary).
int DeclaredFixedLength(int type) noexcept;
// The bytes a fixed column's value takes in a row: the declared length of
// its type, except a Boolean, which lives in the null mask and takes none.
std::size_t FixedFieldBytes(const ColumnDef& column) noexcept;

struct MemoMaps {
    int columnNumber = 0;
    RowPointer ownedMap, freeMap;
};

struct TableDef {
    std::string name;                  // as catalogued, when the reader knows it (for messages)
    std::uint32_t tdefPage = 0;
    std::vector<std::uint32_t> pages;  // the definition's pages, first one first
    Bytes bytes;                       // page 1 whole, then each continuation from byte 8
    std::uint32_t length = 0;          // tdef_len
    std::uint32_t rowCount = 0;
    std::uint32_t nextAutonumber = 0;
    std::uint8_t tableType = 0;
    int maxColumns = 0, varColumnCount = 0, columnCount = 0;
    int logicalIndexCount = 0, physicalIndexCount = 0;
    RowPointer ownedMap, freeMap;
    std::vector<ColumnDef> columns;     // sorted by column number
    std::vector<MemoMaps> memoMaps;     // from the trailer, when present
    // Offsets into `bytes` of the fields an appender rewrites (all in the first page).
    std::size_t rowCountOffset = 0, autonumberOffset = 0, ownedMapOffset = 0, freeMapOffset = 0;
    std::vector<std::size_t> indexUniqueCountOffsets;  // one per physical index
    std::size_t columnsOffset = 0, namesOffset = 0, indexBlocksOffset = 0;

    // The page and in-page offset of a byte of `bytes`.
    std::pair<std::uint32_t, std::size_t> Locate(std::size_t offset, std::size_t pageSize) const;
};
// Reads and checks the definition starting at `tdefPage` (multi-page ones too).
TableDef ReadTableDef(const Pages& pages, std::uint32_t tdefPage);

// The data pages of a table in ascending order: the pages its owned map
// lists. Each must be a data page of this table whose row count agrees with
// its row offsets: a page of another kind or of another table, one past the
// end of the file, or a cut row count is damage.
std::vector<std::uint32_t> TableDataPages(const Pages& pages, const TableDef& def);
// The pages the owned map lists, each checked to lie inside the file only;
// a walk checks the rest of each page as it reaches it.
std::vector<std::uint32_t> ListedDataPages(const Pages& pages, const TableDef& def);
// Checks every page that ListedDataPages gives as a walk over the rows
// does (a data page of this table whose row count agrees with its row
// offsets), reading runs of consecutive pages at once and keeping none.
// Throws Damaged.
void CheckTableDataPages(const Pages& pages, const TableDef& def);
// "table NAME", or "table page N" when the definition carries no name.
std::string TableLabel(const TableDef& def);

// ---- Cracking rows and decoding values ------------------------------------
struct Cell {
    bool present = false;   // the null-mask bit (a Boolean's value)
    ByteView data;          // fixed or variable bytes; empty when absent
};
// Splits a row into one Cell per column of def.columns (same order).
void CrackRow(const Pages& pages, const TableDef& def, ByteView row, std::vector<Cell>& cells);

// Text decoding into UTF-8.
// The Decode functions write into a buffer of at least the matching Room
// bytes (the worst case) and return the end of what they wrote.
std::size_t Ucs2Room(std::size_t bytes) noexcept;
std::size_t Jet4TextRoom(std::size_t bytes) noexcept;
std::size_t CodePageRoom(std::size_t bytes) noexcept;
std::size_t TextRoom(const Pages& pages, ByteView bytes) noexcept;
char* DecodeUcs2(ByteView bytes, char* out) noexcept;
char* DecodeJet4Text(ByteView bytes, char* out) noexcept;   // plain, or compressed (FF FE ...)
char* DecodeCodePage(ByteView bytes, std::uint16_t codePage, char* out) noexcept;
char* DecodeText(const Pages& pages, ByteView bytes, char* out) noexcept;
void AppendUcs2(ByteView bytes, std::string& out);
void AppendJet4Text(ByteView bytes, std::string& out);   // plain, or compressed (FF FE ...)
void AppendCodePage(ByteView bytes, std::uint16_t codePage, std::string& out);
void AppendText(const Pages& pages, ByteView bytes, std::string& out);
// The bytes of a memo or OLE field (inline, one LVAL row or a chain), appended to `out`.
void AppendLongValue(const Pages& pages, ByteView field, Bytes& out);
// The text of a cell as a desktop program shows it; false for null.
// Booleans "True"/"False"; integers in decimal; money with up to four
// decimals, trailing zeros dropped; float/double shortest round-trip;
// dates "YYYY-MM-DD HH:MM:SS" ("YYYY-MM-DD" at midnight); GUIDs
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; numeric with its scale;
// binary and OLE as lower-case hex.
bool AppendCellText(const Pages& pages, const ColumnDef& column, const Cell& cell, std::string& out);

// The live rows of a table in scan order (pages ascending, rows in slot
// order, an overflow row at its pointer's place), one at a time. Pages are
// read as the walk reaches them and not kept, so a walk costs a page or two
// of memory at any table size; each page is checked to be one of the
// table's data pages when it is reached. The view Next gives lasts until
// the following call. `pages` and `def` must outlive the walker.
class RowWalker {
public:
    RowWalker(const Pages& pages, const TableDef& def);
    // Over `dataPages` only: a run of the pages TableDataPages lists, in
    // their order (walks over consecutive runs give, together, the walk
    // over the whole table).
    RowWalker(const Pages& pages, const TableDef& def, std::vector<std::uint32_t> dataPages);
    // The following row's bytes; false past the last row.
    bool Next(ByteView& row);
    // Where the row last given stands: its page and slot (for an overflow
    // row, the place of its pointer).
    RowPointer where() const noexcept { return {pageNumber_, static_cast<std::uint8_t>(slot_ - 1)}; }

private:
    static constexpr std::size_t MaxRunBytes = 128 * 1024;
    ByteView NextPage();   // page pageNumber_, from the run that holds it

    const Pages* pages_;
    const TableDef* def_;
    std::vector<std::uint32_t> dataPages_;
    std::size_t nextPage_ = 0;
    std::uint32_t pageNumber_ = 0;
    ByteView page_;
    unsigned slot_ = 0, slotCount_ = 0;
    // Consecutive listed pages are read in one run.
    ByteView run_;
    std::uint32_t runFirst_ = 0, runCount_ = 0;
    Bytes pageScratch_, overflowScratch_;
};

// Calls `visit` with each live row of the table, as RowWalker walks them.
void ScanRows(const Pages& pages, const TableDef& def, const std::function<void(ByteView row)>& visit);

} // namespace quorlin::store::jet
