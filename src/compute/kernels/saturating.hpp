#pragma once
// Row counts built from periods: a first row, a warm-up, a lookback, a state
// size. The binder accepts any period of at least 1, so these saturate at the
// largest value (a row beyond any series: the line has no value) instead of
// wrapping into a small count that would show values early, loop over the
// period or read outside the rows.
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tarvo::kernels::sat {

inline constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
static_assert(std::numeric_limits<std::uint64_t>::max() == kMax);

// a + b + ...
constexpr std::size_t add(std::size_t a, std::size_t b) {
  std::size_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? kMax : r;
}
template <class... T>
constexpr std::size_t add(std::size_t a, std::size_t b, std::size_t c, T... rest) {
  return add(add(a, b), c, rest...);
}

// a * b
constexpr std::size_t mul(std::size_t a, std::size_t b) {
  std::size_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? kMax : r;
}

// n - 1, and 0 for 0: the rows before the last of a window of n.
constexpr std::size_t less1(std::size_t n) { return n ? n - 1 : 0; }

// A count worked out in 128 bits (the lookback formulas, exact for any
// arguments), saturated.
constexpr std::size_t narrow(unsigned __int128 r) { return r > kMax ? kMax : static_cast<std::size_t>(r); }

// The last row of a window of n rows that begins at row `lead`: the first
// row of a value over such windows.
constexpr std::size_t last_of(std::size_t lead, std::size_t n) { return add(lead, less1(n)); }

}  // namespace tarvo::kernels::sat
