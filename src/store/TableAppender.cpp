/*
 * Turns a row of text values into the bytes of a Jet row and adds it to an in-memory database
 * image, keeping usage maps, long-value pages, row counter, autonumber and indexes in step. A row
 * first passes through encoding, layout and the index and parent checks, which touch only the
 * Prepared object, and is then written to pages. The State built by the constructor holds the
 * column layout and the pages being filled, and later rows continue from it. Page contents change
 * with each append, but usage map edits and the table definition's counters reach the image only
 * through Flush, which must run after the last append.
 */
#include "TableAppender.h"

#include <algorithm>
#include <cstring>

#include "JetIndexWriter.h"
#include "JetRelationships.h"
#include "JetText.h"
#include "JetUsageMap.h"
#include "JetValues.h"
#include "WriterSupport.h"

namespace quorlin::store {

using jet::PutU16;
using jet::PutU32;
using jet::U16;
using jet::U32;
using writer::BadValue;
using writer::NewGuid;
using writer::Num;
using writer::ParseBool;
using writer::ParseDate;
using writer::ParseDouble;
using writer::ParseGuid;
using writer::ParseHex;
using writer::ParseInt;
using writer::ParseMoney;
using writer::Unsupported;

namespace {

// Only the 26 ASCII letters are folded, byte by byte and independent of the locale, so "ID" equals
// "id" but an accented capital does not equal its small form.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

// What the appender works out once about the table, plus what moves as rows arrive. Flush reads
// the moving part back, so a new counter or map editor has to be handled there too.
struct TableAppender::State {
    // Edits to these maps stay in the editors until Flush stores them.
    std::unique_ptr<JetImage::UsageMapEditor> owned, free;
    struct LongValueMaps {
        int columnNumber = 0;
        std::unique_ptr<JetImage::UsageMapEditor> owned, free;
        std::uint32_t page = 0;   // current LVAL page
    };
    std::vector<LongValueMaps> longValueMaps;
    std::uint32_t sharedLvalPage = 0;   // LVAL page of columns without maps
    std::uint32_t dataPage = 0;         // current data page, 0 for none
    // The row count found at opening. It stays fixed, and Flush adds the number of appended rows
    // to it.
    std::uint32_t baseRowCount = 0;
    // The highest autonumber used so far, not the next one: a row without a value takes this plus
    // one.
    std::uint32_t autonumber = 0;
    std::uint16_t codePage = 1252;
    // Length of the fixed-length area, measured from just after the row's column count.
    std::size_t fixedSize = 0;
    int varCount = 0;
    // The highest column number plus one, which can exceed the number of columns when numbers have
    // gaps. It sizes the null mask and is the column count written in each row.
    int rowColumns = 0;
    std::vector<std::size_t> varOrder;  // column indexes ordered by variable index
    std::vector<int> byVarIndex;        // column index of each variable index, -1 for a gap
};

// The definition is moved into def_, so everything below reads def_ and never the parameter.
TableAppender::TableAppender(JetImage& image, jet::TableDef def)
    : image_(&image), def_(std::move(def)), state_(std::make_unique<State>())
{
    const std::string& path = image.path();
    // Every page the table's map lists must be one of its data pages, each
    // with a row count that agrees with its row offsets: rows are never
    // added to a table whose rows cannot all be read. With indexes, the
    // walk that checks them against the rows reads every page anyway.
    std::shared_ptr<const jet::Pages> current = image.CurrentPages();
    if (def_.physicalIndexCount > 0 || def_.logicalIndexCount > 0)
        indexes_ = std::make_unique<IndexMaintainer>(current, def_);
    else
        jet::CheckTableDataPages(*current, def_);
    // Parent checks need the source database to look rows up in. Without one, parents_ stays null
    // and Append skips them.
    if (image.source_)
        parents_ = ParentCheck::For(*image.source_, def_, &image);
    State& s = *state_;
    s.owned = std::make_unique<JetImage::UsageMapEditor>(image, def_.ownedMap, false);
    s.free = std::make_unique<JetImage::UsageMapEditor>(image, def_.freeMap, false);
    for (const jet::MemoMaps& m : def_.memoMaps) {
        State::LongValueMaps lv;
        lv.columnNumber = m.columnNumber;
        lv.owned = std::make_unique<JetImage::UsageMapEditor>(image, m.ownedMap, false);
        lv.free = std::make_unique<JetImage::UsageMapEditor>(image, m.freeMap, false);
        s.longValueMaps.push_back(std::move(lv));
    }
    s.baseRowCount = def_.rowCount;
    s.autonumber = def_.nextAutonumber;
    s.codePage = U16(image.page(0) + jet::header::CodePage);

    int maxNumber = -1;
    for (std::size_t i = 0; i < def_.columns.size(); ++i) {
        const jet::ColumnDef& c = def_.columns[i];
        maxNumber = std::max(maxNumber, c.number);
        if (c.fixed()) {
            // The end of the furthest field counts, not the sum of lengths: fields of 4 bytes at
            // offset 0 and 8 bytes at offset 6 give 14, and the unused bytes 4 and 5 are written
            // as zero. Booleans take no room, as their value lives in the null mask.
            if (c.type != TypeBoolean)
                s.fixedSize = std::max<std::size_t>(s.fixedSize, static_cast<std::size_t>(c.fixedOffset + c.length));
        } else {
            s.varOrder.push_back(i);
            s.varCount = std::max(s.varCount, c.varIndex + 1);
        }
    }
    // The map from variable index to column is built from this order, and LayOut and
    // StoreLongValues walk it too. Variable indexes 0 and 2, for example, make varCount 3 and
    // byVarIndex hold a column, -1 and a column.
    std::sort(s.varOrder.begin(), s.varOrder.end(),
              [this](std::size_t a, std::size_t b) { return def_.columns[a].varIndex < def_.columns[b].varIndex; });
    // Variable indexes may have gaps where columns were deleted; a gap gets
    // an empty entry in each row's offset table.
    s.byVarIndex.assign(static_cast<std::size_t>(s.varCount), -1);
    for (std::size_t idx : s.varOrder) {
        int vi = def_.columns[idx].varIndex;
        // RowBytes writes one column per variable index, so with a shared index the value of one
        // column would silently be lost. The range test comes first because the last test uses the
        // index as a subscript.
        if (vi < 0 || vi >= s.varCount || s.byVarIndex[static_cast<std::size_t>(vi)] >= 0)
            image.Damaged("two variable-length columns share an index in table definition " + Num(def_.tdefPage));
        s.byVarIndex[static_cast<std::size_t>(vi)] = static_cast<int>(idx);
    }
    s.rowColumns = maxNumber + 1;
    // A Jet 3 row stores its column count in a single byte.
    if (image.version() == JetVersion::Jet3 && s.rowColumns > 255)
        Unsupported(path, "Cannot append to a Jet 3 table of more than 255 columns");

    // The table's last data page is where new rows go first.
    std::uint32_t tdef = def_.tdefPage;
    JetImage* img = image_;
    // The page number is checked against the image before the page is read, and type and owner are
    // checked because a listed page is only used if it really holds this table's rows. Page 0 is
    // the database header, which lets 0 stand for no page.
    s.dataPage = s.owned->LastWhere([img, tdef](std::uint32_t p) {
        if (p >= img->pageCount())
            return false;
        const std::uint8_t* pg = img->page(p);
        return pg[0] == jet::PageData && U32(pg + 4) == tdef;
    });
}

// Defined here because the unique_ptr members need the complete types to destroy what they own. A
// moved-from appender has no state and can only be destroyed.
TableAppender::TableAppender(TableAppender&&) noexcept = default;
TableAppender::~TableAppender() = default;

// Returns the position in def_.columns, which is also the position in the values given to Append.
// It is not the column's number, which may differ after deletions. The first match wins.
int TableAppender::ColumnIndex(std::string_view name) const noexcept
{
    for (std::size_t i = 0; i < def_.columns.size(); ++i)
        if (EqualsIgnoreCase(def_.columns[i].name, name))
            return static_cast<int>(i);
    return -1;
}

namespace {

// Room for a row of `length` bytes at the end of a data page's row area.
bool Fits(const jet::Layout& l, std::size_t ps, const std::uint8_t* pg, std::size_t length, std::size_t& lowest)
{
    // At most 255 rows share a page, slots 0 to 254, because row pointers keep the slot in one
    // byte. When the answer is false, lowest may be unset or meaningless.
    std::uint16_t rows = U16(pg + l.dataRowCount);
    if (rows >= 255)
        return false;
    std::size_t table = l.dataFirstOffset + 2u * rows;
    if (table > ps)
        return false;
    lowest = ps;
    for (std::uint16_t i = 0; i < rows; ++i) {
        std::size_t off = U16(pg + l.dataFirstOffset + 2u * i) & jet::rowflag::OffsetMask;
        // A deleted slot with offset 0 has no bytes on the page. Counting it would pull lowest
        // down to 0 and make the page look full.
        if (off != 0 || (U16(pg + l.dataFirstOffset + 2u * i) & jet::rowflag::Deleted) != jet::rowflag::Deleted)
            lowest = std::min(lowest, off);
    }
    if (rows > 0) {
        // A new row ends where the last one starts; if the rows are not packed
        // in slot order, the page takes no more rows.
        std::size_t last = U16(pg + l.dataFirstOffset + 2u * (rows - 1)) & jet::rowflag::OffsetMask;
        if (last != lowest)
            return false;
    }
    // Guards the unsigned subtraction below, which would wrap to a huge number when the offset
    // table already meets the rows. The 2 bytes are the new row's own slot.
    if (lowest < table + 2)
        return false;
    return lowest - table - 2 >= length;
}

// Fits must have just accepted the same length for this page, as nothing is checked again here.
// Rows grow down from the page end and slots grow up: on an empty 4096-byte page with its first
// slot at 14, a 100-byte row starts at 3996, and the free space becomes 3996 - 16 = 3980.
std::uint16_t PlaceRow(const jet::Layout& l, std::size_t ps, std::uint8_t* pg, const std::uint8_t* row,
                       std::size_t length, std::size_t lowest)
{
    std::uint16_t rows = U16(pg + l.dataRowCount);
    std::size_t start = lowest - length;
    std::memcpy(pg + start, row, length);
    PutU16(pg + l.dataFirstOffset + 2u * rows, static_cast<std::uint16_t>(start));
    ++rows;
    PutU16(pg + l.dataRowCount, rows);
    PutU16(pg + 2, static_cast<std::uint16_t>(start - (l.dataFirstOffset + 2u * rows)));
    (void)ps;
    return static_cast<std::uint16_t>(rows - 1);
}

void InitDataPage(const jet::Layout& l, std::size_t ps, std::uint8_t* pg, std::uint32_t owner, bool lval)
{
    std::memset(pg, 0, ps);
    pg[0] = jet::PageData;
    pg[1] = 0x01;
    PutU16(pg + 2, static_cast<std::uint16_t>(ps - l.dataFirstOffset));
    // The mark takes the place of the owning table's page number, so the constructor's search for
    // a data page, which compares that number, does not take a long-value page for one.
    if (lval)
        std::memcpy(pg + 4, "LVAL", 4);
    else
        PutU32(pg + 4, owner);
}

// One value in stored form. For a Boolean, bytes stays empty and present itself is the value. The
// longInline flag has meaning only when longValue is set.
struct Encoded {
    bool present = false;
    std::vector<std::uint8_t> bytes;   // fixed: exactly the column's length; variable: the data
    bool longValue = false;
    bool longInline = true;
};

} // namespace

// A row on its way into the table: each value as the bytes it is stored as,
// and the row's size once laid out.
struct TableAppender::Prepared {
    std::vector<Encoded> enc;
    std::uint32_t autonumber = 0;      // the table's next autonumber with this row
    std::size_t varBytes = 0;          // bytes of the variable-length part
    std::size_t size = 0;              // the whole row
    std::vector<std::array<std::uint8_t, 12>> longFields;   // long-value headers, per column
};

void TableAppender::Append(const std::vector<std::optional<std::string>>& values)
{
    const std::string& path = image_->path();
    // Thrown outside the try block, so a wrong number of values reaches the caller as a plain
    // StoreError and not as an UnstorableRow.
    if (values.size() != def_.columns.size())
        throw StoreError(ErrorKind::MissingField, path, "The row does not match the table's columns (" + path + ")");

    // Everything that may refuse the row happens before the image changes, so
    // a refused row leaves the table as it was, ready for the next one.
    Prepared row;
    // The vector is kept per thread to reuse its storage, and appenders on one thread share it.
    // Every entry is therefore refilled for each row before the checks use it.
    thread_local std::vector<jet::Cell> cells;
    try {
        EncodeValues(values, row);
        LayOut(row);
        // The row's index keys, checked against the unique and required
        // rules, and its parents under enforced relationships.
        if (indexes_ || parents_) {
            cells.resize(def_.columns.size());
            // The index and parent checks see a long value's whole data, not the 12-byte header
            // that the row will carry.
            for (std::size_t i = 0; i < cells.size(); ++i)
                cells[i] = {row.enc[i].present, jet::ByteView(row.enc[i].bytes)};
            if (indexes_)
                indexes_->Prepare(cells);
            if (parents_)
                parents_->Check(cells);
        }
    } catch (const UnstorableRow&) {
        throw;
    } catch (const StoreError& e) {
        // Only Unsupported means that this row cannot be stored. Other kinds pass through
        // unchanged, so callers can skip a bad row without hiding a different failure.
        if (e.kind() != ErrorKind::Unsupported)
            throw;
        throw UnstorableRow(e.path(), e.what());
    }

    // From here on the image changes.
    StoreLongValues(row);
    // Long values must be stored first, because the row bytes contain their page pointers. The
    // index commit comes after placement, because its entries need the row's address.
    const jet::RowPointer where = PlaceOnDataPage(RowBytes(row));
    if (indexes_)
        indexes_->Commit(where);
    if (parents_)
        parents_->Added(cells);
    // The counter moves only once the row is in, so a refused row uses up no number.
    state_->autonumber = row.autonumber;
    ++appended_;
}

// 1. Turns every value into the bytes it is stored as; nothing is written yet.
void TableAppender::EncodeValues(const std::vector<std::optional<std::string>>& values, Prepared& row) const
{
    const State& s = *state_;
    const std::string& path = image_->path();
    const bool jet4 = image_->version() == JetVersion::Jet4;
    std::vector<Encoded>& enc = row.enc;
    enc.assign(def_.columns.size(), Encoded{});
    std::uint32_t& autonumber = row.autonumber;
    autonumber = s.autonumber;
    for (std::size_t i = 0; i < def_.columns.size(); ++i) {
        const jet::ColumnDef& c = def_.columns[i];
        const std::optional<std::string>& v = values[i];
        Encoded& e = enc[i];
        // With the counter at 7, a missing value becomes 8 and the counter follows. A given 20
        // lifts it to 20, while a given 5 or a negative number is stored and leaves it alone.
        // Whether a given number repeats an existing one is left to the index check.
        if ((c.flags & 0x04) && c.type == TypeInt32) {
            std::int64_t n = 0;
            if (!v) {
                n = static_cast<std::int64_t>(autonumber) + 1;
            } else if (!ParseInt(*v, n) || n < INT32_MIN || n > INT32_MAX) {
                BadValue(path, c, *v, "not a whole number");
            }
            if (n > 0 && static_cast<std::uint64_t>(n) > autonumber)
                autonumber = static_cast<std::uint32_t>(n);
            e.present = true;
            e.bytes.resize(4);
            PutU32(e.bytes.data(), static_cast<std::uint32_t>(static_cast<std::int32_t>(n)));
            continue;
        }
        // A GUID that is given falls through to the ordinary GUID case below and is parsed there.
        if ((c.flags & (0x04 | 0x40)) && c.type == TypeGuid && !v) {
            // A Replication ID AutoNumber: a new GUID for a row that names none.
            e.present = true;
            e.bytes.resize(16);
            NewGuid(e.bytes.data());
            continue;
        }
        // A missing value and a "no" both leave the mask bit clear, so they cannot be told apart
        // once stored.
        if (c.type == TypeBoolean) {
            bool b = false;
            if (v && !ParseBool(*v, b))
                BadValue(path, c, *v, "not a yes/no value");
            e.present = b;
            continue;
        }
        if (!v)
            continue;
        e.present = true;
        const std::string& t = *v;
        switch (c.type) {
        case TypeByte:
        case TypeInt16:
        case TypeInt32: {
            std::int64_t n = 0;
            std::int64_t lo = c.type == TypeByte ? 0 : c.type == TypeInt16 ? INT16_MIN : INT32_MIN;
            std::int64_t hi = c.type == TypeByte ? 255 : c.type == TypeInt16 ? INT16_MAX : INT32_MAX;
            if (!ParseInt(t, n) || n < lo || n > hi)
                BadValue(path, c, t, "not a whole number in the field's range");
            std::size_t size = c.type == TypeByte ? 1 : c.type == TypeInt16 ? 2 : 4;
            e.bytes.resize(size);
            // Lowest byte first, with negative numbers in two's complement: -2 in a 16-bit field
            // becomes FE FF.
            for (std::size_t k = 0; k < size; ++k)
                e.bytes[k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(n) >> (8 * k));
            break;
        }
        case TypeFloat:
        case TypeDouble:
        case TypeDateTime: {
            double d = 0;
            if (c.type == TypeDateTime ? !ParseDate(t, d) : !ParseDouble(t, d))
                BadValue(path, c, t, c.type == TypeDateTime ? "not a date (YYYY-MM-DD HH:MM:SS)" : "not a number");
            if (c.type == TypeFloat) {
                float f = static_cast<float>(d);
                std::uint32_t bits;
                std::memcpy(&bits, &f, 4);
                e.bytes.resize(4);
                PutU32(e.bytes.data(), bits);
            } else {
                std::uint64_t bits;
                std::memcpy(&bits, &d, 8);
                e.bytes.resize(8);
                PutU32(e.bytes.data(), static_cast<std::uint32_t>(bits));
                PutU32(e.bytes.data() + 4, static_cast<std::uint32_t>(bits >> 32));
            }
            break;
        }
        case TypeMoney: {
            std::int64_t m = 0;
            if (!ParseMoney(t, m))
                BadValue(path, c, t, "not an amount with at most four decimals");
            e.bytes.resize(8);
            PutU32(e.bytes.data(), static_cast<std::uint32_t>(static_cast<std::uint64_t>(m)));
            PutU32(e.bytes.data() + 4, static_cast<std::uint32_t>(static_cast<std::uint64_t>(m) >> 32));
            break;
        }
        case TypeGuid: {
            e.bytes.resize(16);
            if (!ParseGuid(t, e.bytes.data()))
                BadValue(path, c, t, "not a GUID");
            break;
        }
        case TypeText: {
            std::size_t units = writer::Utf16Length(t);
            // Jet 4 gives the field length in bytes at two per UTF-16 unit, so a length of 100
            // allows 50 characters. Units are counted there and not encoded bytes, since
            // compressed text takes fewer bytes. Jet 3 counts bytes in the database's code page.
            std::size_t limit = jet4 ? static_cast<std::size_t>(c.length) / 2 : static_cast<std::size_t>(c.length);
            e.bytes = writer::EncodeText(image_->version(), s.codePage, c.compressedUnicode(), t, path);
            if ((jet4 ? units : e.bytes.size()) > limit)
                BadValue(path, c, t, ("longer than the field's " + std::to_string(limit) + " characters").c_str());
            break;
        }
        case TypeMemo:
            e.bytes = writer::EncodeText(image_->version(), s.codePage, c.compressedUnicode(), t, path);
            e.longValue = true;
            break;
        case TypeBinary:
        case TypeOle:
            if (!ParseHex(t, e.bytes))
                BadValue(path, c, t, "not hexadecimal bytes");
            if (c.type == TypeBinary && e.bytes.size() > static_cast<std::size_t>(c.length))
                BadValue(path, c, t, "longer than the field");
            e.longValue = c.type == TypeOle;
            break;
        default:
            BadValue(path, c, t, "this engine does not write fields of this type");
        }
        // RowBytes copies all of these bytes to the field's fixed offset, so a longer value would
        // run over the next field or past the fixed area.
        if (c.fixed() && c.type != TypeBoolean) {
            if (e.bytes.size() != static_cast<std::size_t>(c.length))
                BadValue(path, c, t, "the field's stored size differs from its type");
        }
        // The header keeps the length in the same 32-bit word as the storage flags in its top
        // bits, so the length is held to 24 bits, or 16,777,215 bytes.
        if (e.longValue && e.bytes.size() > 0xFFFFFF)
            BadValue(path, c, "", "longer than a long value may be");
    }

}

// 2. Lays the row out: which long values stay inline, and whether the row
// fits a page at all.
void TableAppender::LayOut(Prepared& row) const
{
    const State& s = *state_;
    const std::string& path = image_->path();
    const jet::Layout& l = image_->layout();
    const std::size_t ps = image_->pageSize();
    const bool jet4 = image_->version() == JetVersion::Jet4;
    const std::size_t countSize = jet4 ? 2 : 1;
    const std::size_t maskBytes = (static_cast<std::size_t>(s.rowColumns) + 7) / 8;
    const std::vector<Encoded>& enc = row.enc;
    // Must not come out smaller than what RowBytes builds. It can be slightly larger: Jet 4 counts
    // an end offset even without variable columns, and Jet 3 keeps one spare byte for an extra
    // jump entry.
    auto layoutSize = [&](std::size_t& varBytes) {
        varBytes = 0;
        for (std::size_t idx : s.varOrder) {
            const Encoded& e = enc[idx];
            if (!e.present)
                continue;
            varBytes += e.longValue ? 12 + (e.longInline ? e.bytes.size() : 0) : e.bytes.size();
        }
        std::size_t pos = countSize + s.fixedSize + varBytes;
        if (jet4)
            return pos + 2 + 2 * static_cast<std::size_t>(s.varCount) + 2 + maskBytes;
        std::size_t jumps = pos / 256;
        return pos + 1 + static_cast<std::size_t>(s.varCount) + jumps + 1 + 1 + maskBytes;
    };
    for (std::size_t idx : s.varOrder) {
        Encoded& e = row.enc[idx];
        // A first choice by size alone: up to 64 bytes stay in the row behind the header.
        if (e.longValue && e.present)
            e.longInline = e.bytes.size() <= 64;
    }
    std::size_t& varBytes = row.varBytes;
    // The second bound is exactly the room Fits finds on an empty page, so a row accepted here is
    // sure to fit a new page after the image has begun to change.
    std::size_t maxRow = std::min<std::size_t>(l.maxRowSize, ps - l.dataFirstOffset - 2);
    if (layoutSize(varBytes) > maxRow) {
        // Too large with its short long values inline: move them all out.
        for (std::size_t idx : s.varOrder) {
            Encoded& e = row.enc[idx];
            // A 60-byte memo shrinks from 72 bytes in the row to its 12-byte header. An empty
            // value stays inline, as moving it would save nothing.
            if (e.longValue && e.present && e.longInline && !e.bytes.empty())
                e.longInline = false;
        }
    }
    row.size = layoutSize(varBytes);
    if (row.size > maxRow)
        Unsupported(path, "The row is larger than a row of a table may be (" + std::to_string(maxRow) + " bytes)");
    if (!jet4 && s.varCount > 0) {
        std::size_t pos = countSize + s.fixedSize + varBytes;
        std::size_t base = pos + 1 + static_cast<std::size_t>(s.varCount) + 1 + maskBytes;
        std::size_t j = pos / 256;
        // The number of jump entries must equal the index of the row's last byte divided by 256,
        // yet the entries themselves lengthen the row. Either j or j + 1 entries must satisfy
        // this. With pos 255, 240 variable columns and a 31-byte mask, base is 528: zero entries
        // would need 2, and so would one, so the row is refused. RowBytes relies on this test.
        if ((base + j - 1) / 256 != j && (base + j) / 256 != j + 1)
            Unsupported(path, "The row cannot be laid out in the Jet 3 row format");
    }

}

// 3. Long values that do not stay inline go to LVAL pages; each gets the
// 12-byte header the row carries.
void TableAppender::StoreLongValues(Prepared& row)
{
    State& s = *state_;
    const jet::Layout& l = image_->layout();
    const std::size_t ps = image_->pageSize();
    std::vector<Encoded>& enc = row.enc;
    std::vector<std::array<std::uint8_t, 12>>& longFields = row.longFields;
    longFields.assign(def_.columns.size(), {});
    for (std::size_t idx : s.varOrder) {
        Encoded& e = enc[idx];
        if (!e.longValue || !e.present)
            continue;
        std::array<std::uint8_t, 12>& f = longFields[idx];
        f.fill(0);
        std::uint32_t length = static_cast<std::uint32_t>(e.bytes.size());
        if (e.longInline) {
            // The top bit marks data that follows the header in the row: 5 bytes give 0x80000005,
            // and the other 8 header bytes stay zero.
            PutU32(f.data(), length | 0x80000000u);
            continue;
        }
        // The column's own maps, or the shared page for columns without any.
        State::LongValueMaps* maps = nullptr;
        for (State::LongValueMaps& m : s.longValueMaps)
            if (m.columnNumber == def_.columns[idx].number)
                maps = &m;
        // A reference, so the page putLval moves to is remembered for later rows. It starts at 0,
        // so the first value a new appender moves out opens a fresh page.
        std::uint32_t& current = maps ? maps->page : s.sharedLvalPage;
        auto putLval = [&](const std::uint8_t* data, std::size_t size) -> std::uint32_t {
            std::size_t lowest = 0;
            // A page that turns one piece away leaves the free map and is not tried again, even if
            // a shorter piece would fit.
            if (current == 0 || !Fits(l, ps, image_->page(current), size, lowest)) {
                if (current != 0 && maps)
                    maps->free->Set(current, false);
                current = image_->AllocatePage();
                InitDataPage(l, ps, image_->page(current), 0, true);
                if (maps) {
                    maps->owned->Set(current, true);
                    maps->free->Set(current, true);
                }
                // Called for its output: PlaceRow needs lowest for the new page.
                Fits(l, ps, image_->page(current), size, lowest);
            }
            std::uint16_t row = PlaceRow(l, ps, image_->page(current), data, size, lowest);
            // Page number in the upper 24 bits and slot in the low byte: page 300, slot 2 gives
            // 0x12C02.
            return (current << 8) | row;
        };
        std::size_t single = l.lvalRowMax;
        if (e.bytes.size() <= single) {
            std::uint32_t ptr = putLval(e.bytes.data(), e.bytes.size());
            PutU32(f.data(), length | 0x40000000u);
            PutU32(f.data() + 4, ptr);
        } else {
            // A chain: each row holds the pointer to the next one, then data.
            std::size_t chunk = single - 4;
            std::size_t pieces = (e.bytes.size() + chunk - 1) / chunk;
            std::uint32_t next = 0;
            std::vector<std::uint8_t> buf;
            // Written from the last piece to the first, because each piece starts with the address
            // of the one after it, and 0 ends the chain. If a row may hold 2000 bytes, a chunk is
            // 1996, and 5000 bytes make three pieces of 1008, 1996 and 1996 bytes in writing
            // order. The header then points to the piece written last, which holds the start of
            // the data.
            for (std::size_t k = pieces; k-- > 0;) {
                std::size_t from = k * chunk;
                std::size_t size = std::min(chunk, e.bytes.size() - from);
                buf.assign(4, 0);
                PutU32(buf.data(), next);
                buf.insert(buf.end(), e.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                           e.bytes.begin() + static_cast<std::ptrdiff_t>(from + size));
                next = putLval(buf.data(), buf.size());
            }
            PutU32(f.data(), length);
            PutU32(f.data() + 4, next);
        }
    }

}

// 4. The row's bytes: fixed part, variable part, offset table, null mask.
std::vector<std::uint8_t> TableAppender::RowBytes(const Prepared& prepared) const
{
    const State& s = *state_;
    const bool jet4 = image_->version() == JetVersion::Jet4;
    const std::vector<Encoded>& enc = prepared.enc;
    const std::vector<std::array<std::uint8_t, 12>>& longFields = prepared.longFields;
    const std::size_t countSize = jet4 ? 2 : 1;
    const std::size_t maskBytes = (static_cast<std::size_t>(s.rowColumns) + 7) / 8;
    std::vector<std::uint8_t> row;
    row.reserve(prepared.size);
    if (jet4) {
        row.resize(2 + s.fixedSize, 0);
        PutU16(row.data(), static_cast<std::uint16_t>(s.rowColumns));
    } else {
        row.resize(1 + s.fixedSize, 0);
        row[0] = static_cast<std::uint8_t>(s.rowColumns);
    }
    std::vector<std::uint8_t> mask(maskBytes, 0);
    for (std::size_t i = 0; i < def_.columns.size(); ++i) {
        const jet::ColumnDef& c = def_.columns[i];
        const Encoded& e = enc[i];
        // The bit position is the column's number, not its place in def_.columns. A set bit means
        // not null, or "yes" for a Boolean. An absent fixed field keeps its zero bytes.
        if (e.present)
            mask[static_cast<std::size_t>(c.number) / 8] |= static_cast<std::uint8_t>(1u << (c.number % 8));
        if (c.fixed() && c.type != TypeBoolean && e.present)
            std::memcpy(row.data() + countSize + static_cast<std::size_t>(c.fixedOffset), e.bytes.data(), e.bytes.size());
    }
    std::vector<std::size_t> offsets;
    offsets.reserve(s.byVarIndex.size() + 1);
    for (int column : s.byVarIndex) {
        // Gaps and nulls record the current end as well, so their length, the distance to the next
        // offset, comes out as zero.
        offsets.push_back(row.size());
        if (column < 0)
            continue;
        const std::size_t idx = static_cast<std::size_t>(column);
        const Encoded& e = enc[idx];
        if (!e.present)
            continue;
        if (e.longValue) {
            row.insert(row.end(), longFields[idx].begin(), longFields[idx].end());
            if (e.longInline)
                row.insert(row.end(), e.bytes.begin(), e.bytes.end());
        } else {
            row.insert(row.end(), e.bytes.begin(), e.bytes.end());
        }
    }
    std::size_t eod = row.size();
    if (jet4) {
        if (s.varCount > 0) {
            row.push_back(static_cast<std::uint8_t>(eod));
            row.push_back(static_cast<std::uint8_t>(eod >> 8));
            // Offsets go in reverse, so the one for variable index 0 lies nearest the count at the
            // end of the row.
            for (std::size_t k = offsets.size(); k-- > 0;) {
                row.push_back(static_cast<std::uint8_t>(offsets[k]));
                row.push_back(static_cast<std::uint8_t>(offsets[k] >> 8));
            }
        }
        row.push_back(static_cast<std::uint8_t>(s.varCount));
        row.push_back(static_cast<std::uint8_t>(s.varCount >> 8));
    } else {
        if (s.varCount > 0) {
            std::size_t base = eod + 1 + offsets.size() + 1 + maskBytes;
            std::size_t real = eod / 256;
            // Picks whichever of the two counts LayOut found to be consistent. An extra entry
            // keeps the initial value, the number of variable columns, meaning that no offset lies
            // that far.
            std::size_t stored = (base + real - 1) / 256 == real ? real : real + 1;
            // Jet 3 stores only the low byte of each offset, and the jump table restores the rest.
            // With offsets 10, 200 and 300 and the data ending at 520, the entries are 2, as index
            // 2 is the first at or past 256, and 3, as none reaches 512.
            row.push_back(static_cast<std::uint8_t>(eod & 0xFF));
            for (std::size_t k = offsets.size(); k-- > 0;)
                row.push_back(static_cast<std::uint8_t>(offsets[k] & 0xFF));
            // Jump table: entry k-1 names the first offset at or past k*256;
            // written last entry first, so entry 0 sits next to the count.
            std::vector<std::uint8_t> jumps(stored, static_cast<std::uint8_t>(offsets.size()));
            for (std::size_t k = 1; k <= real; ++k) {
                std::size_t first = offsets.size();
                for (std::size_t i = 0; i < offsets.size(); ++i) {
                    if (offsets[i] >= 256 * k) {
                        first = i;
                        break;
                    }
                }
                jumps[k - 1] = static_cast<std::uint8_t>(first);
            }
            for (std::size_t k = stored; k-- > 0;)
                row.push_back(jumps[k]);
        }
        row.push_back(static_cast<std::uint8_t>(s.varCount));
    }
    row.insert(row.end(), mask.begin(), mask.end());
    return row;
}

// 5. Into the table's last page, or onto a new one.
jet::RowPointer TableAppender::PlaceOnDataPage(const std::vector<std::uint8_t>& row)
{
    State& s = *state_;
    const std::string& path = image_->path();
    const jet::Layout& l = image_->layout();
    const std::size_t ps = image_->pageSize();
    std::size_t lowest = 0;
    if (s.dataPage == 0 || !Fits(l, ps, image_->page(s.dataPage), row.size(), lowest)) {
        // The full page only leaves the free map. It stays in the owned map, through which its
        // rows are found.
        if (s.dataPage != 0)
            s.free->Set(s.dataPage, false);
        s.dataPage = image_->AllocatePage();
        InitDataPage(l, ps, image_->page(s.dataPage), def_.tdefPage, false);
        s.owned->Set(s.dataPage, true);
        s.free->Set(s.dataPage, true);
        if (!Fits(l, ps, image_->page(s.dataPage), row.size(), lowest))
            Unsupported(path, "The row does not fit on an empty page");
    }
    const std::uint16_t slot = PlaceRow(l, ps, image_->page(s.dataPage), row.data(), row.size(), lowest);
    return {s.dataPage, static_cast<std::uint8_t>(slot)};
}

void TableAppender::Flush()
{
    State& s = *state_;
    s.owned->Store();
    s.free->Store();
    for (State::LongValueMaps& m : s.longValueMaps) {
        m.owned->Store();
        m.free->Store();
    }
    auto put = [this](std::size_t offset, std::uint32_t value) {
        auto [pageNumber, inPage] = def_.Locate(offset, image_->pageSize());
        if (inPage + 4 > image_->pageSize())
            image_->Damaged("table definition field out of bounds");
        PutU32(image_->page(pageNumber) + inPage, value);
    };
    // Computed from the opening count each time, so repeated calls do not count rows twice: 100
    // rows plus 5 gives 105, and after 3 more appends 108. Locate is asked for each field because
    // the definition can span several pages.
    put(def_.rowCountOffset, s.baseRowCount + appended_);
    put(def_.autonumberOffset, s.autonumber);
    if (indexes_)
        indexes_->Write(*image_, def_);
}

} // namespace quorlin::store
