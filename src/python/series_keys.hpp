#pragma once
// Cell keys: the one notion of value identity of the Python layer, behind
// duplicates, uniqueness, value counts, modes, distinct counts, membership
// tests and replacements.
//
// A present cell's key is a family letter and its value: "f" and the bits of
// the float64 value in lowercase hex (float32 widened first; -0.0 keyed as
// 0.0, so the two zeros are one value), "b" and true/false, "i" and the
// integer (int32 and int64 alike), "s" and the text, "d" and the epoch
// nanoseconds. A missing cell has no key; all missing cells share that.
//
// Hot loops hash the typed form, which is equal exactly when the texts are:
//   absl::flat_hash_set<series::CellKey> seen;
//   for (size_t i = 0; i < n; ++i) seen.insert(series::typed_cell_key(column, i));
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/column.hpp"
#include "python/host/error.hpp"

namespace tarvo::python::series {

// Spreads a 64-bit key over all bits (the MurmurHash3 finaliser), for hash
// tables and partitions keyed on raw bits.
inline uint64_t mix(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

// The key of the cell at `row` (below the column length); none when missing.
std::optional<std::string> cell_key(const core::Column& column, size_t row);

// The same identity without building text. `text` views the column's own
// bytes for a str cell: the key lives no longer than the column.
struct CellKey {
  enum Family : uint8_t { Missing = 0, Float = 'f', Bool = 'b', Int = 'i', Str = 's', Datetime = 'd' };
  Family family = Missing;
  uint64_t bits = 0;  // float bits (zero normalised), bool 0/1, integer or nanoseconds
  std::string_view text;

  bool operator==(const CellKey& o) const { return family == o.family && bits == o.bits && text == o.text; }
  template <class H>
  friend H AbslHashValue(H h, const CellKey& k) {
    return H::combine(std::move(h), k.family, k.bits, k.text);
  }
};
CellKey typed_cell_key(const core::Column& column, size_t row);

// One entry per row, 1 where the row's value already occurred on the side
// `keep` names ("first": earlier rows, "last": later rows); ValueError
// "keep must be 'first' or 'last', got {}" for any other text.
host::PyResult<std::vector<uint8_t>> duplicated_mask_keep(const core::Column& column, std::string_view keep);

}  // namespace tarvo::python::series
