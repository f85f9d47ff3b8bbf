#pragma once
// The trend folder's walks (kernels/walk.hpp): vortex, DKX, ASI and WAD,
// each line's step arithmetic, first row, the rows a resume reads and its state
// stated once. Their final-state and resume forms are the driver's.
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>

#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::trend {

namespace walk = kernels::walk;

// Vortex's per-row terms; row 0 has none (a term reads the row before), and
// no window of the line reaches it.
struct VortexTerms {
  std::span<const double> high, low, close;

  double tr(std::size_t i) const { return volatility::true_range(high[i], low[i], close[i - 1]); }
  double plus(std::size_t i) const { return std::fabs(high[i] - low[i - 1]); }
  double minus(std::size_t i) const { return std::fabs(low[i] - high[i - 1]); }
  std::size_t rows() const { return kernels::shortest({high, low, close}); }
};

// A movement's window sum over the true range's, each as the simple average
// times n.
inline double vortex_value(const kernels::RunningSum& tr, const kernels::RunningSum& mv, double nd) {
  return (mv.mean(nd) * nd) / (tr.mean(nd) * nd);
}

// One vortex line: the window sums over n rows of [true range, movement],
// the first value at row n; a resume reads the n + 1 rows before start.
inline auto vortex_walk(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n, bool plus) {
  const VortexTerms v{high, low, close};
  const double nd = static_cast<double>(n);
  return walk::sums_walk<2>(
      [v, plus](std::size_t i) { return std::array<double, 2>{v.tr(i), plus ? v.plus(i) : v.minus(i)}; },
      [nd](const std::array<kernels::RunningSum, 2>& w) { return vortex_value(w[0], w[1], nd); }, v.rows(), n, n,
      volume::one_more(n));
}

// Both vortex lines over one true-range sum: [true range, plus, minus]; its
// value is the plus line's. A line's own state is the true range's sum and
// its movement's, then the steps.
inline auto vortex_pair_walk(std::span<const double> high, std::span<const double> low,
                             std::span<const double> close, std::size_t n) {
  const VortexTerms v{high, low, close};
  const double nd = static_cast<double>(n);
  return walk::sums_walk<3>(
      [v](std::size_t i) { return std::array<double, 3>{v.tr(i), v.plus(i), v.minus(i)}; },
      [nd](const std::array<kernels::RunningSum, 3>& w) { return vortex_value(w[0], w[1], nd); }, v.rows(), n, n,
      volume::one_more(n));
}

// The weighted price the DKX line averages.
inline double weighted_price(std::span<const double> open, std::span<const double> high,
                             std::span<const double> low, std::span<const double> close, std::size_t i) {
  return (((close[i] * 3.0 + low[i]) + open[i]) + high[i]) / 6.0;
}

// The DKX line: the weighted average over 20 rows of the weighted price,
// walked as ma::wma walks its window. Taken afresh, the window is summed in
// row order (the plain sum and the sum weighted 1 for the oldest to 20 for
// the newest); moved on, the weighted sum gains 20 times the new value less
// the plain sum and the plain sum the new value less the leaving one; at a
// re-anchoring both are the sums formed beside the running ones since the
// last fresh window (the same additions in the same order), or, loaded from
// a state, summed afresh. Values that are not finite are counted apart (the
// window gives NaN, or the infinity, while one is in it). State: [plain sum,
// weighted sum, NaN, +inf and -inf counts], then the steps.
//
// Ring: the window's prices kept in a ring, each formed once, for a walk
// over every row from the first (a batch); without it a step forms the
// entering and the leaving price (a resume starts anywhere).
template <bool Ring>
struct DkxWalkOf {
  static constexpr std::size_t n = 20;
  std::span<const double> open, high, low, close;
  double sum = 0.0, weighted = 0.0;
  kernels::RunningSum bad{};  // its finite sum is not used: the counts of the window
  // The next anchor's sums over its window's rows seen so far.
  double fresh_sum = 0.0, fresh_weighted = 0.0, weight = 0.0;
  bool forming = false;
  std::array<double, Ring ? n : 0> ring{};
  std::size_t slot = 0;  // the ring's place of the row that leaves next

  std::size_t rows() const { return kernels::shortest({open, high, low, close}); }
  std::size_t first() const { return n - 1; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n; }
  auto fields() {
    return walk::fields(walk::real(sum), walk::real(weighted), walk::count(bad.nan, n), walk::count(bad.pinf, n),
                        walk::count(bad.ninf, n));
  }
  double price(std::size_t i) const { return weighted_price(open, high, low, close, i); }
  double value() const {
    if (bad.clean()) return weighted / 210.0;
    return bad.total();
  }
  void fresh(std::size_t b) {
    sum = weighted = 0.0;
    bad = {};
    for (std::size_t k = 0; k < n; ++k) {
      const double v = price(b + 1 - n + k);
      if constexpr (Ring) ring[k] = v;
      const double f = bad.enter(v);
      sum += f;
      weighted += static_cast<double>(k + 1) * f;
    }
    slot = 0;
    fresh_sum = fresh_weighted = weight = 0.0;
    forming = true;
  }
  void slide(std::size_t b) {
    const auto [a, out] = move(b);
    weighted += a * static_cast<double>(n) - sum;
    sum += a - out;
    if (forming) {
      weight += 1.0;  // whole numbers, exact
      fresh_sum += a;
      fresh_weighted += weight * a;
    }
  }
  void anchor(std::size_t b) {
    const double a = move(b).first;
    if (forming) {
      sum = fresh_sum + a;
      weighted = fresh_weighted + (weight + 1.0) * a;
    } else {
      sum = weighted = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        const double v = price(b + 1 - n + k);
        const double f = std::isfinite(v) ? v : 0.0;
        sum += f;
        weighted += static_cast<double>(k + 1) * f;
      }
    }
    fresh_sum = fresh_weighted = weight = 0.0;
    forming = true;
  }

 private:
  // The counts moved on to row b: the entering and leaving prices as the
  // finite sums take them (0 for one counted apart).
  std::pair<double, double> move(std::size_t b) {
    const double in = price(b);
    double out;
    if constexpr (Ring) {
      out = ring[slot];
      ring[slot] = in;
      slot = slot + 1 == n ? 0 : slot + 1;
    } else {
      out = price(b - n);
    }
    const double a = bad.enter(in), o = std::isfinite(out) ? out : 0.0;
    bad.leave(out);
    return {a, o};
  }
};
using DkxWalk = DkxWalkOf<false>;

// Swing index of one row. A zero divisor (no range and no move between the
// previous open and close) adds nothing instead of an infinity or NaN that
// would stay in the sum for good.
inline double swing_index(double o, double h, double lo, double c, double pc, double po, double limit) {
  const double a = std::fabs(h - pc), b = std::fabs(lo - pc), r3 = std::fabs(h - lo);
  double r;
  if (a >= b && a >= r3) r = a - 0.5 * b;
  else if (b >= r3 && b >= a) r = b - 0.5 * a;
  else r = r3;
  const double k = kernels::max_num(a, b);
  const double num = ((c - o) * 0.5 + (c - pc)) + (pc - po) * 0.25;
  const double q = std::fabs(pc - po) * 0.25 + r;
  if (q == 0.0) return 0.0;
  return (k / limit) * ((num / q) * 50.0);
}

// The accumulative swing index with limit move `limit`: 0 at row 0, then
// each row adds its swing from the row before.
struct AsiWalk {
  std::span<const double> open, high, low, close;
  double limit;
  double total = 0.0, last_close = 0.0, last_open = 0.0;

  std::size_t rows() const { return kernels::shortest({open, high, low, close}); }
  std::size_t first() const { return 0; }
  std::size_t reach() const { return 0; }
  auto fields() { return walk::fields(walk::real(total), walk::real(last_close), walk::real(last_open)); }
  void fresh(std::size_t b) {
    total = 0.0;
    last_close = close[b];
    last_open = open[b];
  }
  void slide(std::size_t b) {
    total += swing_index(open[b], high[b], low[b], close[b], last_close, last_open, limit);
    last_close = close[b];
    last_open = open[b];
  }
  double value() const { return total; }
};

// Williams A/D contribution of one row; fmin/fmax pass over a NaN operand.
inline double wad_step(double h, double l, double c, double pc) {
  if (c > pc) return c - kernels::min_num(pc, l);
  if (c < pc) return c - kernels::max_num(pc, h);
  return 0.0;
}

// Williams accumulation/distribution: 0 at row 0, then each row adds its
// move against the close before.
struct WadWalk {
  std::span<const double> high, low, close;
  double total = 0.0, last_close = 0.0;

  std::size_t rows() const { return kernels::shortest({high, low, close}); }
  std::size_t first() const { return 0; }
  std::size_t reach() const { return 0; }
  auto fields() { return walk::fields(walk::real(total), walk::real(last_close)); }
  void fresh(std::size_t b) {
    total = 0.0;
    last_close = close[b];
  }
  void slide(std::size_t b) {
    total += wad_step(high[b], low[b], close[b], last_close);
    last_close = close[b];
  }
  double value() const { return total; }
};

}  // namespace tarvo::indicators::trend
