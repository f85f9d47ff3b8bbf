#pragma once
// Row ranges of head and tail (Python slicing semantics: a negative n drops
// rows from the other end), shared with the frame methods of the same names.
//
//   auto [start, end] = series_reshape::head_range(len, n);
//   PySeries first = series_reshape::sliced(s, start, end);
#include <cstddef>
#include <cstdint>
#include <utility>

#include "python/series.hpp"

namespace tarvo::python::series_reshape {

// [0, min(n, len)) for n >= 0, [0, max(len + n, 0)) for n < 0.
std::pair<size_t, size_t> head_range(size_t len, int64_t n);
// [max(len - n, 0), len) for n >= 0, [min(-n, len), len) for n < 0.
std::pair<size_t, size_t> tail_range(size_t len, int64_t n);

// The rows [start, end) (start <= end <= length): values copied, the index
// sliced (a range index cut after row 0 becomes int64 labels), name kept.
PySeries sliced(const PySeries& series, size_t start, size_t end);

}  // namespace tarvo::python::series_reshape
