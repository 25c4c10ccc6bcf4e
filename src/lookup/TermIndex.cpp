#include "TermIndex.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <sys/stat.h>

#include "GlossaryText.h"
#include "modDB.h"

namespace lookup {

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::uint32_t offsetOf(const std::string& block)
{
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

// ---- GlossaryTerms ----------------------------------------------------------

GlossaryTerms::GlossaryTerms()
    : keyStarts_{0}
    , linkStarts_{0}
{
}

void GlossaryTerms::Builder::Reserve(std::size_t rows)
{
    terms_->keyStarts_.reserve(rows + 1);
    terms_->linkStarts_.reserve(rows + 1);
    terms_->noLink_.reserve(rows);
}

void GlossaryTerms::Builder::Add(std::string_view key, std::optional<std::string_view> link)
{
    GlossaryTerms& t = *terms_;
    t.keys_.append(key);
    quorlin::text::AppendLowerCase(key, t.lower_);
    if (t.lowerStarts_.empty() && t.lower_.size() != t.keys_.size())
        t.lowerStarts_ = t.keyStarts_; // the first row whose lower case changes its length
    t.keyStarts_.push_back(offsetOf(t.keys_));
    if (!t.lowerStarts_.empty())
        t.lowerStarts_.push_back(offsetOf(t.lower_));
    if (link)
        t.links_.append(*link);
    t.linkStarts_.push_back(offsetOf(t.links_));
    t.noLink_.push_back(!link.has_value());
}

std::shared_ptr<const GlossaryTerms> GlossaryTerms::Builder::Finish()
{
    GlossaryTerms& t = *terms_;
    t.keys_.shrink_to_fit();
    t.lower_.shrink_to_fit();
    t.links_.shrink_to_fit();
    t.keyStarts_.shrink_to_fit();
    t.lowerStarts_.shrink_to_fit();
    t.linkStarts_.shrink_to_fit();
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

std::optional<std::string_view> GlossaryTerms::Link(Row row) const
{
    if (noLink_[row])
        return std::nullopt;
    return slice(links_, linkStarts_, row);
}

void GlossaryTerms::FindPrefix(std::string_view prefix, std::vector<Row>& out) const
{
    const Row count = size();
    const std::vector<std::uint32_t>& starts = lowerStarts_.empty() ? keyStarts_ : lowerStarts_;
    const char* block = lower_.data();
    const std::size_t n = prefix.size();
    for (Row row = 0; row < count; ++row) {
        const std::uint32_t begin = starts[row];
        if (starts[row + 1] - begin >= n && std::memcmp(block + begin, prefix.data(), n) == 0)
            out.push_back(row);
    }
}

void GlossaryTerms::FindPiece(std::string_view piece, std::vector<Row>& out) const
{
    if (piece.empty() || empty())
        return;
    const std::vector<std::uint32_t>& starts = lowerStarts_.empty() ? keyStarts_ : lowerStarts_;
    const char* block = lower_.data();
    const std::size_t total = lower_.size();
    std::size_t from = 0;
    Row row = 0;
    const Row count = size();
    // One search over the whole block; a hit that runs past the end of its
    // row is no hit, and neither is any later one starting in that row.
    while (from < total && row < count) {
        const void* hit = ::memmem(block + from, total - from, piece.data(), piece.size());
        if (!hit)
            return;
        const auto at = static_cast<std::uint32_t>(static_cast<const char*>(hit) - block);
        // The row holding `at`: the last whose start is at or before it (rows
        // of zero length share their start with the next row).
        row = static_cast<Row>(std::upper_bound(starts.begin() + row, starts.begin() + count + 1, at) - starts.begin()) - 1;
        if (at + piece.size() <= starts[row + 1])
            out.push_back(row);
        from = starts[row + 1];
        ++row;
    }
}

std::optional<GlossaryTerms::Row> GlossaryTerms::FindEqual(std::string_view lowered) const
{
    const Row count = size();
    const std::vector<std::uint32_t>& starts = lowerStarts_.empty() ? keyStarts_ : lowerStarts_;
    const char* block = lower_.data();
    const std::size_t n = lowered.size();
    for (Row row = 0; row < count; ++row) {
        const std::uint32_t begin = starts[row];
        if (starts[row + 1] - begin == n && std::memcmp(block + begin, lowered.data(), n) == 0)
            return row;
    }
    return std::nullopt;
}

std::size_t GlossaryTerms::MemoryBytes() const noexcept
{
    return sizeof(*this) + keys_.capacity() + lower_.capacity() + links_.capacity() + bytesOf(keyStarts_)
        + bytesOf(lowerStarts_) + bytesOf(linkStarts_) + noLink_.capacity() / 8;
}

// ---- TermView ---------------------------------------------------------------

void TermView::AppendAll(std::shared_ptr<const GlossaryTerms> terms)
{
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
        const qsizetype count = run.all ? (run.terms ? run.terms->size() : 0) : static_cast<qsizetype>(run.rows.size());
        runs_.push_back(run);
        ends_.push_back(size() + count);
    }
}

std::string_view TermView::Key(qsizetype position) const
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
    for (const Run& run : runs_) {
        QStringList texts;
        if (run.all) {
            for (Row row = 0; run.terms && row < run.terms->size(); ++row)
                texts.append(fromUtf8(run.terms->Key(row)));
        } else {
            for (const Row row : run.rows)
                texts.append(fromUtf8(run.terms->Key(row)));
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
    std::size_t bytes = sizeof(*this) + bytesOf(runs_) + bytesOf(ends_);
    for (const Run& run : runs_)
        bytes += bytesOf(run.rows);
    return bytes;
}

// ---- Reading ----------------------------------------------------------------

std::optional<std::shared_ptr<const GlossaryTerms>> ReadGlossaryTerms(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    try {
        modDB::Connection connection;
        modDB::OpenDatabase(connection, path);
        modDB::RowCursor rows;
        modDB::OpenRowCursor(rows, connection, std::string(quorlin::text::kSelectAll));
        GlossaryTerms::Builder builder;
        const int key = rows.FieldIndex("Key");
        const int link = rows.FieldIndex("Link");
        if (key < 0)
            return rows.Next() ? std::nullopt : std::optional(builder.Finish());
        builder.Reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, rows.RecordedRows())));
        std::string keyText, linkText;
        while (rows.Next()) {
            keyText.clear();
            linkText.clear();
            try {
                if (!rows.AppendField(key, keyText))
                    continue; // a row without a Key is not a term
                const bool hasLink = link >= 0 && rows.AppendField(link, linkText);
                builder.Add(keyText, hasLink ? std::optional<std::string_view>(linkText) : std::nullopt);
            } catch (const modDB::StoreError&) {
                // A row that cannot be read is passed over.
            }
        }
        return builder.Finish();
    } catch (const std::exception&) {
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
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    Stamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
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
    const std::optional<Stamp> stamp = stampOf(path);
    if (!stamp) {
        const auto it = byPath_.find(path);
        if (it != byPath_.end())
            it->second.entry = GlossaryEntry{FileState::Missing, none_};
        return GlossaryEntry{FileState::Missing, none_};
    }
    Cached& cached = byPath_[path];
    if (cached.reads > 0 && cached.stamp == *stamp && cached.entry.state != FileState::Missing)
        return cached.entry;
    ++cached.reads;
    cached.stamp = *stamp;
    // The file may change while it is read; a stamp taken before the read
    // makes the next lookup read it again in that case.
    if (auto terms = ReadGlossaryTerms(path))
        cached.entry = GlossaryEntry{FileState::Read, std::move(*terms)};
    else
        cached.entry = GlossaryEntry{FileState::Unreadable, none_};

    if (stampOf(path) != stamp)
        cached.stamp = Stamp{};
    return cached.entry;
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
    } catch (const std::exception&) {
        // A catalogue that cannot be read lists no glossaries.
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
    for (const auto& [path, cached] : byPath_)
        bytes += path.capacity() + sizeof(cached) + cached.entry.terms->MemoryBytes();
    return bytes;
}

void TermIndex::Clear()
{
    byPath_.clear();
}

TermIndex& SharedIndex()
{
    static TermIndex index;
    return index;
}

} // namespace lookup
