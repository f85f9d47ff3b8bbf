#pragma once
// Kaufman's adaptive moving average.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::ma {

using kernels::ResumeResult;
using kernels::ResumeState;

// The smoothing's constants: the fast constant 2/3 less the slow one 2/31,
// the slow one, and (S + L)^2, as rounded; below kFlat a noise sum counts as
// none. Named apart so that a pass stepping several periods in one register
// forms the same bits.
struct KamaSmoothing {
  static constexpr double kSpan = std::bit_cast<double>(std::uint64_t{0x3FE344D1344D1344});
  static constexpr double kSlow = std::bit_cast<double>(std::uint64_t{0x3FB0842108421084});
  static constexpr double kFastest = std::bit_cast<double>(std::uint64_t{0x3FDC71C71C71C719});
  static constexpr double kFlat = 1e-14;
};

// The smoothing constant of a change over a noise sum.
inline double kama_smoothing(double change, double noise) {
  using S = KamaSmoothing;
  if (noise <= change || std::fabs(noise) < S::kFlat) return S::kFastest;
  const double r = std::fma(std::fabs(change / noise), S::kSpan, S::kSlow);
  return r * r;
}

// KAMA bar by bar (kernels/walk.hpp): its first value n rows after the first
// present one, from the plain sum of the n absolute changes up to it; then
// the noise sum runs on (less the change leaving, plus the one entering) and
// is summed afresh from its window once per n steps, so an earlier
// high-priced stretch leaves no rounding behind (a NaN sum stays NaN and
// runs on). The average itself is a recursion over every row: a state taken
// from the rows alone at an anchor walks them from the first value. State:
// [the average, the noise sum, the steps since that sum was last summed
// afresh].
//
// lead: the NaN rows before the first present one. The indicator table's
// rows begin at a present row, and a resume's rows after a trim may begin
// anywhere: both walk with none.
struct KamaWalk {
  std::span<const double> x;
  std::size_t n;
  std::size_t lead;
  double k = 0.0, noise = 0.0;

  std::size_t rows() const { return x.size(); }
  std::size_t first() const {
    return kernels::sat::add(lead, n);
  }
  std::size_t every() const { return n; }
  // A step reads the change leaving the window: n + 1 rows back.
  std::size_t reach() const { return kernels::sat::add(n, 1); }
  auto fields() { return kernels::walk::fields(kernels::walk::real(k), kernels::walk::real(noise)); }
  double value() const { return k; }

  void fresh(std::size_t b) {
    noise = 0.0;
    for (std::size_t j = b + 1 - n; j <= b; ++j) noise += std::fabs(x[j - 1] - x[j]);
    k = kernels::ema_step(x[b - 1], x[b], kama_smoothing(x[b] - x[b - n], noise));
  }
  void slide(std::size_t b) {
    noise = (noise - std::fabs(x[b - n - 1] - x[b - n])) + std::fabs(x[b] - x[b - 1]);
    average(b);
  }
  void anchor(std::size_t b) {
    if (std::isnan(noise)) return slide(b);
    noise = window_noise(b);
    average(b);
  }
  // The noise sum an anchor at row b takes: summed afresh from its window
  // of n rows, change(j) the absolute change into row j (a pass over several
  // periods forms those once for all of them).
  template <class Change>
  static double window_noise(std::size_t b, std::size_t n, Change&& change) {
    return kernels::lanes_total(b + 1 - n, b + 1, change);
  }
  double window_noise(std::size_t b) const {
    return window_noise(b, n, [this](std::size_t j) { return std::fabs(x[j - 1] - x[j]); });
  }
  // The state at an anchor from the rows alone: the walk from its first row.
  void renew(std::size_t b) {
    kernels::walk::Driven<KamaWalk> d{*this};
    for (std::size_t r = first(); r <= b; ++r) d.step(r, r);
    k = d.w.k;
    noise = d.w.noise;
  }

 private:
  void average(std::size_t b) { k = kernels::ema_step(k, x[b], kama_smoothing(x[b] - x[b - n], noise)); }
};

inline KamaWalk kama_walk(std::span<const double> x, std::size_t n) { return {x, n, kernels::leading_nan(x)}; }
// The indicator table's walk: no lead (as said at KamaWalk).
inline KamaWalk kama_line_walk(std::span<const double> x, std::size_t n) { return {x, n, 0}; }

// State: [the average, the noise sum of the last n absolute changes, the
// steps since that sum was last recomputed from its window].
inline constexpr std::size_t kKamaFloats = kernels::walk::kFloats<KamaWalk>;

// d's walk after row b of its series, from the line's value v there, in a
// window's rows: where v is a number, no noise sum before it was NaN (a NaN
// sum makes the average NaN, and the average stays so), so every anchor took
// its window afresh; the sum is then the last anchor's, moved on by the
// walk's own slides. False where v is NaN or b is before the line's first
// row: only the walk from the state before forms those.
inline bool kama_from_line(kernels::walk::Driven<KamaWalk>& d, std::size_t b, double v) {
  const std::size_t first = d.w.first(), n = d.w.n;
  if (n == 0 || b < first || b >= d.w.rows() || std::isnan(v)) return false;
  const std::size_t since = b - first, a = first + since / n * n;
  d.steps = since % n;
  d.w.noise = 0.0;
  if (a == first) d.w.fresh(a);
  else d.w.anchor(a);
  for (std::size_t k = a + 1; k <= b; ++k) d.w.slide(k);
  d.w.k = v;
  return true;
}

std::vector<double> kama(std::span<const double> values, std::size_t n);
std::optional<ResumeState> kama_final_state(std::span<const double> values, std::size_t n);
// kama with its final state, from one pass; asked (along), with its states
// along the rows, formed after the pass from its line; `typed`, those laid
// out as the typed average's KAMA part (ma::TypedWalk's state: its type
// code, the first present position, the walk's state, the last n + 1
// values).
kernels::BatchState kama_run(std::span<const double> values, std::size_t n, kernels::StatesAlong* along = nullptr,
                             bool typed = false);
// Its resume (the driver's over kama_walk) declines when start <= n: the
// noise window would reach before the series.

}  // namespace tarvo::indicators::ma
