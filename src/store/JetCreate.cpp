#include "JetCreate.h"

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include "AtomicFile.h"
#include "JetText.h"
#include "JetWriter.h"
#include "TableAppender.h"

namespace quorlin::store {

using jet::PutU16;
using jet::PutU32;
using jet::U16;

namespace {

[[noreturn]] void Refuse(const std::string& message)
{
    throw StoreError(ErrorKind::Unsupported, std::string(), message);
}

// Pages of a new file.
constexpr std::uint32_t GlobalMapPage = 1;
constexpr std::uint32_t CatalogPage = 2;
constexpr std::uint32_t AcesPage = 3;
constexpr std::uint32_t QueriesPage = 4;
constexpr std::uint32_t RelationshipsPage = 5;
constexpr std::uint32_t FirstMapPage = 6;
constexpr std::uint32_t UserTablePage = 7;

// Catalogue identifiers of the containers and of MSysDb.
constexpr std::uint32_t RootId = 0x0F000000;
constexpr std::uint32_t TablesId = 0x0F000001;
constexpr std::uint32_t DatabasesId = 0x0F000002;
constexpr std::uint32_t RelationshipsId = 0x0F000003;
constexpr std::uint32_t MSysDbId = 0x10000000;
constexpr std::uint32_t SystemFlags = 0x80000000;

// The two built-in security identifiers every new database carries: the
// engine's own and the administrators' group.
const std::string OwnerSid = "6589";
const std::string AdminSid = "648b";
const std::string UsersSid = "658e";
const std::string EngineSid = "658b";

constexpr std::uint32_t TdefMagic = 1625;

struct ColumnSpec {
    std::string name;
    int type;
    int length;        // bytes; 0 for long values
    int flags;         // 0x01 fixed, 0x02 nullable, 0x10 / 0x20 as system tables carry them
    int extFlags = 0;  // 0x01 compressed unicode
};

bool IsLong(int type) { return type == TypeMemo || type == TypeOle; }

class Builder {
public:
    Builder(const CreateOptions& options, double date)
        : options_(options), version_(options.version), jet4_(version_ == JetVersion::Jet4),
          image_(version_, std::string(), UserTablePage + 1), date_(date)
    {
        layout_ = &jet::LayoutOf(version_);
        ps_ = image_.pageSize();
    }

    std::vector<std::uint8_t> Build(const std::vector<TextRow>& rows)
    {
        Begin();
        for (const TextRow& r : rows)
            Append(r);
        Finish();
        return image_.Encode();
    }

    // Everything but the user table's rows.
    void Begin()
    {
        CheckOptions();
        WriteHeader();
        WriteGlobalMap();
        InitMapPage(FirstMapPage);

        const SystemTables system = SystemTableColumns();
        jet::TableDef catalogDef = WriteTable(CatalogPage, "MSysObjects", 'S', system.catalog);
        jet::TableDef acesDef = WriteTable(AcesPage, "MSysACEs", 'S', system.aces);
        WriteTable(QueriesPage, "MSysQueries", 'S', system.queries);
        WriteTable(RelationshipsPage, "MSysRelationships", 'S', system.relationships);
        jet::TableDef userDef = WriteTable(UserTablePage, options_.table, 'N', UserTableColumns());

        image_.LoadGlobalMap();
        FillCatalog(catalogDef);
        FillAces(acesDef);
        data_ = std::make_unique<TableAppender>(image_, userDef);
        values_.assign(data_->def().columns.size(), std::nullopt);
    }

    // One row of the user table, then the pages beyond the window out.
    void Append(const TextRow& r)
    {
        const std::size_t first = options_.autonumberColumn.empty() ? 0 : 1;
        std::vector<std::optional<std::string>>& v = values_;
        if (r.size() + first > v.size())
            Refuse("A row has " + std::to_string(r.size()) + " values for " + std::to_string(v.size() - first) +
                   " columns");
        std::fill(v.begin(), v.end(), std::nullopt);
        for (std::size_t k = 0; k < r.size(); ++k)
            v[k + first] = r[k];
        data_->Append(v);
        image_.Trim();
    }

    void Finish()
    {
        data_->Flush();
        image_.Flush();
    }

    JetImage& image() { return image_; }
    std::size_t rows() const { return data_ ? data_->appended() : 0; }

private:
    struct SystemTables {
        std::vector<ColumnSpec> catalog, aces, queries, relationships;
    };

    // The columns of the system tables a new database carries.
    SystemTables SystemTableColumns() const
    {
        const int text = jet4() ? 510 : 255;
        const int F = 0x13, V = 0x12;
        SystemTables t;
        t.catalog = {
            {"Id", TypeInt32, 4, F},           {"ParentId", TypeInt32, 4, F},  {"Name", TypeText, text, V},
            {"Type", TypeInt16, 2, F},         {"DateCreate", TypeDateTime, 8, F}, {"DateUpdate", TypeDateTime, 8, F},
            {"Owner", TypeBinary, text, 0x32}, {"Flags", TypeInt32, 4, F},     {"Database", TypeMemo, 0, V},
            {"Connect", TypeMemo, 0, V},       {"ForeignName", TypeText, text, V}, {"RmtInfoShort", TypeBinary, text, V},
            {"RmtInfoLong", TypeOle, 0, V},    {"Lv", TypeOle, 0, V},          {"LvProp", TypeOle, 0, V},
            {"LvModule", TypeOle, 0, V},       {"LvExtra", TypeOle, 0, V},
        };
        t.aces = {
            {"ObjectId", TypeInt32, 4, F}, {"SID", TypeBinary, text, 0x32}, {"ACM", TypeInt32, 4, F},
            {"FInheritable", TypeBoolean, 1, F},
        };
        t.queries = {
            {"ObjectId", TypeInt32, 4, F}, {"Attribute", TypeByte, 1, F}, {"Order", TypeBinary, text, V},
            {"Name1", TypeText, text, V},  {"Name2", TypeText, text, V},  {"Expression", TypeMemo, 0, V},
            {"Flag", TypeInt16, 2, F},     {"LvExtra", TypeInt32, 4, F},
        };
        t.relationships = {
            {"szRelationship", TypeText, text, V}, {"grbit", TypeInt32, 4, F},         {"ccolumn", TypeInt32, 4, F},
            {"icolumn", TypeInt32, 4, F},          {"szObject", TypeText, text, V},     {"szColumn", TypeText, text, V},
            {"szReferencedObject", TypeText, text, V}, {"szReferencedColumn", TypeText, text, V},
        };
        return t;
    }

    // The user table: an optional autonumber, the text columns, the memo columns.
    std::vector<ColumnSpec> UserTableColumns() const
    {
        const int text = jet4() ? 510 : 255;
        std::vector<ColumnSpec> user;
        if (!options_.autonumberColumn.empty())
            user.push_back({options_.autonumberColumn, TypeInt32, 4, 0x07});
        for (const std::string& name : options_.columns)
            user.push_back({name, TypeText, text, 0x02, jet4_ ? 0x01 : 0});
        for (const std::string& name : options_.memoColumns)
            user.push_back({name, TypeMemo, 0, 0x02, jet4_ ? 0x01 : 0});

        return user;
    }

    // MSysObjects: the containers, MSysDb, the system tables and the user table.
    void FillCatalog(const jet::TableDef& catalogDef)
    {
        TableAppender objects(image_, catalogDef);
        auto object = [&](std::uint32_t id, std::uint32_t parent, const std::string& name, int type,
                          const std::string& owner, std::uint32_t flags) {
            std::vector<std::optional<std::string>> v(objects.def().columns.size());
            v[0] = std::to_string(static_cast<std::int32_t>(id));
            v[1] = std::to_string(static_cast<std::int32_t>(parent));
            v[2] = name;
            v[3] = std::to_string(type);
            v[4] = DateText();
            v[5] = DateText();
            v[6] = owner;
            v[7] = std::to_string(static_cast<std::int32_t>(flags));
            objects.Append(v);
        };
        object(TablesId, RootId, "Tables", 3, OwnerSid, SystemFlags);
        object(DatabasesId, RootId, "Databases", 3, OwnerSid, SystemFlags);
        object(RelationshipsId, RootId, "Relationships", 3, OwnerSid, SystemFlags);
        object(MSysDbId, DatabasesId, "MSysDb", 2, AdminSid, SystemFlags);
        object(CatalogPage, TablesId, "MSysObjects", 1, OwnerSid, SystemFlags);
        object(AcesPage, TablesId, "MSysACEs", 1, OwnerSid, SystemFlags);
        object(QueriesPage, TablesId, "MSysQueries", 1, OwnerSid, SystemFlags);
        object(RelationshipsPage, TablesId, "MSysRelationships", 1, OwnerSid, SystemFlags);
        object(UserTablePage, TablesId, options_.table, 1, OwnerSid, 0);
        objects.Flush();
    }

    // MSysACEs: the rights of each object.
    void FillAces(const jet::TableDef& acesDef)
    {
        TableAppender acl(image_, acesDef);
        struct Ace {
            std::uint32_t object;
            const std::string* sid;
            std::uint32_t acm;
            bool inheritable;
        };
        const std::vector<Ace> entries = {
            {CatalogPage, &AdminSid, 393216, false},      {AcesPage, &AdminSid, 393216, false},
            {QueriesPage, &AdminSid, 393216, false},      {RelationshipsPage, &AdminSid, 917504, false},
            {TablesId, &UsersSid, 983294, true},          {TablesId, &AdminSid, 393217, false},
            {RelationshipsId, &UsersSid, 983294, true},   {RelationshipsId, &AdminSid, 393217, false},
            {DatabasesId, &AdminSid, 393216, false},      {MSysDbId, &AdminSid, 393230, false},
            {MSysDbId, &EngineSid, 14, false},            {QueriesPage, &EngineSid, 20, false},
            {RelationshipsPage, &EngineSid, 20, false},   {CatalogPage, &EngineSid, 20, false},
            {TablesId, &EngineSid, 1048319, true},        {RelationshipsId, &EngineSid, 1048575, true},
            // The user table takes the rights its container hands down.
            {UserTablePage, &UsersSid, 983294, false},    {UserTablePage, &EngineSid, 1048319, false},
        };
        for (const Ace& a : entries) {
            std::vector<std::optional<std::string>> v(acl.def().columns.size());
            v[0] = std::to_string(static_cast<std::int32_t>(a.object));
            v[1] = *a.sid;
            v[2] = std::to_string(a.acm);
            v[3] = std::to_string(a.inheritable ? 1 : 0);
            acl.Append(v);
        }
        acl.Flush();
    }

    bool jet4() const { return jet4_; }

    void CheckOptions()
    {
        if (options_.table.empty() || options_.table.size() > 64)
            Refuse("A table name must have 1 to 64 characters");
        if (options_.columns.empty())
            Refuse("A table needs at least one column");
        if (options_.columns.size() > 200)
            Refuse("A new table may have at most 200 columns");
        std::set<std::string> seen;
        std::vector<std::string> all = options_.columns;
        if (!options_.autonumberColumn.empty())
            all.push_back(options_.autonumberColumn);
        all.insert(all.end(), options_.memoColumns.begin(), options_.memoColumns.end());
        if (all.size() > 200)
            Refuse("A new table may have at most 200 columns");
        for (const std::string& c : all) {
            if (c.empty() || c.size() > 64)
                Refuse("A column name must have 1 to 64 characters");
            std::string lower;
            for (char ch : c)
                lower += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
            if (!seen.insert(lower).second)
                Refuse("The column name " + c + " appears twice");
        }
        for (const char* system : {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"}) {
            std::string a = options_.table, b = system;
            for (char& ch : a)
                if (ch >= 'A' && ch <= 'Z')
                    ch = static_cast<char>(ch - 'A' + 'a');
            for (char& ch : b)
                if (ch >= 'A' && ch <= 'Z')
                    ch = static_cast<char>(ch - 'A' + 'a');
            if (a == b)
                Refuse("The table name " + options_.table + " belongs to a system table");
        }
        if (writer::Utf16Length(options_.password) > 20)
            Refuse("A database password may have at most 20 characters");
    }

    std::string DateText() const
    {
        // The reader's and writer's date text: YYYY-MM-DD HH:MM:SS.
        double days = std::floor(date_);
        double seconds = std::round((date_ - days) * 86400.0);
        if (seconds >= 86400) {
            days += 1;
            seconds = 0;
        }
        // Civil date from the day count (days since 1970-01-01 first).
        long d1970 = static_cast<long>(days) - 25569;
        long zz = d1970 + 719468;
        long era = (zz >= 0 ? zz : zz - 146096) / 146097;
        long doe = zz - era * 146097;
        long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        long y = yoe + era * 400;
        long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        long mp = (5 * doy + 2) / 153;
        long d = doy - (153 * mp + 2) / 5 + 1;
        long m = mp < 10 ? mp + 3 : mp - 9;
        y += m <= 2;
        int s = static_cast<int>(seconds);
        char buf[96];
        std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld %02d:%02d:%02d", y, m, d, s / 3600, (s / 60) % 60, s % 60);
        return buf;
    }

    void WriteHeader()
    {
        std::uint8_t* h = image_.page(0);
        h[0] = 0x00;
        h[1] = 0x01;
        std::memcpy(h + 4, "Standard Jet DB", 15);
        h[jet::header::Version] = jet4_ ? 1 : 0;
        // The fixed fields under the header's RC4 layer, as a new database has them.
        h[0x19] = 0x01;
        h[0x1C] = 0x01;
        h[0x1D] = 0x01;
        PutU32(h + 0x20, 2);
        PutU32(h + 0x24, 3);
        PutU32(h + 0x28, 4);
        PutU32(h + 0x2C, 5);
        PutU16(h + jet::header::CodePage, 1252);
        PutU32(h + jet::header::DbKey, 0);
        if (jet4_) {
            PutU16(h + 0x6A, 0x261C);
            PutU32(h + jet::header::Jet4SortOrder, 0x0409);
            std::uint64_t bits;
            std::memcpy(&bits, &date_, 8);
            PutU32(h + jet::header::Jet4CreationDate, static_cast<std::uint32_t>(bits));
            PutU32(h + jet::header::Jet4CreationDate + 4, static_cast<std::uint32_t>(bits >> 32));
            PutU32(h + 0x98, 0x0654);
            std::memcpy(h + 0x9C, "4.0", 4);
            // UCS-2 password, XOR-masked with the truncated creation date.
            std::vector<std::uint8_t> pw(jet::header::Jet4PasswordLength, 0);
            std::vector<std::uint8_t> ucs = writer::EncodeText(JetVersion::Jet4, 1252, false, options_.password, "");
            if (!ucs.empty())
                std::memcpy(pw.data(), ucs.data(), std::min(ucs.size(), pw.size()));
            std::array<std::uint8_t, 4> mask = jet::Jet4PasswordMask(date_);
            for (std::size_t i = 0; i < pw.size(); ++i)
                h[jet::header::Password + i] = pw[i] ^ mask[i % 4];
        } else {
            h[0x38] = 0x01;
            PutU16(h + jet::header::Jet3SortOrder, 0x0409);
            PutU16(h + 0x56, 0x251E);
            std::vector<std::uint8_t> pw = writer::EncodeText(JetVersion::Jet3, 1252, false, options_.password, "");
            if (pw.size() > jet::header::Jet3PasswordLength)
                Refuse("A database password may have at most 20 characters");
            if (!pw.empty())
                std::memcpy(h + jet::header::Password, pw.data(), pw.size());
        }
    }

    std::size_t MapRowLength() const { return 1 + 4 + layout_->usageMapBitmapBytes; }

    void WriteGlobalMap()
    {
        std::uint8_t* pg = image_.page(GlobalMapPage);
        InitDataPageRaw(pg, 0);
        std::vector<std::uint8_t> row(MapRowLength(), 0xFF);
        row[0] = 0;
        PutU32(row.data() + 1, 0);
        // Pages of the new file are in use; the rest of the window is free.
        for (std::uint32_t p = 0; p < image_.pageCount(); ++p)
            row[5 + p / 8] &= static_cast<std::uint8_t>(~(1u << (p % 8)));
        AddRow(pg, row);
    }

    void InitDataPageRaw(std::uint8_t* pg, std::uint32_t owner)
    {
        std::memset(pg, 0, ps_);
        pg[0] = jet::PageData;
        pg[1] = 0x01;
        PutU16(pg + 2, static_cast<std::uint16_t>(ps_ - layout_->dataFirstOffset));
        PutU32(pg + 4, owner);
    }

    void InitMapPage(std::uint32_t page)
    {
        InitDataPageRaw(image_.page(page), 0);
        mapPage_ = page;
    }

    // Appends a row to a page with room for it; returns its row number.
    std::uint8_t AddRow(std::uint8_t* pg, const std::vector<std::uint8_t>& row)
    {
        std::uint16_t rows = U16(pg + layout_->dataRowCount);
        std::size_t lowest = rows == 0 ? ps_ : (U16(pg + layout_->dataFirstOffset + 2u * (rows - 1)) & 0x1FFF);
        std::size_t start = lowest - row.size();
        std::memcpy(pg + start, row.data(), row.size());
        PutU16(pg + layout_->dataFirstOffset + 2u * rows, static_cast<std::uint16_t>(start));
        ++rows;
        PutU16(pg + layout_->dataRowCount, rows);
        PutU16(pg + 2, static_cast<std::uint16_t>(start - layout_->dataFirstOffset - 2u * rows));
        return static_cast<std::uint8_t>(rows - 1);
    }

    // A new, empty inline usage map row.
    jet::RowPointer NewMap()
    {
        std::vector<std::uint8_t> row(MapRowLength(), 0);
        std::uint8_t* pg = image_.page(mapPage_);
        std::uint16_t rows = U16(pg + layout_->dataRowCount);
        if (U16(pg + 2) < row.size() + 2 || rows >= 255) {
            std::uint32_t p = image_.pageCount();
            // Before the global map is loaded, pages are added by hand and
            // marked used in it.
            image_.AllocatePage();
            std::uint8_t* gm = image_.page(GlobalMapPage);
            std::size_t start = U16(gm + layout_->dataFirstOffset) & 0x1FFF;
            gm[start + 5 + p / 8] &= static_cast<std::uint8_t>(~(1u << (p % 8)));
            InitMapPage(p);
            pg = image_.page(mapPage_);
        }
        std::uint8_t r = AddRow(pg, row);
        return {mapPage_, r};
    }

    static void PutPointer(std::uint8_t* p, jet::RowPointer r)
    {
        p[0] = r.row;
        p[1] = static_cast<std::uint8_t>(r.page);
        p[2] = static_cast<std::uint8_t>(r.page >> 8);
        p[3] = static_cast<std::uint8_t>(r.page >> 16);
    }

    jet::TableDef WriteTable(std::uint32_t page, const std::string& name, char type, const std::vector<ColumnSpec>& columns)
    {
        const jet::Layout& l = *layout_;
        jet::TableDef def;
        def.tdefPage = page;
        def.pages = {page};
        def.tableType = static_cast<std::uint8_t>(type);
        def.ownedMap = NewMap();
        def.freeMap = NewMap();

        const ColumnBlocks blocks = DescribeColumns(columns, def);
        const std::vector<std::uint8_t> trailer = LongValueMaps(def);
        std::vector<std::uint8_t> b(l.tdefBlockEnd, 0);
        b.insert(b.end(), blocks.descriptors.begin(), blocks.descriptors.end());
        b.insert(b.end(), blocks.names.begin(), blocks.names.end());
        b.insert(b.end(), trailer.begin(), trailer.end());
        if (b.size() > ps_)
            Refuse("The table definition of " + name + " does not fit one page; use fewer or shorter column names");
        WriteDefinitionHeader(b, type, columns.size(), blocks.varColumns, def);
        std::memcpy(image_.page(page), b.data(), b.size());

        def.bytes = b;
        def.length = static_cast<std::uint32_t>(b.size());
        def.maxColumns = def.columnCount = static_cast<int>(columns.size());
        def.varColumnCount = blocks.varColumns;
        def.rowCountOffset = l.tdefRowCount;
        def.autonumberOffset = l.tdefAutonumber;
        def.ownedMapOffset = l.tdefOwnedMap;
        def.freeMapOffset = l.tdefFreeMap;
        def.columnsOffset = l.tdefBlockEnd;
        def.namesOffset = l.tdefBlockEnd + blocks.descriptors.size();
        def.indexBlocksOffset = def.namesOffset + blocks.names.size();
        return def;
    }

    struct ColumnBlocks {
        std::vector<std::uint8_t> descriptors;   // one per column
        std::vector<std::uint8_t> names;         // length-prefixed names
        int varColumns = 0;
    };

    // The column descriptors and names of a table definition; the columns go
    // into `def` as the reader would find them.
    ColumnBlocks DescribeColumns(const std::vector<ColumnSpec>& columns, jet::TableDef& def) const
    {
        const jet::Layout& l = *layout_;
        ColumnBlocks out;
        int fixedOffset = 0;
        int& varIndex = out.varColumns;
        std::vector<std::uint8_t>& descriptors = out.descriptors;
        std::vector<std::uint8_t>& names = out.names;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const ColumnSpec& c = columns[i];
            jet::ColumnDef cd;
            cd.name = c.name;
            cd.type = c.type;
            cd.number = static_cast<int>(i);
            cd.flags = c.flags;
            cd.extFlags = c.extFlags;
            bool fixed = (c.flags & 0x01) != 0;
            cd.length = fixed ? jet::DeclaredFixedLength(c.type) : c.length;
            if (fixed) {
                cd.fixedOffset = fixedOffset;
                cd.varIndex = static_cast<int>(i);
                if (c.type != TypeBoolean)
                    fixedOffset += cd.length;
            } else {
                cd.varIndex = varIndex++;
            }
            std::vector<std::uint8_t> d(l.columnSize, 0);
            d[l.colType] = static_cast<std::uint8_t>(c.type);
            PutU16(d.data() + l.colNumber, static_cast<std::uint16_t>(cd.number));
            PutU16(d.data() + l.colVarIndex, static_cast<std::uint16_t>(cd.varIndex));
            PutU16(d.data() + l.colRowNumber, static_cast<std::uint16_t>(cd.number));
            if (jet4_) {
                PutU32(d.data() + 1, TdefMagic);
                PutU16(d.data() + 11, 0x0409);
                d[l.colExtFlags] = static_cast<std::uint8_t>(cd.extFlags);
            } else {
                PutU16(d.data() + 7, 0x0001);
                PutU16(d.data() + 9, 0x0409);
                PutU16(d.data() + 11, 1252);
            }
            d[l.colFlags] = static_cast<std::uint8_t>(cd.flags);
            PutU16(d.data() + l.colFixedOffset, static_cast<std::uint16_t>(fixed ? cd.fixedOffset : 0));
            PutU16(d.data() + l.colLength, static_cast<std::uint16_t>(cd.length));
            descriptors.insert(descriptors.end(), d.begin(), d.end());
            std::vector<std::uint8_t> n = writer::EncodeText(version_, 1252, false, c.name, "");
            if (jet4_) {
                names.push_back(static_cast<std::uint8_t>(n.size()));
                names.push_back(static_cast<std::uint8_t>(n.size() >> 8));
            } else {
                names.push_back(static_cast<std::uint8_t>(n.size()));
            }
            names.insert(names.end(), n.begin(), n.end());
            def.columns.push_back(cd);
        }
        return out;
    }

    // The usage maps of each long-value column, and the list of them that
    // ends the definition.
    std::vector<std::uint8_t> LongValueMaps(jet::TableDef& def)
    {
        std::vector<std::uint8_t> trailer;
        for (const jet::ColumnDef& cd : def.columns) {
            if (!IsLong(cd.type))
                continue;
            jet::MemoMaps m;
            m.columnNumber = cd.number;
            m.ownedMap = NewMap();
            m.freeMap = NewMap();
            def.memoMaps.push_back(m);
            std::uint8_t e[10];
            PutU16(e, static_cast<std::uint16_t>(cd.number));
            PutPointer(e + 2, m.ownedMap);
            PutPointer(e + 6, m.freeMap);
            trailer.insert(trailer.end(), e, e + 10);
        }
        trailer.push_back(0xFF);
        trailer.push_back(0xFF);
        return trailer;
    }

    // The fixed header of the definition's first page.
    void WriteDefinitionHeader(std::vector<std::uint8_t>& b, char type, std::size_t columns, int varColumns,
                               const jet::TableDef& def) const
    {
        const jet::Layout& l = *layout_;
        b[0] = jet::PageTableDef;
        b[1] = 0x01;
        if (jet4_)
            PutU16(b.data() + 2, static_cast<std::uint16_t>(ps_ - b.size() - 8));
        else {
            b[2] = 'V';
            b[3] = 'C';
        }
        PutU32(b.data() + l.tdefLength, static_cast<std::uint32_t>(b.size()));
        if (jet4_) {
            PutU32(b.data() + 12, TdefMagic);
            b[24] = 1;
        }
        b[l.tdefType] = static_cast<std::uint8_t>(type);
        PutU16(b.data() + l.tdefMaxColumns, static_cast<std::uint16_t>(columns));
        PutU16(b.data() + l.tdefVarColumns, static_cast<std::uint16_t>(varColumns));
        PutU16(b.data() + l.tdefColumns, static_cast<std::uint16_t>(columns));
        PutPointer(b.data() + l.tdefOwnedMap, def.ownedMap);
        PutPointer(b.data() + l.tdefFreeMap, def.freeMap);
    }

    const CreateOptions& options_;
    JetVersion version_;
    bool jet4_;
    JetImage image_;
    double date_;
    const jet::Layout* layout_ = nullptr;
    std::size_t ps_ = 0;
    std::uint32_t mapPage_ = FirstMapPage;
    std::unique_ptr<TableAppender> data_;
    std::vector<std::optional<std::string>> values_;
};

} // namespace

double OleDateNow()
{
    using namespace std::chrono;
    // Local time, as a desktop engine records it; whole seconds.
    std::time_t now = system_clock::to_time_t(system_clock::now());
    std::tm local {};
    ::localtime_r(&now, &local);
    double seconds = static_cast<double>(now) + static_cast<double>(local.tm_gmtoff);
    return 25569.0 + std::floor(seconds) / 86400.0;
}

std::vector<std::uint8_t> BuildDatabaseImage(const CreateOptions& options, const std::vector<TextRow>& rows)
{
    double date = options.creationDate != 0 ? options.creationDate : OleDateNow();
    Builder builder(options, date);
    return builder.Build(rows);
}

namespace {

// An error of the builder, which knows no path, with the file's path.
template <class F>
auto NamingPath(const std::string& path, F body) -> decltype(body())
{
    try {
        return body();
    } catch (const StoreError& e) {
        if (!e.path().empty())
            throw;
        throw StoreError(e.kind(), path, std::string(e.what()) + " (" + path + ")");
    }
}

} // namespace

struct DatabaseWriter::State {
    std::string path;
    PageCopy sink;
    Builder builder;
    State(const std::string& p, const CreateOptions& options, double date) : path(p), builder(options, date) {}
};

DatabaseWriter::DatabaseWriter(const std::string& path, const CreateOptions& options)
    : options_(options)
{
    const double date = options_.creationDate != 0 ? options_.creationDate : OleDateNow();
    state_ = std::make_unique<State>(path, options_, date);
    State* s = state_.get();
    NamingPath(path, [&] {
        s->builder.image().SetWindow(WriteWindowPages(s->builder.image().pageSize()), [s]() -> PageCopy& {
            if (!s->sink.started())
                s->sink = PageCopy::StartNew(s->path);
            return s->sink;
        });
        s->builder.Begin();
    });
}

DatabaseWriter::~DatabaseWriter() = default;

void DatabaseWriter::Append(const TextRow& row)
{
    NamingPath(state_->path, [&] { state_->builder.Append(row); });
}

std::size_t DatabaseWriter::rows() const noexcept
{
    return state_->builder.rows();
}

void DatabaseWriter::SetWindowPages(std::size_t pages)
{
    State* s = state_.get();
    s->builder.image().SetWindow(pages, [s]() -> PageCopy& {
        if (!s->sink.started())
            s->sink = PageCopy::StartNew(s->path);
        return s->sink;
    });
}

std::size_t DatabaseWriter::peakHeldPages() const noexcept
{
    return state_->builder.image().peakHeldPages();
}

std::size_t DatabaseWriter::spilledPages() const noexcept
{
    return state_->builder.image().spilledPages();
}

WriteReport DatabaseWriter::Commit()
{
    State& s = *state_;
    NamingPath(s.path, [&] { s.builder.Finish(); });
    JetImage& image = s.builder.image();
    if (!s.sink.started())
        s.sink = PageCopy::StartNew(s.path);
    return s.sink.Commit(std::uint64_t(image.pageCount()) * image.pageSize(), image.EncodeTouched());
}

WriteReport CreateDatabase(const std::string& path, const CreateOptions& options, const std::vector<TextRow>& rows)
{
    std::vector<std::uint8_t> bytes;
    try {
        bytes = BuildDatabaseImage(options, rows);
    } catch (const StoreError& e) {
        if (!e.path().empty())
            throw;
        throw StoreError(e.kind(), path, std::string(e.what()) + " (" + path + ")");
    }
    return WriteFileAtomically(path, bytes);
}

} // namespace quorlin::store
