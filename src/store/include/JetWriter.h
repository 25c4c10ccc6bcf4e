#pragma once
// Appending rows to a table of an existing Jet 3 or Jet 4 file, as one
// atomic replacement of the file: from rows in memory, or one row at a
// time with memory bounded at any number of rows. The page image and the
// row appender behind it are inside the store (JetImage.h, TableAppender.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "GlossaryFiles.h"
#include "StoreError.h"
#include "StoreTypes.h"

namespace quorlin::store {

// Appends `rows` to `table` of the file at `path` (password checked), in one
// atomic write. `columns` names the fields the values of each row are for;
// fields not named stay null. A table that does not read cleanly takes no
// rows. Returns the number of rows appended.
// The file is locked from the read until the new file is in place; `report`
// receives what went wrong after that (see WriteFileAtomically).
// Throws StoreError (MissingFile, NotDatabase, WrongPassword, Damaged,
// MissingTable, MissingField, Unsupported, Io); on any error the file is left
// as it was.
std::size_t AppendRowsToFile(const std::string& path, std::string_view password, std::string_view table,
                             const std::vector<std::string>& columns, const std::vector<TextRow>& rows,
                             WriteReport* report = nullptr);

// The next row of an append as it is read: fills `row` and returns true, or
// returns false at the end. May throw; the file is then left as it was.
using RowSource = std::function<bool(TextRow& row)>;
// Called now and then during a long write with the rows written so far.
using RowProgress = std::function<void(std::size_t rows)>;

// The same with rows taken one at a time from `next`: each is encoded into
// pages as it comes, and the pages beyond the write window go into the new
// file's temporary file, so that memory stays bounded at any number of rows.
// Nothing is visible before the commit.
std::size_t AppendRowsToFile(const std::string& path, std::string_view password, std::string_view table,
                             const std::vector<std::string>& columns, const RowSource& next,
                             WriteReport* report = nullptr, const RowProgress& progress = {});

// The pages a writer holds in memory before it writes the older half out
// (8 MiB of pages unless set; for tests). 0 holds every page.
void SetWriteWindowBytes(std::size_t bytes) noexcept;
std::size_t WriteWindowPages(std::size_t pageSize) noexcept;
// The most pages any writer of the process held at once, and the pages
// writers wrote out before their commits, since the last reset (for tests).
std::size_t MostPagesHeld() noexcept;
std::size_t PagesWrittenOut() noexcept;
void ResetWriterCounts() noexcept;

// The same over a file already in memory: returns the file's new bytes.
std::vector<std::uint8_t> AppendRowsToBytes(const std::string& path, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                            std::string_view password, std::string_view table,
                                            const std::vector<std::string>& columns, const std::vector<TextRow>& rows);

} // namespace quorlin::store
