#include "Suggestions.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <tuple>

#include "Concurrently.h"
#include "Fold.h"

namespace quorlin::text {

namespace {

// Decodes one code point of valid UTF-8 (folded text is) at `p`; advances it.
char32_t Next(std::string_view s, std::size_t& p) noexcept
{
    const auto b = static_cast<unsigned char>(s[p++]);
    if (b < 0x80)
        return b;
    const int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t c = b & (0x3F >> more);
    for (int i = 0; i < more && p < s.size(); ++i)
        c = (c << 6) | (static_cast<unsigned char>(s[p++]) & 0x3F);
    return c;
}

std::vector<char32_t> CodePoints(std::string_view s)
{
    std::vector<char32_t> out;
    for (std::size_t p = 0; p < s.size();)
        out.push_back(Next(s, p));
    return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) noexcept
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

int AllowedTypos(std::size_t letters) noexcept
{
    if (letters < 3)
        return 0;
    return letters <= 4 ? 1 : 2;
}

namespace {

// Runs task(0) .. task(count - 1) side by side, one thread each; an
// exception a task lets out is thrown again here once all have ended.
void RunSideBySide(std::size_t count, const std::function<void(std::size_t)>& task)
{
    quorlin::tasks::RunConcurrently(count, count, task);
}

// How many parts side by side for `items` things on up to `threads`
// threads: one for small numbers, where threads cost more than they save.
std::size_t PartsFor(std::size_t items, unsigned threads)
{
    return items < 100000 ? 1 : std::max<std::size_t>(1, std::min(threads, 64u));
}

// Sorts `items` by `less`, a strict total order, in parts side by side; the
// sorted parts are then merged pairwise, round after round, each round's
// merges cut into pieces so that every thread has one: a piece of the
// merged output is the merge of a piece of the first run and the part of
// the second that falls between its ends.
template <typename T, typename Less>
void SortInParts(std::vector<T>& items, const Less& less, unsigned threads)
{
    const std::size_t n = items.size();
    const std::size_t parts = PartsFor(n, threads);
    std::vector<std::size_t> bounds;
    for (std::size_t p = 0; p <= parts; ++p)
        bounds.push_back(n * p / parts);
    RunSideBySide(parts, [&](std::size_t p) { std::sort(items.begin() + bounds[p], items.begin() + bounds[p + 1], less); });
    if (parts == 1)
        return;
    std::vector<T> merged(n);
    for (std::size_t width = 1; width < parts; width *= 2) {
        struct Piece {
            std::size_t first1, last1, first2, last2, out;
        };
        std::vector<Piece> pieces;
        for (std::size_t p = 0; p < parts; p += 2 * width) {
            const std::size_t a = bounds[p], b = bounds[std::min(p + width, parts)], c = bounds[std::min(p + 2 * width, parts)];
            const std::size_t cuts = std::max<std::size_t>(1, parts / std::max<std::size_t>(1, (parts + 2 * width - 1) / (2 * width)));
            std::size_t from1 = a, from2 = b;
            for (std::size_t k = 1; k <= cuts; ++k) {
                const std::size_t to1 = k == cuts ? b : a + (b - a) * k / cuts;
                const std::size_t to2 = k == cuts ? c
                    : static_cast<std::size_t>(std::lower_bound(items.begin() + from2, items.begin() + c, items[to1], less)
                                               - items.begin());
                pieces.push_back({from1, to1, from2, to2, from1 - a + from2 - b + a});
                from1 = to1;
                from2 = to2;
            }
        }
        RunSideBySide(pieces.size(), [&](std::size_t k) {
            const Piece& piece = pieces[k];
            std::merge(items.begin() + piece.first1, items.begin() + piece.last1, items.begin() + piece.first2,
                       items.begin() + piece.last2, merged.begin() + piece.out, less);
        });
        items.swap(merged);
    }
}

} // namespace

void SortRowsByKey(std::vector<std::uint32_t>& rows, const std::function<std::string_view(std::uint32_t)>& key,
                   unsigned threads)
{
    // Equal keys keep their given order: rows are compared by their place
    // in the input, so that the sort need not be stable. Rows given in
    // ascending order (every row of a glossary) are their own place.
    if (std::is_sorted(rows.begin(), rows.end())) {
        SortInParts(rows, [&](std::uint32_t a, std::uint32_t b) {
            const int order = key(a).compare(key(b));
            return order < 0 || (order == 0 && a < b);
        }, threads);
        return;
    }
    std::vector<std::uint64_t> placed(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        placed[i] = (static_cast<std::uint64_t>(i) << 32) | rows[i];
    SortInParts(placed, [&](std::uint64_t a, std::uint64_t b) {
        const int order = key(static_cast<std::uint32_t>(a)).compare(key(static_cast<std::uint32_t>(b)));
        return order < 0 || (order == 0 && a < b);
    }, threads);
    for (std::size_t i = 0; i < placed.size(); ++i)
        rows[i] = static_cast<std::uint32_t>(placed[i]);
}

SuggestIndex::SuggestIndex(Row count, const KeyReader& key, unsigned threads, std::size_t textBytes)
{
    // The keys are folded in parts side by side, each part into text of
    // its own, then put together in order.
    const std::size_t parts = PartsFor(count, threads);
    struct Part {
        std::string folded;
        std::vector<std::uint32_t> ends;  // within the part
    };
    std::vector<Part> done(parts);
    RunSideBySide(parts, [&](std::size_t p) {
        const auto first = static_cast<Row>(std::uint64_t{count} * p / parts);
        const auto last = static_cast<Row>(std::uint64_t{count} * (p + 1) / parts);
        Part part;  // this thread's own, moved into place when done
        part.folded.reserve(textBytes / parts + 64);
        part.ends.reserve(last - first);
        std::string buffer;
        for (Row row = first; row < last; ++row) {
            AppendFold(key(row, buffer), part.folded);
            if (part.folded.size() > std::numeric_limits<std::uint32_t>::max())
                throw std::length_error("folded keys too large");
            part.ends.push_back(static_cast<std::uint32_t>(part.folded.size()));
        }
        done[p] = std::move(part);
    });
    std::size_t total = 0;
    for (const Part& part : done)
        total += part.folded.size();
    if (total > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("folded keys too large");
    folded_.reserve(total);
    starts_.reserve(static_cast<std::size_t>(count) + 1);
    for (Part& part : done) {
        const auto base = static_cast<std::uint32_t>(folded_.size());
        folded_.append(part.folded);
        for (const std::uint32_t end : part.ends)
            starts_.push_back(base + end);
        part = Part();  // given back as soon as it is copied
    }
    sorted_.resize(count);
    for (Row row = 0; row < count; ++row)
        sorted_[row] = row;
    SortRowsByKey(sorted_, [this](std::uint32_t row) { return Folded(row); }, threads);
}

std::size_t SuggestIndex::MemoryBytes() const noexcept
{
    return sizeof(*this) + folded_.capacity() + starts_.capacity() * sizeof(std::uint32_t)
        + sorted_.capacity() * sizeof(Row);
}

namespace {

// The best typo hits seen so far, best first, at most `limit`.
class Best {
public:
    explicit Best(std::size_t limit) : limit_(limit) {}
    bool Full() const noexcept { return hits_.size() >= limit_; }
    int Worst() const noexcept { return hits_.back().distance; }
    void Offer(const SuggestIndex::Hit& hit)
    {
        auto order = [](const SuggestIndex::Hit& a, const SuggestIndex::Hit& b) {
            return std::tie(a.distance, a.folded, a.row) < std::tie(b.distance, b.folded, b.row);
        };
        if (Full() && !order(hit, hits_.back()))
            return;
        for (const SuggestIndex::Hit& h : hits_)
            if (h.folded == hit.folded)
                return; // a key that folds alike is there already (the walk meets rows in order)
        hits_.insert(std::upper_bound(hits_.begin(), hits_.end(), hit, order), hit);
        if (hits_.size() > limit_)
            hits_.pop_back();
    }
    std::vector<SuggestIndex::Hit>& Hits() noexcept { return hits_; }

private:
    std::size_t limit_;
    std::vector<SuggestIndex::Hit> hits_;
};

} // namespace

std::vector<SuggestIndex::Hit> SuggestIndex::Find(std::string_view keyword, std::size_t limit) const
{
    std::vector<Hit> out;
    if (keyword.empty() || limit == 0 || sorted_.empty())
        return out;
    const std::size_t n = sorted_.size();
    auto keyAt = [this](std::size_t i) { return Folded(sorted_[i]); };

    // Prefix matches: one run of the sorted keys.
    const std::size_t lo = static_cast<std::size_t>(
        std::lower_bound(sorted_.begin(), sorted_.end(), keyword,
                         [this](Row row, std::string_view k) { return Folded(row) < k; })
        - sorted_.begin());
    std::size_t hi = lo;
    while (hi < n && StartsWith(keyAt(hi), keyword)) {
        if (out.size() < limit) {
            out.push_back(Hit{sorted_[hi], 0, true, keyAt(hi)});
            // The other rows that fold alike are skipped in one search.
            const std::string_view same = keyAt(hi);
            hi = static_cast<std::size_t>(
                std::upper_bound(sorted_.begin() + static_cast<std::ptrdiff_t>(hi), sorted_.end(), same,
                                 [this](std::string_view k, Row row) { return k < Folded(row); })
                - sorted_.begin());
            continue;
        }
        // Enough prefix matches: the typos would not be shown.
        return out;
    }

    const std::vector<char32_t> q = CodePoints(keyword);
    const auto letters = static_cast<std::size_t>(std::count_if(q.begin(), q.end(), [](char32_t c) { return c != U' '; }));
    const int k = AllowedTypos(letters);
    if (k == 0)
        return out;
    const std::size_t m = q.size();
    Best best(limit - out.size());

    // dp row d (m + 1 entries): the distances between the first d code points
    // of the path and each beginning of the keyword.
    std::vector<int> dp(m + 1);
    for (std::size_t j = 0; j <= m; ++j)
        dp[j] = static_cast<int>(j);
    std::vector<char32_t> path;       // code points of the last key walked, as far as dp holds rows
    std::size_t i = 0;
    while (i < n) {
        if (i == lo && hi > lo) {
            i = hi; // the prefix matches are listed already
            continue;
        }
        const std::string_view key = keyAt(i);
        // How much of the path this key shares.
        std::size_t depth = 0, at = 0;
        while (depth < path.size() && at < key.size()) {
            std::size_t next = at;
            if (Next(key, next) != path[depth])
                break;
            at = next;
            ++depth;
        }
        path.resize(depth);
        dp.resize((depth + 1) * (m + 1));
        bool pruned = false;
        // A row's best distance above the limit (or above the worst of a full
        // list) rules out every key that begins the same way.
        const int bound = [&] { return best.Full() ? std::min(k, best.Worst()) : k; }();
        while (at < key.size()) {
            const char32_t c = Next(key, at);
            path.push_back(c);
            const std::size_t d = path.size();
            dp.resize((d + 1) * (m + 1));
            int* row = &dp[d * (m + 1)];
            const int* up = &dp[(d - 1) * (m + 1)];
            const int* up2 = d >= 2 ? &dp[(d - 2) * (m + 1)] : nullptr;
            row[0] = static_cast<int>(d);
            int least = row[0];
            for (std::size_t j = 1; j <= m; ++j) {
                int v = std::min({up[j] + 1, row[j - 1] + 1, up[j - 1] + (q[j - 1] == c ? 0 : 1)});
                if (up2 && j >= 2 && q[j - 2] == c && q[j - 1] == path[d - 2])
                    v = std::min(v, up2[j - 2] + 1);
                row[j] = v;
                least = std::min(least, v);
            }
            if (least > bound) {
                // Skip to the first key that does not begin with this path.
                const std::string_view prefix = key.substr(0, at);
                std::size_t step = 1, last = i; // keyAt(last) begins with prefix
                while (last + step < n && StartsWith(keyAt(last + step), prefix)) {
                    last += step;
                    step *= 2;
                }
                std::size_t end = std::min(last + step, n);
                while (last + 1 < end) { // keyAt(last) begins with it, keyAt(end) does not (or end == n)
                    const std::size_t mid = last + (end - last) / 2;
                    (StartsWith(keyAt(mid), prefix) ? last : end) = mid;
                }
                i = end;
                pruned = true;
                break;
            }
        }
        if (pruned)
            continue;
        const int distance = dp[path.size() * (m + 1) + m];
        if (distance <= bound)
            best.Offer(Hit{sorted_[i], distance, false, key});
        ++i;
    }
    for (const Hit& hit : best.Hits())
        out.push_back(hit);
    return out;
}

std::vector<Suggestion> Suggest(const std::vector<const SuggestIndex*>& sources, std::string_view keyword,
                                std::size_t limit)
{
    const std::string folded = Fold(keyword);
    struct Found {
        Suggestion s;
        std::string_view folded;
    };
    std::vector<Found> all;
    for (std::size_t source = 0; source < sources.size(); ++source) {
        if (!sources[source])
            continue;
        for (const SuggestIndex::Hit& hit : sources[source]->Find(folded, limit))
            all.push_back(Found{Suggestion{source, hit.row, hit.distance, hit.prefix}, hit.folded});
    }
    std::stable_sort(all.begin(), all.end(), [](const Found& a, const Found& b) {
        return std::make_tuple(!a.s.prefix, a.s.distance, a.folded, a.s.source, a.s.row)
            < std::make_tuple(!b.s.prefix, b.s.distance, b.folded, b.s.source, b.s.row);
    });
    std::vector<Suggestion> out;
    for (std::size_t i = 0; i < all.size() && out.size() < limit; ++i)
        out.push_back(all[i].s);
    return out;
}

} // namespace quorlin::text
