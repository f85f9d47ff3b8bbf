#pragma once
// The momentum folder's walks (kernels/walk.hpp): each line's step
// arithmetic, its first row, the rows a resume reads and its state, stated
// once. The table's final-state and resume forms are the driver's over the
// walk, and so are the batches, some stepping the walk without its counts
// (Counts false) while every value is finite and the walk with them
// otherwise (kernels::walk::batch_while_clean). Willr's block method keeps
// a pass of its own (momentum.cpp).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>

#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/walks.hpp"
#include "compute/indicators/momentum/window_state.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_extreme.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::momentum {

namespace walk = kernels::walk;
using Series = std::span<const double>;

inline double typical(double h, double l, double c) { return ((h + l) + c) / 3.0; }

// A ratio form of a value over its base: NaN on either side gives NaN, a
// zero base gives 0. The quotient is formed either way and the choice made by
// masks, so a loop over it runs several bars to an instruction.
template <class F>
double guarded(double v, double b, F f) {
  return kernels::pick(std::isnan(v) | std::isnan(b), kernels::kNaN, kernels::pick(b == 0.0, 0.0, f(v, b)));
}
inline double percent(double v, double b) { return (v / b - 1.0) * 100.0; }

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

// A running sum's steps that count the values that are not finite apart
// (Counts) or take every value as it is; a plain sum is clean while it is
// finite.
template <bool Counts>
void enter(kernels::RunningSum& w, double v) {
  if constexpr (Counts) w.enter(v);
  else w.sum += v;
}
template <bool Counts>
void leave(kernels::RunningSum& w, double v) {
  if constexpr (Counts) w.leave(v);
  else w.sum -= v;
}
template <bool Counts>
double total(const kernels::RunningSum& w) {
  if constexpr (Counts) return w.total();
  else return w.sum;
}

// CCI: between rows the typical prices' sum over the newest n - 1 rows (the
// window but its next row). A row adds its price, gives its value from the
// window's sum and a fresh pass of absolute deviations over the window, then
// takes the oldest price out. Once per n steps the sum is taken afresh in
// row order; a plain walk does so only while it is clean, so a value that is
// not finite shows at the end.
template <class Tp, bool Counts = true>
struct CciWalkOf {
  static constexpr bool kRenewsFromWindow = true;
  Tp tp;
  std::size_t n;
  kernels::RunningSum s{};
  kernels::RunningSum full{};  // the window's sum at the row
  std::size_t at = 0;          // the row

  std::size_t rows() const { return tp.rows(); }
  std::size_t first() const { return n - 1; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n > 0 ? n - 1 : 0; }
  auto fields() { return walk::fields(walk::sums(s, n)); }
  bool clean() const { return std::isfinite(s.sum); }

  void slide(std::size_t b) {
    enter<Counts>(s, tp(b));
    full = s;
    at = b;
    leave<Counts>(s, tp(b + 1 - n));
  }
  void fresh(std::size_t b) {
    s = {};
    for (std::size_t j = b + 1 - n; j < b; ++j) enter<Counts>(s, tp(j));
    slide(b);
  }
  // The sum of the newest n - 1 rows afresh; the counts are the window's.
  void anchor(std::size_t b) {
    if (Counts || clean()) s.sum = windows::finite_total(b + 1 - n, b, tp);
    slide(b);
  }
  void renew(std::size_t b) {
    s = {};
    if constexpr (Counts) windows::count_apart(s, b + 1 - n, b, tp);
    s.sum = windows::finite_total(b + 1 - n, b, tp);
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
inline CciWalk cci_walk(Series high, Series low, Series close, std::size_t n) { return {{high, low, close}, n}; }

// Two window sums of per-row terms (t.up(j), t.down(j), from row t.lead
// on) over n rows, and the row's value from their totals (t.put(a, b)).
// Between rows the sums hold the newest n - 1 terms: a row adds its terms,
// gives its value, then takes the oldest out. The first window is summed in
// row order; once per n steps both are taken afresh in four lanes
// (kernels::lanes_total), a plain walk only while it is clean. The steps
// over a row's terms as values (take, drop, afresh, value_of, clean) serve
// a batch that forms the terms once into a ring of its own.
template <class Terms, bool Counts = true>
struct PairSumsWalkOf {
  static constexpr bool kRenewsFromWindow = true;
  Terms t;
  std::size_t n;
  std::array<kernels::RunningSum, 2> w{};
  double a = 0.0, b = 0.0;  // the window's totals at the row

  std::size_t rows() const { return t.rows(); }
  std::size_t first() const { return kernels::sat::last_of(t.lead, n); }
  std::size_t every() const { return n; }
  std::size_t reach() const { return kernels::sat::last_of(t.lead, n); }
  auto fields() { return walk::fields(walk::sums(w, n)); }
  bool clean() const { return clean(w[0], w[1]); }

  // Sums without counts are clean while both are finite (both tested, with
  // no branch between: a batch's loop keeps its registers).
  static bool clean(const kernels::RunningSum& u, const kernels::RunningSum& d) {
    return std::isfinite(u.sum) & std::isfinite(d.sum);
  }
  // A row's up and down terms into the sums, or out of them.
  static void take(kernels::RunningSum& u, kernels::RunningSum& d, double up, double down) {
    enter<Counts>(u, up);
    enter<Counts>(d, down);
  }
  static void drop(kernels::RunningSum& u, kernels::RunningSum& d, double up, double down) {
    leave<Counts>(u, up);
    leave<Counts>(d, down);
  }
  // The value from the sums' totals.
  static double value_of(double u, double d) { return Terms::put(u, d); }
  static double value_of(const kernels::RunningSum& u, const kernels::RunningSum& d) {
    return value_of(total<Counts>(u), total<Counts>(d));
  }
  // Both sums afresh over [from, to), the terms from up(j) and down(j):
  // with counts the finite terms alone, without them every term as it is.
  template <class Up, class Down>
  static void afresh(kernels::RunningSum& u, kernels::RunningSum& d, std::size_t from, std::size_t to, Up&& up,
                     Down&& down) {
    if constexpr (Counts) {
      u.sum = windows::finite_lanes(from, to, up);
      d.sum = windows::finite_lanes(from, to, down);
    } else {
      u.sum = kernels::lanes_total(from, to, up);
      d.sum = kernels::lanes_total(from, to, down);
    }
  }

  void slide(std::size_t r) {
    take(w[0], w[1], t.up(r), t.down(r));
    out(r);
  }
  void fresh(std::size_t r) {
    w = {};
    for (std::size_t j = r + 1 - n; j < r; ++j) take(w[0], w[1], t.up(j), t.down(j));
    slide(r);
  }
  void anchor(std::size_t r) {
    take(w[0], w[1], t.up(r), t.down(r));
    if (Counts || clean()) lanes(r);
    out(r);
  }
  void renew(std::size_t r) {
    w = {};
    if constexpr (Counts) {
      windows::count_apart(w[0], r + 1 - n, r + 1, [this](std::size_t j) { return t.up(j); });
      windows::count_apart(w[1], r + 1 - n, r + 1, [this](std::size_t j) { return t.down(j); });
    }
    lanes(r);
    out(r);
  }
  double value() const { return value_of(a, b); }

 private:
  // Without counts the sums are taken afresh only while clean, when every
  // term in the window is finite.
  void lanes(std::size_t r) {
    const auto up = [this](std::size_t j) { return t.up(j); };
    const auto down = [this](std::size_t j) { return t.down(j); };
    afresh(w[0], w[1], r + 1 - n, r + 1, up, down);
  }
  void out(std::size_t r) {
    a = total<Counts>(w[0]);
    b = total<Counts>(w[1]);
    drop(w[0], w[1], t.up(r + 1 - n), t.down(r + 1 - n));
  }
};

// The up and down bodies of the intraday momentum index; a NaN bar fails
// c > o and lands on the down side as NaN. Chosen by masks (kernels::pick):
// the walk's test for a finite value then cannot split the path on a coin
// toss.
struct ImiTerms {
  Series o, c;
  static constexpr std::size_t lead = 0;
  double up(std::size_t i) const { return kernels::pick(c[i] > o[i], c[i] - o[i], 0.0); }
  double down(std::size_t i) const { return kernels::pick(c[i] > o[i], 0.0, o[i] - c[i]); }
  static double put(double u, double d) { return (u / (u + d)) * 100.0; }
  std::size_t rows() const { return kernels::shortest({o, c}); }
};
template <bool Counts = true>
using ImiWalkOf = PairSumsWalkOf<ImiTerms, Counts>;
using ImiWalk = ImiWalkOf<>;
inline ImiWalk imi_walk(Series open, Series close, std::size_t n) { return {{open, close}, n}; }

// The money flows: a row's typical price (tp) times its volume when the
// price rose (up) or fell (down) against the row before, else 0; row 0 has
// none.
template <class Tp>
struct MfiTermsOf {
  Tp tp;
  Series v;
  static constexpr std::size_t lead = 1;
  double up(std::size_t i) const { return flows(tp(i), tp(i - 1), v[i])[0]; }
  double down(std::size_t i) const { return flows(tp(i), tp(i - 1), v[i])[1]; }
  // Both flows of a row from its price, the price before and its volume.
  static std::array<double, 2> flows(double cur, double prev, double vol) {
    const double f = cur * vol;
    return {cur > prev ? f : 0.0, cur < prev ? f : 0.0};
  }
  static double put(double p, double q) {
    const double total = p + q;
    return total < 1.0 ? 0.0 : (p * 100.0) / total;
  }
  std::size_t rows() const { return std::min(tp.rows(), v.size()); }
};
template <class Tp = TypicalOf, bool Counts = true>
using MfiWalkOf = PairSumsWalkOf<MfiTermsOf<Tp>, Counts>;
using MfiWalk = MfiWalkOf<>;
inline MfiWalk mfi_walk(Series high, Series low, Series close, Series volume, std::size_t n) {
  return {{{high, low, close}, volume}, n};
}

// The ultimate oscillator's terms: buying pressure and true range of row
// t >= 1, each reading the close before.
struct UltoscTerms {
  Series h, l, c;
  double bp(std::size_t t) const { return c[t] - kernels::min_num(l[t], c[t - 1]); }
  double tr(std::size_t t) const {
    const double pc = c[t - 1];
    return kernels::max_num(kernels::max_num(h[t] - l[t], std::fabs(pc - h[t])), std::fabs(pc - l[t]));
  }
  std::size_t rows() const { return kernels::shortest({h, l, c}); }
};

// The ultimate oscillator: three pairs of sums (buying pressure, true range)
// over the p1, p2 and p3 rows ending at each row, each with one count of the
// values that are not finite; between rows each window but its next row. The
// first output stands at m = max(p1, p2, p3); once per m steps after it all
// three are taken afresh, newest row first, in one pass back over the
// longest window. Weights 4, 2 and 1 in the order given.
template <class Terms>
struct UltoscWalkOf {
  static constexpr bool kRenewsFromWindow = true;
  Terms t;
  std::array<std::size_t, 3> p;
  std::size_t m = std::max({p[0], p[1], p[2]});
  std::array<double, 3> b{}, r{};
  std::array<std::size_t, 3> b_bad{}, r_bad{};
  double v = kernels::kNaN;

  std::size_t rows() const { return t.rows(); }
  std::size_t first() const { return m; }
  // No window of no rows: a period of 0 leaves the line without values.
  std::size_t every() const { return p[0] != 0 && p[1] != 0 && p[2] != 0 ? m : 0; }
  std::size_t reach() const { return m; }
  auto fields() {
    return walk::fields(walk::real(b[0]), walk::real(b[1]), walk::real(b[2]), walk::real(r[0]), walk::real(r[1]),
                        walk::real(r[2]), walk::count(b_bad[0], p[0]), walk::count(b_bad[1], p[1]),
                        walk::count(b_bad[2], p[2]), walk::count(r_bad[0], p[0]), walk::count(r_bad[1], p[1]),
                        walk::count(r_bad[2], p[2]));
  }
  double value() const { return v; }

  void slide(std::size_t i) {
    enter(i);
    out(i);
  }
  void fresh(std::size_t i) {
    b = r = {};
    b_bad = r_bad = {};
    for (std::size_t j = i + 1 - m; j < i; ++j)
      for (int k = 0; k < 3; ++k)
        if (j > i - p[k]) {
          add(t.bp(j), b[k], b_bad[k]);
          add(t.tr(j), r[k], r_bad[k]);
        }
    slide(i);
  }
  void anchor(std::size_t i) {
    enter(i);
    sums_afresh(i);
    out(i);
  }
  void renew(std::size_t i) {
    sums_afresh(i);
    b_bad = r_bad = {};
    for (int k = 0; k < 3; ++k)
      for (std::size_t j = i + 1 - p[k]; j <= i; ++j) {
        if (!std::isfinite(t.bp(j))) ++b_bad[k];
        if (!std::isfinite(t.tr(j))) ++r_bad[k];
      }
    out(i);
  }

  static void add(double x, double& sum, std::size_t& bad) {
    if (std::isfinite(x)) sum += x;
    else ++bad;
  }
  static void remove(double x, double& sum, std::size_t& bad) {
    if (std::isfinite(x)) sum -= x;
    else --bad;
  }
  // The value from the windows' sums; NaN while one holds a value that is
  // not finite.
  static double put(const std::array<double, 3>& b, const std::array<double, 3>& r, bool whole) {
    if (!whole) return kernels::kNaN;
    double acc = 0.0;
    if (std::fabs(r[0]) >= 1e-14) acc = (b[0] / r[0]) * 4.0 + acc;
    if (std::fabs(r[1]) >= 1e-14) acc = 2.0 * (b[1] / r[1]) + acc;
    if (std::fabs(r[2]) >= 1e-14) acc = b[2] / r[2] + acc;
    return (acc / 7.0) * 100.0;
  }
  // The windows from the shortest: each is the newest part of a longer one.
  std::array<int, 3> by_length() const {
    std::array<int, 3> k = {0, 1, 2};
    std::sort(k.begin(), k.end(), [this](int x, int y) { return p[x] < p[y]; });
    return k;
  }

 private:
  void enter(std::size_t i) {
    const double bv = t.bp(i), rv = t.tr(i);
    for (int k = 0; k < 3; ++k) {
      add(bv, b[k], b_bad[k]);
      add(rv, r[k], r_bad[k]);
    }
  }
  // The row's value, then the rows leaving next taken out.
  void out(std::size_t i) {
    bool whole = true;
    for (int k = 0; k < 3; ++k) whole = whole && b_bad[k] == 0 && r_bad[k] == 0;
    v = put(b, r, whole);
    for (int k = 0; k < 3; ++k) {
      remove(t.bp(i + 1 - p[k]), b[k], b_bad[k]);
      remove(t.tr(i + 1 - p[k]), r[k], r_bad[k]);
    }
  }
  void sums_afresh(std::size_t i) {
    double bs = 0.0, rs = 0.0;
    std::size_t done = 0;
    for (int k : by_length()) {
      bs += windows::finite_lanes(done, p[k], [&](std::size_t j) { return t.bp(i - j); });
      rs += windows::finite_lanes(done, p[k], [&](std::size_t j) { return t.tr(i - j); });
      b[k] = bs;
      r[k] = rs;
      done = p[k];
    }
  }
};
using UltoscWalk = UltoscWalkOf<UltoscTerms>;
inline UltoscWalk ultosc_walk(Series high, Series low, Series close, std::size_t p1, std::size_t p2, std::size_t p3) {
  return {{high, low, close}, {p1, p2, p3}};
}

// Bias: the value's distance from its simple average over n rows, in
// percent of the average. The average is kernels::sma's: its first value n -
// 1 rows after the first value that is not NaN (lead, a position, so the
// state carries it), its window sum taking the finite values and counting
// the others apart, taken afresh in row order once per n steps.
template <bool Counts = true>
struct BiasWalkOf {
  Series x;
  std::size_t n;
  std::size_t lead;  // kNone before the first value that is not NaN
  kernels::RunningSum w{};
  std::size_t at = 0;

  static constexpr std::size_t kNone = (std::size_t{1} << 53) - 1;
  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return std::min(kNone, kernels::sat::last_of(lead, n)); }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n; }
  auto fields() { return walk::fields(walk::sums(w, n), walk::count(lead, kNone)); }
  bool clean() const { return std::isfinite(w.sum); }
  void fresh(std::size_t b) {
    w = {};
    for (std::size_t j = b + 1 - n; j <= b; ++j) {
      if constexpr (Counts) w.add(x[j]);
      else w.sum += x[j];
    }
    at = b;
  }
  void slide(std::size_t b) {
    if constexpr (Counts) {
      w.add(x[b]);
      w.remove(x[b - n]);
    } else {
      w.sum = (w.sum + x[b]) - x[b - n];
    }
    at = b;
  }
  void anchor(std::size_t b) {
    if (Counts || clean()) fresh(b);
    else slide(b);
  }
  // The one-row average of the value is 0.0 + x.
  double value() const {
    const double m = w.mean(static_cast<double>(n));
    return ((0.0 + x[at]) - m) / m * 100.0;
  }
};
using BiasWalk = BiasWalkOf<>;
template <bool Counts = true>
BiasWalkOf<Counts> bias_walk(Series x, std::size_t n) {
  std::size_t lead = 0;
  while (lead < x.size() && std::isnan(x[lead])) ++lead;
  return {x, n, lead < x.size() ? lead : BiasWalk::kNone};
}

// The first step of a window of no rows: never.
inline constexpr std::size_t kNever = static_cast<std::size_t>(-1);

// A tracked extreme and its two state slots (kernels/walk.hpp). A rescan
// that starts on a NaN row holds it until that row has left the window.
using walk::Extreme;
using walk::ExtremeField;
template <bool Max, kernels::Ties T>
using HeldExtreme = kernels::WindowExtreme<Max, T, kernels::Gaps::HeldAtScan>;

// Aroon up (Max) or down: over the n + 1 rows ending at each row, 100 at a
// fresh extreme, 0 when it is n rows back; the latest of equal values.
template <bool Max>
struct AroonWalk {
  using E = HeldExtreme<Max, kernels::Ties::Latest>;
  Series x;
  std::size_t n;
  Extreme<E> ex{};
  std::size_t origin = 0, at = 0;
  double nd = static_cast<double>(n), scale = 100.0 / nd;

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return n > 0 ? n : kNever; }
  std::size_t reach() const { return n; }
  void place(std::size_t o, std::size_t) { origin = o; }
  auto fields() { return walk::fields(ExtremeField<E>{ex, origin, x.size()}); }
  void fresh(std::size_t b) {
    ex.e = {};
    slide(b);
  }
  void slide(std::size_t b) {
    ex.e.advance(x, b - n, b);
    at = b;
  }
  double value() const { return scale * (nd - static_cast<double>(at - ex.e.pos)); }
};

// Both sides of a window ending at each row, `span` rows long, by the tie
// rule T.
template <kernels::Ties T>
struct TwoExtremes {
  using High = HeldExtreme<true, T>;
  using Low = HeldExtreme<false, T>;
  Series h, l;
  std::size_t span;
  Extreme<High> hi{};
  Extreme<Low> lo{};
  std::size_t origin = 0, at = 0;

  std::size_t sides_rows() const { return std::min(h.size(), l.size()); }
  void fresh_sides(std::size_t b) {
    hi.e = {};
    lo.e = {};
    slide_sides(b);
  }
  void slide_sides(std::size_t b) {
    hi.e.advance(h, b + 1 - span, b);
    lo.e.advance(l, b + 1 - span, b);
    at = b;
  }
  auto sides(std::size_t rows) {
    return walk::fields(ExtremeField<High>{hi, origin, rows}, ExtremeField<Low>{lo, origin, rows});
  }
};

// The Aroon oscillator: the high's position less the low's over the n + 1
// rows ending at each row, in percent of n.
struct AroonOscWalk : TwoExtremes<kernels::Ties::Latest> {
  std::size_t n;
  double scale = 100.0 / static_cast<double>(n);

  std::size_t rows() const { return sides_rows(); }
  std::size_t first() const { return n > 0 ? n : kNever; }
  std::size_t reach() const { return n; }
  void place(std::size_t o, std::size_t) { origin = o; }
  auto fields() { return sides(rows()); }
  void fresh(std::size_t b) { fresh_sides(b); }
  void slide(std::size_t b) { slide_sides(b); }
  double value() const { return scale * (static_cast<double>(hi.e.pos) - static_cast<double>(lo.e.pos)); }
};
inline AroonOscWalk aroonosc_walk(Series high, Series low, std::size_t n) {
  return {{high, low, kernels::sat::add(n, 1)}, n};
}

// Williams %R of a close against its window's highest high and lowest low:
// (-100 / (HH - LL)) * (HH - close), 0 where the range is exactly 0. T is a
// double or a two-lane vector (the batch forms two bars to a vector).
template <class T>
T willr_of(T hh, T ll, T close) {
  const T range = hh - ll, v = (-100.0 / range) * (hh - close);
  return range == 0.0 ? T{} : v;
}

// Williams %R over the n rows ending at each row; a rescan keeps the
// earliest of equal values, and one that starts on a missing row keeps it
// until it leaves.
struct WillrWalk : TwoExtremes<kernels::Ties::ScanEarliest> {
  Series c;
  std::size_t n;

  std::size_t rows() const { return std::min(sides_rows(), c.size()); }
  std::size_t first() const { return n > 0 ? n - 1 : kNever; }
  std::size_t reach() const { return n > 0 ? n - 1 : 0; }
  void place(std::size_t o, std::size_t) { origin = o; }
  auto fields() { return sides(rows()); }
  void fresh(std::size_t b) { fresh_sides(b); }
  void slide(std::size_t b) { slide_sides(b); }
  double value() const { return willr_of(hi.e.value, lo.e.value, c[at]); }
  // The extremes its steps leave after the last row, each side's taken from
  // the last window within a few back (sync_windows) that fixes the row it
  // stands on, and walked on from there; a side with none there walks from
  // the first row (momentum.cpp).
  void settle();
  // A cut may take its state from its rows' last windows; over rows,
  // settles_near says whether both sides find such a window there.
  bool settles_from_window() const { return true; }
  // Whether both sides' windows that fix the tracker's row stand within
  // sync_windows of the end: else a cut walks from the first row, leaving
  // marks, rather than search every time.
  bool settles_near() const;
  // The windows back a settle searches over len rows: 8, or more where their
  // scans and tie counts still read at most a quarter as many values as the
  // rows.
  static std::size_t sync_windows(std::size_t len, std::size_t n) {
    return std::max<std::size_t>(8, len / (8 * n));
  }
};
inline WillrWalk willr_walk(Series high, Series low, Series close, std::size_t n) {
  return {{high, low, n}, close, n};
}

// The true strength index: 100 times the momentum's EMA of its EMA (periods
// r then s) over the same of its absolute value. Each stage is seeded by the
// mean of its own first valid inputs (kernels::SeededEma; row 0 has no
// momentum), so the first step is found among the rows: the row where both
// second stages are seeded, or where a first stage seeded and then fed a NaN
// has lost the chain (the line is NaN for good; its state keeps the NaN
// stages). State: [M1, M2, A1, A2, last value].
struct TsiWalk {
  static constexpr bool kSeeks = true;
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  struct Stages {
    double m1 = kernels::kNaN, m2 = kernels::kNaN, a1 = kernels::kNaN, a2 = kernels::kNaN, prev = kernels::kNaN;
  };
  struct Seed {
    std::size_t at = kNever;
    Stages st;
    bool lost = false;
  };
  Series x;
  std::size_t r, s;
  kernels::StepRule first_rule = kernels::StepRule::ema_period(r), second_rule = kernels::StepRule::ema_period(s);
  std::array<double, 5> st{};  // m1, m2, a1, a2, prev
  bool lost = false;
  mutable std::optional<Seed> seed{};

  const Seed& found() const {
    if (!seed) seed = seed_of();
    return *seed;
  }
  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return found().at; }
  std::size_t reach() const { return 0; }
  auto fields() { return walk::fields(walk::reals(st)); }
  void fresh(std::size_t) {
    const Stages& f = found().st;
    st = {f.m1, f.m2, f.a1, f.a2, f.prev};
    lost = found().lost;
  }
  // A lost chain's first stages step on (their NaN as the seeding walk
  // carried it), its second stages stay unseeded.
  void slide(std::size_t b) {
    const double v = x[b], m = v - st[4];
    st[0] = first_rule.step(st[0], m);
    st[2] = first_rule.step(st[2], std::fabs(m));
    if (!lost) {
      st[1] = second_rule.step(st[1], st[0]);
      st[3] = second_rule.step(st[3], st[2]);
    }
    st[4] = v;
  }
  double value() const { return lost ? kernels::kNaN : (st[1] * 100.0) / st[3]; }

 private:
  Seed seed_of() const {
    Seed f;
    if (r == 0 || s == 0) return f;
    kernels::SeededEma m1(r), m2(s), a1(r), a2(s);
    auto or_nan = [](const kernels::SeededEma& e) { return e.seeded ? e.value : kernels::kNaN; };
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double m = i == 0 ? kernels::kNaN : x[i] - x[i - 1];
      m2.push(m1.push(m));
      a2.push(a1.push(std::fabs(m)));
      const bool done = m2.seeded && a2.seeded;
      const bool poisoned = (m1.seeded && std::isnan(m1.value)) || (a1.seeded && std::isnan(a1.value));
      if (done || poisoned) {
        f.at = i;
        f.st = {m1.value, or_nan(m2), a1.value, or_nan(a2), x[i]};
        f.lost = !done;
        return f;
      }
    }
    return f;
  }
};

inline TsiWalk tsi_walk(Series values, std::size_t r, std::size_t s) { return {values, r, s}; }

// trix: tema's walk over the values (its three stages are the state), each
// row's value the rate of the third stage over its value a row before. The
// seed row has no rate; a resume's first rate is against the loaded stage.
struct TrixWalk {
  static constexpr bool kSeeks = true;
  ma::SeededWalk<ma::Tema> t;
  double before = kernels::kNaN;  // the third stage a row before

  std::size_t rows() const { return t.rows(); }
  std::size_t first() const { return t.first(); }
  std::size_t reach() const { return 0; }
  auto fields() { return t.fields(); }
  void fresh(std::size_t b) {
    t.fresh(b);
    before = kernels::kNaN;
  }
  void slide(std::size_t b) {
    before = t.e[2];
    t.slide(b);
  }
  double value() const { return t.lost ? kernels::kNaN : guarded(t.e[2], before, percent); }
};

inline TrixWalk trix_walk(Series values, std::size_t n) { return {ma::tema_walk(values, n)}; }

// The weighted average of the n values ending at a row, as ma::wma walks it
// (its sums and counts are ma::WmaWalk's): the first value n - 1 rows after
// `lead`, the first row whose value is not NaN (looked for over the rows the
// first time it is asked, or read from a state), both sums taken afresh from
// the window in row order every n rows after that. at(k) is the value of row
// k (an index into the handed rows).
template <class At>
struct WmaWalkOf {
  static constexpr std::size_t kUnsought = std::numeric_limits<std::size_t>::max(), kNoLead = kUnsought - 1;
  // Beyond any row a state can name (count_slot's bound).
  static constexpr std::size_t kLastRow = (std::size_t{1} << 53) - 1;
  At at;
  std::size_t len, back;
  ma::WmaWalk w;
  mutable std::size_t lead = kUnsought;

  std::size_t rows() const { return len; }
  std::size_t first() const {
    if (lead == kUnsought) {
      const std::size_t k = walk::first_present(at, len);
      lead = k < len ? k : kNoLead;
    }
    return lead == kNoLead ? kUnsought : kernels::sat::last_of(lead, w.n);
  }
  std::size_t every() const { return w.n; }
  std::size_t reach() const { return back; }
  auto fields() {
    return walk::fields(walk::real(w.sum), walk::real(w.weighted), walk::count(w.nan, w.n), walk::count(w.pinf, w.n),
                        walk::count(w.ninf, w.n), walk::count(lead, kLastRow));
  }
  void fresh(std::size_t b) {
    w.nan = w.pinf = w.ninf = 0;
    for (std::size_t k = b + 1 - w.n; k <= b; ++k) w.tally(at(k), true);
    w.fresh(b, at);
  }
  void slide(std::size_t b) {
    const double v = at(b), old = at(b - w.n);
    w.tally(v, true);
    w.tally(old, false);
    w.slide(ma::WmaWalk::finite(v), old);
  }
  double value() const { return w.value(); }
};

// Coppock's summed rates at row k: the percent changes over p1 and p2 rows,
// NaN before the longer one has its base.
struct CoppockSum {
  Series x;
  std::size_t p1, p2;
  double rate(std::size_t k, std::size_t p) const { return (x[k] / x[k - p] - 1.0) * 100.0; }
  double operator()(std::size_t k) const { return k < std::max(p1, p2) ? kernels::kNaN : rate(k, p1) + rate(k, p2); }
};

// The Coppock curve: the weighted average over n rows of the summed rates.
inline WmaWalkOf<CoppockSum> coppock_walk(Series values, std::size_t n, std::size_t p1, std::size_t p2) {
  return {CoppockSum{values, p1, p2}, values.size(), kernels::sat::add(n, std::max(p1, p2)), ma::WmaWalk{n}};
}

}  // namespace tarvo::indicators::momentum
