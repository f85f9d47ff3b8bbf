#pragma once
// The seeded averages as walks (kernels/walk.hpp): the exponential and
// Wilder averages and the exponential cascades (dema, tema, t3), each a
// chain of K stages whose step, seed and state are stated once here. Their
// final-state and resume forms are the driver's; their batch is a blocked
// pass over the same step functions (kernels::ema_step, wilder_step) and
// lines (cascade.cpp, kernels::sma_seeded); a one-stage line's one-pass
// run takes the walk's state from the line's last value (adopt_last).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::ma {

namespace walk = kernels::walk;

// K exponential stages of one period, stage k + 1 fed by stage k's value.
template <std::size_t N>
struct EmaStages {
  static constexpr std::size_t K = N;
  double alpha;
  void step(std::array<double, K>& e, double x) const {
    kernels::EmaChain<K> c{e, alpha};
    c.push(x);
    e = c.e;
  }
};

// Each line's value from its stages, and run(o, st, len) the same over len
// rows whose stage k values are st[k][0 .. len) (for the batch's pass).
struct EmaLine : EmaStages<1> {
  double operator()(const std::array<double, 1>& e) const { return e[0]; }
};
struct SmmaLine {
  static constexpr std::size_t K = 1;
  kernels::StepRule rule;
  void step(std::array<double, 1>& e, double x) const { e[0] = rule.step(e[0], x); }
  double operator()(const std::array<double, 1>& e) const { return e[0]; }
};
struct Dema : EmaStages<2> {
  double operator()(const std::array<double, 2>& e) const { return 2.0 * e[0] - e[1]; }
  void mix_stretch(double* __restrict o, const double (*st)[kernels::kStretch], std::size_t len) const {
    for (std::size_t k = 0; k < len; ++k) o[k] = 2.0 * st[0][k] - st[1][k];
  }
};
struct Tema : EmaStages<3> {
  double operator()(const std::array<double, 3>& e) const { return (3.0 * e[0] - 3.0 * e[1]) + e[2]; }
  void mix_stretch(double* __restrict o, const double (*st)[kernels::kStretch], std::size_t len) const {
    for (std::size_t k = 0; k < len; ++k) o[k] = (3.0 * st[0][k] - 3.0 * st[1][k]) + st[2][k];
  }
};

// Tillson's coefficients for volume factor v: (1 + v)^3, -6v^2 - 3v - 3v^3,
// 3v^2 + 3v^3 and -v^3, on stages 3 to 6 of the T3 cascade.
struct T3Coefficients {
  double c4, c3, c2, c1;
  explicit T3Coefficients(double v) {
    const double w = v * v, u = -(v * w);
    c4 = 3.0 * w + ((3.0 * v + 1.0) - u);
    c3 = -6.0 * w - 3.0 * (v - u);
    c2 = 3.0 * (w - u);
    c1 = u;
  }
  // The line from stages 3 to 6, as t3 forms it.
  double mix(double e3, double e4, double e5, double e6) const { return c4 * e3 + (c3 * e4 + (c2 * e5 + c1 * e6)); }
};
struct T3 {
  static constexpr std::size_t K = 6;
  T3Coefficients c;
  double alpha;
  T3(std::size_t n, double v) : c(v), alpha(kernels::ema_alpha(n)) {}
  void step(std::array<double, K>& e, double x) const { EmaStages<K>{alpha}.step(e, x); }
  double operator()(const std::array<double, 6>& e) const { return c.mix(e[2], e[3], e[4], e[5]); }
  void mix_stretch(double* __restrict o, const double (*st)[kernels::kStretch], std::size_t len) const {
    for (std::size_t k = 0; k < len; ++k) o[k] = c.mix(st[2][k], st[3][k], st[4][k], st[5][k]);
  }
};

// Where a chain's seed completes: every stage skips NaN until it has seen n
// values and starts from their mean, each stage fed by the one before. A
// stage seeded and then fed a NaN holds NaN for good and the stages after it
// are never seeded: the chain is lost there, its value NaN on every row after
// and its state K NaN.
template <std::size_t K>
struct ChainSeed {
  std::size_t at = std::numeric_limits<std::size_t>::max();  // never
  std::array<double, K> e{};
  bool lost = false;
};
template <std::size_t K>
ChainSeed<K> chain_seed(std::span<const double> x, std::size_t n) {
  ChainSeed<K> s;
  if (n == 0) return s;
  kernels::EmaCascade<K> c(n);
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (c.push(x[i])) {
      s.at = i;
      s.e = c.values();
      return s;
    }
    if (K > 1 && c.poisoned()) {
      s.at = i;
      s.e = kernels::EmaCascade<K>::nan_values();
      s.lost = true;
      return s;
    }
  }
  return s;
}

// A seeded line over x: its first step where the chain's seed completes (or
// the chain is lost), then Line's step on every row, NaN included. State:
// the K stages' values, the first stage first.
template <class Line>
struct SeededWalk {
  static constexpr bool kSeeks = true;
  static constexpr std::size_t K = Line::K;
  std::span<const double> x;
  std::size_t n;
  Line line;
  std::array<double, K> e{};
  bool lost = false;
  // The seed, found once from the rows (first() asks on every step).
  mutable std::optional<ChainSeed<K>> seed{};

  const ChainSeed<K>& found() const {
    if (!seed) seed = chain_seed<K>(x, n);
    return *seed;
  }
  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return found().at; }
  std::size_t reach() const { return 0; }
  auto fields() {
    return [this]<std::size_t... I>(std::index_sequence<I...>) {
      return walk::fields(walk::real(e[I])...);
    }(std::make_index_sequence<K>{});
  }
  void fresh(std::size_t) {
    e = found().e;
    lost = found().lost;
  }
  void slide(std::size_t b) {
    if (!lost) line.step(e, x[b]);
  }
  double value() const { return lost ? kernels::kNaN : line(e); }
  // The walk after its rows from its stages' values there (`lost`: the
  // chain lost, NaN for good), as a blocked pass over the same steps ends.
  void adopt(const std::array<double, K>& stages, bool lost_chain) {
    e = stages;
    lost = lost_chain;
  }
  // A one-stage walk after its rows, from its batch line over them (its
  // stage's value is the line's last): false before its seed, where it has
  // no state.
  bool adopt_last(std::span<const double> values)
    requires(K == 1)
  {
    if (values.empty() || found().at >= x.size()) return false;
    e[0] = values.back();
    lost = false;
    return true;
  }
};

inline SeededWalk<EmaLine> ema_walk(std::span<const double> x, std::size_t n) {
  return {x, n, EmaLine{{kernels::ema_alpha(n)}}};
}
inline SeededWalk<SmmaLine> smma_walk(std::span<const double> x, std::size_t n) {
  return {x, n, SmmaLine{kernels::StepRule::wilder_period(n)}};
}
inline SeededWalk<Dema> dema_walk(std::span<const double> x, std::size_t n) {
  return {x, n, Dema{{kernels::ema_alpha(n)}}};
}
inline SeededWalk<Tema> tema_walk(std::span<const double> x, std::size_t n) {
  return {x, n, Tema{{kernels::ema_alpha(n)}}};
}
// The state does not hold the volume factor: each form takes it again.
inline SeededWalk<T3> t3_walk(std::span<const double> x, std::size_t n, double v) { return {x, n, T3(n, v)}; }

// The volume-weighted average over n rows: the running sums of the finite
// price-volume terms and volumes, the others counted apart; the first
// window summed in row order, the later ones by lanes on the rows 2n - 1,
// 3n - 1, ... NaN where the window's volume is 0. The state stands while
// the first window fills (as made, its sums empty). State: the price-volume
// sum and its NaN, +inf and -inf counts, then the volume's. The steps are
// written over a sum type S: kernels::RunningSum, or a plain double for a
// batch while every term is finite.
struct VwmaWalk {
  using Series = std::span<const double>;
  static constexpr bool kFillsFirst = true;
  static constexpr bool kRenewsFromWindow = true;
  Series close, volume;
  std::size_t n;
  kernels::RunningSum pv{}, vol{};

  std::size_t rows() const { return std::min(close.size(), volume.size()); }
  std::size_t first() const { return n - 1; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n; }
  auto fields() { return walk::fields(walk::sums(pv, n), walk::sums(vol, n)); }

  static double term(double c, double v) { return c * v; }
  static double ratio(double pv_sum, double vol_sum) { return vol_sum != 0.0 ? pv_sum / vol_sum : kernels::kNaN; }
  // Rows [from, to) into empty sums, in row order.
  template <class S>
  static void open(S& p, S& q, Series c, Series v, std::size_t from, std::size_t to) {
    for (std::size_t j = from; j < to; ++j) {
      in(p, term(c[j], v[j]));
      in(q, v[j]);
    }
  }
  // One row on: row b in, then row b - len out.
  template <class S>
  static void step(S& p, S& q, Series c, Series v, std::size_t b, std::size_t len) {
    in(p, term(c[b], v[b]));
    in(q, v[b]);
    out(p, term(c[b - len], v[b - len]));
    out(q, v[b - len]);
  }
  // Both sums afresh by lanes over rows [from, to), each term as part(t)
  // takes it.
  template <class Part>
  static void afresh(double& p, double& q, Series c, Series v, std::size_t from, std::size_t to, Part part) {
    p = kernels::lanes_total(from, to, [&](std::size_t j) { return part(term(c[j], v[j])); });
    q = kernels::lanes_total(from, to, [&](std::size_t j) { return part(v[j]); });
  }

  // The window ending at b, its counts and its sums in row order.
  void fresh(std::size_t b) {
    pv = {};
    vol = {};
    open(pv, vol, close, volume, b + 1 - n, b + 1);
  }
  void slide(std::size_t b) { step(pv, vol, close, volume, b, n); }
  // The same counts; the sums by lanes over the window's finite terms.
  void renew(std::size_t b) {
    fresh(b);
    afresh(pv.sum, vol.sum, close, volume, b + 1 - n, b + 1, [](double t) { return std::isfinite(t) ? t : 0.0; });
  }
  double value() const { return ratio(pv.mean(1.0), vol.mean(1.0)); }

 private:
  template <class S>
  static void in(S& s, double x) {
    if constexpr (std::is_same_v<S, double>) s += x;
    else s.add(x);
  }
  template <class S>
  static void out(S& s, double x) {
    if constexpr (std::is_same_v<S, double>) s -= x;
    else s.remove(x);
  }
};

}  // namespace tarvo::indicators::ma
