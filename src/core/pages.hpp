#pragma once

#include <cstddef>

namespace tarvo::core {

// Asks that a large fresh block be backed by transparent huge pages before
// its first write: faulting in a column of a million rows 4 KiB at a time
// costs more than the work on it. The advice covers the whole pages the block
// touches (a flag on the mapping, no content change), so the mapping is not
// split at the allocator's header page. With `populate` the pages are also
// faulted in at once. Advice only: a refusal changes nothing but the speed.
void advise_huge_pages(const void* data, std::size_t bytes, bool populate = false);

}  // namespace tarvo::core
