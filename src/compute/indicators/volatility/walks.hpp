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

#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"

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
    if constexpr (Percent) return (atr / close[row]) * 100.0;
    else return atr;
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

}  // namespace tarvo::indicators::volatility
