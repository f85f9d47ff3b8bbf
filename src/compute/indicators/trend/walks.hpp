#pragma once
// The trend folder's walks (kernels/walk.hpp): vortex, DKX, ASI, WAD and the
// directional lines, each line's step arithmetic, first row, the rows a
// resume reads and its state stated once. Their final-state and resume forms
// are the driver's.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/kernels/saturating.hpp"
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

// One vortex line: the window sums over n rows of [true range, movement]
// (the plus movement for the tag kPlus, trend.hpp), the first value at row
// n; a resume reads the n + 1 rows before start.
template <bool Plus>
auto vortex_walk(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                 std::size_t n, std::bool_constant<Plus>) {
  const VortexTerms v{high, low, close};
  const double nd = static_cast<double>(n);
  return walk::sums_walk<2>(
      [v](std::size_t i) { return std::array<double, 2>{v.tr(i), Plus ? v.plus(i) : v.minus(i)}; },
      [nd](const std::array<kernels::RunningSum, 2>& w) { return vortex_value(w[0], w[1], nd); }, v.rows(), n, n,
      kernels::sat::add(n, 1));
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
      kernels::sat::add(n, 1));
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

// A walk stepped inside another, as one field of the outer walk's state:
// its own state and steps (walk::Driven's floats).
template <class W>
struct DrivenField {
  walk::Driven<W>& d;
  static constexpr std::size_t kFloats = walk::Driven<W>::kFloats;
  void save(double* o) const { d.save(o); }
  bool load(const double* in) const { return d.load(in); }
};
// The step of a driven walk at row b, past its first: the driver's own
// step, at a position after the first.
template <class W>
void step_on(walk::Driven<W>& d, std::size_t b) {
  d.step(b, d.w.first() + 1);
}

// The DKX line's simple average over n rows, its first value at row n + 18
// (the line's first n values). A window walk over the average's window: the
// line walks inside it (DkxWalk, with its own anchoring), and the walk keeps
// the line's last n values in a ring for the average to add and take away.
// Taken afresh at row b, the line is settled to the window's first row and
// stepped through it. State: the line's walk (its floats and steps), the
// average's sum as [finite sum, NaN, +inf and -inf counts], the average's
// steps, then the line's last n values oldest first.
struct DkxMaWalk {
  static constexpr std::size_t kLineFirst = DkxWalk::n - 1;
  walk::Driven<DkxWalk> line;
  std::size_t n;
  walk::WindowSums<1> avg{n};
  std::vector<double> ring{};
  std::size_t head = 0;  // the ring's oldest value

  // The window's terms at row `row`: its line value `now`, the rows before
  // it from the ring (which holds rows row - n..row - 1).
  struct Terms {
    const double* ring;
    std::size_t head, n, row;
    double now;
    std::array<double, 1> operator()(std::size_t j) const {
      if (j == row) return {now};
      const std::size_t k = head + (j + n - row);
      return {ring[k < n ? k : k - n]};
    }
  };

  std::size_t rows() const { return line.w.rows(); }
  // Never for n 0.
  std::size_t first() const {
    return n == 0 ? kernels::sat::kMax : kernels::sat::last_of(kLineFirst, n);
  }
  std::size_t every() const { return n; }
  std::size_t reach() const { return DkxWalk::n; }
  // The live line resumes past the line's first value.
  std::size_t first_start() const { return kLineFirst + 1; }
  auto fields() { return walk::fields(DrivenField<DkxWalk>{line}, walk::sums(avg.w, n)); }
  // The ring's n values, held to half the sizes: a ring that long is never
  // made (its first row is past any series), and the state's size, its
  // fixed part added, must not wrap.
  std::size_t more() const { return std::min(n, std::numeric_limits<std::size_t>::max() / 2); }
  void save_more(double* o) const {
    const std::size_t m = ring.size();
    for (std::size_t k = 0, i = head; k < m; ++k, i = i + 1 == m ? 0 : i + 1) o[k] = ring[i];
  }
  bool load_more(const double* in) {
    ring.assign(in, in + n);
    head = 0;
    return true;
  }
  double value() const { return avg.w[0].mean(static_cast<double>(n)); }
  void fresh(std::size_t b) {
    const std::size_t from = b + 1 - n;
    walk::settle(line, from + 1);
    ring.assign(n, 0.0);
    ring[0] = line.w.value();
    for (std::size_t i = from + 1; i <= b; ++i) {
      step_on(line, i);
      ring[i - from] = line.w.value();
    }
    head = 0;
    avg.fresh(b, Terms{ring.data(), 0, n, b + 1, 0.0});
  }
  void slide(std::size_t b) {
    step_on(line, b);
    avg.slide(b, terms(b));
    keep(b);
  }
  void anchor(std::size_t b) {
    step_on(line, b);
    avg.anchor(b, terms(b));
    keep(b);
  }

 private:
  Terms terms(std::size_t b) const { return {ring.data(), head, n, b, line.w.value()}; }
  // Row b's value into the ring, over the oldest.
  void keep(std::size_t) {
    ring[head] = line.w.value();
    head = head + 1 == n ? 0 : head + 1;
  }
};
inline DkxMaWalk dkx_ma_walk(std::span<const double> open, std::span<const double> high, std::span<const double> low,
                             std::span<const double> close, std::size_t n) {
  return {walk::Driven<DkxWalk>{DkxWalk{open, high, low, close}}, n};
}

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

// Wilder's directional sums S = S (1 - 1/n) + x of the plus and minus
// movements and the true range, seeded by the plain sum of rows 1..n-1.
struct DmSums {
  double plus = 0.0, minus = 0.0, tr = 0.0;
};

// The movements of row i >= 1, with its true range when Tr. A comparison
// with NaN fails, so a NaN high or low gives no movement.
template <bool Tr>
DmSums dm_moves(std::span<const double> h, std::span<const double> l, std::span<const double> c, std::size_t i) {
  const double up = h[i] - h[i - 1], down = l[i - 1] - l[i];
  DmSums x;
  if (up > down && up > 0.0) x.plus = up;
  if (down > up && down > 0.0) x.minus = down;
  if constexpr (Tr) x.tr = volatility::true_range(h[i], l[i], c[i - 1]);
  return x;
}

// The sums over rows b + 2 - n..b, plainly; then moved on by row b's
// movements, in one fused multiply-add each, k = 1 - 1/n.
template <bool Tr>
DmSums dm_seed(std::span<const double> h, std::span<const double> l, std::span<const double> c, std::size_t n,
               std::size_t b) {
  DmSums s;
  for (std::size_t i = b + 2 - n; i <= b; ++i) {
    const DmSums x = dm_moves<Tr>(h, l, c, i);
    s.plus += x.plus;
    s.minus += x.minus;
    if constexpr (Tr) s.tr += x.tr;
  }
  return s;
}
template <bool Tr>
void dm_advance(DmSums& s, double k, const DmSums& x) {
  s.plus = std::fma(s.plus, k, x.plus);
  s.minus = std::fma(s.minus, k, x.minus);
  if constexpr (Tr) s.tr = std::fma(s.tr, k, x.tr);
}

inline double di_value(double dm, double tr) { return std::fabs(tr) < 1e-14 ? 0.0 : dm * 100.0 / tr; }

inline double dx_value(const DmSums& s) {
  if (std::fabs(s.tr) < 1e-14) return 0.0;
  const double p = s.plus * 100.0 / s.tr, m = s.minus * 100.0 / s.tr;
  if (std::fabs(p + m) < 1e-14) return 0.0;
  return std::fabs(p - m) * 100.0 / (p + m);
}

// The lines of the directional sums alone.
enum class Directional : std::uint8_t { PlusDm, MinusDm, PlusDi, MinusDi, Dx };

// One such line: the sums from row n - 1 (the movement sums show there, DI
// and DX from row n, which a true range first reaches). State: the sums the
// line reads ([movement] for a movement, [movement, true range] for a DI,
// [plus, minus, true range] for DX).
template <Directional L>
struct DirectionalWalk {
  static constexpr bool kTr = L != Directional::PlusDm && L != Directional::MinusDm;
  std::span<const double> high, low, close;  // close unread without a true range
  std::size_t n;
  DmSums s{};
  double k = 1.0 - 1.0 / static_cast<double>(n);

  std::size_t rows() const {
    if constexpr (kTr) return kernels::shortest({high, low, close});
    else return kernels::shortest({high, low});
  }
  std::size_t first() const { return n - 1; }  // n 0: never
  std::size_t shows() const { return kTr ? n : n - 1; }
  std::size_t reach() const { return 1; }
  auto fields() {
    if constexpr (L == Directional::PlusDm) return walk::fields(walk::real(s.plus));
    else if constexpr (L == Directional::MinusDm) return walk::fields(walk::real(s.minus));
    else if constexpr (L == Directional::PlusDi) return walk::fields(walk::real(s.plus), walk::real(s.tr));
    else if constexpr (L == Directional::MinusDi) return walk::fields(walk::real(s.minus), walk::real(s.tr));
    else return walk::fields(walk::real(s.plus), walk::real(s.minus), walk::real(s.tr));
  }
  void fresh(std::size_t b) { s = dm_seed<kTr>(high, low, close, n, b); }
  void slide(std::size_t b) {
    const DmSums x = dm_moves<kTr>(high, low, close, b);
    // Each line moves the sums it reads alone: a pass that copies the whole
    // walk (walk::run_along) then carries no sum that no state holds.
    if constexpr (L == Directional::PlusDm) s.plus = std::fma(s.plus, k, x.plus);
    else if constexpr (L == Directional::MinusDm) s.minus = std::fma(s.minus, k, x.minus);
    else if constexpr (L == Directional::PlusDi) s.plus = std::fma(s.plus, k, x.plus), s.tr = std::fma(s.tr, k, x.tr);
    else if constexpr (L == Directional::MinusDi)
      s.minus = std::fma(s.minus, k, x.minus), s.tr = std::fma(s.tr, k, x.tr);
    else dm_advance<kTr>(s, k, x);
  }
  double value() const {
    if constexpr (L == Directional::PlusDm) return s.plus;
    else if constexpr (L == Directional::MinusDm) return s.minus;
    else if constexpr (L == Directional::PlusDi) return di_value(s.plus, s.tr);
    else if constexpr (L == Directional::MinusDi) return di_value(s.minus, s.tr);
    else return dx_value(s);
  }
};

using PlusDmWalk = DirectionalWalk<Directional::PlusDm>;
using MinusDmWalk = DirectionalWalk<Directional::MinusDm>;
using PlusDiWalk = DirectionalWalk<Directional::PlusDi>;
using MinusDiWalk = DirectionalWalk<Directional::MinusDi>;
using DxWalk = DirectionalWalk<Directional::Dx>;

// ADX: Wilder's average of DX over n rows, seeded by the mean of the first
// n DX values (rows n..2n-1), so its first value stands at row 2n - 1.
// State: [plus sum, minus sum, true range sum, last ADX].
struct AdxWalk {
  std::span<const double> high, low, close;
  std::size_t n;
  DmSums s{};
  double adx = 0.0;
  double k = 1.0 - 1.0 / static_cast<double>(n);
  kernels::StepRule rule = kernels::StepRule::wilder_period(n);

  std::size_t rows() const { return kernels::shortest({high, low, close}); }
  // Never for n 0, nor where 2n - 1 would wrap.
  std::size_t first() const {
    constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
    return n == 0 || n > kNever / 2 ? kNever : 2 * n - 1;
  }
  std::size_t reach() const { return 1; }
  auto fields() { return walk::fields(walk::real(s.plus), walk::real(s.minus), walk::real(s.tr), walk::real(adx)); }
  void fresh(std::size_t b) {
    s = dm_seed<true>(high, low, close, n, n - 1);
    double seed = 0.0;
    for (std::size_t i = n; i <= b; ++i) {
      dm_advance<true>(s, k, dm_moves<true>(high, low, close, i));
      const double d = dx_value(s);
      if (i < 2 * n - 1) seed += d;
      else adx = i == 2 * n - 1 ? (seed + d) / static_cast<double>(n) : rule.step(adx, d);
    }
  }
  void slide(std::size_t b) {
    dm_advance<true>(s, k, dm_moves<true>(high, low, close, b));
    adx = rule.step(adx, dx_value(s));
  }
  double value() const { return adx; }
};

// The two SuperTrend bands and the direction after some bar.
struct SupertrendBands {
  double dir = -1.0, upper = kernels::kNaN, lower = kernels::kNaN;

  void start(double h, double l, double atr, double mult) {
    const double hl2 = (h + l) * 0.5, w = mult * atr;
    upper = hl2 + w;
    lower = hl2 - w;
    dir = -1.0;
  }
  // A band moves only towards the price, unless the previous close crossed
  // it; comparisons with NaN are false, so a NaN close keeps the direction.
  void step(double h, double l, double c, double pc, double atr, double mult) {
    const double hl2 = (h + l) * 0.5, w = mult * atr;
    const double up = hl2 + w, dn = hl2 - w;
    if (up < upper || pc > upper) upper = up;
    if (dn > lower || pc < lower) lower = dn;
    if (dir < 0.0) dir = c > upper ? 1.0 : -1.0;
    else dir = c < lower ? -1.0 : 1.0;
  }
  double line(bool direction) const { return direction ? dir : (dir > 0.0 ? lower : upper); }
};

// SuperTrend over Wilder's ATR (Direction: its +1/-1 line, else the active
// band). Its first step is the ATR's seed, the bar of the n-th true range
// that is not NaN (bar n on clean input), where the ATR is the mean of those
// n; first() finds it once. After it the ATR steps as Wilder's average and
// the bands ratchet. A resume starts at bar 1 or later and reads the close
// before start. State: [direction, upper band, lower band, last close, ATR].
template <bool Direction>
struct SupertrendWalkOf {
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  std::span<const double> high, low, close;
  std::size_t n;
  double mult;
  kernels::StepRule rule = kernels::StepRule::wilder_period(n);
  SupertrendBands bands{};
  double last_close = 0.0, atr = 0.0;
  mutable std::size_t at = kNever;
  mutable double seed = 0.0;
  mutable bool sought = false;

  std::size_t rows() const { return kernels::shortest({high, low, close}); }
  std::size_t first() const {
    if (sought) return at;
    sought = true;
    if (n == 0) return at;
    const std::size_t len = rows();
    std::size_t count = 0;
    double sum = 0.0;
    for (std::size_t i = 1; i < len; ++i) {
      const double r = tr(i);
      if (std::isnan(r)) continue;
      sum += r;
      if (++count == n) {
        seed = sum / static_cast<double>(n);
        return at = i;
      }
    }
    return at;
  }
  static constexpr bool kSeeks = true;
  static constexpr bool kOriginFree = true;  // its start counts the rows handed
  std::size_t earliest() const { return 1; }
  std::size_t reach() const { return 1; }
  auto fields() {
    return walk::fields(walk::real(bands.dir), walk::real(bands.upper), walk::real(bands.lower),
                        walk::real(last_close), walk::real(atr));
  }
  double tr(std::size_t i) const { return volatility::true_range(high[i], low[i], close[i - 1]); }
  void fresh(std::size_t b) {
    first();
    atr = seed;
    begin(b);
  }
  void slide(std::size_t b) {
    atr = rule.step(atr, tr(b));
    ratchet(b);
  }
  double value() const { return bands.line(Direction); }
  // The bands at row b from its ATR (atr set): the steps of a pass over an
  // ATR line formed apart.
  void begin(std::size_t b) {
    bands.start(high[b], low[b], atr, mult);
    last_close = close[b];
  }
  void ratchet(std::size_t b) {
    bands.step(high[b], low[b], close[b], last_close, atr, mult);
    last_close = close[b];
  }
};
using SupertrendWalk = SupertrendWalkOf<false>;
using SupertrendDirectionWalk = SupertrendWalkOf<true>;
// The walk of the line the tag picks (trend.hpp: kDirection, kBand).
template <bool Direction>
SupertrendWalkOf<Direction> supertrend_walk(std::span<const double> high, std::span<const double> low,
                                            std::span<const double> close, std::size_t n, double multiplier,
                                            std::bool_constant<Direction>) {
  return {high, low, close, n, multiplier};
}

// ADXR: (ADX + the ADX n - 1 rows before) / 2, its first value at row
// 3n - 2, where the ADX walk has its first n values. The walk keeps the last
// n ADX values in a ring, taken once the rows are known to reach them (n may
// be any count). State: the ADX walk's three sums, then the last n ADX
// values, oldest first; the newest is the ADX walk's own.
struct AdxrWalk {
  AdxWalk adx;
  std::vector<double> ring{};
  std::size_t head = 0;  // the ring's oldest value

  std::size_t n() const { return adx.n; }
  std::size_t rows() const { return adx.rows(); }
  // Never for n 0, nor where 3n - 2 would wrap.
  std::size_t first() const {
    constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
    return n() == 0 || n() > kNever / 3 ? kNever : 3 * n() - 2;
  }
  std::size_t reach() const { return adx.reach(); }
  std::size_t first_start() const { return 1; }  // a resume reads the row before its start
  auto fields() { return walk::fields(walk::real(adx.s.plus), walk::real(adx.s.minus), walk::real(adx.s.tr)); }
  std::size_t more() const { return n(); }
  void save_more(double* o) const {
    const std::size_t m = ring.size();
    for (std::size_t k = 0, i = head; k < m; ++k, i = i + 1 == m ? 0 : i + 1) o[k] = ring[i];
  }
  bool load_more(const double* in) {
    ring.assign(in, in + n());
    head = 0;
    adx.adx = ring.back();
    return true;
  }
  void fresh(std::size_t b) {
    const std::size_t a = adx.first();
    ring.assign(n(), 0.0);
    adx.fresh(a);
    ring[0] = adx.value();
    for (std::size_t i = a + 1; i <= b; ++i) {
      adx.slide(i);
      ring[i - a] = adx.value();
    }
    head = 0;
  }
  void slide(std::size_t b) {
    adx.slide(b);
    ring[head] = adx.value();
    head = head + 1 == ring.size() ? 0 : head + 1;
  }
  double value() const { return (adx.value() + ring[head]) * 0.5; }
};
inline AdxrWalk adxr_walk(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                          std::size_t n) {
  return {AdxWalk{high, low, close, n}};
}

}  // namespace tarvo::indicators::trend
