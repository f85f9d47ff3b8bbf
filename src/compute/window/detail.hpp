#pragma once
// Helpers shared by the window kernels' sources.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "compute/window/window.hpp"

namespace tarvo::window::detail {

// Present values a row needs before it yields anything.
inline size_t need(size_t min_periods) { return std::max<size_t>(min_periods, 1); }

// Rows a window can hold over an input of `len` rows (scratch sizes).
inline size_t span_of(size_t len, size_t window) { return std::min(len, window); }

// A zero window holds no rows: every kernel yields nothing for it.
inline bool empty_window(size_t window) { return window == 0; }

// Row that leaves the window when row i enters, if any (never for expanding).
inline bool has_leaver(size_t i, size_t window) { return i >= window; }

// What a sorted-window kernel reads from the ordered values of each window.
struct SortedQuery {
  enum class Kind : uint8_t { Quantile, Rank, Mode };
  enum class Interp : uint8_t { Linear, Lower, Higher, Nearest, Midpoint };
  enum class Method : uint8_t { Average, Min, Max };
  Kind kind = Kind::Quantile;
  double q = 0.5;
  Interp interp = Interp::Linear;
  Method method = Method::Average;
  bool ascending = true;
  bool pct = false;
};

// How the ordered values are kept: a sorted buffer with block moves, or an
// order-statistic tree over the input's distinct values (for long windows).
// Both give the same bits; Auto picks by the window's length.
enum class SortedPath : uint8_t { Auto, Buffer, Tree };

std::vector<double> sorted_window(Values values, size_t window, size_t min_periods, const SortedQuery& query,
                                  SortedPath path);

}  // namespace tarvo::window::detail
