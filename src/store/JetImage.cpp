#include "JetImage.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "AtomicFile.h"
#include "JetUsageMap.h"
#include "JetWriter.h"
#include "WriterSupport.h"

namespace quorlin::store {

using jet::PutU16;
using jet::PutU32;
using jet::U16;
using jet::U32;
using writer::Num;
using writer::Unsupported;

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

} // namespace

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

} // namespace quorlin::store
