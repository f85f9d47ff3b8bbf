#pragma once
// A stable order of row positions by 64-bit integer keys, by radix passes
// rather than comparisons: O(n) per pass, and passes whose digit is the
// same for every key are skipped.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvo::core::order {

// Reorders `positions` so that keys[positions[i]] ascend (or descend); equal
// keys keep their order in `positions` in both directions. Every position
// is below keys.size().
void stable_by_i64(std::span<const int64_t> keys, std::span<size_t> positions, bool ascending);

}  // namespace tarvo::core::order
