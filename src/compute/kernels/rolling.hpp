#pragma once
// Shared rolling-window kernels: extremes and the mean with the population
// standard deviation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/kernels/averages.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/deviation.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::kernels {

// Largest (smallest) valid value of the n bars ending at each bar; NaN values
// are ignored, a window of only NaN gives NaN. NaN before bar n - 1.
std::vector<double> rolling_max(std::span<const double> values, std::size_t n);
std::vector<double> rolling_min(std::span<const double> values, std::size_t n);

// The mean and population deviation of the n values ending at a row, as a
// walk (kernels/walk.hpp), and the one statement of their window sums for
// every form of the lines built on them (the Bollinger lines and width,
// historical volatility): the sum and the sum of squares as SlidingSum
// moves them, taken afresh at row n - 1 and re-anchored every n rows after
// it. at(k) is the value of row k (an index into the handed rows);
// read(walk) the row's value from its mean() and deviation() (or the sums);
// a resume reads `back` rows before start. An n of 0 is a window of no rows.
// Without its counts (Counts false), the batch's walk while every value is
// finite.
template <class At, class Read, bool Counts = true>
struct MeanStdWalk {
  At at;
  Read read;
  std::size_t len, n, back;
  SlidingSum<Counts, true> w{};

  std::size_t rows() const { return len; }
  std::size_t first() const { return n - 1; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return back; }
  auto fields() {
    return walk::fields(walk::real(w.sum), walk::real(w.sq), walk::count(w.nan, n), walk::count(w.pinf, n),
                        walk::count(w.ninf, n));
  }
  void fresh(std::size_t b) { w.fresh(b, n, at); }
  void slide(std::size_t b) { w.slide(b, n, at); }
  void anchor(std::size_t b) { w.anchor(b, n, at); }
  bool clean() const { return w.clean(); }
  // Whether the window holds only finite values.
  bool finite() const {
    if constexpr (Counts) return w.finite();
    else return true;
  }
  double mean() const { return w.mean(static_cast<double>(n)); }
  // NaN while the window holds a value that is not finite.
  double deviation() const {
    if (!finite()) return kNaN;
    const double nd = static_cast<double>(n);
    return kernels::deviation<NanVariance::Zero>(sums_variance(w.sum, w.sq, nd, nd));
  }
  double value() const { return read(*this); }
};

template <class At, class Read>
MeanStdWalk<At, Read> mean_std_walk(At at, Read read, std::size_t rows, std::size_t n, std::size_t reach) {
  return {std::move(at), std::move(read), rows, n, reach};
}

// The mean and deviation of each window, for a batch that forms several
// lines from them: the walk without its counts, emit(i, mean, deviation) for
// every bar i >= n - 1; where a value that is not finite entered its sums,
// every such bar is emitted again from the walk with its counts, so emit
// must overwrite.
template <class Emit>
void mean_std_each(std::span<const double> x, std::size_t n, Emit&& emit) {
  auto put = [&emit](std::size_t b, const auto& m) { emit(b, m.mean(), m.deviation()); };
  const auto none = [](const auto&) { return 0.0; };
  MeanStdWalk<Values, decltype(none), false> plain{Values{x}, none, x.size(), n, n};
  step_rows(plain, x.size(), put);
  if (plain.clean()) return;
  MeanStdWalk<Values, decltype(none), true> counted{Values{x}, none, x.size(), n, n};
  step_rows(counted, x.size(), put);
}

// The block method: the highest value of `up` and the lowest of `down` over
// every window of n bars, in one pass of constant cost per bar. Blocks of n
// bars from bar 0: within each a suffix extreme, and a prefix extreme running
// along the next; a window ending at bar p spans the tail of one block and
// the head of the next, so its extreme is that of the suffix at p - n + 1 and
// of the prefix at p. Of an earlier value and a later equal one the later is
// kept at every step, so the values are those the window extreme
// (window_extreme.hpp) gives with Ties::Latest and Gaps::Skip.
//
// High and Low pick the sides formed. A missing value (NaN) makes the pass
// stop and return false where G is Decline (for series that hold none; the
// test rides along the pass), and is passed over where G is Skip; where G is
// Absent the caller has found none. Each
// window's extremes go to `to`'s arrays of the whole series, indexed by bar,
// or, for a side given none, to a buffer of n values; emit(first, count, hh,
// ll) is handed those of the windows ending at bars first .. first + count -
// 1 (count at most n), block by block in bar order from bar n - 1 on. False,
// with nothing written, for an n of 0 or beyond the series (the shorter of
// the two where both sides are formed); false where it declines, and what was
// written is then to be dropped.
enum class BlockGaps : std::uint8_t { Decline, Skip, Absent };
struct BlockOut {
  double* high = nullptr;
  double* low = nullptr;
};

// The extreme of an earlier value a and a later b, the later of equal ones;
// a NaN is none yet (only where missing values are passed over).
template <bool Max, BlockGaps G>
inline double later_extreme(double a, double b) {
  const bool first = Max ? a > b : a < b;
  if constexpr (G == BlockGaps::Skip) return first || b != b ? a : b;
  else return first ? a : b;
}

template <bool High, bool Low, BlockGaps G, class Emit>
bool block_extremes(std::span<const double> up, std::span<const double> down, std::size_t n, BlockOut to,
                    Emit&& emit) {
  static_assert(High || Low);
  const std::size_t len = High && Low ? std::min(up.size(), down.size()) : High ? up.size() : down.size();
  if (n == 0 || n > len) return false;
  constexpr bool skip = G == BlockGaps::Skip;
  // A value taken into an extreme e; where G is Skip a missing one is passed
  // over, and the extremes start from none.
  auto hi = [](double e, double v) { return skip && v != v ? e : later_extreme<true, G>(e, v); };
  auto lo = [](double e, double v) { return skip && v != v ? e : later_extreme<false, G>(e, v); };
  auto hi_before = [](double v, double e) { return skip && v != v ? e : later_extreme<true, G>(v, e); };
  auto lo_before = [](double v, double e) { return skip && v != v ? e : later_extreme<false, G>(v, e); };
  constexpr double hi0 = skip ? kNaN : -INFINITY, lo0 = skip ? kNaN : INFINITY;
  constexpr std::size_t sides = (High ? 1 : 0) + (Low ? 1 : 0);
  const std::size_t lo_at = High ? n : 0;  // the minima's place among a block's suffixes
  const bool own_high = High && !to.high, own_low = Low && !to.low;
  // [suffixes of the block before | of the current block | buffers]
  std::vector<double> buf((2 * sides + own_high + own_low) * n);
  double *before = buf.data(), *current = before + sides * n;
  double *hbuf = current + sides * n, *lbuf = hbuf + (own_high ? n : 0);
  bool nan = false;
  // One suffix step of the block from b, at bar j, into h.
  auto suffix = [&](std::size_t b, std::size_t j, double* h, double& m, double& k) {
    if constexpr (High) {
      if constexpr (G == BlockGaps::Decline) nan |= std::isnan(up[j]);
      h[j - b] = m = hi_before(up[j], m);
    }
    if constexpr (Low) {
      if constexpr (G == BlockGaps::Decline) nan |= std::isnan(down[j]);
      h[lo_at + j - b] = k = lo_before(down[j], k);
    }
  };
  auto out_at = [&](std::size_t first) {
    return std::pair<double*, double*>{own_high ? hbuf : High ? to.high + first : nullptr,
                                       own_low ? lbuf : Low ? to.low + first : nullptr};
  };
  {
    double m = hi0, k = lo0;
    for (std::size_t j = n; j-- > 0;) suffix(0, j, current, m, k);
    if (nan) return false;
    const auto [h, l] = out_at(n - 1);
    if constexpr (High) h[0] = current[0];
    if constexpr (Low) l[0] = current[lo_at];
    emit(n - 1, std::size_t{1}, static_cast<const double*>(h), static_cast<const double*>(l));
  }
  for (std::size_t b = n; b < len; b += n) {
    std::swap(before, current);
    const std::size_t count = std::min(len, b + n) - b;
    const auto [h, l] = out_at(b);
    // The windows of the block's bars but its last, from the suffixes of the
    // block before and the running prefix; the block's own suffixes,
    // backwards, in the same loop: independent chains.
    const std::size_t heads = std::min(count, n - 1);
    double m = hi0, k = lo0, gm = hi0, gk = lo0;
    for (std::size_t t = 0; t < heads; ++t) {
      const std::size_t p = b + t;
      if constexpr (High) {
        gm = hi(gm, up[p]);
        h[t] = later_extreme<true, G>(before[t + 1], gm);
      }
      if constexpr (Low) {
        gk = lo(gk, down[p]);
        l[t] = later_extreme<false, G>(before[lo_at + t + 1], gk);
      }
      suffix(b, b + count - 1 - t, current, m, k);
    }
    if (count > heads) suffix(b, b, current, m, k);
    if (nan) return false;
    if (count == n) {  // the last bar's window is this block alone
      if constexpr (High) h[n - 1] = current[0];
      if constexpr (Low) l[n - 1] = current[lo_at];
    }
    emit(b, count, static_cast<const double*>(h), static_cast<const double*>(l));
  }
  return true;
}

// Whether x holds a NaN.
inline bool any_nan(std::span<const double> x) {
  bool nan = false;
  for (double v : x) nan |= std::isnan(v);
  return nan;
}

// The block method over series without NaN, each window's extremes handed
// to emit(p, highest, lowest) for every bar p >= n - 1: false (what was
// emitted then to be dropped) on a NaN in either, and false, with nothing
// emitted, for an n of 0 or beyond the shorter length.
template <class Emit>
bool rolling_max_min(std::span<const double> up, std::span<const double> down, std::size_t n, Emit&& emit) {
  return block_extremes<true, true, BlockGaps::Decline>(
      up, down, n, {}, [&](std::size_t first, std::size_t count, const double* hh, const double* ll) {
        for (std::size_t j = 0; j < count; ++j) emit(first + j, hh[j], ll[j]);
      });
}

}  // namespace tarvo::kernels
