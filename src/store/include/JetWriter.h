#pragma once
// The write side of the Jet engine: a file's pages, decoded, held in memory
// as they are touched and, past a bounded window, written out into the file
// that replaces it (JetImage), and appending rows to one table of it
// (TableAppender): rows go into the free space of the table's last data page
// or onto new pages, long memo values into long-value (LVAL) pages, and the
// usage maps (global, owned pages, free space), the table definition's row
// count and next autonumber are kept in step, and so are the table's indexes
// (IndexMaintainer, JetIndexWriter.h).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AtomicFile.h"
#include "JetFormat.h"
#include "StoreError.h"
#include "StoreTypes.h"

namespace quorlin::store {

class JetDatabase;

class JetImage {
public:
    // An image of `pages` zeroed pages (page 0 included) for a new file.
    JetImage(JetVersion version, std::string path, std::uint32_t pages);
    // An image over an opened file's pages: a page is read (and decoded)
    // when it is first touched, and only touched and new pages are held.
    // `pages` must outlive the image.
    static JetImage FromPages(const jet::Pages& pages);

    JetImage(JetImage&&) noexcept;
    JetImage& operator=(JetImage&&) noexcept;
    ~JetImage();

    const std::string& path() const noexcept { return path_; }
    JetVersion version() const noexcept { return version_; }
    const jet::Layout& layout() const noexcept { return *layout_; }
    std::size_t pageSize() const noexcept { return pageSize_; }
    std::uint32_t pageCount() const noexcept { return count_; }
    // The pages of the file it was opened over (0 for a new file).
    std::uint32_t originalPageCount() const noexcept { return sourceCount_; }
    // The decoded bytes of page `number` (page 0 without its header layer).
    // Throws Damaged past the end of the file.
    std::uint8_t* page(std::uint32_t number);
    const std::uint8_t* page(std::uint32_t number) const;

    // The pages as they stand now, for reading: the file's pages with the
    // ones held here in their place, without copying the others. Valid as
    // long as the pages the image was opened over; its page count is the
    // image's count when it was made.
    std::shared_ptr<const jet::Pages> CurrentPages() const;
    // Adds a zeroed page at the end of the file and marks it used in the
    // global usage map. Returns its number.
    std::uint32_t AllocatePage();
    // The database key of the page layer (0: pages are stored as they are).
    void SetDbKey(std::uint32_t key) noexcept { dbKey_ = key; }
    // Reads the global usage map (page 1, row 0) so that allocations keep it
    // in step. Without it the map is left alone.
    void LoadGlobalMap();
    // Gives page `number` back: zeroed, and free in the global usage map.
    void FreePage(std::uint32_t number);
    // Sets or clears the bits of `pages` in the usage map at `where`, and
    // writes that map back.
    void UpdateUsageMap(jet::RowPointer where, const std::vector<std::uint32_t>& pages, bool on);
    // Writes the global usage map back (after every other change).
    void Flush();
    // The file as it goes to disk: the header's RC4 layer and, with a
    // database key, the pages' RC4 layer applied.
    std::vector<std::uint8_t> Encode() const;
    // Only the pages touched or added, encoded as they go to disk; every
    // other page is as the file holds it.
    std::vector<PageWrite> EncodeTouched() const;

    [[noreturn]] void Damaged(const std::string& what) const;

    // Bounds the pages held in memory: once more than `windowPages` are held,
    // Trim writes the older half of them, in runs of page order, into the
    // temporary file that `sink` gives (asked for once, at the first such
    // write), and reads them back from there when they are touched again.
    // Encode, EncodeTouched and the commit then see the written pages where
    // they are: EncodeTouched gives only those still held, so the sink's
    // commit must be the one that takes its result.
    void SetWindow(std::size_t windowPages, std::function<PageCopy&()> sink);
    // Writes out pages as SetWindow says when the window is full. Called
    // between steps that hold no page pointers (after a row, after a page
    // of an index).
    void Trim();
    std::size_t heldPages() const noexcept { return store_->held.size(); }
    // The most pages held at any time, and the pages written out so far.
    std::size_t peakHeldPages() const noexcept { return peakHeld_; }
    std::size_t spilledPages() const noexcept { return spilledCount_; }

    class UsageMapEditor;

private:
    friend class TableAppender;
    std::string path_;
    JetVersion version_;
    const jet::Layout* layout_;
    std::uint8_t* Held(std::uint32_t number) const;
    void EncodePage(std::uint32_t number, std::uint8_t* bytes) const;
    // The page layer (symmetric: the same call decodes).
    static void EncodePageBytes(JetVersion version, std::uint32_t dbKey, std::size_t pageSize, std::uint32_t number,
                                std::uint8_t* bytes);

    std::size_t pageSize_;
    const jet::Pages* source_ = nullptr;
    std::uint32_t sourceCount_ = 0;
    std::uint32_t count_ = 0;
    // Pages read so far and pages added, decoded, by number.
    struct HeldPage {
        std::vector<std::uint8_t> bytes;
        std::uint64_t touched = 0;   // when it was last touched (a count of touches)
        bool fromSource = false;     // read from the file (not added, not read back)
    };
    // Shared with the views CurrentPages makes, so that they stay sound when
    // the image moves and see every page where it is.
    struct Store {
        std::map<std::uint32_t, HeldPage> held;
        std::vector<bool> spilled;     // written into the sink and no longer held
        PageCopy* sink = nullptr;
        std::vector<std::uint8_t> readBack;   // a written page read back for a view
    };
    std::shared_ptr<Store> store_ = std::make_shared<Store>();
    mutable std::uint64_t clock_ = 0;
    mutable std::size_t peakHeld_ = 0;
    std::size_t spilledCount_ = 0;
    std::size_t window_ = 0;   // 0: no bound
    std::function<PageCopy&()> openSink_;
    mutable jet::Bytes scratch_;
    std::uint32_t dbKey_ = 0;
    std::unique_ptr<UsageMapEditor> global_;
};

class IndexMaintainer;
class ParentCheck;

class TableAppender {
public:
    // For a table with indexes, reads them whole first: Damaged when one
    // cannot be read, Unsupported when its keys cannot be made.
    TableAppender(JetImage& image, jet::TableDef def);
    TableAppender(TableAppender&&) noexcept;
    ~TableAppender();

    const jet::TableDef& def() const noexcept { return def_; }
    // Index into def().columns of a column named `name` (ASCII case
    // ignored), or -1.
    int ColumnIndex(std::string_view name) const noexcept;
    // Appends one row: `values` holds one entry per column of def().columns,
    // text as the reader shows it (see JetFormat.h); nullopt is null (an
    // autonumber column then takes its next number). A row that cannot be
    // stored throws UnstorableRow before anything is changed.
    void Append(const std::vector<std::optional<std::string>>& values);
    // Writes the usage maps and the table definition's counters. May be
    // called again after more appends.
    void Flush();
    std::uint32_t appended() const noexcept { return appended_; }

private:
    struct State;
    struct Prepared;
    // The phases of Append, in order; the first two may refuse the row.
    void EncodeValues(const std::vector<std::optional<std::string>>& values, Prepared& row) const;
    void LayOut(Prepared& row) const;
    void StoreLongValues(Prepared& row);
    std::vector<std::uint8_t> RowBytes(const Prepared& row) const;
    jet::RowPointer PlaceOnDataPage(const std::vector<std::uint8_t>& row);

    JetImage* image_;
    jet::TableDef def_;
    std::unique_ptr<State> state_;
    std::unique_ptr<IndexMaintainer> indexes_;
    std::unique_ptr<ParentCheck> parents_;   // enforced relationships this table refers through
    std::uint32_t appended_ = 0;
};

// Appends `rows` to `table` of the file at `path` (password checked), in one
// atomic write. `columns` names the fields the values of each row are for;
// fields not named stay null. A table that does not read cleanly takes no
// rows. Returns the number of rows appended.
// The file is locked from the read until the new file is in place; `report`
// receives what went wrong after that (see WriteFileAtomically).
// Throws StoreError (MissingFile, NotDatabase, WrongPassword, Damaged,
// MissingTable, MissingField, Unsupported, Io); on any error the file is left
// as it was.
std::size_t AppendRowsToFile(const std::string& path, std::string_view password, std::string_view table,
                             const std::vector<std::string>& columns, const std::vector<TextRow>& rows,
                             WriteReport* report = nullptr);

// The next row of an append as it is read: fills `row` and returns true, or
// returns false at the end. May throw; the file is then left as it was.
using RowSource = std::function<bool(TextRow& row)>;
// Called now and then during a long write with the rows written so far.
using RowProgress = std::function<void(std::size_t rows)>;

// The same with rows taken one at a time from `next`: each is encoded into
// pages as it comes, and the pages beyond the write window go into the new
// file's temporary file, so that memory stays bounded at any number of rows.
// Nothing is visible before the commit.
std::size_t AppendRowsToFile(const std::string& path, std::string_view password, std::string_view table,
                             const std::vector<std::string>& columns, const RowSource& next,
                             WriteReport* report = nullptr, const RowProgress& progress = {});

// The pages a writer holds in memory before it writes the older half out
// (8 MiB of pages unless set; for tests). 0 holds every page.
void SetWriteWindowBytes(std::size_t bytes) noexcept;
std::size_t WriteWindowPages(std::size_t pageSize) noexcept;
// The most pages any writer of the process held at once, and the pages
// writers wrote out before their commits, since the last reset (for tests).
std::size_t MostPagesHeld() noexcept;
std::size_t PagesWrittenOut() noexcept;
void ResetWriterCounts() noexcept;

// The same over a file already in memory: returns the file's new bytes.
std::vector<std::uint8_t> AppendRowsToBytes(const std::string& path, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                            std::string_view password, std::string_view table,
                                            const std::vector<std::string>& columns, const std::vector<TextRow>& rows);

// The definition of `table` in `db`, for appending. Throws MissingTable.
jet::TableDef TableToAppend(const JetDatabase& db, const std::string& path, std::string_view table);

namespace writer {
// UTF-8 to the bytes a text or memo field stores. Throws Unsupported for
// invalid UTF-8, or for characters the Jet 3 code page lacks.
std::vector<std::uint8_t> EncodeText(JetVersion version, std::uint16_t codePage, bool compress, std::string_view utf8,
                                     const std::string& path);
// The number of UTF-16 units of valid UTF-8 text.
std::size_t Utf16Length(std::string_view utf8);
}

} // namespace quorlin::store
