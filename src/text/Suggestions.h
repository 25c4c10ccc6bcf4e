#pragma once
// Suggestions for a keyword: the terms whose folded form (Fold.h) begins with
// the folded keyword, then the terms within a small edit distance of it,
// closest first. Free of Qt, so that the program and the command-line tool
// share one engine.
//
// SuggestIndex holds one glossary's folded keys in one text block and their
// rows sorted by folded key. The typo search walks the sorted keys as a trie
// (rows that share a beginning share its distance rows) and skips every run
// of keys whose common beginning is already too far from the keyword, so it
// visits a small part of even ten million keys.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin::text {

// The edit distance a suggestion may have for a folded keyword of `letters`
// letters (code points, spaces not counted): 1 up to four letters, 2 from
// five. Keywords of fewer than three letters get prefix matches only: one
// letter changed in a two-letter word is any word at all.
int AllowedTypos(std::size_t letters) noexcept;

// Sorts `rows` (any numbers below the keys' count) by key, bytewise, keeping
// equal keys in the order given; on up to `threads` threads.
void SortRowsByKey(std::vector<std::uint32_t>& rows, const std::function<std::string_view(std::uint32_t)>& key,
                   unsigned threads);

class SuggestIndex {
public:
    using Row = std::uint32_t;

    SuggestIndex() = default;
    // The stored key of a row: a view of stable text, or of `buffer` (valid
    // until the next call with that buffer).
    using KeyReader = std::function<std::string_view(Row row, std::string& buffer)>;
    // The folded form of `count` keys, folded and sorted on up to `threads`
    // threads: key is called on all of them at once, each thread with a
    // buffer of its own. `textBytes`: about how long the folded keys are
    // together, if known.
    SuggestIndex(Row count, const KeyReader& key, unsigned threads = 1, std::size_t textBytes = 0);

    Row size() const noexcept { return static_cast<Row>(sorted_.size()); }
    std::string_view Folded(Row row) const noexcept
    {
        return std::string_view(folded_.data() + starts_[row], starts_[row + 1] - starts_[row]);
    }

    struct Hit {
        Row row = 0;
        int distance = 0;      // 0 for a prefix match
        bool prefix = false;   // the folded key begins with the folded keyword
        std::string_view folded;
    };
    // Up to `limit` hits for an already folded keyword, best first: prefix
    // matches in folded order, then keys within AllowedTypos, closest first
    // (equally close ones in folded order). Of keys that fold alike only the
    // first row is given. Nothing for an empty keyword.
    std::vector<Hit> Find(std::string_view foldedKeyword, std::size_t limit) const;

    std::size_t MemoryBytes() const noexcept;

private:
    std::string folded_;
    std::vector<std::uint32_t> starts_{0};
    std::vector<Row> sorted_;
};

// One suggestion over several glossaries: `source` is the glossary's position
// among those searched.
struct Suggestion {
    std::size_t source = 0;
    SuggestIndex::Row row = 0;
    int distance = 0;
    bool prefix = false;
};
// At most `limit` suggestions for a keyword as typed, over the glossaries in
// `sources` (in the order the selector lists them), best first: every prefix
// match before any typo, closer typos first, then by folded key, then by
// glossary order. Null sources count as empty glossaries.
std::vector<Suggestion> Suggest(const std::vector<const SuggestIndex*>& sources, std::string_view keyword,
                                std::size_t limit = 10);

} // namespace quorlin::text
