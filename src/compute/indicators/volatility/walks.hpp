#pragma once
// The walk of the average true range (and its percent of the close): its
// seed, its Wilder step and its state, stated once; the batch's blockwise
// pass (volatility.cpp) takes the same seed and step.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::volatility {

// The seed: the bar of the n-th valid true range (bar 0 has none) and the
// mean of the first n; nothing when n is 0 or fewer are valid.
inline std::optional<kernels::Seed> atr_seed(std::span<const double> h, std::span<const double> l,
                                             std::span<const double> c, std::size_t n) {
  if (n == 0) return std::nullopt;
  const std::size_t len = std::min({h.size(), l.size(), c.size()});
  std::size_t count = 0, i = 1;
  double sum = 0.0;
  for (; i < len; ++i) {
    const double r = true_range(h[i], l[i], c[i - 1]);
    if (std::isnan(r)) continue;
    sum += r;
    if (++count == n) break;
  }
  if (count < n) return std::nullopt;
  return kernels::Seed{i, sum / static_cast<double>(n)};
}

// A seeded average's value as a field of a state: read from a state, the
// walk continues it (its seed lies before the rows it is handed).
struct Continued {
  double& v;
  bool& continued;
  static constexpr std::size_t kFloats = 1;
  void save(double* o) const { *o = v; }
  bool load(const double* in) const {
    v = *in;
    continued = true;
    return true;
  }
};

// One Wilder step of the average f on a bar's true range (a and b of
// StepRule::wilder_period).
inline double atr_step(double f, double a, double b, double range) { return std::fma(f, a, b * range); }

// The average true range, or with Percent its percent of the bar's close.
// Its first step is the seed's bar, found over the rows the first time it
// is asked; a walk continued from a state has taken its first step before
// any row it is handed. State: the average.
template <bool Percent>
struct AtrWalkOf {
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  std::span<const double> high, low, close;
  std::size_t n;
  double a, b;  // the Wilder step's weights
  double atr = kernels::kNaN;
  bool continued = false;
  std::size_t row = 0;  // the row of the value
  // The seed's bar (kNever for none) and mean, once looked for.
  mutable std::size_t seed_at = kNever;
  mutable double seed_mean = 0.0;
  mutable bool sought = false;

  std::size_t rows() const { return std::min({high.size(), low.size(), close.size()}); }
  std::size_t first() const {
    if (n == 0) return kNever;
    if (continued) return 0;
    if (!sought) {
      if (const auto s = atr_seed(high, low, close, n)) {
        seed_at = s->at;
        seed_mean = s->mean;
      }
      sought = true;
    }
    return seed_at;
  }
  std::size_t reach() const { return 1; }
  auto fields() { return kernels::walk::fields(Continued{atr, continued}); }
  void fresh(std::size_t k) {
    first();
    atr = seed_mean;
    row = k;
  }
  void slide(std::size_t k) {
    atr = atr_step(atr, a, b, true_range(high[k], low[k], close[k - 1]));
    row = k;
  }
  double value() const {
    if constexpr (Percent) return percent_of(atr, close[row]);
    else return atr;
  }
  // The average's percent of a close.
  static double percent_of(double atr, double close) { return (atr / close) * 100.0; }
  // The walk after a row from the average there (its batch's, which takes
  // the same steps).
  void adopt(double average) {
    atr = average;
    continued = true;
  }
};
using AtrWalk = AtrWalkOf<false>;
using NatrWalk = AtrWalkOf<true>;

template <bool Percent>
AtrWalkOf<Percent> atr_walk_of(std::span<const double> high, std::span<const double> low,
                               std::span<const double> close, std::size_t n) {
  const auto rule = kernels::StepRule::wilder_period(n == 0 ? 1 : n);
  return {high, low, close, n, rule.a, rule.b};
}
inline AtrWalk atr_walk(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n) {
  return atr_walk_of<false>(high, low, close, n);
}
inline NatrWalk natr_walk(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                          std::size_t n) {
  return atr_walk_of<true>(high, low, close, n);
}

// The mass index: the window sum over n rows of E1 / E2, E1 the EMA of the
// range and E2 the EMA of E1, both of period 9 and each seeded by its own
// first nine valid inputs. Its first step stands n - 1 rows after the first
// ratio that is not NaN, a row found among the rows; from there each row
// steps both averages, takes its ratio in and the oldest out (the values
// that are not finite counted apart), and once per n steps sums the window
// afresh, oldest first, as the simple average does. The state ends in the
// last n ratios, oldest first, from which a loaded state takes its counts.
struct MassWalk {
  static constexpr bool kSeeks = true;
  static constexpr std::size_t kSpan = 9;
  // The first step: its row, both averages there and the window's ratios.
  struct Seed {
    std::size_t at = std::numeric_limits<std::size_t>::max();  // never
    double e1 = kernels::kNaN, e2 = kernels::kNaN;
    std::vector<double> q;
  };
  std::span<const double> h, l;
  std::size_t n;
  double alpha = kernels::ema_alpha(kSpan), nd = static_cast<double>(n);
  double e1 = 0.0, e2 = 0.0;
  kernels::RunningSum w{};
  std::size_t steps = 0;     // since the sum was last taken afresh
  std::vector<double> ring{};  // the last n ratios, the oldest at head
  std::size_t head = 0;
  // The seed, found once from the rows (first() asks on every step).
  mutable bool sought = false;
  mutable Seed seed{};

  // Both averages stepped over a range; the row's ratio.
  static double ratio(double& e1, double& e2, double range, double alpha) {
    e1 = kernels::ema_step(e1, range, alpha);
    e2 = kernels::ema_step(e2, e1, alpha);
    return e1 / e2;
  }
  const Seed& found() const {
    if (sought) return seed;
    sought = true;
    const std::size_t len = rows();
    if (n == 0) return seed;
    kernels::SeededEma first(kSpan), second(kSpan);
    std::vector<double> q;
    std::size_t i = 0;
    for (; i < len && !second.seeded; ++i) {
      const double a = first.push(h[i] - l[i]);
      const double r = a / second.push(a);
      if (!q.empty() || !std::isnan(r)) q.push_back(r);
    }
    double a = first.value, b = second.value;
    // From the first ratio that is not NaN on, n of them make the window.
    for (; i < len && (q.empty() || q.size() < n); ++i) {
      const double r = ratio(a, b, h[i] - l[i], alpha);
      if (!q.empty() || !std::isnan(r)) q.push_back(r);
    }
    if (q.size() < n) return seed;
    seed = Seed{i - 1, a, b, std::move(q)};
    return seed;
  }
  std::size_t rows() const { return std::min(h.size(), l.size()); }
  std::size_t first() const { return found().at; }
  std::size_t reach() const { return 0; }
  auto fields() {
    return kernels::walk::fields(kernels::walk::real(e1), kernels::walk::real(e2), kernels::walk::real(w.sum),
                                 kernels::walk::count(steps, n - 1));
  }
  std::size_t more() const { return n; }
  void save_more(double* o) const {
    for (std::size_t k = 0; k < n; ++k) o[k] = ring[head + k < n ? head + k : head + k - n];
  }
  bool load_more(const double* in) {
    if (n == 0) return false;
    ring.assign(in, in + n);
    head = 0;
    const double sum = w.sum;
    w = {};
    for (double v : ring)
      if (!std::isfinite(v)) w.add(v);  // counts only
    w.sum = sum;
    return true;
  }
  void fresh(std::size_t) {
    const Seed& s = found();
    e1 = s.e1;
    e2 = s.e2;
    ring = s.q;
    head = 0;
    w = {};
    for (double v : ring) w.add(v);
    steps = 0;
  }
  void slide(std::size_t b) {
    const double q = ratio(e1, e2, h[b] - l[b], alpha);
    w.add(q);
    w.remove(ring[head]);
    ring[head] = q;
    head = head + 1 == n ? 0 : head + 1;
    if (++steps == n) {
      steps = 0;
      w.sum = 0.0;  // the window from its oldest ratio on
      for (std::size_t k = 0; k < n; ++k) {
        const double v = ring[head + k < n ? head + k : head + k - n];
        if (std::isfinite(v)) w.sum += v;
      }
    }
  }
  double value() const { return w.mean(nd) * nd; }
  // The walk after its rows from what a pass of their own kernels leaves:
  // both averages (a, b), the window's finite sum and steps since it was
  // taken afresh (as the simple average of the ratios ends, every ratio
  // from the first present one on finite), and the ratios q, the last n of
  // which the window holds.
  void adopt(double a, double b, double sum, std::size_t since, std::span<const double> q) {
    e1 = a;
    e2 = b;
    w = {};
    w.sum = sum;
    steps = since;
    ring.assign(q.end() - static_cast<std::ptrdiff_t>(n), q.end());
    head = 0;
  }
};

}  // namespace tarvo::indicators::volatility
