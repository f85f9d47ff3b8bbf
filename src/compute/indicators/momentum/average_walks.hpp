#pragma once
// The walks of the momentum lines built on simple averages, each average
// anchored from its own first value (AR/BR, the relative vigor index and its
// signal, KST): the averages are inner walks (kernels::walk::Inner), each on
// its own schedule, stepped inside the line's walk. Their batches take each
// average's own pass (kernels::sma, the driver's pass of its SmaWalkOf) over
// the terms these walks form, and join them by these walks' value functions:
// the driver's walk over the inner averages gives the same bits at 1.3 to
// 2.3 times their time.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

#include "compute/indicators/bands/walks.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::momentum {

namespace avg {

namespace walk = kernels::walk;
using bands::walks::SmaWalkOf;
using kernels::kNaN;
using Series = std::span<const double>;

// The outer walk's first row, once known: the inner walks' first rows are
// fixed once looked for or loaded, and the driver asks at every row.
inline constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();

// An average over the rows: the walk of kernels::sma over at(k), reading
// `reach` rows before a resume's start.
template <class At>
walk::Inner<SmaWalkOf<At>> average(At at, std::size_t rows, std::size_t n, std::size_t reach) {
  return {{bands::walks::sma_walk(std::move(at), rows, n, reach)}};
}

// AR's terms: the high over the open, the open over the low.
struct ArUp {
  Series high, open;
  double operator()(std::size_t k) const { return high[k] - open[k]; }
};
struct ArDown {
  Series open, low;
  double operator()(std::size_t k) const { return open[k] - low[k]; }
};
// BR's terms: the moves above and below the previous close (fmax passes
// over a NaN difference: no movement on that bar); none at row 0.
struct BrUp {
  Series high, close;
  double operator()(std::size_t k) const { return k < 1 ? kNaN : kernels::max_num(high[k] - close[k - 1], 0.0); }
};
struct BrDown {
  Series low, close;
  double operator()(std::size_t k) const { return k < 1 ? kNaN : kernels::max_num(close[k - 1] - low[k], 0.0); }
};

// The ratio in percent of two window sums (each the average times n, as
// kernels::rolling_sum forms it); the first value where both averages have
// one.
template <class Up, class Down>
struct RatioWalk {
  std::size_t n;
  walk::Inner<SmaWalkOf<Up>> u;
  walk::Inner<SmaWalkOf<Down>> d;
  mutable std::size_t first_row = kUnknown;

  std::size_t rows() const { return (*u).rows(); }
  std::size_t first() const {
    if (first_row == kUnknown) first_row = std::max((*u).first(), (*d).first());
    return first_row;
  }
  // Taken afresh from the rows at any row (each average settled there), so
  // a final state settles from at most n rows back; stepped on instead, it
  // gives the same bits.
  std::size_t every() const { return n; }
  std::size_t reach() const { return (*u).reach(); }
  auto fields() { return walk::fields(walk::inner(u), walk::inner(d)); }
  void fresh(std::size_t b) {
    u.settle(b);
    d.settle(b);
  }
  void slide(std::size_t b) {
    u.next(b);
    d.next(b);
  }
  void anchor(std::size_t b) { slide(b); }
  double value() const { return ratio((*u).mean(), (*d).mean(), static_cast<double>(n)); }
  // The ratio of the window sums (each mean times n), in percent.
  static double ratio(double up, double down, double nd) { return (up * nd / (down * nd)) * 100.0; }
};

inline RatioWalk<ArUp, ArDown> ar_walk(Series open, Series high, Series low, std::size_t n) {
  const std::size_t len = kernels::shortest({open, high, low});
  return {n, average(ArUp{high, open}, len, n, n), average(ArDown{open, low}, len, n, n)};
}
inline RatioWalk<BrUp, BrDown> br_walk(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = kernels::shortest({high, low, close});
  const std::size_t back = kernels::sat::add(n, 1);
  return {n, average(BrUp{high, close}, len, n, back), average(BrDown{low, close}, len, n, back)};
}

// The symmetric weighting of four values, y0 the newest: (y3 + 2 y2 + 2 y1
// + y0) / 6, summed newest first.
inline double symmetric_weight(double y0, double y1, double y2, double y3) {
  return (y3 + ((y0 + 2.0 * y1) + 2.0 * y2)) / 6.0;
}

// The symmetric weighting at row k of a bar's difference a - b, NaN before
// row 3.
struct Weighted {
  Series a, b;
  double y(std::size_t k) const { return a[k] - b[k]; }
  double operator()(std::size_t k) const {
    return k < 3 ? kNaN : symmetric_weight(y(k), y(k - 1), y(k - 2), y(k - 3));
  }
};

// The relative vigor index: the weighted bodies' average over the weighted
// ranges' average, each anchored from its own first value; its signal
// (Signal) the index's symmetric weighting. The state keeps the index at the
// last three rows, newest first, for the signal; the first value where both
// averages have one (the index is NaN at every row before it).
template <bool Signal>
struct VigorWalk {
  std::size_t n;
  walk::Inner<SmaWalkOf<Weighted>> body, range;
  std::array<double, 3> last{kNaN, kNaN, kNaN};
  double out = kNaN;  // the row's value, formed by its step
  mutable std::size_t first_row = kUnknown;

  std::size_t rows() const { return (*body).rows(); }
  std::size_t first() const {
    if (first_row == kUnknown) first_row = std::max((*body).first(), (*range).first());
    return first_row;
  }
  std::size_t every() const { return n; }
  std::size_t reach() const { return kernels::sat::add(n, 3); }
  auto fields() { return walk::fields(walk::inner(body), walk::inner(range), walk::reals(last)); }
  // The averages settled at the rows the signal reads (the index before the
  // first row is NaN), then stepped to row b.
  void fresh(std::size_t b) {
    const std::size_t f = first(), from = b >= kernels::sat::add(f, 3) ? b - 3 : f;
    last = {kNaN, kNaN, kNaN};
    body.settle(from);
    range.settle(from);
    push();
    for (std::size_t k = from + 1; k <= b; ++k) slide(k);
  }
  void slide(std::size_t b) {
    body.next(b);
    range.next(b);
    push();
  }
  void anchor(std::size_t b) { slide(b); }
  double value() const { return out; }
  // The index from the two averages.
  static double index(double body, double range) { return body / range; }

 private:
  void push() {
    const double x = index((*body).mean(), (*range).mean());
    if constexpr (Signal) out = symmetric_weight(x, last[0], last[1], last[2]);
    else out = x;
    last[2] = last[1];
    last[1] = last[0];
    last[0] = x;
  }
};

template <bool Signal>
VigorWalk<Signal> vigor_walk(Series open, Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = kernels::shortest({open, high, low, close});
  const std::size_t back = kernels::sat::add(n, 3);
  return {n, average(Weighted{close, open}, len, n, back), average(Weighted{high, low}, len, n, back)};
}

// The rate of change in percent over p rows at row k, NaN before row p.
struct Rate {
  Series x;
  std::size_t p;
  double operator()(std::size_t k) const { return k < p ? kNaN : of(x[k], x[k - p]); }
  // The rate of a value over the value p rows before it.
  static double of(double now, double base) { return (now / base - 1.0) * 100.0; }
};

// Know Sure Thing: the averages of the rates over 10, 15, 20 and 30 rows,
// over 10, 10, 10 and 15 rows, each anchored from its own first value,
// weighted 1, 2, 3 and 4; the first value where all four have one.
struct KstWalk {
  static constexpr std::size_t kLongest = 15, kReach = 45;  // the longest rate and its window
  std::array<walk::Inner<SmaWalkOf<Rate>>, 4> a;
  mutable std::size_t first_row = kUnknown;

  std::size_t rows() const { return (*a[0]).rows(); }
  std::size_t first() const {
    if (first_row == kUnknown)
      first_row = std::max({(*a[0]).first(), (*a[1]).first(), (*a[2]).first(), (*a[3]).first()});
    return first_row;
  }
  std::size_t every() const { return kLongest; }
  std::size_t reach() const { return kReach; }
  auto fields() { return walk::fields(walk::inner(a[0]), walk::inner(a[1]), walk::inner(a[2]), walk::inner(a[3])); }
  void fresh(std::size_t b) {
    for (auto& i : a) i.settle(b);
  }
  void slide(std::size_t b) {
    for (auto& i : a) i.next(b);
  }
  void anchor(std::size_t b) { slide(b); }
  double value() const { return weigh((*a[0]).mean(), (*a[1]).mean(), (*a[2]).mean(), (*a[3]).mean()); }
  // The four averages weighted 1, 2, 3 and 4.
  static double weigh(double s1, double s2, double s3, double s4) { return ((s1 + (s2 + s2)) + s3 * 3.0) + s4 * 4.0; }
  // The rates and the windows of their averages.
  static constexpr std::array<std::size_t, 4> kRates{10, 15, 20, 30}, kWindows{10, 10, 10, 15};
};

inline KstWalk kst_walk(Series values) {
  const std::size_t len = values.size();
  auto at = [&](std::size_t k) {
    return average(Rate{values, KstWalk::kRates[k]}, len, KstWalk::kWindows[k], KstWalk::kReach);
  };
  return {{at(0), at(1), at(2), at(3)}};
}

}  // namespace avg

using avg::ar_walk;
using avg::br_walk;
using avg::kst_walk;
using avg::vigor_walk;

}  // namespace tarvo::indicators::momentum
