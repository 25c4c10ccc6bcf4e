#pragma once
// The write side of the Jet engine: a file's pages, decoded, held in memory
// as they are touched and, past a bounded window, written out into the file
// that replaces it. The rows go in through TableAppender (TableAppender.h).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "JetFormat.h"
#include "StoreTypes.h"

namespace quorlin::store {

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

} // namespace quorlin::store
