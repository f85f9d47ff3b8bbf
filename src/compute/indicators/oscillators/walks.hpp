#pragma once
// The oscillators folder's walks (kernels/walk.hpp): each line's step
// arithmetic, first row, the rows a resume reads and its state stated once.
// Their final-state and resume forms are the driver's; a batch pass of a
// line's own (the RSI's two bars to a vector, the KDJ's block extremes)
// steps the same walk. The stochastic RSI %K and the momentum index keep
// their batch by block extremes (the momentum index's stages are its walk's
// SmiStages), which a walk stepping one window at a time does not reach.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "compute/kernels/saturating.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_extreme.hpp"

namespace tarvo::indicators::oscillators {

namespace walk = kernels::walk;

inline constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

// Wilder's averages as the RSI updates them: ((n - 1) avg + x) / n, rounded
// step by step. A NaN change counts as no gain and poisons the loss.
struct RsiAverages {
  double n1, nd, g, l;

  RsiAverages(std::size_t n, double gain, double loss)
      : n1(static_cast<double>(n) - 1.0), nd(static_cast<double>(n)), g(gain), l(loss) {}
  // The average that takes 0 skips the addition: n1 * avg is never -0 (both
  // are at least +0 or NaN), so adding +0 would give it back unchanged. The
  // branch is taken on the change alone, ahead of the chain of the
  // averages, which it shortens by one addition every other bar or so; the
  // empty asm keeps the compiler from merging the arms into a select, which
  // would put both additions back on the chain. A NaN change makes the loss
  // NaN: the NaN the loss already holds, else the negated change (the NaN
  // an addition of the two returns on this machine, spelled out so that
  // its sign does not depend on the order the compiler picks).
  void step(double d) {
    if (d > 0.0) {
      g = (n1 * g + d) / nd;
      l = (n1 * l) / nd;
    } else if (d == d) {
      g = (n1 * g) / nd;
      l = (n1 * l + -d) / nd;
    } else {
      g = (n1 * g) / nd;
      const double t = n1 * l;
      l = (std::isnan(t) ? t : -d) / nd;
    }
    asm("" : "+x"(g), "+x"(l));
  }
  double value() const { return value(g, l); }
  // T is a double or a two-lane vector; the test on the loss is made for
  // each lane.
  template <class T>
  static T value(T g, T l) {
    const T v = 100.0 - 100.0 / (g / l + 1.0);
    if constexpr (std::is_same_v<T, double>) {
      return std::fabs(l) < 1e-10 ? 100.0 : v;
    } else {
      return (l < 1e-10 && l > -1e-10) ? T{} + 100.0 : v;
    }
  }
};

// Wilder's RSI with its own seed: the mean gain and loss of the n changes
// up to row n (a change that is not above zero, NaN included, goes to the
// loss), its first value there; then one step per change. A resume reads
// the row before start. State: [average gain, average loss].
struct RsiWalk {
  std::span<const double> x;
  std::size_t n;
  RsiAverages a{n, 0.0, 0.0};

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return n == 0 ? kNever : n; }
  std::size_t reach() const { return 1; }
  auto fields() { return walk::fields(walk::real(a.g), walk::real(a.l)); }
  void fresh(std::size_t b) {
    double gain = 0.0, loss = 0.0;
    for (std::size_t i = b + 1 - n; i <= b; ++i) {
      const double d = x[i] - x[i - 1];
      if (d > 0.0) gain += d;
      else loss -= d;
    }
    a.g = gain / a.nd;
    a.l = loss / a.nd;
  }
  void slide(std::size_t b) { a.step(x[b] - x[b - 1]); }
  double value() const { return a.value(); }
};

// %K of a close against its window's lowest low and highest high: 0 where
// the range is exactly 0, NaN where the close is.
inline double fast_k(double close, double ll, double hh) {
  if (std::isnan(close)) return kernels::kNaN;
  const double range = hh - ll;
  return range == 0.0 ? 0.0 : ((close - ll) * 100.0) / range;
}

// The stochastic RSI %K: the fast %K of the RSI over windows of fastk RSI
// values (fast_k of the RSI; the extremes pass over a missing RSI, the
// latest of equal values kept, as the batch's windows do), its first value
// fastk - 1 rows after the RSI's. The walk keeps the last `keep` RSI values
// (fastk - 1 for the line; more for a state that serves a longer window) in
// a ring; its first step is the row where the ring is full, and a resume
// from a state only slides (as a seeking walk's does), whatever the rows'
// position. A resume reads the row before start. State: [average gain,
// average loss], then the last `keep` RSI values, oldest first.
struct StochRsiWalk {
  static constexpr bool kSeeks = true;
  RsiWalk rsi;
  std::size_t fastk, keep;
  // The RSI values by their position: keep + 1 slots, the newest at `at`,
  // a position p < 2 (keep + 1) in slot p mod (keep + 1); at 2 (keep + 1)
  // the positions, the extremes' with them, step back by keep + 1.
  std::vector<double> ring{};
  std::size_t at = 0;
  kernels::WindowExtreme<true> hh{};
  kernels::WindowExtreme<false> ll{};
  double k = kernels::kNaN;

  std::size_t rows() const { return rsi.rows(); }
  std::size_t first() const {
    return kernels::sat::last_of(rsi.first(), keep);
  }
  std::size_t shows() const {
    return fastk == 0 ? kNever : kernels::sat::last_of(rsi.first(), fastk);
  }
  std::size_t reach() const { return 1; }
  std::size_t earliest() const { return 1; }
  // The live line keeps the kept RSI values' rows, and the row it reads,
  // before a start.
  std::size_t first_start() const { return keep > 1 ? keep : 1; }
  auto fields() { return walk::fields(walk::real(rsi.a.g), walk::real(rsi.a.l)); }
  std::size_t more() const { return keep; }
  void save_more(double* o) const {
    for (std::size_t j = 0; j < keep; ++j) o[j] = Kept{&ring}[at + 1 - keep + j];
  }
  bool load_more(const double* in) {
    clear();
    std::copy(in, in + keep, ring.begin() + 1);
    return true;
  }
  void fresh(std::size_t b) {
    clear();
    const std::size_t f = rsi.first();
    rsi.fresh(f);
    take(rsi.value());
    for (std::size_t i = f + 1; i <= b; ++i) {
      rsi.slide(i);
      take(rsi.value());
    }
    if (b < shows()) k = kernels::kNaN;
  }
  void slide(std::size_t b) {
    rsi.slide(b);
    take(rsi.value());
  }
  double value() const { return k; }

 private:
  struct Kept {
    const std::vector<double>* r;
    double operator[](std::size_t p) const {
      const std::size_t s = r->size();
      return (*r)[p < s ? p : p - s];
    }
  };
  // Missing values before the first, the newest at position keep.
  void clear() {
    ring.assign(keep + 1, kernels::kNaN);
    at = keep;
    hh = {};
    ll = {};
  }
  // v kept in place of the oldest, then %K of v over the fastk values
  // ending at it.
  void take(double v) {
    const std::size_t s = keep + 1;
    if (++at == 2 * s) {
      at = s;
      if (hh.pos != hh.none) hh.pos -= s;
      if (ll.pos != ll.none) ll.pos -= s;
    }
    ring[at < s ? at : at - s] = v;
    if (fastk == 0) {
      k = kernels::kNaN;
      return;
    }
    const std::size_t from = at - (fastk - 1 < keep ? fastk - 1 : keep);
    hh.advance(Kept{&ring}, from, at);
    ll.advance(Kept{&ring}, from, at);
    k = fast_k(v, ll.value, hh.value);
  }
};

// RSI values kept after a stochastic RSI bar: fastk - 1, plus fastd - 1 for
// the D line; a period of 0 adds nothing. Saturates instead of wrapping, so
// absurd periods ask for more bars than any series has.
inline std::size_t stochrsi_tail(std::size_t fastk, bool wants_d, std::size_t fastd) {
  return std::min(kernels::sat::add(kernels::sat::less1(fastk), wants_d ? kernels::sat::less1(fastd) : 0), kNever - 2);
}
// The %K line's walk, keeping the RSI values its windows read.
inline StochRsiWalk stochrsi_k_walk(std::span<const double> values, std::size_t rsi_n, std::size_t fastk) {
  return {{values, rsi_n}, fastk, stochrsi_tail(fastk, false, 0)};
}

// Chande's momentum oscillator over the one-bar changes' gains and losses
// (a NaN change is NaN in both): each average seeded, as sma_seeded seeds,
// by the mean of the first n valid changes (gains and losses are valid
// together, so both seed at one row), its first value there; then one step
// of the fused Wilder rule per change, NaN for good after a NaN change. No
// value when fewer than n changes are valid. A resume reads the row before
// start. State: [smoothed gain, smoothed loss].
struct CmoWalk {
  static constexpr bool kSeeks = true;
  std::span<const double> x;
  std::size_t n;
  kernels::StepRule rule = kernels::StepRule::wilder_period(n);
  double g = 0.0, l = 0.0;
  // The seed's row and means, found once from the rows (first() asks on
  // every step); a seed's row is at least 1, so 0 is "not yet found".
  mutable std::size_t at = 0;
  mutable double seed_g = 0.0, seed_l = 0.0;

  std::size_t rows() const { return x.size(); }
  std::size_t first() const {
    if (at == 0) find();
    return at;
  }
  std::size_t reach() const { return 1; }
  std::size_t earliest() const { return n == 0 ? kNever : 1; }
  auto fields() { return walk::fields(walk::real(g), walk::real(l)); }
  void fresh(std::size_t) {
    first();
    g = seed_g;
    l = seed_l;
  }
  // A change's gain and loss, both NaN for a NaN change.
  struct Move {
    double gain, loss;
  };
  static Move move(double d) {
    if (std::isnan(d)) return {kernels::kNaN, kernels::kNaN};
    return {d > 0.0 ? d : 0.0, d < 0.0 ? -d : 0.0};
  }
  void slide(std::size_t b) {
    const Move m = move(x[b] - x[b - 1]);
    g = rule.step(g, m.gain);
    l = rule.step(l, m.loss);
  }
  double value() const {
    if (std::isnan(g) || std::isnan(l)) return kernels::kNaN;
    const double total = g + l;
    return total < 1e-14 ? 0.0 : ((g - l) * 100.0) / total;
  }

 private:
  void find() const {
    at = kNever;
    if (n == 0 || n >= x.size()) return;
    std::size_t count = 0;
    double gain = 0.0, loss = 0.0;
    for (std::size_t i = 1; i < x.size(); ++i) {
      const Move m = move(x[i] - x[i - 1]);
      if (std::isnan(m.gain)) continue;
      gain += m.gain;
      loss += m.loss;
      if (++count == n) {
        const double nd = static_cast<double>(n);
        seed_g = gain / nd;
        seed_l = loss / nd;
        at = i;
        return;
      }
    }
  }
};

// The centre of gravity -S / T over a window of n rows: S the sum weighted
// 1 (newest) to n (oldest), T the plain sum, over the finite values, with
// those that are not finite counted apart (any of them makes the value NaN,
// so the window is NaN while one is inside and recovers once it has left).
// Taken afresh (the first window and every n-th after it) the window is
// summed from the newest row to the oldest; the rows between move it in
// constant time. A resume reads the n rows before start. State: [S, T,
// values in the window that are not finite], then the steps.
//
// Without its count (Counts false), the same arithmetic taking every value
// as it is, for the batch while every value is finite: it re-anchors only
// while its sums are finite, so a value that is not finite, once it entered
// them, shows at the end (clean() false) and the batch takes the counted
// walk instead.
template <bool Counts = true>
struct CogWalkOf {
  std::span<const double> x;
  std::size_t n;
  double s = 0.0, t = 0.0;
  std::size_t bad = 0;

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return n - 1; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n; }
  auto fields() { return walk::fields(walk::real(s), walk::real(t), walk::count(bad, n)); }
  void fresh(std::size_t b) {
    s = 0.0;
    t = 0.0;
    bad = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const double v = x[b - k];
      const bool fin = !Counts || std::isfinite(v);
      const double f = fin ? v : 0.0;
      s += static_cast<double>(k + 1) * f;
      t += f;
      bad += !fin;
    }
  }
  void slide(std::size_t b) {
    const double in = x[b], gone = x[b - n];
    const bool fin = !Counts || std::isfinite(in), fgone = !Counts || std::isfinite(gone);
    const double a = fin ? in : 0.0, o = fgone ? gone : 0.0;
    s = a + ((t + s) - (static_cast<double>(n) + 1.0) * o);
    t = (t - o) + a;
    if constexpr (Counts) bad = bad + !fin - !fgone;
  }
  void anchor(std::size_t b) {
    if (Counts || clean()) fresh(b);
    else slide(b);
  }
  bool clean() const { return std::isfinite(s) && std::isfinite(t); }
  double value() const { return (Counts && bad != 0) || t == 0.0 ? kernels::kNaN : -s / t; }
};
using CogWalk = CogWalkOf<true>;

// prev (1 - 1/m) + x (1/m): two products and a sum, not fused.
struct Smooth {
  double w, a;
  explicit Smooth(std::size_t m) : w(1.0 / static_cast<double>(m)), a(1.0 - w) {}
  double next(double prev, double x) const { return a * prev + w * x; }
};

// The KDJ lines: K smoothed by m1 from init over the raw stochastic value
// (0 while the window of n rows is not full, or its range is NaN or at most
// 1e-10 in size; the window's extremes pass over NaN, the latest of equal
// values kept), D smoothed by m2 from init over K, J = 3K - 2D; a value from
// row 0. A resume reads the n - 1 rows before start for the windows.
// State: [K] for the K line (its D is not kept), [K, D] for the others.
enum KdjLine : unsigned { kKdjK = 0, kKdjD = 1, kKdjJ = 2 };
inline double kdj_j_of(double k, double d) { return 3.0 * k - 2.0 * d; }
inline double kdj_rsv_of(double close, double hh, double ll) {
  const double range = hh - ll;
  return std::isnan(range) || std::fabs(range) <= 1e-10 ? 0.0 : (close - ll) / range * 100.0;
}

// K and D (D where line L reads it) smoothed over the raw values: a row's
// step and the line's value. The batch steps a copy of its own, which stays
// in registers.
template <unsigned L>
struct KdjSmoothing {
  static constexpr bool kD = L != kKdjK;
  Smooth sk, sd;
  double k = 0.0, d = 0.0;

  void step(double r) {
    k = sk.next(k, r);
    if constexpr (kD) d = sd.next(d, k);
  }
  double value() const {
    if constexpr (L == kKdjK) return k;
    else if constexpr (L == kKdjD) return d;
    else return kdj_j_of(k, d);
  }
};

template <unsigned L>
struct KdjWalk {
  static constexpr bool kD = L != kKdjK;
  std::span<const double> high, low, close;
  std::size_t n, m1, m2;
  double init;
  KdjSmoothing<L> s{Smooth{m1}, Smooth{m2}};
  kernels::WindowExtreme<true> hh{};
  kernels::WindowExtreme<false> ll{};

  std::size_t rows() const { return kernels::shortest({high, low, close}); }
  std::size_t first() const { return 0; }
  std::size_t reach() const { return n ? n - 1 : 0; }
  auto fields() {
    if constexpr (kD) return walk::fields(walk::real(s.k), walk::real(s.d));
    else return walk::fields(walk::real(s.k));
  }
  // Row b's raw value, its window scanned where it lies: a row before the
  // first full window is a row of the series' own start (a resume reads the
  // n - 1 rows before it).
  double rsv(std::size_t b) {
    if (b + 1 < n) return 0.0;
    hh.advance(high, b + 1 - n, b);
    ll.advance(low, b + 1 - n, b);
    return kdj_rsv_of(close[b], hh.value, ll.value);
  }
  void fresh(std::size_t b) {
    s.k = s.d = init;
    s.step(rsv(b));
  }
  void slide(std::size_t b) { s.step(rsv(b)); }
  double value() const { return s.value(); }
};
using KdjKWalk = KdjWalk<kKdjK>;
// The K line's walk; its D smoothing, never stepped, the kernel's 3.
inline KdjKWalk kdj_k_walk(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                           std::size_t n, std::size_t m1, double init) {
  return {high, low, close, n, m1, 3, init};
}
using KdjDWalk = KdjWalk<kKdjD>;
using KdjJWalk = KdjWalk<kKdjJ>;

// A float that is finite; a read declines any other.
struct Finite {
  double& v;
  static constexpr std::size_t kFloats = 1;
  void save(double* o) const { *o = v; }
  bool load(const double* in) const {
    if (!std::isfinite(*in)) return false;
    v = *in;
    return true;
  }
};

// The streak of a row after the streak s of the row before: the count of
// rises (positive) or falls (negative) in a row, 0 on an unchanged close.
inline double next_streak(double s, double prev, double x) {
  if (x > prev) return s > 0.0 ? s + 1.0 : 1.0;
  if (x < prev) return s < 0.0 ? s - 1.0 : -1.0;
  return 0.0;
}

// How many of x[0..n) are strictly below c (a NaN never is), two lanes at a
// time: a true lane of a vector comparison is -1.
inline std::size_t count_below(const double* x, std::size_t n, double c) {
  using V2 = double __attribute__((vector_size(16)));
  using L2 = long long __attribute__((vector_size(16)));
  const V2 cc = {c, c};
  L2 a = {0, 0}, b = {0, 0};
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    V2 u, v;
    __builtin_memcpy(&u, x + j, sizeof u);
    __builtin_memcpy(&v, x + j + 2, sizeof v);
    a -= u < cc;
    b -= v < cc;
  }
  a += b;
  auto count = static_cast<std::size_t>(a[0] + a[1]);
  for (; j < n; ++j) count += x[j] < c;
  return count;
}

// The one-bar change of row i in percent.
inline double crsi_change(std::span<const double> x, std::size_t i) { return (x[i] / x[i - 1] - 1.0) * 100.0; }

// Connors RSI: the mean of the RSI over n1, the RSI over n2 of the up/down
// streak and the percent rank of the row's one-bar change among the k
// changes before it (0 for a NaN change). Both RSI walks are seeded from
// the rows alone at the later of their first rows; the value shows once the
// rank has k changes behind it. A resume reads the k + 1 rows before start.
// State: [average gain, average loss, the streak RSI's average gain and
// loss, the last streak].
struct CrsiWalk {
  std::span<const double> x;
  std::size_t n1, n2, k;
  RsiAverages a{n1, 0.0, 0.0}, s{n2, 0.0, 0.0};
  double streak = 0.0;
  std::size_t row = 0;  // the row last stepped

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return n1 == 0 || n2 == 0 ? kNever : (n1 > n2 ? n1 : n2); }
  std::size_t shows() const {
    const std::size_t f = first(), r = reach();
    return r > f ? r : f;
  }
  std::size_t reach() const { return k == kNever ? kNever : k + 1; }
  auto fields() {
    return walk::fields(walk::real(a.g), walk::real(a.l), walk::real(s.g), walk::real(s.l), Finite{streak});
  }
  // Rows 0..b from the rows alone: the streaks from 0 at row 0, each RSI
  // seeded by the mean of its first n changes and stepped on to row b.
  void fresh(std::size_t b) {
    double ag = 0.0, al = 0.0, sg = 0.0, sl = 0.0, st = 0.0;
    for (std::size_t i = 1; i <= b; ++i) {
      const double d = x[i] - x[i - 1], ns = next_streak(st, x[i - 1], x[i]), e = ns - st;
      st = ns;
      if (i <= n1) {
        if (d > 0.0) ag += d;
        else al -= d;
        if (i == n1) a.g = ag / a.nd, a.l = al / a.nd;
      } else {
        a.step(d);
      }
      if (i <= n2) {
        if (e > 0.0) sg += e;
        else sl -= e;
        if (i == n2) s.g = sg / s.nd, s.l = sl / s.nd;
      } else {
        s.step(e);
      }
    }
    streak = st;
    row = b;
  }
  void slide(std::size_t b) {
    a.step(x[b] - x[b - 1]);
    const double ns = next_streak(streak, x[b - 1], x[b]);
    s.step(ns - streak);
    streak = ns;
    row = b;
  }
  // The rank of a change with `below` of the k changes before it below it,
  // and the line from the two RSI values and the rank (crsi's batch mixes
  // its columns with these).
  static double rank_of(std::size_t below, std::size_t k) {
    return (static_cast<double>(below) / static_cast<double>(k)) * 100.0;
  }
  static double mix(double rsi, double streak_rsi, double rank) { return ((rsi + streak_rsi) + rank) / 3.0; }
  double value() const {
    const double c = crsi_change(x, row);
    double rank = 0.0;
    if (!std::isnan(c)) {
      std::size_t below = 0;
      for (std::size_t j = row - k; j < row; ++j) below += crsi_change(x, j) < c;
      rank = rank_of(below, k);
    }
    return mix(a.value(), s.value(), rank);
  }
  // The walk after its rows from the two RSI lines' states (average gain,
  // average loss) and the last streak, as crsi's one-pass run ends.
  void adopt(const kernels::ResumeState& rsi_state, const kernels::ResumeState& streak_state, double last_streak) {
    a.g = rsi_state[0], a.l = rsi_state[1], s.g = streak_state[0], s.l = streak_state[1];
    streak = last_streak;
  }
};

// A seeded EMA stage as a state field: count, sum, value, seeded flag; a
// read declines what the stage could not hold.
struct StageField {
  kernels::SeededEma& e;
  static constexpr std::size_t kFloats = kernels::SeededEma::kSlots;
  void save(double* o) const { e.save(o); }
  bool load(const double* in) const { return e.load(in); }
};

// The stochastic momentum index's four smoothing stages (the distance from
// the window's midpoint, its smoothing, the window's range, its smoothing)
// and the signal's EMA over the index; both lines keep all five, so they
// share one state.
struct SmiStages {
  kernels::SeededEma d1, d2, r1, r2, g;
  static constexpr std::size_t kFloats = 5 * kernels::SeededEma::kSlots;

  SmiStages(std::size_t smooth, std::size_t signal) : d1(smooth), d2(smooth), r1(smooth), r2(smooth), g(signal) {}

  // The terms the stages smooth (the close's distance from the window's
  // midpoint, the window's range) and the index from their smoothings; the
  // batch's passes take these too.
  static double distance(double close, double hh, double ll) { return close - (hh + ll) * 0.5; }
  static double range(double hh, double ll) { return hh - ll; }
  static double index(double d, double r) { return (d / (r * 0.5)) * 100.0; }
  // The index of one bar from its close and window extremes, the signal
  // stage left as it is.
  double index_of(double close, double hh, double ll) {
    const double d = d2.push(d1.push(distance(close, hh, ll)));
    const double r = r2.push(r1.push(range(hh, ll)));
    return index(d, r);
  }
  // The same, and its signal when `signal` is set.
  double push(double close, double hh, double ll, bool signal) {
    const double v = index_of(close, hh, ll), gv = g.push(v);
    return signal ? gv : v;
  }
  auto fields() { return walk::fields(StageField{d1}, StageField{d2}, StageField{r1}, StageField{r2}, StageField{g}); }
  kernels::ResumeState save() {
    kernels::ResumeState s(kFloats);
    fields().save(s.data());
    return s;
  }
};

// The stochastic momentum index (its signal where Signal): each row from
// n - 1 on feeds its close and window extremes (passing over NaN) to the
// stages. The stages have a state before the first full window too, as
// made (kStateBeforeFirst). A resume reads the n - 1 rows before start for
// the windows. State: the five stages' count, sum, value and seeded flag.
template <bool Signal>
struct SmiWalkOf {
  static constexpr bool kStateBeforeFirst = true;
  std::span<const double> high, low, close;
  std::size_t n, smooth, signal;
  SmiStages st{smooth, signal};
  kernels::WindowExtreme<true> hh{};
  kernels::WindowExtreme<false> ll{};
  double v = kernels::kNaN;

  std::size_t rows() const { return kernels::shortest({high, low, close}); }
  std::size_t first() const { return n == 0 || smooth == 0 || (Signal && signal == 0) ? kNever : n - 1; }
  std::size_t reach() const { return n ? n - 1 : 0; }
  auto fields() { return st.fields(); }
  void fresh(std::size_t b) {
    st = SmiStages(smooth, signal);
    hh = {};
    ll = {};
    slide(b);
  }
  void slide(std::size_t b) {
    hh.advance(high, b + 1 - n, b);
    ll.advance(low, b + 1 - n, b);
    v = st.push(close[b], hh.value, ll.value, Signal);
  }
  double value() const { return v; }
  // The line over every row by stoch_momentum (stoch_momentum_signal), whose
  // pass takes the windows' extremes by the block method.
  std::vector<double> batch() const;
};
using SmiWalk = SmiWalkOf<false>;
using SmiSignalWalk = SmiWalkOf<true>;
template <>
std::vector<double> SmiWalk::batch() const;
template <>
std::vector<double> SmiSignalWalk::batch() const;

}  // namespace tarvo::indicators::oscillators
