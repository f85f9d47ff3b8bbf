#pragma once
// Moving averages: the exponential and Wilder averages, the weighted, Hull,
// volume-weighted averages and the bull-bear index with their resume forms,
// and the Arnaud Legoux and symmetric averages, computed afresh per window.
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::ma {

using kernels::ResumeResult;
using kernels::ResumeState;

// State: [the average after the last bar].
std::vector<double> ema(std::span<const double> values, std::size_t n);
std::optional<ResumeState> ema_final_state(std::span<const double> values, std::size_t n);
ResumeResult ema_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state);

// Wilder's smoothed average (its walk: smma_walk, walks.hpp).
std::vector<double> smma(std::span<const double> values, std::size_t n);

// Linearly weighted (newest bar weighs n); leading NaN are skipped. Both
// window sums are taken afresh at the first output and once per n steps
// after it; NaN and infinities are counted apart, so a window recovers once
// they have left it.
std::vector<double> wma(std::span<const double> values, std::size_t n);

// The weighted average bar by bar, as wma's pass that counts the values that
// are not finite apart: its slots are the finite sum, the finite weighted
// sum, the NaN, +inf and -inf counts of the window and the first row with a
// value (-1 before it); the steps since the last anchor follow from the row.
struct WmaWalk {
  std::size_t n;
  double sum = 0.0, weighted = 0.0;
  std::size_t nan = 0, pinf = 0, ninf = 0;
  double lead = -1.0;
  static constexpr std::size_t kFloats = 6;

  // +1 or -1 on the count of v's kind, for a value that is not finite.
  void tally(double v, bool in) {
    std::size_t* c = std::isnan(v) ? &nan : v == INFINITY ? &pinf : v == -INFINITY ? &ninf : nullptr;
    if (c) *c = in ? *c + 1 : *c - 1;
  }
  static double finite(double v) { return std::isfinite(v) ? v : 0.0; }
  // Both sums of the n values ending at row i, in bar order.
  template <class At>
  void fresh(std::size_t i, At&& at) {
    sum = 0.0;
    weighted = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double v = finite(at(i + 1 - n + k));
      sum += v;
      weighted += static_cast<double>(k + 1) * v;
    }
  }
  double value() const {
    if (nan != 0 || (pinf != 0 && ninf != 0)) return std::numeric_limits<double>::quiet_NaN();
    if (pinf != 0) return INFINITY;
    if (ninf != 0) return -INFINITY;
    // n <= rows seen, so n(n + 1) cannot wrap for any length that fits in memory.
    return weighted / static_cast<double>(n * (n + 1) / 2);
  }
  // The average at row i; at(k) is the value at row k, for k from i - n on.
  template <class At>
  double push(std::size_t i, At&& at) {
    const double v = at(i);
    if (lead < 0.0) {
      if (std::isnan(v)) return std::numeric_limits<double>::quiet_NaN();
      lead = static_cast<double>(i);
    }
    const std::size_t l = i - static_cast<std::size_t>(lead);
    tally(v, true);
    const double x = finite(v);
    if (l < n) {
      sum += x;
      weighted += static_cast<double>(l + 1) * x;
      if (l + 1 < n) return std::numeric_limits<double>::quiet_NaN();
      return value();
    }
    const double old = at(i - n);
    tally(old, false);
    if ((l + 1) % n == 0) fresh(i, at);
    else slide(x, old);
    return value();
  }
  // Both sums moved on by one row: x (finite) enters, old leaves.
  void slide(double x, double old) {
    weighted += x * static_cast<double>(n) - sum;
    sum += x - finite(old);
  }
  void save(double* o) const;
  // False for slots no walk of n over `row` rows leaves.
  bool load(const double* in, std::size_t row);
};
// WmaWalk after every value, from the last anchor's window on.
WmaWalk wma_walk_end(std::span<const double> values, std::size_t n);

// The weighted line's walk over rows whose first holds a value (the present
// tail the table hands it): WmaWalk's sums and counts, its first window at
// row n - 1 and its re-anchoring once per n rows after, stated for the walk
// driver. The state stands while the first window fills. State: the finite
// sum, the finite weighted sum, the NaN, +inf and -inf counts, the steps
// since the anchor.
struct WmaLineWalk {
  static constexpr bool kFillsFirst = true;
  std::span<const double> x;
  WmaWalk w;

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return w.n - 1; }
  std::size_t every() const { return w.n; }
  std::size_t reach() const { return w.n; }
  auto fields() {
    return kernels::walk::fields(kernels::walk::real(w.sum), kernels::walk::real(w.weighted),
                                 kernels::walk::count(w.nan, w.n), kernels::walk::count(w.pinf, w.n),
                                 kernels::walk::count(w.ninf, w.n));
  }
  // The window ending at b afresh: its counts, then both sums in row order.
  void fresh(std::size_t b) {
    w.nan = w.pinf = w.ninf = 0;
    for (std::size_t j = b + 1 - w.n; j <= b; ++j) w.tally(x[j], true);
    w.fresh(b, [this](std::size_t k) { return x[k]; });
  }
  void slide(std::size_t b) {
    const double v = x[b], old = x[b - w.n];
    w.tally(v, true);
    w.tally(old, false);
    w.slide(WmaWalk::finite(v), old);
  }
  double value() const { return w.value(); }
};

// Hull: wma over sqrt(n) bars of 2 wma(n/2) - wma(n). State: the three
// weighted averages' walks (half, full, the one over the differences), then
// the last sqrt(n) + 1 differences by row.
std::vector<double> hma(std::span<const double> values, std::size_t n);
std::size_t hma_state_floats(std::size_t n);
std::optional<ResumeState> hma_final_state(std::span<const double> values, std::size_t n);
// hma with its final state, its differences formed once.
kernels::BatchState hma_run(std::span<const double> values, std::size_t n);
ResumeResult hma_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state,
                        std::size_t origin);

// Arnaud Legoux: Gaussian weights centred at offset (n - 1), width n/sigma;
// each window weighed afresh (no running sum).
std::vector<double> alma(std::span<const double> values, std::size_t n, double offset, double sigma);
// Symmetric weights 1, 2, 2, 1 over four bars.
std::vector<double> swma(std::span<const double> values);

// Volume weighted; NaN where the window's volume is exactly 0. Both sums are
// recomputed from the window once per n steps from the first output, with
// missing and infinite terms counted apart (its walk: VwmaWalk, walks.hpp).
std::vector<double> vwma(std::span<const double> close, std::span<const double> volume, std::size_t n);

// Bull-bear index: the mean of four simple averages (its walk: BbiWalk,
// window_walks.hpp).
std::vector<double> bbi(std::span<const double> values, std::size_t p1, std::size_t p2, std::size_t p3,
                        std::size_t p4);

}  // namespace tarvo::indicators::ma
