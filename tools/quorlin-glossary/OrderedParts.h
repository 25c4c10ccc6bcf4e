#pragma once
// Output made in parts on worker threads and written in order on the
// calling thread: part i is written only after parts 0..i-1, so the output
// is what making and writing the parts one by one would give.
#include <cstddef>
#include <functional>

#include "Csv.h"

namespace quorlin::tool {

struct OrderedPartsOptions {
    unsigned workers = 0;     // threads that make parts; 0: the calling thread makes them
    std::size_t window = 1;   // parts made (held) at most ahead of the one being written
};

// Makes parts 0..count-1 with `make(index, block)` (into an empty block) and
// hands each block, in index order, to `write` on the calling thread. When
// making a part throws, what it made before the throw is still written, then
// the exception is rethrown here and no later part is written; when `write`
// throws, the workers stop and the exception propagates. Memory stays
// within `window` blocks at any count. The workers are joined before return.
void MakeInOrder(std::size_t count, const OrderedPartsOptions& options,
                 const std::function<void(std::size_t index, CsvBlock& block)>& make,
                 const std::function<void(const CsvBlock& block)>& write);

// The worker threads worth starting on this machine for `parts` parts: none
// for a single part or a single processor, else the processors available,
// at most `most` and at most one a part.
unsigned WorkersFor(std::size_t parts, unsigned most);

} // namespace quorlin::tool
