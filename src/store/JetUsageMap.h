/*
 * Loads one usage map row into memory, lets callers test, change and search its pages, and writes
 * the result back into the same row. The constructor reads either stored form into bits_; Get, Set
 * and LastWhere work on that copy alone, so a change reaches the image when Store runs. Store
 * picks the form anew and may allocate map pages, which lengthens the work for the global map
 * because those pages must be described as well. The row itself keeps its length throughout.
 */
#pragma once
// The usage maps of a JetImage, for the image itself and the row appender.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "JetFormat.h"
#include "JetImage.h"
#include "WriterSupport.h"

namespace quorlin::store {

// One usage map row, loaded into a bit per page and written back in the
// smallest form that holds it: inline while the pages fit one window,
// otherwise a reference map over 0x05 pages. The global map (page 1, row 0)
// marks free pages; pages past the end of the file count as free.
class JetImage::UsageMapEditor {
public:
    // Keeps a pointer to the image, which must therefore outlive the editor. A row or map page
    // that does not have the expected shape is reported through the image's Damaged before its
    // bits are used.
    UsageMapEditor(JetImage& image, jet::RowPointer where, bool global) : image_(&image), where_(where), global_(global)
    {
        Locate();
        const std::uint8_t* row = image_->page(where_.page) + rowStart_;
        type_ = row[0];
        std::size_t ps = image_->pageSize();
        if (type_ == 0) {
            if (rowLength_ < 5)
                image_->Damaged("usage map row too short");
            start_ = jet::U32(row + 1);
            // After the type byte and the four-byte start page, each remaining byte holds eight
            // pages, lowest bit first. A 69-byte row has 64 such bytes and so covers 512 pages
            // from start_.
            std::size_t bits = (rowLength_ - 5) * 8;
            for (std::size_t i = 0; i < bits; ++i) {
                if (row[5 + i / 8] & (1u << (i % 8))) {
                    std::uint64_t p = std::uint64_t(start_) + i;
                    // Bits for pages past the end of the file are dropped, so Get answers false
                    // for them even in the global map; the write functions put them back for that
                    // map.
                    if (p < image_->pageCount())
                        Set(static_cast<std::uint32_t>(p), true);
                }
            }
            if (global_)
                coveredEnd_ = std::uint64_t(start_) + bits;
        } else if (type_ == 1) {
            // A reference row is a type byte followed by four-byte page numbers, so 69 bytes give
            // 17 slots. Each map page has a bitmap after its first 4 bytes: with 4096-byte pages
            // that is 32736 pages per slot, and slot j starts at page j * 32736.
            std::size_t entries = (rowLength_ - 1) / 4;
            std::size_t perPage = (ps - 4) * 8;
            refPages_.assign(entries, 0);
            for (std::size_t j = 0; j < entries; ++j) {
                std::uint32_t mp = jet::U32(row + 1 + 4 * j);
                // A slot that is not a positive page number holds no map page
                // (Access leaves such values, 0xFFFFFF80 for one, in unused
                // slots); it is written back as it was while no page needs it.
                if (static_cast<std::int32_t>(mp) <= 0) {
                    if (mp != 0)
                        keptSlots_.emplace_back(j, mp);
                    continue;
                }
                if (mp >= image_->pageCount() || image_->page(mp)[0] != jet::PageUsageMap)
                    image_->Damaged("usage map points at page " + writer::Num(mp) + ", which is not a map page");
                refPages_[j] = mp;
                const std::uint8_t* bitmap = image_->page(mp) + 4;
                for (std::size_t i = 0; i < perPage; ++i) {
                    if (bitmap[i / 8] & (1u << (i % 8))) {
                        std::uint64_t p = j * perPage + i;
                        if (p < image_->pageCount())
                            Set(static_cast<std::uint32_t>(p), true);
                    }
                }
                if (global_)
                    coveredEnd_ = std::max<std::uint64_t>(coveredEnd_, (j + 1) * perPage);
            }
        } else {
            image_->Damaged("usage map of unknown type " + std::to_string(type_));
        }
        if (global_) {
            // Pages of the file that the map does not cover are in use.
            std::uint32_t count = image_->pageCount();
            // The bits may end at the highest page that was set, so they are extended to the
            // file's length before the loop below indexes them by page.
            if (bits_.size() < count)
                bits_.resize(count, 0);
            for (std::uint32_t p = 0; p < count; ++p) {
                bool covered = type_ == 0 ? (p >= start_ && p < coveredEnd_)
                                          : (p / ((ps - 4) * 8) < refPages_.size() && refPages_[p / ((ps - 4) * 8)] != 0);
                if (!covered)
                    bits_[p] = 0;
            }
        }
    }

    bool Get(std::uint32_t page) const noexcept { return page < bits_.size() && bits_[page] != 0; }
    void Set(std::uint32_t page, bool on)
    {
        // Growing to at least double keeps a run of rising page numbers from copying the bits at
        // every step. The vector can thus be longer than the file, which is why Store also bounds
        // its scan by the page count.
        if (page >= bits_.size())
            bits_.resize(std::max<std::size_t>(page + 1, bits_.size() * 2), 0);
        bits_[page] = on ? 1 : 0;
    }
    // The highest page with its bit set that passes `accept`, or 0.
    template <class F>
    std::uint32_t LastWhere(F accept) const
    {
        // Searches from the top down and stops at the first match. Page 0 as a match would look
        // the same as no match.
        for (std::size_t p = bits_.size(); p-- > 0;)
            if (bits_[p] && accept(static_cast<std::uint32_t>(p)))
                return static_cast<std::uint32_t>(p);
        return 0;
    }

    // Writes the bits back. The row is located again first, so that its offsets are those of the
    // page as it stands now and not as it stood at loading. The global map takes its own path,
    // since it has to cover the whole file and not just the pages that are set.
    void Store()
    {
        Locate();
        std::size_t ps = image_->pageSize();
        std::size_t perPage = (ps - 4) * 8;
        std::size_t window = (rowLength_ - 5) * 8;
        if (global_) {
            StoreGlobal(ps, perPage, window);
            return;
        }
        std::uint32_t count = image_->pageCount();
        std::uint32_t first = UINT32_MAX, last = 0;
        for (std::uint32_t p = 0; p < std::min<std::size_t>(bits_.size(), count); ++p) {
            if (bits_[p]) {
                first = std::min(first, p);
                last = p;
            }
        }
        if (type_ == 0) {
            // With no page set, the old window start is kept and an all-zero bitmap is written.
            if (first == UINT32_MAX) {
                WriteInline(start_, window);
                return;
            }
            if (first >= start_ && std::uint64_t(last) < std::uint64_t(start_) + window) {
                WriteInline(start_, window);
                return;
            }
            // The window may move to wherever the pages are, its start rounded down to a multiple
            // of 8. If the first page is 1003 and the window 512 pages, the start becomes 1000 and
            // the last page may be up to 1511.
            std::uint32_t start = first / 8 * 8;
            if (std::uint64_t(last) < std::uint64_t(start) + window) {
                WriteInline(start, window);
                return;
            }
            // The pages no longer fit one window: becomes a reference map.
            type_ = 1;
            // The row's bytes are now counted as page slots instead of bits. All begin empty and
            // get map pages below.
            refPages_.assign((rowLength_ - 1) / 4, 0);
        }
        // The slots up to the one holding the last page. With 32736 pages per slot and a last page
        // of 40000, that is 40000 / 32736 + 1 = 2.
        std::size_t needed = first == UINT32_MAX ? 0 : last / perPage + 1;
        if (needed > refPages_.size())
            writer::Unsupported(image_->path(), "The file has grown past what a usage map can describe");
        for (std::size_t j = 0; j < needed; ++j) {
            bool any = false;
            for (std::size_t p = j * perPage; p < std::min<std::size_t>((j + 1) * perPage, bits_.size()) && !any; ++p)
                any = bits_[p] != 0;
            // A range without set pages gets no map page and its slot stays empty. A map page
            // already held is kept even when its range has become empty; its bitmap is then
            // written as zeros.
            if (any && refPages_[j] == 0)
                refPages_[j] = NewMapPage();
        }
        WriteReference(perPage, [this](std::uint64_t p) { return p < bits_.size() && bits_[p] != 0; });
    }

private:
    void Locate()
    {
        const std::uint8_t* pg = image_->page(where_.page);
        const jet::Layout& l = image_->layout();
        std::size_t ps = image_->pageSize();
        if (pg[0] != jet::PageData)
            image_->Damaged("usage map row on page " + writer::Num(where_.page) + ", which is not a data page");
        std::uint16_t rows = jet::U16(pg + l.dataRowCount);
        if (where_.row >= rows || l.dataFirstOffset + 2u * rows > ps)
            image_->Damaged("usage map row " + std::to_string(where_.row) + " missing on page " + writer::Num(where_.page));
        // Rows are laid down from the end of the page: row 0 ends at the page's end, and every
        // later row ends where the one before it starts. The mask removes the flag bits stored
        // along with the offset. At least 5 bytes are required, which keeps rowLength_ - 5 from
        // wrapping below zero.
        std::size_t start = jet::U16(pg + l.dataFirstOffset + 2u * where_.row) & jet::rowflag::OffsetMask;
        std::size_t end = where_.row == 0 ? ps : (jet::U16(pg + l.dataFirstOffset + 2u * (where_.row - 1)) & jet::rowflag::OffsetMask);
        if (start >= end || end > ps || start < l.dataFirstOffset + 2u * rows || end - start < 5)
            image_->Damaged("usage map row out of bounds on page " + writer::Num(where_.page));
        rowStart_ = start;
        rowLength_ = end - start;
    }

    // Takes a page from the image and marks it as a map page. Its bitmap is left to
    // WriteReference, which clears and fills everything from byte 4 on.
    std::uint32_t NewMapPage()
    {
        std::uint32_t p = image_->AllocatePage();
        std::uint8_t* pg = image_->page(p);
        pg[0] = jet::PageUsageMap;
        pg[1] = 0x01;
        return p;
    }

    void WriteInline(std::uint32_t start, std::size_t window)
    {
        std::uint8_t* row = image_->page(where_.page) + rowStart_;
        std::memset(row, 0, rowLength_);
        row[0] = 0;
        jet::PutU32(row + 1, start);
        start_ = start;
        // In the global map a bit past the end of the file is set, as such a page counts as free;
        // in a table's map it stays clear. The bound on p also keeps Get from being asked about a
        // page number cut to 32 bits.
        for (std::size_t i = 0; i < window; ++i) {
            std::uint64_t p = std::uint64_t(start) + i;
            bool on = global_ ? (p >= image_->pageCount() || Get(static_cast<std::uint32_t>(p)))
                              : (p < image_->pageCount() && Get(static_cast<std::uint32_t>(p)));
            if (on)
                row[5 + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        }
    }

    template <class F>
    void WriteReference(std::size_t perPage, F on)
    {
        std::uint8_t* row = image_->page(where_.page) + rowStart_;
        // Clearing the whole row removes what is left of an inline bitmap when the map has just
        // changed form. Kept values are then restored where the slot still has no page.
        std::memset(row, 0, rowLength_);
        row[0] = 1;
        for (const auto& [j, value] : keptSlots_)
            if (j < refPages_.size() && refPages_[j] == 0)
                jet::PutU32(row + 1 + 4 * j, value);
        for (std::size_t j = 0; j < refPages_.size(); ++j) {
            if (refPages_[j] == 0)
                continue;
            jet::PutU32(row + 1 + 4 * j, refPages_[j]);
            std::uint8_t* pg = image_->page(refPages_[j]);
            std::memset(pg + 4, 0, image_->pageSize() - 4);
            for (std::size_t i = 0; i < perPage; ++i)
                if (on(j * perPage + i))
                    pg[4 + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        }
    }

    void StoreGlobal(std::size_t ps, std::size_t perPage, std::size_t window)
    {
        (void)ps;
        // The inline form lasts while every page of the file is below the window's end: from start
        // 0 with 512 bits, up to 512 pages. Past that, the map turns into a reference map.
        if (type_ == 0 && std::uint64_t(image_->pageCount()) <= std::uint64_t(start_) + window) {
            WriteInline(start_, window);
            return;
        }
        if (type_ == 0) {
            type_ = 1;
            refPages_.assign((rowLength_ - 1) / 4, 0);
            if (start_ != 0)
                writer::Unsupported(image_->path(), "The global usage map starts past page 0");
        }
        // Every page of the file must be covered; a new map page is itself a
        // page of the file, so repeat until nothing more is needed.
        for (;;) {
            // The count is read afresh on each pass, because NewMapPage may have lengthened the
            // file. At 32736 pages per slot, 32736 pages need one slot and 32737 need two.
            std::size_t needed = (image_->pageCount() - 1) / perPage + 1;
            if (needed > refPages_.size())
                writer::Unsupported(image_->path(), "The file has grown past what the global usage map can describe");
            bool added = false;
            for (std::size_t j = 0; j < needed; ++j) {
                if (refPages_[j] == 0) {
                    refPages_[j] = NewMapPage();
                    added = true;
                }
            }
            if (!added)
                break;
        }
        // Taken after the loop, so that the new map pages are below it and are written by their
        // own bits, not as free pages past the end.
        std::uint32_t count = image_->pageCount();
        WriteReference(perPage, [this, count](std::uint64_t p) {
            return p >= count || Get(static_cast<std::uint32_t>(p));
        });
    }

    JetImage* image_;
    jet::RowPointer where_;
    bool global_;
    // Position of the row within its page, set by Locate.
    std::size_t rowStart_ = 0, rowLength_ = 0;
    int type_ = 0;
    std::uint32_t start_ = 0;
    std::uint64_t coveredEnd_ = 0;
    // Indexed by slot; 0 means that the slot has no map page.
    std::vector<std::uint32_t> refPages_;
    std::vector<std::pair<std::size_t, std::uint32_t>> keptSlots_;  // slots holding no page, as read
    // One byte per page number, nonzero when the page's bit is set; in the global map that means
    // the page is free.
    std::vector<std::uint8_t> bits_;
};

} // namespace quorlin::store
