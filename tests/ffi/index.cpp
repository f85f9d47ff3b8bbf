#include <cstring>
#include <vector>

#include "core/index.hpp"
#include "ffi.hpp"

using tarvo::core::Index;
using tarvo::core::Tz;

namespace {

// kind 0: int64 labels, 1: datetime labels (NaT allowed).
Index make(int kind, const int64_t* labels, size_t n) {
  std::vector<int64_t> v(labels, labels + n);
  return kind == 0 ? Index::i64(std::move(v)) : Index::datetime(std::move(v), Tz::utc());
}

}  // namespace

// Stable argsort of int64 or datetime labels into out.
TARVO_FFI void tarvo_ffi_index_argsort(int kind, const int64_t* labels, size_t n, bool ascending, uint64_t* out) {
  const auto pos = make(kind, labels, n).argsort(ascending);
  for (size_t i = 0; i < n; ++i) out[i] = pos[i];
}

// Stop-inclusive label range; has_start/has_stop select the bounds.
TARVO_FFI void tarvo_ffi_index_label_slice(int kind, const int64_t* labels, size_t n, bool has_start, int64_t start,
                                           bool has_stop, int64_t stop, uint64_t* out2) {
  std::optional<tarvo::core::Label> a, b;
  if (has_start) a = start;
  if (has_stop) b = stop;
  const auto [lo, hi] = make(kind, labels, n).label_slice(a, b);
  out2[0] = lo;
  out2[1] = hi;
}
