#include "TermIndex.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/stat.h>

#include "Concurrently.h"
#include "GlossaryText.h"
#include "Logging.h"
#include "Suggestions.h"
#include "modDB.h"

namespace quorlin::lookup {

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::uint32_t offsetOf(const TextBlock& block)
{
    // Row starts are kept in 32 bits, so a block may hold at most 4294967295 bytes. A larger one
    // throws here instead of letting the offset wrap round.
    if (block.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("glossary text block too large");
    return static_cast<std::uint32_t>(block.size());
}

template <typename T>
std::size_t bytesOf(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

} // namespace

// ---- TextBlock --------------------------------------------------------------

TextBlock::TextBlock(TextBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr))
    , size_(std::exchange(other.size_, 0))
    , capacity_(std::exchange(other.capacity_, 0))
{
}

TextBlock& TextBlock::operator=(TextBlock&& other) noexcept
{
    // Without this test a self-move would free the block and leave data_ pointing at it.
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

TextBlock::~TextBlock() { std::free(data_); }

void TextBlock::resize(std::size_t capacity)
{
    // realloc moves a large block by remapping its pages, not by copying.
    void* moved = std::realloc(data_, capacity);
    // When realloc fails the old block is still allocated and data_ has not been overwritten, so
    // the text survives the throw.
    if (!moved)
        throw std::bad_alloc();
    data_ = static_cast<char*>(moved);
    capacity_ = capacity;
}

// Makes space behind the text without changing size_; the caller writes there and then sets the
// new end. A later call may move the block, so the returned pointer must not be kept.
char* TextBlock::Room(std::size_t bytes)
{
    if (bytes > capacity_ - size_) {
        if (bytes > std::numeric_limits<std::size_t>::max() / 2 - size_)
            throw std::bad_alloc();
        // Growing to at least double keeps many small appends cheap. With 250 of 256 bytes used
        // and 10 wanted, the largest of 260, 512 and 256 gives a new capacity of 512. The test
        // above keeps the sum from overflowing.
        resize(std::max({size_ + bytes, capacity_ * 2, std::size_t{256}}));
    }
    return data_ + size_;
}

void TextBlock::Append(std::string_view text)
{
    // `text` must not point into this same block, because Room may move it before the copy.
    char* at = Room(text.size());
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty())
        std::memcpy(at, text.data(), text.size());
    size_ += text.size();
}

void TextBlock::Reserve(std::size_t bytes)
{
    if (bytes > capacity_)
        resize(bytes);
}

void TextBlock::ShrinkToFit() noexcept
{
    if (size_ == capacity_)
        return;
    // realloc to zero bytes has no dependable result, so an empty block is freed by hand.
    if (size_ == 0) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        return;
    }
    // Shrinking keeps the block where it is; should it fail, the block
    // simply stays as large as it was.
    if (void* cut = std::realloc(data_, size_)) {
        data_ = static_cast<char*>(cut);
        capacity_ = size_;
    }
}

// ---- GlossaryTerms ----------------------------------------------------------

// ---- RowStarts ---------------------------------------------------------------

std::uint32_t RowStarts::longLength(Row row) const noexcept
{
    const auto it = std::lower_bound(long_.begin(), long_.end(), row,
                                     [](const std::pair<Row, std::uint32_t>& e, Row r) { return e.first < r; });
    return it->second;
}

RowStarts::Row RowStarts::RowAt(std::uint32_t at, Row from, Row last) const noexcept
{
    // The last block at or after from's that starts at or before `at`, then row by row.
    const auto first = blocks_.begin() + from / kBlock;
    const auto end = blocks_.begin() + std::min<std::size_t>(last / kBlock + 1, blocks_.size());
    const auto block = std::upper_bound(first, end, at) - blocks_.begin() - 1;
    Row row = std::max<Row>(from, static_cast<Row>(std::max<std::ptrdiff_t>(block, 0)) * kBlock);
    std::uint32_t start = (*this)[row];
    while (row < last && start + Length(row) <= at) {
        start += Length(row);
        ++row;
    }
    return row;
}

void RowStarts::Push(std::uint32_t end)
{
    const Row row = Rows();
    if (row % kBlock == 0)
        blocks_.push_back(end_);
    const std::uint32_t length = end - end_;
    lengths_.push_back(static_cast<std::uint8_t>(std::min<std::uint32_t>(length, kLong)));
    if (length >= kLong)
        long_.emplace_back(row, length);
    end_ = end;
}

void RowStarts::Reserve(std::size_t rows)
{
    blocks_.reserve(rows / kBlock + 1);
    lengths_.reserve(rows);
}

void RowStarts::ShrinkToFit()
{
    blocks_.shrink_to_fit();
    lengths_.shrink_to_fit();
    long_.shrink_to_fit();
}

std::size_t RowStarts::MemoryBytes() const noexcept
{
    return blocks_.capacity() * sizeof(std::uint32_t) + lengths_.capacity() + long_.capacity() * sizeof(long_[0]);
}

// ---- GlossaryTerms ----------------------------------------------------------

GlossaryTerms::GlossaryTerms() = default;

namespace {

// Numbers are stored 7 bits a byte, low bits first, the high bit set on
// every byte but the last: at most kNumberBytes bytes. Returns the end.
constexpr std::size_t kNumberBytes = 10;
char* WriteNumber(char* at, std::size_t n) noexcept
{
    for (;; n >>= 7) {
        *at++ = static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
        if (n <= 0x7F)
            return at;
    }
}

void PutNumber(TextBlock& block, std::size_t n)
{
    block.SetEnd(WriteNumber(block.Room(kNumberBytes), n));
}

std::size_t GetNumber(const char* data, std::size_t& at) noexcept
{
    std::size_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(data[at++]);
        n |= static_cast<std::size_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0)
            return n;
    }
}

// Where the entry of the row after the one at `at` begins in a block of key differences.
std::size_t SkipCase(const char* data, std::size_t at) noexcept
{
    const std::size_t head = GetNumber(data, at);
    if (head % 2 == 1)
        return at + head / 2;
    const bool capitals = head % 4 == 2;
    for (std::size_t c = 0; c < head / 4; ++c) {
        GetNumber(data, at);
        at += capitals ? 0 : 1;
    }
    return at;
}

} // namespace

std::string_view GlossaryTerms::Key(Row row, std::string& buffer) const
{
    const char* data = cases_.data();
    std::size_t at = caseBlocks_[row / kCaseBlock];
    for (Row r = row - row % kCaseBlock; r < row; ++r)
        at = SkipCase(data, at);
    const std::size_t head = GetNumber(data, at);
    if (head == 0)
        return LowerKey(row);
    if (head % 2 == 1) {
        buffer.assign(data + at, head / 2);
        return buffer;
    }
    buffer.assign(LowerKey(row));
    const bool capitals = head % 4 == 2;
    std::size_t position = 0;
    for (std::size_t c = 0; c < head / 4; ++c) {
        position += GetNumber(data, at);
        buffer[position] = capitals ? static_cast<char>(buffer[position] - 'a' + 'A') : data[at++];
        ++position;
    }
    return buffer;
}

std::string GlossaryTerms::Key(Row row) const
{
    std::string buffer;
    const std::string_view key = Key(row, buffer);
    return key.data() == buffer.data() ? std::move(buffer) : std::string(key);
}

// Reads the links from the first row on, one row after the other.
class GlossaryTerms::LinkCursor {
public:
    explicit LinkCursor(const GlossaryTerms& terms, Row from = 0)
        : terms_(terms)
        , row_(from)
        , at_(from < terms.size() ? terms.linkBlocks_[from / kLinkBlock] : terms.links_.size())
    {
    }
    // The link of the next row.
    std::optional<std::string_view> Next()
    {
        const Row row = row_++;
        if (terms_.noLink_[row])
            return std::nullopt;
        const char* data = terms_.links_.data();
        const std::size_t shared = static_cast<unsigned char>(data[at_++]);
        const std::size_t length = GetNumber(data, at_);
        link_.resize(shared);
        link_.append(terms_.links_.data() + at_, length);
        at_ += length;
        return std::string_view(link_);
    }

private:
    const GlossaryTerms& terms_;
    Row row_;
    std::size_t at_;
    std::string link_;
};

GlossaryTerms::~GlossaryTerms() = default;

namespace {

unsigned Workers()
{
    return static_cast<unsigned>(quorlin::tasks::UsableThreads());
}

// Rows in record order from rows in any order: sorted, or for a large share
// of the glossary marked in a bitmap and read back in order.
void InRecordOrder(std::vector<GlossaryTerms::Row>& rows, GlossaryTerms::Row count)
{
    if (rows.size() < count / 512 + 64) {
        std::sort(rows.begin(), rows.end());
        return;
    }
    std::vector<std::uint64_t> bits(count / 64 + 1);
    for (const GlossaryTerms::Row row : rows)
        bits[row / 64] |= std::uint64_t{1} << (row % 64);
    rows.clear();
    for (std::size_t w = 0; w < bits.size(); ++w)
        for (std::uint64_t b = bits[w]; b != 0; b &= b - 1)
            rows.push_back(static_cast<GlossaryTerms::Row>(w * 64 + static_cast<unsigned>(__builtin_ctzll(b))));
}

bool StartsWith(std::string_view text, std::string_view prefix) noexcept
{
    return text.size() >= prefix.size() && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

} // namespace

void GlossaryTerms::BuildSearchIndexes() const
{
    std::call_once(indexing_, [this] {
        std::vector<Row> byLower(size());
        for (Row row = 0; row < size(); ++row)
            byLower[row] = row;
        {
            // Every row's start at hand for the sort (a key's start is
            // otherwise added up from its block's), for its duration only.
            std::vector<std::uint32_t> starts(std::size_t{size()} + 1);
            std::uint32_t at = 0;
            for (Row row = 0; row < size(); ++row) {
                starts[row] = at;
                at += lowerStarts_.Length(row);
            }
            starts[size()] = at;
            const char* lower = lower_.data();
            quorlin::text::SortRowsByKey(byLower, [&](std::uint32_t row) {
                return std::string_view(lower + starts[row], starts[row + 1] - starts[row]);
            }, Workers());
        }
        suggest_ = std::make_unique<quorlin::text::SuggestIndex>(
            size(), [this](quorlin::text::SuggestIndex::Row row, std::string& buffer) { return Key(row, buffer); },
            Workers(), lower_.size());
        byLower_ = std::move(byLower);
        ready_.store(true, std::memory_order_release);
    });
}

const quorlin::text::SuggestIndex& GlossaryTerms::Suggestions() const
{
    BuildSearchIndexes();
    return *suggest_;
}

void GlossaryTerms::Builder::Reserve(std::size_t rows, std::size_t textBytes)
{
    terms_->lower_.Reserve(textBytes);
    terms_->links_.Reserve(textBytes);
    terms_->cases_.Reserve(rows * 3);
    terms_->lowerStarts_.Reserve(rows);
    terms_->caseBlocks_.reserve(rows / kCaseBlock + 1);
    terms_->linkBlocks_.reserve(rows / kLinkBlock + 1);
    terms_->noLink_.reserve(rows);
}

char* GlossaryTerms::Builder::Scratch::Room(std::size_t bytes)
{
    if (bytes > capacity_) {
        const std::size_t capacity = std::max({bytes, capacity_ * 2, std::size_t{64}});
        data_ = std::make_unique_for_overwrite<char[]>(capacity);
        capacity_ = capacity;
    }
    return data_.get();
}

void GlossaryTerms::Builder::Add(std::string_view key, std::optional<std::string_view> link)
{
    std::optional<std::string_view> stored;
    if (link) {
        char* at = links_[current_].Room(link->size());
        if (!link->empty())
            std::memcpy(at, link->data(), link->size());
        stored = std::string_view(at, link->size());
    }
    addRow(key, stored);
}

bool GlossaryTerms::Builder::AddRow(modDB::RowCursor& rows, int key, int link)
{
    // Both cells are decoded before anything is stored, so a cell that
    // does not read leaves nothing of the row.
    const std::size_t keyRoom = rows.FieldRoom(key);
    if (keyRoom == modDB::RowCursor::Null)
        return false; // a row without a Key is not a term
    char* keyAt = key_.Room(keyRoom);
    const std::string_view keyText(keyAt, static_cast<std::size_t>(rows.WriteField(key, keyAt) - keyAt));
    std::optional<std::string_view> linkText;
    if (link >= 0) {
        const std::size_t linkRoom = rows.FieldRoom(link);
        if (linkRoom != modDB::RowCursor::Null) {
            char* linkAt = links_[current_].Room(linkRoom);
            linkText = std::string_view(linkAt, static_cast<std::size_t>(rows.WriteField(link, linkAt) - linkAt));
        }
    }
    addRow(keyText, linkText);
    return true;
}

namespace {

// Stores a link as the number of its first bytes it shares with `last`, the
// length of the rest and the rest (`atBlockStart`: shares nothing).
void PutLink(TextBlock& links, std::string_view link, std::string_view last, bool atBlockStart)
{
    std::size_t shared = 0;
    if (!atBlockStart) {
        // The shared bytes, eight at a time where the first byte is the
        // lowest of a word.
        const std::size_t limit = std::min({link.size(), last.size(), std::size_t{255}});
        for (; std::endian::native == std::endian::little && shared + 8 <= limit; shared += 8) {
            std::uint64_t a, b;
            std::memcpy(&a, link.data() + shared, sizeof a);
            std::memcpy(&b, last.data() + shared, sizeof b);
            if (a != b) {
                shared += static_cast<std::size_t>(std::countr_zero(a ^ b)) / 8;
                break;
            }
        }
        while (shared < limit && link[shared] == last[shared])
            ++shared;
    }
    const std::size_t rest = link.size() - shared;
    char* at = links.Room(1 + kNumberBytes + rest);
    *at++ = static_cast<char>(shared);
    at = WriteNumber(at, rest);
    if (rest > 0)
        std::memcpy(at, link.data() + shared, rest);
    links.SetEnd(at + rest);
}

} // namespace

void GlossaryTerms::Builder::putLink(std::optional<std::string_view> link)
{
    GlossaryTerms& t = *terms_;
    const Row row = t.size();
    if (row % kLinkBlock == 0) {
        t.linkBlocks_.push_back(offsetOf(t.links_));
        blockStart_ = true;
    }
    t.noLink_.push_back(!link);
    if (!link)
        return;
    PutLink(t.links_, *link, std::string_view(links_[current_ ^ 1].data(), lastLength_), blockStart_);
    lastLength_ = link->size();
    current_ ^= 1;
    blockStart_ = false;
}

namespace {

// Calls `visit` with each position at which `a` and `b` (of `n` bytes each)
// differ, in order, comparing eight bytes at a time (where the first byte
// is the lowest of a word).
template <typename Visit>
void ForEachDifference(const char* a, const char* b, std::size_t n, Visit&& visit)
{
    std::size_t i = 0;
    for (; std::endian::native == std::endian::little && i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        for (std::uint64_t d = x ^ y; d != 0;) {
            const unsigned byte = static_cast<unsigned>(std::countr_zero(d)) / 8;
            visit(i + byte);
            d &= ~(std::uint64_t{0xFF} << (8 * byte));
        }
    }
    for (; i < n; ++i)
        if (a[i] != b[i])
            visit(i);
}

// Stores how `key` differs from its lower case `lower` (see cases_).
void PutCase(TextBlock& cases, std::string_view key, std::string_view lower)
{
    if (lower.size() != key.size()) {
        PutNumber(cases, key.size() * 2 + 1);
        cases.Append(key);
        return;
    }
    std::size_t changes = 0;
    bool capitals = true;
    ForEachDifference(key.data(), lower.data(), key.size(), [&](std::size_t i) {
        ++changes;
        capitals = capitals && lower[i] >= 'a' && lower[i] <= 'z' && key[i] == lower[i] - 'a' + 'A';
    });
    if (changes == 0) {
        PutNumber(cases, 0);
        return;
    }
    char* at = cases.Room(kNumberBytes + changes * (kNumberBytes + 1));
    at = WriteNumber(at, changes * 4 + (capitals ? 2 : 0));
    std::size_t next = 0;
    ForEachDifference(key.data(), lower.data(), key.size(), [&](std::size_t i) {
        at = WriteNumber(at, i - next);
        if (!capitals)
            *at++ = key[i];
        next = i + 1;
    });
    cases.SetEnd(at);
}

} // namespace

void GlossaryTerms::Builder::addRow(std::string_view key, std::optional<std::string_view> link)
{
    GlossaryTerms& t = *terms_;
    putLink(link);
    if (t.size() % kCaseBlock == 0)
        t.caseBlocks_.push_back(offsetOf(t.cases_));
    char* lower = t.lower_.Room(quorlin::text::LowerCaseRoom(key.size()));
    const char* lowerEnd = quorlin::text::WriteLowerCase(key, lower);
    t.lower_.SetEnd(lowerEnd);
    PutCase(t.cases_, key, std::string_view(lower, static_cast<std::size_t>(lowerEnd - lower)));
    t.lowerStarts_.Push(offsetOf(t.lower_));
}

std::shared_ptr<const GlossaryTerms> GlossaryTerms::Join(std::vector<std::shared_ptr<const GlossaryTerms>> parts,
                                                         unsigned threads)
{
    static_assert(kCaseBlock == RowStarts::kBlock && kLinkBlock == RowStarts::kBlock);
    constexpr Row kBlock = RowStarts::kBlock;
    const std::size_t n = parts.size();
    std::vector<std::uint64_t> rowBase(n + 1, 0);
    for (std::size_t p = 0; p < n; ++p)
        rowBase[p + 1] = rowBase[p] + parts[p]->size();
    if (rowBase[n] >= std::numeric_limits<Row>::max())
        throw std::length_error("glossary too large");
    const auto rows = static_cast<Row>(rowBase[n]);

    // First each part on its own: its links stored again as they fall in
    // the joined blocks of rows (each block's first link whole), and where
    // in the part each joined block begins. The keys' texts and differences
    // are stored row by row and are copied as they are.
    struct Piece {
        TextBlock links;
        std::vector<std::uint32_t> lowerBlocks, caseBlocks, linkBlocks;  // within the part
        std::vector<bool> noLink;  // taken only where some row has no link
        std::size_t linkless = 0;
        std::vector<std::pair<Row, std::uint32_t>> longRows;
    };
    std::vector<Piece> pieces(n);
    quorlin::tasks::RunConcurrently(n, std::max(1u, threads), [&](std::size_t p) {
        const GlossaryTerms& o = *parts[p];
        // Filled on this thread and moved into place when done, so that the
        // threads do not write the shared lines of neighbouring pieces.
        Piece piece;
        const auto base = static_cast<Row>(rowBase[p]);
        // The link the part's first is stored against: the last one before
        // it in its block, which earlier parts hold.
        std::string last;
        bool atBlockStart = true;
        const Row blockFirst = base - base % kBlock;
        for (std::size_t q = p; q-- > 0 && atBlockStart && rowBase[q + 1] > blockFirst;) {
            const GlossaryTerms& before = *parts[q];
            for (auto r = static_cast<Row>(rowBase[q + 1] - rowBase[q]);
                 r-- > 0 && rowBase[q] + r >= blockFirst;) {
                if (auto link = before.Link(r)) {
                    last = std::move(*link);
                    atBlockStart = false;
                    break;
                }
            }
        }
        const Row count = o.size();
        const std::size_t blocks = (base + count + kBlock - 1) / kBlock - (base + kBlock - 1) / kBlock;
        piece.lowerBlocks.reserve(blocks);
        piece.caseBlocks.reserve(blocks);
        piece.linkBlocks.reserve(blocks);
        piece.links.Reserve(o.links_.size() + o.links_.size() / 8 + 64);
        LinkCursor links(o);
        const char* cases = o.cases_.data();
        std::size_t caseAt = 0;
        std::uint32_t lowerAt = 0;
        for (Row r = 0; r < count; ++r) {
            if ((base + r) % kBlock == 0) {
                piece.lowerBlocks.push_back(lowerAt);
                piece.caseBlocks.push_back(static_cast<std::uint32_t>(caseAt));
                piece.linkBlocks.push_back(offsetOf(piece.links));
                atBlockStart = true;
            }
            if (const auto link = links.Next()) {
                PutLink(piece.links, *link, last, atBlockStart);
                last.assign(*link);
                atBlockStart = false;
            } else {
                ++piece.linkless;
            }
            caseAt = SkipCase(cases, caseAt);
            lowerAt += o.lowerStarts_.Length(r);
        }
        pieces[p] = std::move(piece);
    });

    // Then where each part's texts go in the joined blocks, and the copies.
    std::vector<std::uint64_t> lowerBase(n + 1, 0), caseBase(n + 1, 0), linkBase(n + 1, 0);
    std::vector<std::size_t> blockBase(n + 1, 0);
    for (std::size_t p = 0; p < n; ++p) {
        lowerBase[p + 1] = lowerBase[p] + parts[p]->lower_.size();
        caseBase[p + 1] = caseBase[p] + parts[p]->cases_.size();
        linkBase[p + 1] = linkBase[p] + pieces[p].links.size();
        blockBase[p + 1] = blockBase[p] + pieces[p].lowerBlocks.size();
    }
    constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();
    if (lowerBase[n] > kMaxOffset || caseBase[n] > kMaxOffset || linkBase[n] > kMaxOffset)
        throw std::length_error("glossary text block too large");

    auto joined = std::make_shared<GlossaryTerms>();
    GlossaryTerms& t = *joined;
    char* lower = t.lower_.Room(lowerBase[n]);
    char* cases = t.cases_.Room(caseBase[n]);
    char* links = t.links_.Room(linkBase[n]);
    t.lowerStarts_.blocks_.resize(blockBase[n]);
    t.lowerStarts_.lengths_.resize(rows);
    t.caseBlocks_.resize(blockBase[n]);
    t.linkBlocks_.resize(blockBase[n]);
    quorlin::tasks::RunConcurrently(n, std::max(1u, threads), [&](std::size_t p) {
        const GlossaryTerms& o = *parts[p];
        const Piece& piece = pieces[p];
        if (o.lower_.size() > 0)
            std::memcpy(lower + lowerBase[p], o.lower_.data(), o.lower_.size());
        if (o.cases_.size() > 0)
            std::memcpy(cases + caseBase[p], o.cases_.data(), o.cases_.size());
        if (piece.links.size() > 0)
            std::memcpy(links + linkBase[p], piece.links.data(), piece.links.size());
        if (o.size() > 0)
            std::memcpy(t.lowerStarts_.lengths_.data() + rowBase[p], o.lowerStarts_.lengths_.data(), o.size());
        for (std::size_t b = 0; b < piece.lowerBlocks.size(); ++b) {
            t.lowerStarts_.blocks_[blockBase[p] + b] = static_cast<std::uint32_t>(lowerBase[p] + piece.lowerBlocks[b]);
            t.caseBlocks_[blockBase[p] + b] = static_cast<std::uint32_t>(caseBase[p] + piece.caseBlocks[b]);
            t.linkBlocks_[blockBase[p] + b] = static_cast<std::uint32_t>(linkBase[p] + piece.linkBlocks[b]);
        }
        // What is left of the part for the end, and its memory given back
        // at once (where no one else holds it), so that the joined copy
        // grows while the parts shrink.
        Piece& rest = pieces[p];
        if (rest.linkless > 0)
            rest.noLink = o.noLink_;
        rest.longRows = o.lowerStarts_.long_;
        rest.links = TextBlock();
        rest.lowerBlocks = rest.caseBlocks = rest.linkBlocks = {};
        parts[p].reset();
    });
    t.lower_.SetEnd(lower + lowerBase[n]);
    t.cases_.SetEnd(cases + caseBase[n]);
    t.links_.SetEnd(links + linkBase[n]);
    t.lower_.ShrinkToFit();  // small blocks are given some room to spare
    t.cases_.ShrinkToFit();
    t.links_.ShrinkToFit();
    t.lowerStarts_.end_ = static_cast<std::uint32_t>(lowerBase[n]);
    t.noLink_.resize(rows);
    for (std::size_t p = 0; p < n; ++p) {
        for (const auto& [row, length] : pieces[p].longRows)
            t.lowerStarts_.long_.emplace_back(static_cast<Row>(rowBase[p] + row), length);
        const std::vector<bool>& noLink = pieces[p].noLink;  // empty when every row has a link
        for (std::size_t r = 0; r < noLink.size(); ++r)
            if (noLink[r])
                t.noLink_[rowBase[p] + r] = true;
    }
    t.lowerStarts_.long_.shrink_to_fit();
    return joined;
}

std::shared_ptr<const GlossaryTerms> GlossaryTerms::Builder::Finish()
{
    GlossaryTerms& t = *terms_;
    t.lower_.ShrinkToFit();
    t.links_.ShrinkToFit();
    t.cases_.ShrinkToFit();
    t.lowerStarts_.ShrinkToFit();
    t.caseBlocks_.shrink_to_fit();
    t.linkBlocks_.shrink_to_fit();
    t.noLink_.shrink_to_fit();
    std::shared_ptr<const GlossaryTerms> out = std::move(terms_);
    terms_ = std::make_shared<GlossaryTerms>();
    return out;
}

std::shared_ptr<const GlossaryTerms> GlossaryTerms::FromTexts(const QStringList& texts)
{
    Builder builder;
    builder.Reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts) {
        const QByteArray utf8 = text.toUtf8();
        builder.Add(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), std::nullopt);
    }
    return builder.Finish();
}

std::optional<std::string> GlossaryTerms::Link(Row row) const
{
    if (noLink_[row])
        return std::nullopt;
    LinkCursor links(*this, row - row % kLinkBlock);
    for (Row r = row - row % kLinkBlock; r < row; ++r)
        links.Next();
    return std::string(*links.Next());
}

void GlossaryTerms::FindPrefix(std::string_view prefix, std::vector<Row>& out) const
{
    const Row count = size();
    if (SearchIndexesReady() && !prefix.empty()) {
        // The matching keys are one run of the sorted rows, found by two
        // searches by halves: its rows are copied without reading their keys.
        const auto from = std::lower_bound(byLower_.begin(), byLower_.end(), prefix,
                                           [this](Row row, std::string_view p) { return LowerKey(row) < p; });
        const auto to = std::partition_point(from, byLower_.end(),
                                             [&](Row row) { return StartsWith(LowerKey(row), prefix); });
        std::vector<Row> rows(from, to);
        InRecordOrder(rows, count);
        out.insert(out.end(), rows.begin(), rows.end());
        return;
    }
    const char* block = lower_.data();
    const std::size_t n = prefix.size();
    std::uint32_t begin = 0;
    for (Row row = 0; row < count; ++row) {
        const std::uint32_t length = lowerStarts_.Length(row);
        if (length >= n && std::memcmp(block + begin, prefix.data(), n) == 0)
            out.push_back(row);
        begin += length;
    }
}

void GlossaryTerms::FindPiece(std::string_view piece, std::vector<Row>& out, unsigned threads) const
{
    if (piece.empty() || empty())
        return;
    // A large glossary is scanned in parts of its rows side by side.
    constexpr Row kRowsPerPart = 1 << 17;
    const Row count = size();
    const unsigned parts = std::min<unsigned>(threads > 0 ? threads : Workers(), (count + kRowsPerPart - 1) / kRowsPerPart);
    if (parts <= 1) {
        findPieceIn(piece, 0, count, out);
        return;
    }
    std::vector<std::vector<Row>> found(parts);
    quorlin::tasks::RunConcurrently(parts, parts, [&](std::size_t p) {
        std::vector<Row> rows;  // this thread's own, moved into place when done
        findPieceIn(piece, static_cast<Row>(std::uint64_t{count} * p / parts),
                    static_cast<Row>(std::uint64_t{count} * (p + 1) / parts), rows);
        found[p] = std::move(rows);
    });
    for (const std::vector<Row>& rows : found)
        out.insert(out.end(), rows.begin(), rows.end());
}

void GlossaryTerms::findPieceIn(std::string_view piece, Row first, Row last, std::vector<Row>& out) const
{
    const RowStarts& starts = lowerStarts_;
    const char* block = lower_.data();
    const std::size_t total = starts[last];
    std::size_t from = starts[first];
    Row row = first;
    // One search over the part's text; a hit that runs past the end of its
    // row is no hit, and neither is any later one starting in that row.
    while (from < total && row < last) {
        const void* hit = ::memmem(block + from, total - from, piece.data(), piece.size());
        if (!hit)
            return;
        const auto at = static_cast<std::uint32_t>(static_cast<const char*>(hit) - block);
        // The row holding `at`: the last whose start is at or before it (rows
        // of zero length share their start with the next row).
        row = starts.RowAt(at, row, last);
        const std::uint32_t end = starts[row] + starts.Length(row);
        if (at + piece.size() <= end)
            out.push_back(row);
        from = end;
        ++row;
    }
}

std::optional<GlossaryTerms::Row> GlossaryTerms::FindEqual(std::string_view lowered) const
{
    const Row count = size();
    if (SearchIndexesReady()) {
        // Equal keys are sorted in record order: the first is the first row.
        const auto it = std::lower_bound(byLower_.begin(), byLower_.end(), lowered,
                                         [this](Row row, std::string_view k) { return LowerKey(row) < k; });
        if (it != byLower_.end() && LowerKey(*it) == lowered)
            return *it;
        return std::nullopt;
    }
    const char* block = lower_.data();
    const std::size_t n = lowered.size();
    std::uint32_t begin = 0;
    for (Row row = 0; row < count; ++row) {
        const std::uint32_t length = lowerStarts_.Length(row);
        if (length == n && std::memcmp(block + begin, lowered.data(), n) == 0)
            return row;
        begin += length;
    }
    return std::nullopt;
}

std::size_t GlossaryTerms::MemoryBytes() const noexcept
{
    return sizeof(*this) + lower_.capacity() + links_.capacity() + cases_.capacity() + lowerStarts_.MemoryBytes()
        + bytesOf(caseBlocks_) + bytesOf(linkBlocks_) + noLink_.capacity() / 8
        + (SearchIndexesReady() ? bytesOf(byLower_) + suggest_->MemoryBytes() : 0);
}

// ---- TermView ---------------------------------------------------------------

void TermView::AppendAll(std::shared_ptr<const GlossaryTerms> terms)
{
    // Counted before `terms` is moved into the run, after which the pointer would be null. A null
    // pointer is accepted and adds a run of no rows.
    const qsizetype count = terms ? terms->size() : 0;
    runs_.push_back(Run{std::move(terms), {}, true});
    ends_.push_back(size() + count);
}

void TermView::AppendRows(std::shared_ptr<const GlossaryTerms> terms, std::vector<Row> rows)
{
    rows.shrink_to_fit();
    const auto count = static_cast<qsizetype>(rows.size());
    runs_.push_back(Run{std::move(terms), std::move(rows), false});
    ends_.push_back(size() + count);
}

void TermView::Append(const TermView& other)
{
    for (const Run& run : other.runs_) {
        // Copying a run copies its shared pointer and row numbers, not the text, so both views
        // then refer to the same block.
        const qsizetype count = run.all ? (run.terms ? run.terms->size() : 0) : static_cast<qsizetype>(run.rows.size());
        runs_.push_back(run);
        ends_.push_back(size() + count);
    }
}

std::string TermView::Key(qsizetype position) const
{
    if (position < 0 || position >= size())
        return {};
    const auto it = std::upper_bound(ends_.begin(), ends_.end(), position);
    const auto index = static_cast<std::size_t>(it - ends_.begin());
    const qsizetype begin = index == 0 ? 0 : ends_[index - 1];
    const Run& run = runs_[index];
    const auto offset = static_cast<std::size_t>(position - begin);
    return run.terms->Key(run.all ? static_cast<Row>(offset) : run.rows[offset]);
}

QString TermView::Text(qsizetype position) const
{
    return fromUtf8(Key(position));
}

QList<QStringList> TermView::TextsByRun() const
{
    QList<QStringList> out;
    std::string buffer;
    for (const Run& run : runs_) {
        QStringList texts;
        if (run.all) {
            for (Row row = 0; run.terms && row < run.terms->size(); ++row)
                texts.append(fromUtf8(run.terms->Key(row, buffer)));
        } else {
            for (const Row row : run.rows)
                texts.append(fromUtf8(run.terms->Key(row, buffer)));
        }
        out.append(texts);
    }
    return out;
}

QStringList TermView::Texts() const
{
    QStringList out;
    out.reserve(size());
    for (const QStringList& run : TextsByRun())
        out.append(run);
    return out;
}

std::size_t TermView::MemoryBytes() const noexcept
{
    // The term blocks are left out because they are shared; TermIndex counts the ones it caches.
    std::size_t bytes = sizeof(*this) + bytesOf(runs_) + bytesOf(ends_);
    for (const Run& run : runs_)
        bytes += bytesOf(run.rows);
    return bytes;
}

// ---- Reading ----------------------------------------------------------------

namespace {

// Pages of a part when a file is read in parts: enough to be worth a
// thread's while, and about four parts to a thread so that none waits long
// for the last.
constexpr std::size_t kMinPagesPerPart = 1024;

std::optional<std::shared_ptr<const GlossaryTerms>> ReadInParts(modDB::Connection& connection, std::size_t fileBytes,
                                                                 unsigned threads)
{
    const std::size_t pages = fileBytes / 4096;
    const std::size_t perPart = std::max(kMinPagesPerPart, pages / (std::size_t{4} * threads) + 1);
    modDB::RowParts parts;
    modDB::OpenRowParts(parts, connection, std::string(quorlin::text::kSelectAll), perPart);
    const int key = parts.FieldIndex("Key");
    const int link = parts.FieldIndex("Link");
    if (key < 0 || parts.Count() <= 1)
        return std::nullopt; // read in one walk
    std::vector<std::shared_ptr<const GlossaryTerms>> read(parts.Count());
    quorlin::tasks::RunConcurrently(parts.Count(), threads, [&](std::size_t p) {
        modDB::RowCursor rows;
        parts.OpenPart(rows, p);
        // Each part's builder is made on the thread that fills it: builders
        // side by side in one array, or their blocks' heads allocated one
        // after the other by one thread, share cache lines that every row
        // writes, and the threads then slow each other down severalfold.
        GlossaryTerms::Builder builder;
        builder.Reserve(0, std::min<std::size_t>(fileBytes / parts.Count() / 2, std::size_t{64} << 20));
        while (rows.Next()) {
            try {
                builder.AddRow(rows, key, link);
            } catch (const modDB::StoreError& error) {
                // A row that cannot be read is passed over.
                qCWarning(quorlin::log::store).noquote() << "skipped a row -" << error.what();
            }
        }
        read[p] = builder.Finish();
    });
    return GlossaryTerms::Join(std::move(read), threads);
}

} // namespace

std::optional<std::shared_ptr<const GlossaryTerms>> ReadGlossaryTerms(const std::string& path, unsigned threads)
{
    if (path.empty())
        return std::nullopt;
    try {
        modDB::Connection connection;
        modDB::OpenDatabase(connection, path);
        struct stat info {};
        const std::size_t fileBytes = ::stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
        if (threads > 1 && fileBytes / 4096 >= 2 * kMinPagesPerPart) {
            if (auto terms = ReadInParts(connection, fileBytes, threads))
                return terms;
        }
        modDB::RowCursor rows;
        modDB::OpenRowCursor(rows, connection, std::string(quorlin::text::kSelectAll));
        GlossaryTerms::Builder builder;
        const int key = rows.FieldIndex("Key");
        const int link = rows.FieldIndex("Link");
        if (key < 0)
            return rows.Next() ? std::nullopt : std::optional(builder.Finish());
        // The keys and the links each take a part of the file; reserving half
        // its size for each lets them grow in place (what is not used is
        // given back by Finish, and never touched before).
        builder.Reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, rows.RecordedRows())),
                        std::min<std::size_t>(fileBytes / 2, std::size_t{64} << 20));
        while (rows.Next()) {
            try {
                builder.AddRow(rows, key, link);
            } catch (const modDB::StoreError& error) {
                // A row that cannot be read is passed over.
                qCWarning(quorlin::log::store).noquote()
                    << "skipped a row of" << QString::fromStdString(path) << "-" << error.what();
            }
        }
        return builder.Finish();
    } catch (const std::exception& error) {
        qCWarning(quorlin::log::store).noquote() << "cannot read" << QString::fromStdString(path) << "-" << error.what();
        return std::nullopt;
    }
}

// ---- TermIndex --------------------------------------------------------------

TermIndex::TermIndex()
    : none_(std::make_shared<const GlossaryTerms>())
{
}

std::optional<TermIndex::Stamp> TermIndex::stampOf(const std::string& path)
{
    struct stat info {};
    // Folders and other things that are not regular files get no stamp, which AtPaths treats as
    // missing.
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    Stamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    // Seconds and nanoseconds are joined into one number: 5 s and 7 ns give 5000000007. The change
    // time below also exposes a rewrite that kept the size and put the old modification time back.
    stamp.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

GlossaryEntry TermIndex::Glossary(const QString& name)
{
    return AtPath(modDB::GlossaryPath(name.toUtf8().toStdString()));
}

GlossaryEntry TermIndex::AtPath(const std::string& path)
{
    return AtPaths({path}).front();
}

std::vector<GlossaryEntry> TermIndex::Glossaries(const QStringList& names)
{
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names)
        paths.push_back(modDB::GlossaryPath(name.toUtf8().toStdString()));
    return AtPaths(paths);
}

// One file to read: what the reading thread is given and what it gives back.
struct TermIndex::Read {
    std::string path;
    Stamp before;                                   // taken before the read
    std::optional<Stamp> after;                     // and after it
    std::optional<std::shared_ptr<const GlossaryTerms>> terms;
    std::exception_ptr error;                       // anything but a read failure
};

void TermIndex::readAll(std::vector<Read>& reads)
{
    // Each read uses only objects of its own (a connection and a cursor over
    // one file); what the store shares between files is locked inside it.
    // The threads not taken by a file of their own read large files in parts.
    const unsigned perFile = std::max(1u, Workers() / static_cast<unsigned>(std::max<std::size_t>(1, reads.size())));
    auto readOne = [perFile](Read& read) {
        try {
            read.terms = ReadGlossaryTerms(read.path, perFile);
            read.after = stampOf(read.path);
        } catch (...) {
            read.error = std::current_exception();
        }
    };
    // The largest files first, so that no thread is left with a large one
    // at the end while the others wait.
    std::vector<std::size_t> order(reads.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return reads[a].before.size > reads[b].before.size; });
    quorlin::tasks::RunConcurrently(order.size(), quorlin::tasks::UsableThreads(),
                                    [&](std::size_t k) { readOne(reads[order[k]]); });
}

std::vector<GlossaryEntry> TermIndex::AtPaths(const std::vector<std::string>& paths)
{
    std::vector<GlossaryEntry> out(paths.size());
    std::vector<Read> reads;
    std::vector<std::size_t> readOf(paths.size(), std::numeric_limits<std::size_t>::max());
    std::unordered_map<std::string, std::size_t> pending;   // path -> its read
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (const auto it = pending.find(path); it != pending.end()) {
            readOf[i] = it->second;
            continue;
        }
        const std::optional<Stamp> stamp = stampOf(path);
        if (!stamp) {
            const auto it = byPath_.find(path);
            if (it != byPath_.end())
                it->second.entry = GlossaryEntry{FileState::Missing, none_};
            out[i] = GlossaryEntry{FileState::Missing, none_};
            continue;
        }
        const auto it = byPath_.find(path);
        if (it != byPath_.end() && it->second.reads > 0 && it->second.stamp == *stamp
            && it->second.entry.state != FileState::Missing) {
            out[i] = it->second.entry;
            continue;
        }
        readOf[i] = reads.size();
        pending.emplace(path, reads.size());
        reads.push_back(Read{path, *stamp, std::nullopt, std::nullopt, nullptr});
    }
    if (reads.empty())
        return out;

    readAll(reads);

    std::exception_ptr error;
    for (Read& read : reads) {
        if (read.error) {
            if (!error)
                error = read.error;
            continue;
        }
        Cached& cached = byPath_[read.path];
        ++cached.reads;
        // The file may change while it is read; a stamp taken before the
        // read makes the next lookup read it again in that case.
        cached.stamp = read.after == read.before ? read.before : Stamp{};
        if (read.terms)
            cached.entry = GlossaryEntry{FileState::Read, *read.terms};
        else
            cached.entry = GlossaryEntry{FileState::Unreadable, none_};
    }
    if (error)
        std::rethrow_exception(error);
    prepareInBackground(reads);
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (readOf[i] != std::numeric_limits<std::size_t>::max())
            out[i] = byPath_[paths[i]].entry;
    return out;
}

void TermIndex::prepareInBackground(const std::vector<Read>& reads)
{
    // The search indexes of the files just read are built on a thread of
    // their own, which sorts on several; the lookups scan in place until
    // they are ready. The thread skips terms nobody holds any longer (an
    // index cleared or read again meanwhile); at exit it simply ends with
    // the process.
    std::vector<std::weak_ptr<const GlossaryTerms>> terms;
    for (const Read& read : reads)
        if (read.terms && *read.terms && !(*read.terms)->empty())
            terms.push_back(*read.terms);
    if (terms.empty())
        return;
    try {
        std::thread([terms = std::move(terms)] {
            for (const auto& weak : terms)
                if (const auto t = weak.lock())
                    t->BuildSearchIndexes();
        }).detach();
    } catch (const std::system_error& error) {
        // Without a thread the indexes are built by the first suggestion.
        qCWarning(quorlin::log::lookup).noquote() << "search indexes left for later -" << error.what();
    }
}

QStringList TermIndex::CatalogueNames()
{
    QStringList names;
    try {
        modDB::Connection connection;
        modDB::OpenDatabase(connection, modDB::CataloguePath());
        modDB::Recordset records;
        modDB::OpenRecordset(records, connection, std::string(quorlin::text::kSelectAll));
        const std::int64_t count = records.RecordCount();
        const int field = records.FieldIndex("names");
        if (count == 0 || field < 0)
            return names;
        records.MoveFirst();
        for (std::int64_t i = 0; i < count && !records.AtEnd(); ++i) {
            const auto value = records.FieldView(field);
            if (value && !value->empty())
                names.append(fromUtf8(*value));
            records.MoveNext();
        }
    } catch (const std::exception& error) {
        // A catalogue that cannot be read lists no glossaries.
        qCWarning(quorlin::log::store).noquote() << "cannot read the catalogue -" << error.what();
    }
    return names;
}

std::uint64_t TermIndex::ReadsOf(const std::string& path) const
{
    const auto it = byPath_.find(path);
    return it == byPath_.end() ? 0 : it->second.reads;
}

std::size_t TermIndex::MemoryBytes() const noexcept
{
    std::size_t bytes = sizeof(*this);
    // entry.terms needs no null test: AtPaths stores either a finished block or none_.
    for (const auto& [path, cached] : byPath_)
        bytes += path.capacity() + sizeof(cached) + cached.entry.terms->MemoryBytes();
    return bytes;
}

void TermIndex::Clear()
{
    // Views already handed out stay valid, since they hold the terms through their own shared
    // pointers. The read counts start again from 0.
    byPath_.clear();
}

TermIndex& SharedIndex()
{
    static TermIndex index;
    return index;
}

} // namespace quorlin::lookup
