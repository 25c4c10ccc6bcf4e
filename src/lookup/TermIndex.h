#pragma once
// The term index: the terms of every glossary file held in memory in compact
// form, read once and read again only when a file changes on disk.
//
// GlossaryTerms holds one file's rows that have a Key, in record order: the
// lower-cased keys (computed once, by the program's one lower-casing rule) in
// one UTF-8 text block with their offsets; each stored key as the bytes in
// which it differs from its lower-cased key (most keys differ in a capital or
// two; a key whose lower case has another length is kept whole); and
// the links, each stored as what it does not share with the link before it
// (links of one glossary mostly differ only in their last characters),
// decoded from the start of its block of 16 rows when asked for. The matching of the searches and the display runs in place over
// the lower-cased block and gives row positions.
//
// TermView is what the term list shows: a sequence of runs, each either all
// rows of one glossary or some of its rows by position, so the full list of
// a million terms costs nothing beyond the index itself.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QString>
#include <QStringList>

namespace quorlin::modDB {
class RowCursor;
}
namespace quorlin::text {
class SuggestIndex;
}

namespace quorlin::lookup {

// A block of text in one allocation that grows in place where the allocator
// can and is cut to its size when complete: building a large block copies
// and touches hardly more memory than its text takes.
class TextBlock {
public:
    TextBlock() noexcept = default;
    TextBlock(TextBlock&& other) noexcept;
    TextBlock& operator=(TextBlock&& other) noexcept;
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;
    ~TextBlock();

    const char* data() const noexcept { return data_ ? data_ : ""; }
    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }

    // Room for `bytes` more at the end; returns where they go (SetEnd then
    // says how far they were filled). Throws std::bad_alloc.
    char* Room(std::size_t bytes);
    void SetEnd(const char* end) noexcept { size_ = static_cast<std::size_t>(end - data_); }
    void Append(std::string_view text);
    void Truncate(std::size_t size) noexcept { size_ = size < size_ ? size : size_; }
    void Reserve(std::size_t bytes);
    void ShrinkToFit() noexcept;

private:
    void resize(std::size_t capacity);
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Where each row's text begins in a text block, rows in order: one offset
// for each 16 rows and the length of each row in a byte (longer ones apart),
// so 1.25 bytes a row instead of 4.
class RowStarts {
public:
    using Row = std::uint32_t;

    Row Rows() const noexcept { return static_cast<Row>(lengths_.size()); }
    // The start of a row, and for Rows() the end of the last.
    std::uint32_t operator[](Row row) const noexcept
    {
        if (row == Rows())
            return end_;
        std::uint32_t at = blocks_[row / kBlock];
        for (Row r = row - row % kBlock; r < row; ++r)
            at += Length(r);
        return at;
    }
    std::uint32_t Length(Row row) const noexcept
    {
        return lengths_[row] != kLong ? lengths_[row] : longLength(row);
    }
    // The last row from `from` up to `last` that starts at or before `at`.
    Row RowAt(std::uint32_t at, Row from, Row last) const noexcept;
    // Adds a row that ends at `end`.
    void Push(std::uint32_t end);
    void Reserve(std::size_t rows);
    void ShrinkToFit();
    std::size_t MemoryBytes() const noexcept;

private:
    friend class GlossaryTerms;  // joins parts' row starts in place
    static constexpr Row kBlock = 16;
    static constexpr std::uint8_t kLong = 255;
    std::uint32_t longLength(Row row) const noexcept;
    std::vector<std::uint32_t> blocks_;
    std::vector<std::uint8_t> lengths_;
    std::vector<std::pair<Row, std::uint32_t>> long_;  // rows of kLong bytes or more, in order
    std::uint32_t end_ = 0;
};

class GlossaryTerms {
public:
    using Row = std::uint32_t;

    // Collects rows in order; Finish gives the immutable terms.
    class Builder {
    public:
        // Room for `rows` rows whose keys and links take about `textBytes`
        // bytes each (more only costs address space until it is used).
        void Reserve(std::size_t rows, std::size_t textBytes = 0);
        void Add(std::string_view key, std::optional<std::string_view> link);
        // Adds the cursor's current row, its cells decoded straight into the
        // text blocks; false (nothing added) when the row's Key has no value.
        // A cell that does not read throws and leaves nothing of the row.
        bool AddRow(modDB::RowCursor& rows, int key, int link);
        std::shared_ptr<const GlossaryTerms> Finish();

    private:
        // A buffer for one decoded cell: it grows without keeping or
        // clearing what it held.
        class Scratch {
        public:
            char* Room(std::size_t bytes);
            const char* data() const noexcept { return data_.get(); }

        private:
            std::unique_ptr<char[]> data_;
            std::size_t capacity_ = 0;
        };
        // Stores a row; its link, if any, is in links_[current_].
        void addRow(std::string_view key, std::optional<std::string_view> link);
        // Stores the link of the next row (call before its key's offset is added).
        void putLink(std::optional<std::string_view> link);
        std::shared_ptr<GlossaryTerms> terms_ = std::make_shared<GlossaryTerms>();
        Scratch key_;
        // The link being read and the one before it, which it is stored
        // against; they change places after each link.
        Scratch links_[2];
        unsigned current_ = 0;
        std::size_t lastLength_ = 0;
        bool blockStart_ = true;
    };

    // The rows of parts read on their own, one part after the other, joined
    // on up to `threads` threads; the same terms, stored byte for byte as
    // when every row is added to one builder in that order. Each part's
    // memory goes back as soon as it is copied, unless held elsewhere.
    static std::shared_ptr<const GlossaryTerms> Join(std::vector<std::shared_ptr<const GlossaryTerms>> parts,
                                                     unsigned threads);

    // Terms without links, from texts (the term list's plain additions).
    static std::shared_ptr<const GlossaryTerms> FromTexts(const QStringList& texts);

    Row size() const noexcept { return lowerStarts_.Rows(); }
    bool empty() const noexcept { return size() == 0; }

    // The stored key.
    std::string Key(Row row) const;
    // The same, as a view into the index or, where the key differs from its
    // lower case, into `buffer` (valid until the buffer changes).
    std::string_view Key(Row row, std::string& buffer) const;
    std::string_view LowerKey(Row row) const noexcept
    {
        return std::string_view(lower_.data() + lowerStarts_[row], lowerStarts_.Length(row));
    }
    // The row's Link, nullopt when the row has none.
    std::optional<std::string> Link(Row row) const;

    // Rows whose lower-cased key begins with `prefix` (already lower-cased), in order.
    void FindPrefix(std::string_view prefix, std::vector<Row>& out) const;
    // Rows whose lower-cased key holds `piece` (already lower-cased), each once, in order.
    // An empty piece matches no row. A large glossary is scanned in up to
    // `threads` parts side by side (0: as many as the process may run).
    void FindPiece(std::string_view piece, std::vector<Row>& out, unsigned threads = 0) const;
    // The first row whose lower-cased key equals `lowered`.
    std::optional<Row> FindEqual(std::string_view lowered) const;

    // The search indexes: the rows sorted by lower-cased key (equal keys in
    // record order), over which the prefix and equality tests search by
    // halves, and the suggestion index over the folded keys. Built once, by
    // the first caller (the index starts a background task for it after each
    // read, on several threads); a second caller waits for the first. Until
    // they are ready the tests scan the rows in place, with the same results.
    void BuildSearchIndexes() const;
    bool SearchIndexesReady() const noexcept { return ready_.load(std::memory_order_acquire); }
    // The suggestion index, built first when it is not yet.
    const quorlin::text::SuggestIndex& Suggestions() const;

    // Bytes held, for the memory figures.
    std::size_t MemoryBytes() const noexcept;

    GlossaryTerms();
    ~GlossaryTerms();
    GlossaryTerms(const GlossaryTerms&) = delete;
    GlossaryTerms& operator=(const GlossaryTerms&) = delete;

private:

    TextBlock lower_;
    RowStarts lowerStarts_;
    // For each row, how its key differs from its lower-cased key: a number h
    // (7 bits a byte, low bits first). An odd h says the key's h / 2 bytes
    // follow; otherwise h / 4 changes follow, each the distance from the byte
    // after the last change (likewise) and, unless h % 4 == 2 (every change
    // an ASCII capital of its lower-case letter), the key's byte there.
    static constexpr Row kCaseBlock = 16;
    TextBlock cases_;
    std::vector<std::uint32_t> caseBlocks_;   // where each block of rows' entries begins
    // Each link: the number of its first bytes it shares with the link
    // before it in its block (one byte, 0 for a block's first), the length
    // of the rest (7 bits a byte, low bits first), the rest.
    static constexpr Row kLinkBlock = 16;
    TextBlock links_;
    std::vector<std::uint32_t> linkBlocks_;   // where each block of rows' links begins
    std::vector<bool> noLink_;                // rows whose Link has no value
    class LinkCursor;                         // reads the links in row order

    // Rows from..to (exclusive) that hold `piece`, appended in order.
    void findPieceIn(std::string_view piece, Row from, Row to, std::vector<Row>& out) const;

    mutable std::once_flag indexing_;
    mutable std::atomic<bool> ready_{false};
    mutable std::vector<Row> byLower_;
    mutable std::unique_ptr<quorlin::text::SuggestIndex> suggest_;
};

// What the term list shows, by reference into the index.
class TermView {
public:
    using Row = GlossaryTerms::Row;

    // Every row of a glossary.
    void AppendAll(std::shared_ptr<const GlossaryTerms> terms);
    // Some rows of a glossary, by position, in the order given.
    void AppendRows(std::shared_ptr<const GlossaryTerms> terms, std::vector<Row> rows);
    void Append(const TermView& other);

    qsizetype size() const noexcept { return ends_.empty() ? 0 : ends_.back(); }
    bool empty() const noexcept { return size() == 0; }
    // The stored key at a position counted from 0.
    std::string Key(qsizetype position) const;
    QString Text(qsizetype position) const;

    // Every text, and the texts of each run (one run per Append call).
    QStringList Texts() const;
    QList<QStringList> TextsByRun() const;

    // Bytes held beyond the index (the result positions).
    std::size_t MemoryBytes() const noexcept;

private:
    struct Run {
        std::shared_ptr<const GlossaryTerms> terms;
        std::vector<Row> rows;
        bool all = false;
    };
    std::vector<Run> runs_;
    std::vector<qsizetype> ends_;  // position after each run's last item
};

// What is known of one glossary file.
enum class FileState {
    Missing,     // no file at the glossary's path
    Unreadable,  // a file that cannot be opened or read as a glossary
    Read,        // its terms are in the index
};

struct GlossaryEntry {
    FileState state = FileState::Missing;
    std::shared_ptr<const GlossaryTerms> terms;  // never null; empty unless Read
};

// The glossary files by path, each read when first asked for and read again
// when its identity, size or modification time on disk has changed.
class TermIndex {
public:
    TermIndex();

    // The glossary of a name (the file follows from the name by the path rule).
    GlossaryEntry Glossary(const QString& name);
    GlossaryEntry AtPath(const std::string& path);
    // The glossaries of several names, or at several paths, in the order
    // given. The files that have to be read are read side by side, each on
    // a thread of its own; a path named twice is read once.
    std::vector<GlossaryEntry> Glossaries(const QStringList& names);
    std::vector<GlossaryEntry> AtPaths(const std::vector<std::string>& paths);

    // The catalogue's names in row order, empty ones left out; none when it
    // cannot be read. The catalogue is read on every call.
    static QStringList CatalogueNames();

    // How many times a glossary file has been read, by path (for tests and figures).
    std::uint64_t ReadsOf(const std::string& path) const;
    std::size_t MemoryBytes() const noexcept;
    // Forgets every file (the next lookup reads them again).
    void Clear();

private:
    struct Stamp {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0, changed = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Cached {
        Stamp stamp;
        GlossaryEntry entry;
        std::uint64_t reads = 0;
    };
    static std::optional<Stamp> stampOf(const std::string& path);
    struct Read;
    static void readAll(std::vector<Read>& reads);
    static void prepareInBackground(const std::vector<Read>& reads);

    std::unordered_map<std::string, Cached> byPath_;
    std::shared_ptr<const GlossaryTerms> none_;
};

// The process's one index, shared by every lookup handler.
TermIndex& SharedIndex();

// Reads every row of a glossary file into compact terms; nullopt when the
// file cannot be opened or read. A large file is read in parts of its data
// pages on up to `threads` threads, the parts joined in record order.
std::optional<std::shared_ptr<const GlossaryTerms>> ReadGlossaryTerms(const std::string& path, unsigned threads = 1);

} // namespace quorlin::lookup
