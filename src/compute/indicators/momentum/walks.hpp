#pragma once
// The momentum folder's walks (kernels/walk.hpp): each line's step
// arithmetic, its first row, the rows a resume reads and its state, stated
// once. The table's final-state and resume forms are the driver's over the
// walk; a batch that keeps a faster path steps the same walk without its
// counts (Counts false) while every value is finite, and the walk with them
// otherwise (kernels::walk::batch_while_clean).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>

#include "compute/indicators/momentum/window_state.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::momentum {

namespace walk = kernels::walk;
using Series = std::span<const double>;

inline double typical(double h, double l, double c) { return ((h + l) + c) / 3.0; }

// Typical prices formed from the rows as they are read.
struct TypicalOf {
  Series h, l, c;
  double operator()(std::size_t i) const { return typical(h[i], l[i], c[i]); }
  std::size_t rows() const { return kernels::shortest({h, l, c}); }
};
// Typical prices formed once, for a batch that reads each n times.
struct TypicalAt {
  const double* p;
  std::size_t len;
  double operator()(std::size_t i) const { return p[i]; }
  std::size_t rows() const { return len; }
};

// A running sum that counts the values that are not finite apart (Counts)
// or takes every value as it is.
template <bool Counts>
struct SumOf {
  kernels::RunningSum w{};
  void enter(double v) {
    if constexpr (Counts) w.enter(v);
    else w.sum += v;
  }
  void leave(double v) {
    if constexpr (Counts) w.leave(v);
    else w.sum -= v;
  }
  // A counted sum holds no value that is not finite; a plain one is clean
  // while its sum is finite.
  bool clean() const { return std::isfinite(w.sum); }
};

// CCI: between rows the typical prices' sum over the newest n - 1 rows (the
// window but its next row). A row adds its price, gives its value from the
// window's sum and a fresh pass of absolute deviations over the window, then
// takes the oldest price out. Once per n steps the sum is taken afresh in
// row order; a plain walk does so only while it is clean, so a value that is
// not finite shows at the end.
template <class Tp, bool Counts = true>
struct CciWalkOf {
  Tp tp;
  std::size_t n;
  SumOf<Counts> s{};
  kernels::RunningSum full{};  // the window's sum at the row
  std::size_t at = 0;          // the row

  std::size_t rows() const { return tp.rows(); }
  std::size_t first() const { return n - 1; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n > 0 ? n - 1 : 0; }
  auto fields() { return walk::fields(walk::sums(s.w, n)); }
  bool clean() const { return s.clean(); }

  void slide(std::size_t b) {
    s.enter(tp(b));
    full = s.w;
    at = b;
    s.leave(tp(b + 1 - n));
  }
  void fresh(std::size_t b) {
    s = {};
    for (std::size_t j = b + 1 - n; j < b; ++j) s.enter(tp(j));
    slide(b);
  }
  // The sum of the newest n - 1 rows afresh; the counts are the window's.
  void anchor(std::size_t b) {
    if (Counts || clean()) s.w.sum = windows::finite_total(b + 1 - n, b, tp);
    slide(b);
  }
  void renew(std::size_t b) {
    s = {};
    if constexpr (Counts) windows::count_apart(s.w, b + 1 - n, b, tp);
    s.w.sum = windows::finite_total(b + 1 - n, b, tp);
    slide(b);
  }
  double value() const {
    if (Counts && !full.finite()) return kernels::kNaN;
    const double nd = static_cast<double>(n), mean = full.sum / nd;
    double d = 0.0;
    for (std::size_t k = at + 1 - n; k <= at; ++k) d += std::fabs(tp(k) - mean);
    const double dev = tp(at) - mean;
    return dev == 0.0 || d == 0.0 ? 0.0 : dev / ((d / nd) * 0.015);
  }
};
using CciWalk = CciWalkOf<TypicalOf>;

}  // namespace tarvo::indicators::momentum
