// Damaged input: cut files, flipped bytes in the structures the reader
// follows, and chains that loop. Each must give a StoreError or the correct
// rows, never a crash, a hang or another exception (this also runs under
// AddressSanitizer).
#include <gtest/gtest.h>

#include <set>

#include "JetCreate.h"
#include "JetDatabase.h"
#include "JetFormat.h"
#include "ReaderTestSupport.h"
#include "TestSupport.h"

using namespace quorlin::store;
using namespace quorlin::test;

namespace {

using Tables = std::map<std::string, TableSnapshot>;

// The kind means something only when opened is false. If a read succeeds, kind keeps its initial
// Io, so a test that expects Damaged also fails on a file that was read without error.
struct Outcome {
    bool opened = false;
    ErrorKind kind = ErrorKind::Io;
    Tables tables;
};

// Opens the bytes and reads every table. Only StoreError is caught: any other exception leaves
// this function and fails the calling test. The name passed to OpenBytes is made up, and every
// error message must contain it, so that a user can tell which file failed.
Outcome ReadAll(std::shared_ptr<const std::vector<std::uint8_t>> bytes, const std::string& password)
{
    Outcome o;
    try {
        const auto db = JetDatabase::OpenBytes("damaged.mdb", std::move(bytes), password);
        o.tables = ReadEverything(db);
        // Set after ReadEverything, so a file that opens but fails while its rows are read counts
        // as not opened.
        o.opened = true;
    } catch (const StoreError& e) {
        o.kind = e.kind();
        EXPECT_NE(std::string(e.what()).find("damaged.mdb"), std::string::npos) << e.what();
    }
    return o;
}

// For callers that have a buffer of their own to give away. The flip test calls the shared form
// directly, so that it need not copy the whole file for each changed byte.
Outcome ReadAll(std::vector<std::uint8_t> bytes, const std::string& password)
{
    return ReadAll(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), password);
}

// Offsets (in the file) of the structures a read of every table walks.
struct Structures {
    std::vector<std::size_t> offsets;
};

// Needs the undamaged file: the reader itself is used to find the places worth damaging. The set
// removes offsets reached twice and keeps the rest in ascending order, which the thinning at the
// end depends on.
Structures FindStructures(const std::vector<std::uint8_t>& file, const std::string& password)
{
    Structures s;
    const auto db = JetDatabase::OpenBytes("x", std::make_shared<const std::vector<std::uint8_t>>(file), password);
    const jet::Pages& pages = db.pages();
    const std::size_t ps = pages.pageSize();
    std::set<std::size_t> at;
    // The file header, 156 bytes. These offsets are exempt from the thinning below.
    for (std::size_t i = 0; i < 0x9C; ++i)
        at.insert(i);
    // Page 2 holds the definition of the catalogue, the table through which the others are found,
    // so it is damaged along with the user tables.
    std::vector<std::uint32_t> tdefs{2};
    for (const auto& t : db.userTables())
        tdefs.push_back(t.tdefPage);
    for (std::uint32_t tdef : tdefs) {
        const auto def = jet::ReadTableDef(pages, tdef);
        // A definition can run over several pages, so index i counts through the joined bytes and
        // Locate turns it back into a page and an offset there. The 16 bytes past the stated
        // length are included where the buffer has them.
        for (std::size_t i = 0; i < std::min<std::size_t>(def.bytes.size(), def.length + 16); ++i) {
            const auto [page, offset] = def.Locate(i, ps);
            at.insert(page * ps + offset);
        }
        // The owned-pages map row, and each data page's header and offsets.
        const auto mapSlots = jet::ReadRowSlots(pages, def.ownedMap.page);
        // A map row number outside the page's slots is passed over here, so the lookup below stays
        // in range.
        if (def.ownedMap.row < mapSlots.size()) {
            const auto& slot = mapSlots[def.ownedMap.row];
            for (std::size_t i = slot.start; i < slot.end; ++i)
                at.insert(def.ownedMap.page * ps + i);
        }
        for (std::uint32_t page : jet::TableDataPages(pages, def)) {
            const auto slots = jet::ReadRowSlots(pages, page);
            // Two bytes per row follow the fixed part of the page header: the row offsets. The
            // contents of the rows are left out, as a flip there would mostly change a value and
            // not the structure.
            for (std::size_t i = 0; i < pages.layout().dataFirstOffset + 2 * slots.size(); ++i)
                at.insert(page * ps + i);
        }
    }
    // Wide tables have long definitions: beyond the header, an even spread
    // of at most about 1500 offsets keeps the run short.
    const std::size_t stride = at.size() / 1500 + 1;
    // k counts only offsets beyond the header, because the || stops before k++ for the others.
    // With 4500 offsets the stride is 4500 / 1500 + 1 = 4: all 156 header offsets stay, and 1086
    // of the other 4344. Below 1500 offsets the stride is 1 and nothing is dropped.
    std::size_t k = 0;
    for (std::size_t offset : at)
        if (offset < 0x9C || k++ % stride == 0)
            s.offsets.push_back(offset);
    return s;
}

// Paths relative to the fixtures folder. They must be spelled as in the manifest, because
// PasswordOf looks them up by exact name.
const char* const Subjects[] = {
    "jet3/jackcess_delTestV1997.mdb",
    "jet4/jackcess_delTestV2000.mdb",
    "jet4/jackcess_overflowTestV2000.mdb",
    "jet4/jackcess_test2V2000.mdb",
    "jet4/mdbreader_V2000_with-password.mdb",
    "jet4/ucanaccess_functionsV2000.mdb",
};

// A name that is not in the manifest gives an empty password, the same as a file without one.
std::string PasswordOf(const std::string& name)
{
    for (const auto& f : ManifestFixtures())
        if (f.name == name)
            return f.password;
    return {};
}

} // namespace

TEST(ReaderDamage, FilesCutAtEveryPageBoundary)
{
    if (!HaveFixtures())
        GTEST_SKIP() << "fixtures folder not found at " << FixturesDir();
    for (const auto& f : ManifestFixtures()) {
        SCOPED_TRACE(f.name);
        const auto full = *LoadBytes(f.path);
        // The uncut file is read first: its tables are what a cut file that still opens is
        // compared with.
        const Outcome whole = ReadAll(full, f.password);
        ASSERT_TRUE(whole.opened);
        // The version byte decides the page size: 0 is Jet 3 with 2048-byte pages, anything else
        // here has 4096.
        const std::size_t ps = full[jet::header::Version] == 0 ? 2048 : 4096;
        bool someCutFailed = false;
        // Steps of half a page, so cuts fall in the middle of pages as well as between them. With
        // extra, a 4096-byte page size gives lengths 0, 1, 2048, 2049, 4096, 4097 and so on.
        for (std::size_t cut = 0; cut < full.size(); cut += ps / 2) {
            for (std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
                // At least one byte is cut off, even where cut + extra would reach the full size.
                const std::size_t size = std::min(full.size() - 1, cut + extra);
                SCOPED_TRACE("cut at " + std::to_string(size));
                const Outcome o = ReadAll(std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size)),
                                          f.password);
                if (o.opened) {
                    // A cut may remove only bytes that no table needs. Then the read may succeed,
                    // but the rows must be the same as those of the whole file.
                    EXPECT_EQ(o.tables, whole.tables) << "a cut file read other rows";
                } else {
                    someCutFailed = true;
                    const std::set<ErrorKind> allowed{ErrorKind::NotDatabase, ErrorKind::Damaged};
                    EXPECT_TRUE(allowed.count(o.kind)) << ErrorKindName(o.kind);
                }
            }
        }
        // Guards against a loop that proves nothing because every cut was read without error.
        EXPECT_TRUE(someCutFailed);
    }
}

TEST(ReaderDamage, FlippedBytesInTheStructures)
{
    if (!HaveFixtures())
        GTEST_SKIP() << "fixtures folder not found at " << FixturesDir();
    for (const char* name : Subjects) {
        SCOPED_TRACE(name);
        const std::string password = PasswordOf(name);
        const auto full = *LoadBytes(FixturesDir() / name);
        const Structures s = FindStructures(full, password);
        // The header alone gives 156 offsets, so more than 200 shows that table structures were
        // found too.
        ASSERT_GT(s.offsets.size(), 200u);
        int failures = 0, reads = 0;
        // One buffer, changed in place and restored after each read.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(full);
        // The low bit and the high bit in turn: small and large changes of
        // counts, offsets and page numbers.
        for (std::size_t k = 0; k < s.offsets.size(); ++k) {
            const std::size_t offset = s.offsets[k];
            // XOR with the same bit a second time restores the byte. A byte of 0x03 becomes 0x02
            // with the low bit and 0x83 with the high one.
            const std::uint8_t flip = k % 2 == 0 ? 0x01 : 0x80;
            (*bytes)[offset] ^= flip;
            // The pointer shares the buffer being changed. The database lives only inside ReadAll,
            // so it is gone before the byte is put back. The kind of error is not checked here,
            // since flips in the header can lead to several.
            const Outcome o = ReadAll(std::shared_ptr<const std::vector<std::uint8_t>>(bytes), password);
            (o.opened ? reads : failures)++;
            (*bytes)[offset] ^= flip;
        }
        // Most flips are caught; the rest change a value or nothing.
        EXPECT_GT(failures, 0);
        EXPECT_GT(reads, 0);
    }
}

TEST(ReaderDamage, ChainsThatLoopAreCaught)
{
    if (!HaveFixtures())
        GTEST_SKIP() << "fixtures folder not found at " << FixturesDir();
    const std::string overflow = (FixturesDir() / "jet4/jackcess_overflowTestV2000.mdb").string();
    const std::string reference = (FixturesDir() / "jet4/ucanaccess_functionsV2000.mdb").string();
    const std::string plain = (FixturesDir() / "jet4/jackcess_delTestV2000.mdb").string();

    // damage gets a database opened from the intact file, to find its way, and a separate copy of
    // the bytes to change. The file member points at strings declared in this test, which outlive
    // the cases.
    struct Case {
        const char* what;
        const std::string* file;
        // Changes the bytes of the (unencoded) file, given its opened form.
        std::function<void(const JetDatabase&, std::vector<std::uint8_t>&)> damage;
    };
    auto userDef = [](const JetDatabase& db) { return jet::ReadTableDef(db.pages(), db.userTables().front().tdefPage); };
    const std::vector<Case> cases = {
        {"table definition continues on itself", &plain,
         [&](const JetDatabase& db, std::vector<std::uint8_t>& b) {
             const auto def = userDef(db);
             // Bytes 4 to 7 of a definition page hold the number of the page on which it
             // continues.
             jet::PutU32(b.data() + def.tdefPage * 4096 + 4, def.tdefPage);
         }},
        {"overflow row points at itself", &overflow,
         [&](const JetDatabase& db, std::vector<std::uint8_t>& b) {
             const auto def = userDef(db);
             for (std::uint32_t page : jet::TableDataPages(db.pages(), def)) {
                 const auto slots = jet::ReadRowSlots(db.pages(), page);
                 for (std::size_t i = 0; i < slots.size(); ++i) {
                     // Only a slot flagged as an overflow pointer holds the address of a row kept
                     // elsewhere. The first one found is changed, and that is enough.
                     if (!slots[i].overflowPointer())
                         continue;
                     std::uint8_t* row = b.data() + page * 4096 + slots[i].start;
                     // The pointer is one byte of row number and then three bytes of page number.
                     // Here both name the slot that holds the pointer.
                     row[0] = static_cast<std::uint8_t>(i);
                     jet::PutU24(row + 1, page);
                     return;
                 }
             }
             FAIL() << "no overflow row";
         }},
        {"reference map names a page that is not a map page", &reference,
         [&](const JetDatabase& db, std::vector<std::uint8_t>& b) {
             const auto def = userDef(db);
             const auto map = jet::ReadUsageMap(db.pages(), def.ownedMap);
             // A failed ASSERT leaves only this lambda, not the test. The bytes then stay intact,
             // and the checks in the loop below fail as well.
             ASSERT_EQ(map.type, 1);
             const auto slots = jet::ReadRowSlots(db.pages(), def.ownedMap.page);
             std::uint8_t* row = b.data() + def.ownedMap.page * 4096 + slots[def.ownedMap.row].start;
             // Byte 0 is the map's type and the page numbers follow it. The definition page exists
             // in the file, so a range check alone does not catch this.
             jet::PutU32(row + 1, def.tdefPage);
         }},
        {"inline map names pages past the end", &plain,
         [&](const JetDatabase& db, std::vector<std::uint8_t>& b) {
             const auto def = userDef(db);
             const auto slots = jet::ReadRowSlots(db.pages(), def.ownedMap.page);
             std::uint8_t* row = b.data() + def.ownedMap.page * 4096 + slots[def.ownedMap.row].start;
             // In an inline map the number after the type byte is the page that the first bit
             // stands for, so 4000 moves every page it names beyond this file.
             jet::PutU32(row + 1, 4000);
         }},
        {"row offsets out of order", &plain,
         [&](const JetDatabase& db, std::vector<std::uint8_t>& b) {
             const auto def = userDef(db);
             const std::uint32_t page = jet::TableDataPages(db.pages(), def).front();
             // Rows fill a page from its end downwards, so each offset should lie below the one
             // before. The count at 12 becomes 3 and the offsets 4095, 4090 and 4093: the third
             // row would start at 4093 and end at 4090.
             jet::PutU16(b.data() + page * 4096 + 14, 4095);
             jet::PutU16(b.data() + page * 4096 + 16, 4090 | 0);
             jet::PutU16(b.data() + page * 4096 + 12, 3);
             jet::PutU16(b.data() + page * 4096 + 18, 4093);
         }},
    };
    // A memo value long enough for a chain of long-value rows.
    TempDir dir;
    const std::string memo = (dir / "memo.dll").string();
    {
        // Even at one byte per character, 20000 characters need more than four 4096-byte pages, so
        // the value cannot fit in one row.
        CreateOptions options;
        options.columns = {"Key"};
        options.memoColumns = {"Definition"};
        CreateDatabase(memo, options, {{"long", std::string(20000, 'm')}});
    }
    // Finds the first long-value row of the memo. Cell 1 is the Definition column, and its field
    // holds four bytes of length and flags before the row pointer. The table has a single row, so
    // the last pointer seen is the one wanted.
    auto memoField = [&](const JetDatabase& db) {
        const auto def = userDef(db);
        std::vector<jet::Cell> cells;
        jet::RowPointer where;
        jet::ScanRows(db.pages(), def, [&](jet::ByteView row) {
            jet::CrackRow(db.pages(), def, row, cells);
            where = jet::ReadRowPointer(cells[1].data.data() + 4);
        });
        return where;
    };
    // The slots come from the intact database while the result points into the copy to be changed,
    // so the position holds whatever damage was done before.
    auto rowBytes = [](const JetDatabase& db, std::vector<std::uint8_t>& b, jet::RowPointer where) {
        const auto slots = jet::ReadRowSlots(db.pages(), where.page);
        return b.data() + where.page * 4096 + slots.at(where.row).start;
    };
    const std::vector<Case> memoCases = {
        {"memo chain comes back to its first row", &memo,
         [&](const JetDatabase& db, std::vector<std::uint8_t>& b) {
             const auto first = memoField(db);
             std::uint8_t* row = rowBytes(db, b, first);
             // Each chained row begins with the pointer to the next one, and page 0 marks the end.
             // Writing the first row's address into the second makes a loop of two rows.
             const auto second = jet::ReadRowPointer(row);
             ASSERT_NE(second.page, 0u) << "the value is not chained";
             std::uint8_t* next = rowBytes(db, b, second);
             next[0] = first.row;
             jet::PutU24(next + 1, first.page);
         }},
        {"memo chain ends early", &memo,
         [&](const JetDatabase& db, std::vector<std::uint8_t>& b) {
             std::uint8_t* row = rowBytes(db, b, memoField(db));
             // A zero pointer ends the chain after the first row, although the length in the field
             // still promises the whole text.
             jet::PutU32(row, 0);
         }},
        {"memo chain points past the file", &memo,
         [&](const JetDatabase& db, std::vector<std::uint8_t>& b) {
             std::uint8_t* row = rowBytes(db, b, memoField(db));
             jet::PutU24(row + 1, 0xFFFFFF);
         }},
    };
    std::vector<Case> all = cases;
    all.insert(all.end(), memoCases.begin(), memoCases.end());
    for (const auto& c : all) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly loaded copy, so the damage of one does not reach the
        // next.
        auto bytes = *LoadBytes(*c.file);
        const auto db = JetDatabase::Open(*c.file, "");
        c.damage(db, bytes);
        const Outcome o = ReadAll(bytes, "");
        EXPECT_FALSE(o.opened);
        EXPECT_EQ(o.kind, ErrorKind::Damaged) << ErrorKindName(o.kind);
    }
}
