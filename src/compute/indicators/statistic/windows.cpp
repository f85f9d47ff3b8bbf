/*
 * Computes per-bar lines over windows of n values, plus pivots that are confirmed some bars after
 * they occur. The sum and the index lines hand a walk to the shared walk drivers; hhv, extremes
 * and midprice go through the rolling kernels instead, and midpoint is midprice fed one series
 * twice. No state is kept between calls.
 */
#include "compute/indicators/statistic/windows.hpp"

#include <algorithm>
#include <cmath>

#include "compute/indicators/statistic/counted.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::statistic {
namespace {

using kernels::kNaN;

}  // namespace

// The walk without its counts while every value is finite, else with them.
TARVO_CLONES
std::vector<double> sum(std::span<const double> x, std::size_t n) {
  return kernels::walk::batch_while_clean(counted::sum_walk<false>(x, n), counted::sum_walk(x, n), x.size());
}

TARVO_CLONES
std::vector<double> maxindex(std::span<const double> x, std::size_t n) {
  return kernels::walk::batch(MaxIndexWalk{x, n});
}
TARVO_CLONES
std::vector<double> minindex(std::span<const double> x, std::size_t n) {
  return kernels::walk::batch(MinIndexWalk{x, n});
}
TARVO_CLONES
kernels::BatchState maxindex_run(std::span<const double> x, std::size_t n) {
  return kernels::walk::asked_run(MaxIndexWalk{x, n});
}
TARVO_CLONES
kernels::BatchState minindex_run(std::span<const double> x, std::size_t n) {
  return kernels::walk::asked_run(MinIndexWalk{x, n});
}

TARVO_CLONES
std::vector<double> hhv(std::span<const double> x, std::size_t n) { return kernels::rolling_max(x, n); }

// Both spans must hold at least len values, because first(len) does not check it.
TARVO_CLONES
Extremes extremes(std::span<const double> high, std::span<const double> low, std::size_t len, std::size_t n) {
  Extremes e{kernels::nan_vector(len), kernels::nan_vector(len)};
  if (n == 0 || n > len) return e;
  // Both sides in one pass of the block method, written straight into the
  // lines; with a NaN, the pass that passes over it.
  const kernels::BlockOut to{e.hh.data(), e.ll.data()};
  // The lines are filled through `to`, so the per-block callback has nothing to do.
  auto none = [](std::size_t, std::size_t, const double*, const double*) {};
  const auto h = high.first(len), l = low.first(len);
  // A NaN in either series switches both sides to the Skip pass.
  if (kernels::any_nan(h) || kernels::any_nan(l))
    kernels::block_extremes<true, true, kernels::BlockGaps::Skip>(h, l, n, to, none);
  else
    kernels::block_extremes<true, true, kernels::BlockGaps::Absent>(h, l, n, to, none);
  return e;
}

TARVO_CLONES
std::vector<double> midprice(std::span<const double> high, std::span<const double> low, std::size_t n) {
  const std::size_t len = std::min(high.size(), low.size());
  {
    std::vector<double> out = kernels::nan_vector(high.size());
    double* o = out.data();
    // On false the buffer is dropped, whatever was written to it, and two separate passes start
    // afresh below.
    if (kernels::rolling_max_min(high.first(len), low.first(len), n,
                                 [o](std::size_t p, double hh, double ll) { o[p] = (hh + ll) * 0.5; }))
      return out;
  }
  auto out = kernels::rolling_max(high.first(len), n);
  const auto ll = kernels::rolling_min(low.first(len), n);
  for (std::size_t i = 0; i < len; ++i) out[i] = (out[i] + ll[i]) * 0.5;
  // Bars past the shorter series are NaN: with 5 highs and 3 lows, bars 3 and 4.
  out.resize(high.size(), kNaN);
  return out;
}

TARVO_CLONES
std::vector<double> midpoint(std::span<const double> x, std::size_t n) { return midprice(x, x, n); }

TARVO_CLONES
std::vector<double> pivot(std::span<const double> x, std::size_t left, std::size_t right, bool is_high) {
  const std::size_t len = x.size();
  std::vector<double> out = kernels::nan_vector(len);
  if (left >= len || right >= len || left + right >= len) return out;
  if (left == 0 && right == 0) {
    std::copy(x.begin(), x.end(), out.begin());
    return out;
  }
  // Strict, so an equal neighbour or a NaN rejects the candidate.
  auto clear = [is_high](double v, double c) { return is_high ? v < c : v > c; };
  // A pivot is written at the bar that confirms it, not at its own: with left 2 and right 1, bar 3
  // tests x[2] against x[0], x[1] and x[3].
  for (std::size_t i = left + right; i < len; ++i) {
    const std::size_t at = i - right;
    const double c = x[at];
    if (std::isnan(c)) continue;
    bool ok = true;
    // The candidate skips itself, since it would fail the strict test.
    for (std::size_t k = at - left; ok && k <= i; ++k) ok = k == at || clear(x[k], c);
    if (ok) out[i] = c;
  }
  return out;
}

}  // namespace tarvo::indicators::statistic
