#include "JetText.h"
#include "JetWriter.h"
#include "TableAppender.h"
#include "JetIndexWriter.h"
#include "JetRelationships.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "AtomicFile.h"
#include "DateText.h"
#include "FileSource.h"
#include "JetDatabase.h"

namespace quorlin::store {

using jet::PutU16;
using jet::PutU32;
using jet::U16;
using jet::U32;

namespace {

void Rc4(const std::uint8_t* key, std::size_t keyLength, std::uint8_t* data, std::size_t length) noexcept
{
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + key[static_cast<std::size_t>(i) % keyLength]);
        std::swap(s[i], s[j]);
    }
    std::uint8_t a = 0, b = 0;
    for (std::size_t k = 0; k < length; ++k) {
        a = static_cast<std::uint8_t>(a + 1);
        b = static_cast<std::uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        data[k] ^= s[static_cast<std::uint8_t>(s[a] + s[b])];
    }
}

[[noreturn]] void Unsupported(const std::string& path, const std::string& message)
{
    throw StoreError(ErrorKind::Unsupported, path, path.empty() ? message : message + " (" + path + ")");
}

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

// Decodes UTF-8 into code points; false on invalid input.
bool DecodeUtf8(std::string_view s, std::vector<char32_t>& out)
{
    out.clear();
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(extra) >= s.size() && extra > 0)
            return false;
        for (int k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr char32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves
// undefined stand for the C1 controls of the same number, as the reader (and
// Windows) reads them.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool ToCp1252(char32_t cp, std::uint8_t& out)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        out = static_cast<std::uint8_t>(cp);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (Cp1252High[i] == cp) {
            out = static_cast<std::uint8_t>(0x80 + i);
            return true;
        }
    }
    return false;
}

std::string Num(std::uint32_t v)
{
    return std::to_string(v);
}

} // namespace

namespace writer {

namespace {
bool IsAscii(std::string_view s) noexcept
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}
} // namespace

std::size_t Utf16Length(std::string_view utf8)
{
    if (IsAscii(utf8))
        return utf8.size();
    std::vector<char32_t> cps;
    if (!DecodeUtf8(utf8, cps))
        return utf8.size();
    std::size_t n = 0;
    for (char32_t c : cps)
        n += c >= 0x10000 ? 2 : 1;
    return n;
}

std::vector<std::uint8_t> EncodeText(JetVersion version, std::uint16_t codePage, bool compress, std::string_view utf8,
                                     const std::string& path)
{
    std::vector<std::uint8_t> out;
    if (IsAscii(utf8) && utf8.find('\0') == std::string_view::npos) {
        // The common case: one byte per character, compressed in Jet 4.
        if (version == JetVersion::Jet3 || (compress && !utf8.empty() && utf8.size() <= 1024)) {
            std::size_t head = version == JetVersion::Jet3 ? 0 : 2;
            out.resize(head + utf8.size());
            if (head) {
                out[0] = 0xFF;
                out[1] = 0xFE;
            }
            if (!utf8.empty())
                std::memcpy(out.data() + head, utf8.data(), utf8.size());
            return out;
        }
    }
    std::vector<char32_t> cps;
    if (!DecodeUtf8(utf8, cps))
        Unsupported(path, "The text is not valid UTF-8");
    if (version == JetVersion::Jet3) {
        out.reserve(cps.size());
        for (char32_t c : cps) {
            std::uint8_t b = 0;
            bool ok = false;
            if (codePage == 1252 || codePage == 0)
                ok = ToCp1252(c, b);
            else if (c < 0x80) {
                ok = true;
                b = static_cast<std::uint8_t>(c);
            }
            if (!ok) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
                Unsupported(path, std::string("The character ") + buf + " cannot be stored in this Jet 3 file's code page " +
                                      std::to_string(codePage == 0 ? 1252 : codePage));
            }
            out.push_back(b);
        }
        return out;
    }
    std::vector<char16_t> units;
    units.reserve(cps.size());
    for (char32_t c : cps) {
        if (c >= 0x10000) {
            c -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    bool compressible = compress && !units.empty() && units.size() <= 1024 &&
                        std::all_of(units.begin(), units.end(), [](char16_t u) { return u >= 1 && u <= 0xFF; });
    if (compressible) {
        out.reserve(units.size() + 2);
        out.push_back(0xFF);
        out.push_back(0xFE);
        for (char16_t u : units)
            out.push_back(static_cast<std::uint8_t>(u));
        return out;
    }
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

} // namespace writer

// ---- Usage maps ---------------------------------------------------------

// One usage map row, loaded into a bit per page and written back in the
// smallest form that holds it: inline while the pages fit one window,
// otherwise a reference map over 0x05 pages. The global map (page 1, row 0)
// marks free pages; pages past the end of the file count as free.
class JetImage::UsageMapEditor {
public:
    UsageMapEditor(JetImage& image, jet::RowPointer where, bool global) : image_(&image), where_(where), global_(global)
    {
        Locate();
        const std::uint8_t* row = image_->page(where_.page) + rowStart_;
        type_ = row[0];
        std::size_t ps = image_->pageSize();
        if (type_ == 0) {
            if (rowLength_ < 5)
                image_->Damaged("usage map row too short");
            start_ = U32(row + 1);
            std::size_t bits = (rowLength_ - 5) * 8;
            for (std::size_t i = 0; i < bits; ++i) {
                if (row[5 + i / 8] & (1u << (i % 8))) {
                    std::uint64_t p = std::uint64_t(start_) + i;
                    if (p < image_->pageCount())
                        Set(static_cast<std::uint32_t>(p), true);
                }
            }
            if (global_)
                coveredEnd_ = std::uint64_t(start_) + bits;
        } else if (type_ == 1) {
            std::size_t entries = (rowLength_ - 1) / 4;
            std::size_t perPage = (ps - 4) * 8;
            refPages_.assign(entries, 0);
            for (std::size_t j = 0; j < entries; ++j) {
                std::uint32_t mp = U32(row + 1 + 4 * j);
                // A slot that is not a positive page number holds no map page
                // (Access leaves such values, 0xFFFFFF80 for one, in unused
                // slots); it is written back as it was while no page needs it.
                if (static_cast<std::int32_t>(mp) <= 0) {
                    if (mp != 0)
                        keptSlots_.emplace_back(j, mp);
                    continue;
                }
                if (mp >= image_->pageCount() || image_->page(mp)[0] != jet::PageUsageMap)
                    image_->Damaged("usage map points at page " + Num(mp) + ", which is not a map page");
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
        if (page >= bits_.size())
            bits_.resize(std::max<std::size_t>(page + 1, bits_.size() * 2), 0);
        bits_[page] = on ? 1 : 0;
    }
    // The highest page with its bit set that passes `accept`, or 0.
    template <class F>
    std::uint32_t LastWhere(F accept) const
    {
        for (std::size_t p = bits_.size(); p-- > 0;)
            if (bits_[p] && accept(static_cast<std::uint32_t>(p)))
                return static_cast<std::uint32_t>(p);
        return 0;
    }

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
            if (first == UINT32_MAX) {
                WriteInline(start_, window);
                return;
            }
            if (first >= start_ && std::uint64_t(last) < std::uint64_t(start_) + window) {
                WriteInline(start_, window);
                return;
            }
            std::uint32_t start = first / 8 * 8;
            if (std::uint64_t(last) < std::uint64_t(start) + window) {
                WriteInline(start, window);
                return;
            }
            // The pages no longer fit one window: becomes a reference map.
            type_ = 1;
            refPages_.assign((rowLength_ - 1) / 4, 0);
        }
        std::size_t needed = first == UINT32_MAX ? 0 : last / perPage + 1;
        if (needed > refPages_.size())
            Unsupported(image_->path(), "The file has grown past what a usage map can describe");
        for (std::size_t j = 0; j < needed; ++j) {
            bool any = false;
            for (std::size_t p = j * perPage; p < std::min<std::size_t>((j + 1) * perPage, bits_.size()) && !any; ++p)
                any = bits_[p] != 0;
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
            image_->Damaged("usage map row on page " + Num(where_.page) + ", which is not a data page");
        std::uint16_t rows = U16(pg + l.dataRowCount);
        if (where_.row >= rows || l.dataFirstOffset + 2u * rows > ps)
            image_->Damaged("usage map row " + std::to_string(where_.row) + " missing on page " + Num(where_.page));
        std::size_t start = U16(pg + l.dataFirstOffset + 2u * where_.row) & jet::rowflag::OffsetMask;
        std::size_t end = where_.row == 0 ? ps : (U16(pg + l.dataFirstOffset + 2u * (where_.row - 1)) & jet::rowflag::OffsetMask);
        if (start >= end || end > ps || start < l.dataFirstOffset + 2u * rows || end - start < 5)
            image_->Damaged("usage map row out of bounds on page " + Num(where_.page));
        rowStart_ = start;
        rowLength_ = end - start;
    }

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
        PutU32(row + 1, start);
        start_ = start;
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
        std::memset(row, 0, rowLength_);
        row[0] = 1;
        for (const auto& [j, value] : keptSlots_)
            if (j < refPages_.size() && refPages_[j] == 0)
                PutU32(row + 1 + 4 * j, value);
        for (std::size_t j = 0; j < refPages_.size(); ++j) {
            if (refPages_[j] == 0)
                continue;
            PutU32(row + 1 + 4 * j, refPages_[j]);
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
        if (type_ == 0 && std::uint64_t(image_->pageCount()) <= std::uint64_t(start_) + window) {
            WriteInline(start_, window);
            return;
        }
        if (type_ == 0) {
            type_ = 1;
            refPages_.assign((rowLength_ - 1) / 4, 0);
            if (start_ != 0)
                Unsupported(image_->path(), "The global usage map starts past page 0");
        }
        // Every page of the file must be covered; a new map page is itself a
        // page of the file, so repeat until nothing more is needed.
        for (;;) {
            std::size_t needed = (image_->pageCount() - 1) / perPage + 1;
            if (needed > refPages_.size())
                Unsupported(image_->path(), "The file has grown past what the global usage map can describe");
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
        std::uint32_t count = image_->pageCount();
        WriteReference(perPage, [this, count](std::uint64_t p) {
            return p >= count || Get(static_cast<std::uint32_t>(p));
        });
    }

    JetImage* image_;
    jet::RowPointer where_;
    bool global_;
    std::size_t rowStart_ = 0, rowLength_ = 0;
    int type_ = 0;
    std::uint32_t start_ = 0;
    std::uint64_t coveredEnd_ = 0;
    std::vector<std::uint32_t> refPages_;
    std::vector<std::pair<std::size_t, std::uint32_t>> keptSlots_;  // slots holding no page, as read
    std::vector<std::uint8_t> bits_;
};

// ---- JetImage -----------------------------------------------------------

namespace {

std::atomic<std::size_t> mostHeld{0};
std::atomic<std::size_t> writtenOut{0};

void NoteHeld(std::size_t held) noexcept
{
    std::size_t seen = mostHeld.load(std::memory_order_relaxed);
    while (held > seen && !mostHeld.compare_exchange_weak(seen, held, std::memory_order_relaxed)) {
    }
}

} // namespace

std::size_t MostPagesHeld() noexcept
{
    return mostHeld.load();
}

std::size_t PagesWrittenOut() noexcept
{
    return writtenOut.load();
}

void ResetWriterCounts() noexcept
{
    mostHeld = 0;
    writtenOut = 0;
}

JetImage::JetImage(JetVersion version, std::string path, std::uint32_t pages)
    : path_(std::move(path)), version_(version), layout_(&jet::LayoutOf(version)),
      pageSize_(static_cast<std::size_t>(layout_->pageSize)), count_(pages)
{
    for (std::uint32_t p = 0; p < pages; ++p)
        store_->held[p].bytes.assign(pageSize_, 0);
    peakHeld_ = store_->held.size();
    NoteHeld(peakHeld_);
}

JetImage JetImage::FromPages(const jet::Pages& pages)
{
    JetImage image(pages.version(), pages.path(), 0);
    image.source_ = &pages;
    image.count_ = pages.count();
    image.dbKey_ = pages.header().dbKey;
    return image;
}

JetImage::JetImage(JetImage&&) noexcept = default;
JetImage& JetImage::operator=(JetImage&&) noexcept = default;
JetImage::~JetImage() = default;

std::uint8_t* JetImage::Held(std::uint32_t number) const
{
    if (number >= count_)
        Damaged("page " + Num(number) + " lies past the end of the file");
    auto it = store_->held.find(number);
    if (it != store_->held.end()) {
        it->second.touched = ++clock_;
        return it->second.bytes.data();
    }
    HeldPage& copy = store_->held[number];
    copy.touched = ++clock_;
    if (number < store_->spilled.size() && store_->spilled[number]) {
        // Written out earlier: read back from the temporary file, and decoded.
        copy.bytes.resize(pageSize_);
        try {
            store_->sink->Get(std::uint64_t(number) * pageSize_, copy.bytes);
        } catch (...) {
            store_->held.erase(number);
            throw;
        }
        EncodePage(number, copy.bytes.data());
        store_->spilled[number] = false;
    } else {
        // A page of the file, read (and decoded) when first touched.
        jet::ByteView v = source_->pageInto(number, scratch_);
        if (v.size() != pageSize_) {
            store_->held.erase(number);
            source_->Damaged("page of the wrong size");
        }
        copy.bytes.assign(v.begin(), v.end());
        copy.fromSource = true;
    }
    peakHeld_ = std::max(peakHeld_, store_->held.size());
    NoteHeld(store_->held.size());
    return copy.bytes.data();
}

void JetImage::SetWindow(std::size_t windowPages, std::function<PageCopy&()> sink)
{
    window_ = windowPages;
    openSink_ = std::move(sink);
}

void JetImage::Trim()
{
    if (window_ == 0 || store_->held.size() <= window_ || !openSink_)
        return;
    if (!store_->sink)
        store_->sink = &openSink_();
    // The older half goes, written in runs of consecutive pages.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byAge;
    byAge.reserve(store_->held.size());
    for (const auto& [number, page] : store_->held)
        byAge.emplace_back(page.touched, number);
    const std::size_t keep = window_ / 2;
    const std::size_t drop = byAge.size() - keep;
    std::nth_element(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(drop - 1), byAge.end());
    // A page of the file that is as the file has it is only let go: the
    // copy brings it into the new file, and a later touch reads it again.
    std::vector<std::uint32_t> numbers;
    numbers.reserve(drop);
    for (std::size_t i = 0; i < drop; ++i) {
        const std::uint32_t number = byAge[i].second;
        const HeldPage& page = store_->held[number];
        if (page.fromSource) {
            const jet::ByteView v = source_->pageInto(number, scratch_);
            if (v.size() == pageSize_ && std::memcmp(v.data(), page.bytes.data(), pageSize_) == 0) {
                store_->held.erase(number);
                continue;
            }
        }
        numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    if (store_->spilled.size() < count_)
        store_->spilled.resize(count_, false);
    std::vector<std::uint8_t> run;
    std::size_t i = 0;
    while (i < numbers.size()) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1 && j + 1 - i < 256)
            ++j;
        run.resize((j - i + 1) * pageSize_);
        for (std::size_t k = i; k <= j; ++k) {
            std::uint8_t* at = run.data() + (k - i) * pageSize_;
            std::memcpy(at, store_->held[numbers[k]].bytes.data(), pageSize_);
            EncodePage(numbers[k], at);
        }
        store_->sink->Put(std::uint64_t(numbers[i]) * pageSize_, run);
        for (std::size_t k = i; k <= j; ++k) {
            store_->held.erase(numbers[k]);
            store_->spilled[numbers[k]] = true;
            ++spilledCount_;
            writtenOut.fetch_add(1, std::memory_order_relaxed);
        }
        i = j + 1;
    }
}

std::shared_ptr<const jet::Pages> JetImage::CurrentPages() const
{
    if (!source_)
        return std::make_shared<const jet::Pages>(path_, std::make_shared<const jet::Bytes>(Encode()));
    // The held pages are shared with the view, so that it stays sound when
    // the image moves; it sees pages added, changed or written out later too.
    const JetVersion version = version_;
    const std::uint32_t key = dbKey_;
    const std::size_t size = pageSize_;
    return std::make_shared<const jet::Pages>(
        *source_, count_, [store = store_, version, key, size](std::uint32_t number) -> const std::uint8_t* {
            const auto it = store->held.find(number);
            if (it != store->held.end())
                return it->second.bytes.data();
            if (number < store->spilled.size() && store->spilled[number]) {
                store->readBack.resize(size);
                store->sink->Get(std::uint64_t(number) * size, store->readBack);
                EncodePageBytes(version, key, size, number, store->readBack.data());
                return store->readBack.data();
            }
            return nullptr;
        });
}

std::uint8_t* JetImage::page(std::uint32_t number)
{
    return Held(number);
}

const std::uint8_t* JetImage::page(std::uint32_t number) const
{
    return Held(number);
}

void JetImage::Damaged(const std::string& what) const
{
    throw StoreError(ErrorKind::Damaged, path_, "The database " + path_ + " is damaged: " + what);
}

std::uint32_t JetImage::AllocatePage()
{
    std::uint32_t number = pageCount();
    if (number >= 0xFFFFFFu)
        Unsupported(path_, "The file has reached the largest size the format allows");
    HeldPage& page = store_->held[number];
    page.bytes.assign(pageSize_, 0);
    page.touched = ++clock_;
    ++count_;
    peakHeld_ = std::max(peakHeld_, store_->held.size());
    NoteHeld(store_->held.size());
    if (global_)
        global_->Set(number, false);
    return number;
}

void JetImage::FreePage(std::uint32_t number)
{
    std::memset(page(number), 0, pageSize_);
    if (global_)
        global_->Set(number, true);
}

void JetImage::UpdateUsageMap(jet::RowPointer where, const std::vector<std::uint32_t>& pages, bool on)
{
    UsageMapEditor map(*this, where, false);
    for (std::uint32_t p : pages)
        map.Set(p, on);
    map.Store();
}

void JetImage::LoadGlobalMap()
{
    if (pageCount() < 2 || page(1)[0] != jet::PageData)
        return;
    global_ = std::make_unique<UsageMapEditor>(*this, jet::RowPointer{1, 0}, true);
}

void JetImage::Flush()
{
    if (global_)
        global_->Store();
}

void JetImage::EncodePage(std::uint32_t number, std::uint8_t* bytes) const
{
    EncodePageBytes(version_, dbKey_, pageSize_, number, bytes);
}

void JetImage::EncodePageBytes(JetVersion version, std::uint32_t dbKey, std::size_t pageSize, std::uint32_t number,
                               std::uint8_t* bytes)
{
    if (number == 0) {
        std::size_t encoded = version == JetVersion::Jet3 ? jet::header::Jet3EncodedLength : jet::header::Jet4EncodedLength;
        Rc4(jet::HeaderKey.data(), jet::HeaderKey.size(), bytes + jet::header::EncodedStart, encoded);
    } else if (dbKey != 0) {
        std::uint32_t k = dbKey ^ number;
        std::uint8_t key[4] = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
                               static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 24)};
        Rc4(key, 4, bytes, pageSize);
    }
}

std::vector<std::uint8_t> JetImage::Encode() const
{
    std::vector<std::uint8_t> out(pageSize_ * count_);
    for (std::uint32_t p = 0; p < count_; ++p) {
        std::uint8_t* at = out.data() + pageSize_ * p;
        auto it = store_->held.find(p);
        if (it != store_->held.end()) {
            std::memcpy(at, it->second.bytes.data(), pageSize_);
        } else if (p < store_->spilled.size() && store_->spilled[p]) {
            // Already encoded where it was written.
            store_->sink->Get(std::uint64_t(p) * pageSize_, std::span<std::uint8_t>(at, pageSize_));
            continue;
        } else {
            jet::ByteView v = source_->pageInto(p, scratch_);
            if (v.size() != pageSize_)
                source_->Damaged("page of the wrong size");
            std::memcpy(at, v.data(), pageSize_);
        }
        EncodePage(p, at);
    }
    return out;
}

std::vector<PageWrite> JetImage::EncodeTouched() const
{
    std::vector<PageWrite> out;
    out.reserve(store_->held.size());
    for (const auto& [number, page] : store_->held) {
        PageWrite w;
        w.offset = std::uint64_t(number) * pageSize_;
        w.bytes = page.bytes;
        EncodePage(number, w.bytes.data());
        out.push_back(std::move(w));
    }
    return out;
}

// ---- Values -------------------------------------------------------------

namespace {

std::string Trimmed(std::string_view s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return std::string(s.substr(a, b - a));
}

[[noreturn]] void BadValue(const std::string& path, const jet::ColumnDef& c, std::string_view value, const char* what)
{
    std::string shown(value.substr(0, 40));
    Unsupported(path, "The value \"" + shown + "\" cannot be stored in field " + c.name + ": " + what);
}

bool ParseInt(std::string_view s, std::int64_t& out)
{
    std::string t = Trimmed(s);
    if (t.empty())
        return false;
    const char* b = t.data();
    const char* e = t.data() + t.size();
    if (*b == '+')
        ++b;
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e;
}

bool ParseDouble(std::string_view s, double& out)
{
    std::string t = Trimmed(s);
    if (t.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(t.c_str(), &end);
    return end == t.c_str() + t.size() && std::isfinite(out);
}

bool ParseDate(std::string_view s, double& out)
{
    return jet::ParseDateText(Trimmed(s), out);
}

// Currency: a signed 64-bit count of ten-thousandths, so from
// -922337203685477.5808 to 922337203685477.5807.
bool ParseMoney(std::string_view s, std::int64_t& out)
{
    std::string t = Trimmed(s);
    bool negative = false;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        negative = t[i] == '-';
        ++i;
    }
    constexpr std::uint64_t MaxWhole = 922337203685477;
    std::uint64_t whole = 0, frac = 0;
    int fracDigits = 0;
    bool digits = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        whole = whole * 10 + static_cast<std::uint64_t>(t[i] - '0');
        if (whole > MaxWhole)
            return false;
        digits = true;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            if (fracDigits == 4)
                return false;
            frac = frac * 10 + static_cast<std::uint64_t>(t[i] - '0');
            ++fracDigits;
            digits = true;
        }
    }
    if (!digits || i != t.size())
        return false;
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    const std::uint64_t magnitude = whole * 10000 + frac;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit)
        return false;
    out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseHex(std::string_view s, std::vector<std::uint8_t>& out)
{
    std::string t = Trimmed(s);
    if (t.size() % 2)
        return false;
    out.clear();
    for (std::size_t i = 0; i < t.size(); i += 2) {
        int a = HexDigit(t[i]), b = HexDigit(t[i + 1]);
        if (a < 0 || b < 0)
            return false;
        out.push_back(static_cast<std::uint8_t>(a * 16 + b));
    }
    return true;
}

// The bytes of a GUID in the order it is written, taken from the order it is
// stored in: the first three groups are stored little-endian.
constexpr std::size_t GuidStoredOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

bool ParseGuid(std::string_view s, std::uint8_t out[16])
{
    std::string t = Trimmed(s);
    if (t.size() == 38 && t.front() == '{' && t.back() == '}')
        t = t.substr(1, 36);
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
        return false;
    std::string h;
    for (char c : t)
        if (c != '-')
            h += c;
    std::vector<std::uint8_t> b;
    if (!ParseHex(h, b) || b.size() != 16)
        return false;
    for (int i = 0; i < 16; ++i)
        out[i] = b[GuidStoredOrder[i]];
    return true;
}

// A new random (version 4) GUID, as a Replication ID AutoNumber gets one.
void NewGuid(std::uint8_t out[16])
{
    std::random_device random;
    std::uint8_t b[16];
    for (int i = 0; i < 16; i += 4) {
        const std::uint32_t r = random();
        for (int k = 0; k < 4; ++k)
            b[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    for (int i = 0; i < 16; ++i)
        out[i] = b[GuidStoredOrder[i]];
}

bool ParseBool(std::string_view s, bool& out)
{
    std::string t = Trimmed(s);
    for (char& c : t)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (t == "true" || t == "yes" || t == "on" || t == "1" || t == "-1") {
        out = true;
        return true;
    }
    if (t == "false" || t == "no" || t == "off" || t == "0") {
        out = false;
        return true;
    }
    return false;
}

} // namespace

// ---- TableAppender ------------------------------------------------------

struct TableAppender::State {
    std::unique_ptr<JetImage::UsageMapEditor> owned, free;
    struct LongValueMaps {
        int columnNumber = 0;
        std::unique_ptr<JetImage::UsageMapEditor> owned, free;
        std::uint32_t page = 0;   // current LVAL page
    };
    std::vector<LongValueMaps> longValueMaps;
    std::uint32_t sharedLvalPage = 0;   // LVAL page of columns without maps
    std::uint32_t dataPage = 0;         // current data page, 0 for none
    std::uint32_t baseRowCount = 0;
    std::uint32_t autonumber = 0;
    std::uint16_t codePage = 1252;
    std::size_t fixedSize = 0;
    int varCount = 0;
    int rowColumns = 0;
    std::vector<std::size_t> varOrder;  // column indexes ordered by variable index
    std::vector<int> byVarIndex;        // column index of each variable index, -1 for a gap
};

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
            if (c.type != TypeBoolean)
                s.fixedSize = std::max<std::size_t>(s.fixedSize, static_cast<std::size_t>(c.fixedOffset + c.length));
        } else {
            s.varOrder.push_back(i);
            s.varCount = std::max(s.varCount, c.varIndex + 1);
        }
    }
    std::sort(s.varOrder.begin(), s.varOrder.end(),
              [this](std::size_t a, std::size_t b) { return def_.columns[a].varIndex < def_.columns[b].varIndex; });
    // Variable indexes may have gaps where columns were deleted; a gap gets
    // an empty entry in each row's offset table.
    s.byVarIndex.assign(static_cast<std::size_t>(s.varCount), -1);
    for (std::size_t idx : s.varOrder) {
        int vi = def_.columns[idx].varIndex;
        if (vi < 0 || vi >= s.varCount || s.byVarIndex[static_cast<std::size_t>(vi)] >= 0)
            image.Damaged("two variable-length columns share an index in table definition " + Num(def_.tdefPage));
        s.byVarIndex[static_cast<std::size_t>(vi)] = static_cast<int>(idx);
    }
    s.rowColumns = maxNumber + 1;
    if (image.version() == JetVersion::Jet3 && s.rowColumns > 255)
        Unsupported(path, "Cannot append to a Jet 3 table of more than 255 columns");

    // The table's last data page is where new rows go first.
    std::uint32_t tdef = def_.tdefPage;
    JetImage* img = image_;
    s.dataPage = s.owned->LastWhere([img, tdef](std::uint32_t p) {
        if (p >= img->pageCount())
            return false;
        const std::uint8_t* pg = img->page(p);
        return pg[0] == jet::PageData && U32(pg + 4) == tdef;
    });
}

TableAppender::TableAppender(TableAppender&&) noexcept = default;
TableAppender::~TableAppender() = default;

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
    std::uint16_t rows = U16(pg + l.dataRowCount);
    if (rows >= 255)
        return false;
    std::size_t table = l.dataFirstOffset + 2u * rows;
    if (table > ps)
        return false;
    lowest = ps;
    for (std::uint16_t i = 0; i < rows; ++i) {
        std::size_t off = U16(pg + l.dataFirstOffset + 2u * i) & jet::rowflag::OffsetMask;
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
    if (lowest < table + 2)
        return false;
    return lowest - table - 2 >= length;
}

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
    if (lval)
        std::memcpy(pg + 4, "LVAL", 4);
    else
        PutU32(pg + 4, owner);
}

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
    if (values.size() != def_.columns.size())
        throw StoreError(ErrorKind::MissingField, path, "The row does not match the table's columns (" + path + ")");

    // Everything that may refuse the row happens before the image changes, so
    // a refused row leaves the table as it was, ready for the next one.
    Prepared row;
    thread_local std::vector<jet::Cell> cells;
    try {
        EncodeValues(values, row);
        LayOut(row);
        // The row's index keys, checked against the unique and required
        // rules, and its parents under enforced relationships.
        if (indexes_ || parents_) {
            cells.resize(def_.columns.size());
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
        if (e.kind() != ErrorKind::Unsupported)
            throw;
        throw UnstorableRow(e.path(), e.what());
    }

    // From here on the image changes.
    StoreLongValues(row);
    const jet::RowPointer where = PlaceOnDataPage(RowBytes(row));
    if (indexes_)
        indexes_->Commit(where);
    if (parents_)
        parents_->Added(cells);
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
        if ((c.flags & (0x04 | 0x40)) && c.type == TypeGuid && !v) {
            // A Replication ID AutoNumber: a new GUID for a row that names none.
            e.present = true;
            e.bytes.resize(16);
            NewGuid(e.bytes.data());
            continue;
        }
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
        if (c.fixed() && c.type != TypeBoolean) {
            if (e.bytes.size() != static_cast<std::size_t>(c.length))
                BadValue(path, c, t, "the field's stored size differs from its type");
        }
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
        if (e.longValue && e.present)
            e.longInline = e.bytes.size() <= 64;
    }
    std::size_t& varBytes = row.varBytes;
    std::size_t maxRow = std::min<std::size_t>(l.maxRowSize, ps - l.dataFirstOffset - 2);
    if (layoutSize(varBytes) > maxRow) {
        // Too large with its short long values inline: move them all out.
        for (std::size_t idx : s.varOrder) {
            Encoded& e = row.enc[idx];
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
            PutU32(f.data(), length | 0x80000000u);
            continue;
        }
        // The column's own maps, or the shared page for columns without any.
        State::LongValueMaps* maps = nullptr;
        for (State::LongValueMaps& m : s.longValueMaps)
            if (m.columnNumber == def_.columns[idx].number)
                maps = &m;
        std::uint32_t& current = maps ? maps->page : s.sharedLvalPage;
        auto putLval = [&](const std::uint8_t* data, std::size_t size) -> std::uint32_t {
            std::size_t lowest = 0;
            if (current == 0 || !Fits(l, ps, image_->page(current), size, lowest)) {
                if (current != 0 && maps)
                    maps->free->Set(current, false);
                current = image_->AllocatePage();
                InitDataPage(l, ps, image_->page(current), 0, true);
                if (maps) {
                    maps->owned->Set(current, true);
                    maps->free->Set(current, true);
                }
                Fits(l, ps, image_->page(current), size, lowest);
            }
            std::uint16_t row = PlaceRow(l, ps, image_->page(current), data, size, lowest);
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
        if (e.present)
            mask[static_cast<std::size_t>(c.number) / 8] |= static_cast<std::uint8_t>(1u << (c.number % 8));
        if (c.fixed() && c.type != TypeBoolean && e.present)
            std::memcpy(row.data() + countSize + static_cast<std::size_t>(c.fixedOffset), e.bytes.data(), e.bytes.size());
    }
    std::vector<std::size_t> offsets;
    offsets.reserve(s.byVarIndex.size() + 1);
    for (int column : s.byVarIndex) {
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
            std::size_t stored = (base + real - 1) / 256 == real ? real : real + 1;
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
    put(def_.rowCountOffset, s.baseRowCount + appended_);
    put(def_.autonumberOffset, s.autonumber);
    if (indexes_)
        indexes_->Write(*image_, def_);
}

// ---- Whole files --------------------------------------------------------

jet::TableDef TableToAppend(const JetDatabase& db, const std::string& path, std::string_view table)
{
    std::optional<TableInfo> info = db.findTable(table);
    if (!info)
        throw StoreError(ErrorKind::MissingTable, path, "No table named \"" + std::string(table) + "\" in " + path);
    // The definition, its usage maps (read by the appender) and the last data
    // page are all of the table an append reads.
    return jet::ReadTableDef(db.pages(), info->tdefPage);
}

namespace {

std::atomic<std::size_t>& WindowBytes()
{
    static std::atomic<std::size_t> bytes{8u << 20};
    return bytes;
}

constexpr std::size_t ProgressEvery = 65536;

void AppendAll(TableAppender& appender, const std::string& path, std::string_view table,
               const std::vector<std::string>& columns, const RowSource& next, JetImage& image,
               const RowProgress& progress = {})
{
    std::vector<int> map;
    for (const std::string& name : columns) {
        int index = appender.ColumnIndex(name);
        if (index < 0)
            throw StoreError(ErrorKind::MissingField, path,
                             "The table " + std::string(table) + " of " + path + " has no field \"" + name + "\"");
        map.push_back(index);
    }
    std::vector<std::optional<std::string>> values(appender.def().columns.size());
    TextRow r;
    std::size_t done = 0;
    while (next(r)) {
        if (r.size() > map.size())
            throw StoreError(ErrorKind::MissingField, path, "A row has more values than there are fields (" + path + ")");
        std::fill(values.begin(), values.end(), std::nullopt);
        for (std::size_t k = 0; k < r.size(); ++k)
            values[static_cast<std::size_t>(map[k])] = std::move(r[k]);
        appender.Append(values);
        image.Trim();
        if (progress && ++done % ProgressEvery == 0)
            progress(done);
    }
    appender.Flush();
}

RowSource FromVector(const std::vector<TextRow>& rows)
{
    return [&rows, i = std::size_t{0}](TextRow& row) mutable {
        if (i == rows.size())
            return false;
        row = rows[i++];
        return true;
    };
}

} // namespace

void SetWriteWindowBytes(std::size_t bytes) noexcept
{
    WindowBytes() = bytes;
}

std::size_t WriteWindowPages(std::size_t pageSize) noexcept
{
    const std::size_t bytes = WindowBytes().load();
    return bytes == 0 ? 0 : std::max<std::size_t>(bytes / pageSize, 4);
}

std::vector<std::uint8_t> AppendRowsToBytes(const std::string& path, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                            std::string_view password, std::string_view table,
                                            const std::vector<std::string>& columns, const std::vector<TextRow>& rows)
{
    JetDatabase db = JetDatabase::OpenBytes(path, std::move(bytes), password);
    JetImage image = JetImage::FromPages(db.pages());
    image.LoadGlobalMap();
    TableAppender appender(image, TableToAppend(db, path, table));
    AppendAll(appender, path, table, columns, FromVector(rows), image);
    image.Flush();
    return image.Encode();
}

std::size_t AppendRowsToFile(const std::string& path, std::string_view password, std::string_view table,
                             const std::vector<std::string>& columns, const std::vector<TextRow>& rows,
                             WriteReport* report)
{
    AppendRowsToFile(path, password, table, columns, FromVector(rows), report);
    return rows.size();
}

std::size_t AppendRowsToFile(const std::string& path, std::string_view password, std::string_view table,
                             const std::vector<std::string>& columns, const RowSource& next, WriteReport* report,
                             const RowProgress& progress)
{
    // Locked before the read, so that no other writer's rows can land
    // between the read and the rename. Only the pages the append touches are
    // read; the others go into the new file by a kernel-side copy, which
    // starts now and runs while the rows are encoded. Pages beyond the
    // window go into that temporary file as the rows come.
    WriteLock lock = WriteLock::Acquire(path);
    const FileStamp stamp = StampOfFile(path);
    PageCopy copy = PageCopy::Start(path, lock, stamp);
    JetDatabase db = JetDatabase::OpenFile(DiskFile::Open(path), password);
    JetImage image = JetImage::FromPages(db.pages());
    image.SetWindow(WriteWindowPages(image.pageSize()), [&copy]() -> PageCopy& { return copy; });
    image.LoadGlobalMap();
    TableAppender appender(image, TableToAppend(db, path, table));
    const std::size_t before = appender.appended();
    AppendAll(appender, path, table, columns, next, image, progress);
    image.Flush();
    WriteReport written = WritePagesAtomically(path, lock, stamp, std::uint64_t(image.pageCount()) * image.pageSize(),
                                               image.EncodeTouched(), &copy);
    if (report)
        *report = std::move(written);
    return appender.appended() - before;
}

} // namespace quorlin::store
