#include "UpdateImport.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <sys/stat.h>

#include "Concurrently.h"
#include "GlossaryFolder.h"
#include "GlossaryText.h"

namespace quorlin::update {
namespace {

using modDB::Connection;
using modDB::Recordset;
using modDB::RowAppender;
using modDB::RowCursor;
using modDB::StoreError;

const std::string kSelectAll{quorlin::text::kSelectAll};

// Hashing that lets a map keyed by strings be searched with a string_view.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// Texts kept end to end in one block, each found by where it ends: the cells
// of an update file, a glossary's links, without a heap block for each.
class TextBlock {
public:
    std::string& text() noexcept { return text_; }
    // Closes the piece that ends at text().size(); a null piece is empty and
    // marked.
    void End(bool isNull) { ends_.push_back({text_.size(), isNull}); }
    std::size_t size() const noexcept { return ends_.size(); }
    bool IsNull(std::size_t i) const noexcept { return ends_[i].isNull; }
    std::string_view operator[](std::size_t i) const noexcept
    {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1].end;
        return std::string_view(text_).substr(begin, ends_[i].end - begin);
    }
    // Empties the block, keeping its room.
    void Clear() noexcept
    {
        text_.clear();
        ends_.clear();
    }

private:
    struct End_ {
        std::size_t end;
        bool isNull;
    };
    std::string text_;
    std::vector<End_> ends_;
};

// Texts that live elsewhere (in a TextBlock that outlives the index), each
// given a number in the order it was first added. Open addressing over one
// small array, so that looking a text up costs one hash and, mostly, one
// comparison.
class TextIndex {
public:
    static constexpr std::uint32_t None = 0xFFFFFFFFu;
    std::size_t size() const noexcept { return texts_.size(); }
    std::string_view operator[](std::uint32_t number) const noexcept { return texts_[number]; }
    // The number of `text`, or None.
    std::uint32_t Find(std::string_view text) const noexcept
    {
        if (slots_.empty())
            return None;
        const std::size_t hash = TextHash{}(text);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.number == None)
                return None;
            if (slot.tag == tag && texts_[slot.number] == text)
                return slot.number;
        }
    }
    // The number of `text`, given it now when it is new.
    std::uint32_t Add(std::string_view text)
    {
        if ((texts_.size() + 1) * 2 > slots_.size())
            Rehash(std::max<std::size_t>(16, slots_.size() * 2));
        const std::size_t hash = TextHash{}(text);
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        std::size_t i = hash & mask_;
        for (; slots_[i].number != None; i = (i + 1) & mask_)
            if (slots_[i].tag == tag && texts_[slots_[i].number] == text)
                return slots_[i].number;
        const auto number = static_cast<std::uint32_t>(texts_.size());
        texts_.push_back(text);
        hashes_.push_back(hash);
        slots_[i] = {tag, number};
        return number;
    }

private:
    struct Slot {
        std::uint32_t tag = 0;       // the hash's upper half
        std::uint32_t number = None;
    };
    void Rehash(std::size_t capacity)
    {
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (std::uint32_t n = 0; n < texts_.size(); ++n) {
            std::size_t i = hashes_[n] & mask_;
            while (slots_[i].number != None)
                i = (i + 1) & mask_;
            slots_[i] = {static_cast<std::uint32_t>(hashes_[n] >> 32), n};
        }
    }
    std::vector<Slot> slots_;
    std::vector<std::string_view> texts_;
    std::vector<std::size_t> hashes_;
    std::size_t mask_ = 0;
};

// Runs the tasks side by side, on as many threads as this process may use.
void RunConcurrently(std::size_t count, const std::function<void(std::size_t)>& task)
{
    quorlin::tasks::RunConcurrently(count, quorlin::tasks::UsableThreads(), task);
}

// Opens `path` and fetches its table; false when either step fails.
bool OpenTable(Connection& connection, Recordset& recordset, const std::string& path)
{
    try {
        modDB::OpenDatabase(connection, path);
        modDB::OpenRecordset(recordset, connection, kSelectAll);
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

// Walks `cursor` to its end, decoding every cell of every row, so that a
// file the recordset could not read is refused here too: `keep` gives, per
// field, the block its cells go to, or null for a cell that is read and
// dropped; `row` is called after each row. Returns the rows walked; throws
// StoreError where the table does not read.
std::size_t WalkCells(RowCursor& cursor, const std::vector<TextBlock*>& keep, const std::function<void()>& row = {})
{
    std::string scratch;
    std::size_t rows = 0;
    while (cursor.Next()) {
        for (std::size_t f = 0; f < keep.size(); ++f) {
            if (TextBlock* block = keep[f]) {
                block->End(!cursor.AppendField(static_cast<int>(f), block->text()));
            } else {
                scratch.clear();
                cursor.AppendField(static_cast<int>(f), scratch);
            }
        }
        if (row)
            row();
        ++rows;
    }
    return rows;
}

// Walks the table of the file at `path` once (see WalkCells). `fields` is
// called before the walk and fills `keep`. Returns the rows walked, or
// nothing when the file cannot be opened or read.
std::optional<std::size_t> ReadCells(const std::string& path,
                                     const std::function<void(const RowCursor&, std::vector<TextBlock*>&)>& fields,
                                     const std::function<void()>& row = {}, modDB::ErrorKind* failure = nullptr)
{
    try {
        Connection connection;
        RowCursor cursor;
        modDB::OpenDatabase(connection, path);
        modDB::OpenRowCursor(cursor, connection, kSelectAll);
        std::vector<TextBlock*> keep;
        fields(cursor, keep);
        keep.resize(cursor.FieldCount(), nullptr);
        return WalkCells(cursor, keep, row);
    } catch (const StoreError& error) {
        if (failure)
            *failure = error.kind();
        return std::nullopt;
    }
}

// The update file's rows: names, Key and Link of each, in file order.
struct UpdateRows {
    struct Row {
        std::string_view names, key, link;
        bool complete = false;   // none of the three is missing
        bool named = false;      // names has a value
    };
    std::vector<Row> rows;
    // The cells the rows view, read in parts of the table.
    struct Part {
        TextBlock names, keys, links;
        std::size_t rows = 0;
    };
    std::vector<Part> parts;
};

// Reads the update file, in parts on threads of their own; false when it
// cannot be read.
bool ReadUpdateRows(const std::string& path, UpdateRows& update)
{
    // Parts of a few thousand rows of an ordinary update file.
    constexpr std::size_t kPagesPerPart = 32;
    modDB::RowParts parts;
    int names = -1, key = -1, link = -1;
    try {
        Connection connection;
        modDB::OpenDatabase(connection, path);
        modDB::OpenRowParts(parts, connection, kSelectAll, kPagesPerPart);
        names = parts.FieldIndex("names"), key = parts.FieldIndex("Key"), link = parts.FieldIndex("Link");
    } catch (const StoreError&) {
        return false;
    }
    const bool complete = names >= 0 && key >= 0 && link >= 0;
    update.parts.resize(parts.Count());
    std::atomic<bool> failed{false};
    RunConcurrently(parts.Count(), [&](std::size_t p) {
        // This thread's own part, moved into place when done: parts side by
        // side in one array share the cache lines every row writes.
        UpdateRows::Part part;
        std::vector<TextBlock*> keep(parts.FieldCount(), nullptr);
        if (names >= 0)
            keep[static_cast<std::size_t>(names)] = &part.names;
        if (complete) {
            keep[static_cast<std::size_t>(names)] = &part.names;
            keep[static_cast<std::size_t>(key)] = &part.keys;
            keep[static_cast<std::size_t>(link)] = &part.links;
        }
        try {
            RowCursor cursor;
            parts.OpenPart(cursor, p);
            part.rows = WalkCells(cursor, keep);
        } catch (const StoreError&) {
            failed = true;
        }
        update.parts[p] = std::move(part);
    });
    if (failed)
        return false;
    std::size_t total = 0;
    for (const UpdateRows::Part& part : update.parts)
        total += part.rows;
    update.rows.reserve(total);
    for (const UpdateRows::Part& part : update.parts) {
        for (std::size_t r = 0; r < part.rows; ++r) {
            if (!complete) {
                // No Key or Link field: every row is incomplete, counted
                // by the glossary it names.
                UpdateRows::Row row;
                if (names >= 0 && !part.names.IsNull(r)) {
                    row.names = part.names[r];
                    row.named = true;
                }
                update.rows.push_back(row);
                continue;
            }
            update.rows.push_back({part.names[r], part.keys[r], part.links[r],
                                   !part.names.IsNull(r) && !part.keys.IsNull(r) && !part.links.IsNull(r),
                                   !part.names.IsNull(r)});
        }
    }
    return true;
}

// Catalogue: lower-cased name -> the name as the catalogue spells it; false
// when the catalogue cannot be read whole (missing, damaged, another
// password, no names field). An empty catalogue reads.
bool ReadCatalogue(TextMap<std::string>& catalogue)
{
    Connection connection;
    Recordset rows;
    if (!OpenTable(connection, rows, modDB::CataloguePath()))
        return false;
    const int names = rows.FieldIndex("names");
    if (names < 0)
        return false;
    const std::int64_t count = rows.RecordCount();
    if (count == 0)
        return true;
    try {
        rows.MoveFirst();
        for (std::int64_t i = 0; i < count; ++i, rows.MoveNext()) {
            if (auto name = rows.FieldView(names))
                catalogue.emplace(modDB::LowerCase(*name), std::string(*name));
        }
    } catch (const StoreError&) {
        return false;
    }
    return true;
}

// What reading and writing one glossary came to.
struct Outcome {
    std::int64_t noTarget = 0;
    DropReason noTargetReason = DropReason::NoSuchGlossary;
    std::int64_t duplicates = 0;
    std::int64_t appended = 0;
    std::int64_t skipped = 0;
    std::optional<GlossaryFailure> failure;
    std::vector<std::string> warnings;
};

// One glossary the update file names.
struct Target {
    std::string lowerName;
    std::string glossary;   // as the catalogue spells it, or lower-cased
    std::string path;
    bool catalogued = false;
    bool usable = false;
    bool hasNames = false;
    std::vector<std::size_t> rows;      // the update rows naming it, in file order
    // The distinct links of those rows, and each row's number among them.
    TextIndex links;
    std::vector<std::uint32_t> linkOf;
    // The rows to append (positions in `rows`), in update-file order.
    std::vector<std::size_t> added;
    Outcome outcome;
};

// A row naming the glossary "pt" would point at the catalogue, which the
// import never changes.
bool IsCatalogue(const std::string& path)
{
    return !path.empty() && path == modDB::CataloguePath();
}

// Reads the glossary a target names and sorts its rows: rows for an unusable
// target (no file, the catalogue itself, a table without Key and Link, a
// table that does not read) are counted and dropped; a catalogued
// glossary's rows whose link it already holds are duplicates; the others
// wait for the write.
void ReadTarget(Target& target, const UpdateRows& update)
{
    Outcome& out = target.outcome;
    target.linkOf.reserve(target.rows.size());
    for (std::size_t r : target.rows)
        target.linkOf.push_back(target.links.Add(update.rows[r].link));
    std::vector<char> installed(target.links.size(), 0);
    bool canHold = false;
    TextBlock link;   // the current row's link, the only cell kept
    std::optional<std::size_t> read;
    modDB::ErrorKind failure = modDB::ErrorKind::MissingFile;
    if (!IsCatalogue(target.path)) {
        read = ReadCells(
            target.path,
            [&](const RowCursor& cursor, std::vector<TextBlock*>& keep) {
                keep.assign(cursor.FieldCount(), nullptr);
                const int linkField = cursor.FieldIndex("Link");
                canHold = cursor.FieldIndex("Key") >= 0 && linkField >= 0;
                target.hasNames = cursor.FieldIndex("names") >= 0;
                if (canHold)
                    keep[static_cast<std::size_t>(linkField)] = &link;
            },
            [&] {
                if (canHold) {
                    if (!link.IsNull(0) && target.catalogued) {
                        const std::uint32_t number = target.links.Find(link[0]);
                        if (number != TextIndex::None)
                            installed[number] = 1;
                    }
                    link.Clear();
                }
            },
            &failure);
    }
    if (!read || !canHold) {
        out.noTarget = static_cast<std::int64_t>(target.rows.size());
        out.noTargetReason = (read || failure != modDB::ErrorKind::MissingFile) ? DropReason::UnreadableGlossary
                                                                                 : DropReason::NoSuchGlossary;
        return;
    }
    target.usable = true;
    // Only a catalogued glossary gets the duplicate test.
    for (std::size_t i = 0; i < target.rows.size(); ++i) {
        if (target.catalogued && installed[target.linkOf[i]])
            ++out.duplicates;
        else
            target.added.push_back(i);
    }
}

// A glossary file opened for appending, or why it could not be.
struct Appender {
    RowAppender appender;
    std::optional<StoreError> error;

    void Open(const std::string& path)
    {
        error.reset();
        try {
            modDB::OpenRowAppender(appender, path);
        } catch (const StoreError& e) {
            error = e;
        }
    }
};

// Writes one glossary's rows in one atomic write, through `opened`. A row the glossary cannot
// store is left out and the others are written; a glossary that refuses its
// table (an index the store cannot keep) or cannot be written stays exactly
// as it was. Links repeated within the update file are told apart here: only
// a row that went in makes a later one a duplicate.
void WriteTarget(Target& target, const UpdateRows& update, Appender& opened)
{
    if (target.added.empty())
        return;
    Outcome& out = target.outcome;
    std::int64_t appended = 0, skipped = 0, duplicates = 0;
    std::vector<char> appendedLink(target.links.size(), 0);   // links appended by this import
    try {
        if (opened.error)
            throw *opened.error;
        RowAppender& appender = opened.appender;
        const int names = target.hasNames ? appender.FieldIndex("names") : -1;
        const int key = appender.FieldIndex("Key"), link = appender.FieldIndex("Link");
        if (key < 0 || link < 0 || (target.hasNames && names < 0))
            throw StoreError(modDB::ErrorKind::MissingField, target.path,
                             "The table data of " + target.path + " has lost its names, Key or Link field");
        std::vector<std::optional<std::string>> values(appender.FieldCount());
        for (std::size_t i : target.added) {
            const std::uint32_t linkNumber = target.linkOf[i];
            if (target.catalogued && appendedLink[linkNumber]) {
                ++duplicates;
                continue;
            }
            const std::size_t r = target.rows[i];
            std::fill(values.begin(), values.end(), std::nullopt);
            if (names >= 0)
                values[static_cast<std::size_t>(names)] = target.lowerName;
            values[static_cast<std::size_t>(key)] = std::string(update.rows[r].key);
            values[static_cast<std::size_t>(link)] = std::string(update.rows[r].link);
            try {
                appender.Append(values);
            } catch (const modDB::UnstorableRow&) {
                ++skipped;
                continue;
            }
            ++appended;
            appendedLink[linkNumber] = 1;
        }
        out.duplicates += duplicates;
        if (appended > 0) {
            try {
                appender.Commit(&out.warnings);
            } catch (const StoreError&) {
                throw;
            } catch (const std::exception& error) {
                throw StoreError(modDB::ErrorKind::Io, target.path, error.what());
            }
        }
    } catch (const StoreError& error) {
        out.failure = GlossaryFailure{target.glossary, target.path, error.kind(), error.what(),
                                      CauseOf(error.kind(), error.what())};
        return;
    }
    out.skipped = skipped;
    out.appended = appended;
}

// The glossaries, each once, in the order the update file first names them.
struct Targets {
    std::vector<std::unique_ptr<Target>> all;
    std::vector<Target*> order;   // the usable ones
};

// Rows that did not go in, each group with the first update row it holds.
using Dropped = std::vector<std::pair<std::size_t, DroppedRows>>;

// The glossary's name as the result shows it: as the catalogue spells it, or
// lower-cased.
std::string ShownName(const std::string& lowerName, const TextMap<std::string>& catalogue)
{
    const auto name = catalogue.find(lowerName);
    return name != catalogue.end() ? name->second : lowerName;
}

// Sorts the update rows by the glossary they name; rows without a names,
// Key or Link value are counted by the glossary they name (if any).
Targets AssignRows(const UpdateRows& update, const TextMap<std::string>& catalogue, ImportResult& result,
                   Dropped& dropped)
{
    Targets targets;
    TextMap<Target*> bySpelling;   // the names field as the update file spells it
    TextMap<Target*> byLowerName;
    TextMap<std::size_t> incomplete;   // lower-cased name -> its group in `dropped`
    for (std::size_t r = 0; r < update.rows.size(); ++r) {
        ++result.rowsRead;
        if (!update.rows[r].complete) {
            ++result.rowsIncomplete;
            const std::string lowerName = update.rows[r].named ? modDB::LowerCase(update.rows[r].names) : std::string();
            auto group = incomplete.find(lowerName);
            if (group == incomplete.end()) {
                DroppedRows rows;
                rows.glossary = update.rows[r].named ? ShownName(lowerName, catalogue) : std::string();
                rows.reason = DropReason::IncompleteRow;
                dropped.push_back({r, std::move(rows)});
                group = incomplete.emplace(lowerName, dropped.size() - 1).first;
            }
            ++dropped[group->second].second.rows;
            continue;
        }
        const std::string_view spelled = update.rows[r].names;
        auto slot = bySpelling.find(spelled);
        if (slot == bySpelling.end()) {
            std::string lowerName = modDB::LowerCase(spelled);
            auto known = byLowerName.find(lowerName);
            if (known == byLowerName.end()) {
                auto target = std::make_unique<Target>();
                target->lowerName = lowerName;
                target->path = modDB::GlossaryPath(lowerName);
                const auto name = catalogue.find(lowerName);
                target->catalogued = name != catalogue.end();
                target->glossary = target->catalogued ? name->second : lowerName;
                known = byLowerName.emplace(std::move(lowerName), target.get()).first;
                targets.all.push_back(std::move(target));
            }
            slot = bySpelling.emplace(std::string(spelled), known->second).first;
        }
        slot->second->rows.push_back(r);
    }
    return targets;
}

// Each glossary file is locked, read and written on a thread of its own,
// several files at once. The file is opened for appending first, so that the
// copy of its unchanged bytes into the new file runs while its links are
// read and its rows encoded, and no other writer can change it between the
// read and the write. Names that lead to one file (a link between glossary
// files) are read together and then written one after the other, in the
// order the update file names them.
void ReadAndWriteTargets(const UpdateRows& update, const Targets& targets,
                         const std::function<void(std::size_t, std::size_t)>& progress)
{
    std::vector<std::vector<Target*>> files;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> identities;
    for (const auto& target : targets.all) {
        std::pair<std::uint64_t, std::uint64_t> identity{0, 0};
        struct stat st {};
        if (!target->path.empty() && ::stat(target->path.c_str(), &st) == 0)
            identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        const auto same = identity.second == 0 ? identities.end() : std::find(identities.begin(), identities.end(), identity);
        if (same == identities.end()) {
            files.push_back({target.get()});
            identities.push_back(identity);
        } else {
            files[static_cast<std::size_t>(same - identities.begin())].push_back(target.get());
        }
    }
    std::mutex progressMutex;
    std::size_t done = 0;
    RunConcurrently(files.size(), [&](std::size_t f) {
        const std::vector<Target*>& names = files[f];
        Appender appender;
        const bool writable = !names.front()->path.empty() && !IsCatalogue(names.front()->path);
        if (writable)
            appender.Open(names.front()->path);
        for (Target* target : names)
            ReadTarget(*target, update);
        for (std::size_t n = 0; n < names.size(); ++n) {
            if (n > 0 && !names[n]->added.empty())
                appender.Open(names[n]->path);
            if (names[n]->usable)
                WriteTarget(*names[n], update, appender);
        }
        if (progress) {
            std::lock_guard lock(progressMutex);
            progress(++done, files.size());
        }
    });
}

// The outcomes, in the order the glossaries were first named.
void Gather(const Targets& targets, ImportResult& result, Dropped& dropped)
{
    for (const auto& target : targets.all) {
        const Outcome& out = target->outcome;
        result.rowsNoTarget += out.noTarget;
        if (out.noTarget > 0)
            dropped.push_back({target->rows.front(), DroppedRows{target->glossary, out.noTargetReason, out.noTarget}});
    }
    std::stable_sort(dropped.begin(), dropped.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [row, rows] : dropped)
        result.dropped.push_back(std::move(rows));
    for (const Target* target : targets.order) {
        const Outcome& out = target->outcome;
        result.rowsDuplicate += out.duplicates;
        result.warnings.insert(result.warnings.end(), out.warnings.begin(), out.warnings.end());
        if (out.failure) {
            result.failures.push_back(*out.failure);
            continue;
        }
        if (out.skipped > 0) {
            result.rowsSkipped += out.skipped;
            result.skipped.push_back({target->glossary, out.skipped});
        }
        if (out.appended > 0) {
            result.rowsAppended += out.appended;
            result.updated.push_back(target->glossary);
        }
    }
}

} // namespace

ImportResult ImportUpdateFile(const std::string& updatePath)
{
    return ImportUpdateFile(updatePath, {});
}

FailureCause CauseOf(modDB::ErrorKind kind, const std::string& message)
{
    auto says = [&message](std::string_view words) { return message.find(words) != std::string::npos; };
    switch (kind) {
    case modDB::ErrorKind::Damaged:
        return FailureCause::Damaged;
    case modDB::ErrorKind::Unsupported:
        return says("index") ? FailureCause::RefusedByIndex : FailureCause::Other;
    case modDB::ErrorKind::Io:
        if (says("read-only") || says("Read-only file system") || says("Permission denied") ||
            says("Operation not permitted"))
            return FailureCause::ReadOnly;
        if (says("No space left on device") || says("Disk quota exceeded") || says("File too large"))
            return FailureCause::DiskFull;
        if (says("another program is writing it") || says("changed on disk"))
            return FailureCause::InUse;
        return FailureCause::Other;
    default:
        return FailureCause::Other;
    }
}

ImportResult ImportUpdateFile(const std::string& updatePath,
                              const std::function<void(std::size_t done, std::size_t total)>& progress)
{
    ImportResult result;
    result.staleRemoved = RemoveStaleTemporaries(modDB::AppPath());
    UpdateRows update;
    if (!ReadUpdateRows(updatePath, update) || update.rows.empty()) {
        result.nothingToUpdate = true;
        return result;
    }
    // Without the whole catalogue every glossary would count as not
    // catalogued and lose its duplicate test: nothing is written then.
    TextMap<std::string> catalogue;
    if (!ReadCatalogue(catalogue)) {
        result.catalogueUnreadable = modDB::CataloguePath();
        return result;
    }
    Dropped dropped;
    Targets targets = AssignRows(update, catalogue, result, dropped);
    ReadAndWriteTargets(update, targets, progress);
    for (const auto& target : targets.all)
        if (target->usable)
            targets.order.push_back(target.get());
    Gather(targets, result, dropped);
    return result;
}

} // namespace quorlin::update
