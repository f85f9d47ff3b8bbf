#pragma once
// Helpers shared by the window kernels' sources.
#include <algorithm>
#include <cstddef>

namespace tarvo::window::detail {

// Present values a row needs before it yields anything.
inline size_t need(size_t min_periods) { return std::max<size_t>(min_periods, 1); }

// Rows a window can hold over an input of `len` rows (scratch sizes).
inline size_t span_of(size_t len, size_t window) { return std::min(len, window); }

// A zero window holds no rows: every kernel yields nothing for it.
inline bool empty_window(size_t window) { return window == 0; }

// Row that leaves the window when row i enters, if any (never for expanding).
inline bool has_leaver(size_t i, size_t window) { return i >= window; }

}  // namespace tarvo::window::detail
