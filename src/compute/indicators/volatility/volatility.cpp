#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volatility/walks.hpp"

#include <algorithm>
#include <cmath>

#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::volatility {
namespace {

std::size_t common(std::span<const double> h, std::span<const double> l, std::span<const double> c) {
  return std::min({h.size(), l.size(), c.size()});
}

// Turns m average true ranges into percentages of their closes, in place
// (apart arrays, so the loop runs several to an instruction).
void percents(double* __restrict a, const double* __restrict close, std::size_t m) {
  for (std::size_t i = 0; i < m; ++i) a[i] = NatrWalk::percent_of(a[i], close[i]);
}

}  // namespace

TARVO_CLONES
std::vector<double> tr(std::span<const double> high, std::span<const double> low, std::span<const double> close) {
  return kernels::per_bar(common(high, low, close), 1,
                          [&](std::size_t i) { return true_range(high[i], low[i], close[i - 1]); });
}

namespace {

// The true ranges of m bars into r (apart arrays, so the loop runs several
// to an instruction).
inline void true_ranges(double* __restrict r, const double* __restrict h, const double* __restrict l,
                        const double* __restrict prev_close, std::size_t m) {
  for (std::size_t k = 0; k < m; ++k) r[k] = true_range(h[k], l[k], prev_close[k]);
}

// The Wilder steps of the average over m bars from its value f, each on the
// bar's true range (h, l and the previous close from the same bar on); each
// bar's average into o, or with `close` (from the same bar as o) its percent
// of the bar's close. The true ranges are formed
// into o ahead of the average (kernels::formed_ahead). The average after the
// last.
[[gnu::noinline]] TARVO_CLONES double atr_steps(double f, const double* __restrict h, const double* __restrict l,
                                                const double* __restrict prev_close, const double* __restrict close,
                                                double* __restrict o, std::size_t m, double a, double b) {
  kernels::formed_ahead(
      m, [&](std::size_t from, std::size_t count) { true_ranges(o + from, h + from, l + from, prev_close + from, count); },
      [&](std::size_t from, std::size_t count) {
        if (close)
          for (std::size_t k = from; k < from + count; ++k) {
            f = atr_step(f, a, b, o[k]);
            o[k] = NatrWalk::percent_of(f, close[k]);
          }
        else
          for (std::size_t k = from; k < from + count; ++k) o[k] = f = atr_step(f, a, b, o[k]);
      });
  return f;
}

// The walk (walks.hpp) over a whole output, written block by block: the
// averages, or with `percent` their percents of the closes, and the average
// after the last bar (the walk's state), asked, after each block too. Each
// bar takes the walk's seed and step; the blocks form the true ranges ahead
// of the steps, which the walk driver's row-by-row pass does not.
kernels::BatchState atr_batch(std::span<const double> h, std::span<const double> l, std::span<const double> c,
                              std::size_t n, bool percent, kernels::StatesAlong* along = nullptr) {
  const std::size_t len = common(h, l, c);
  const auto seed = atr_seed(h, l, c, n);
  if (!seed) return {kernels::nan_vector(len), std::nullopt};
  const auto rule = kernels::StepRule::wilder_period(n);
  const std::size_t at = seed->at;
  double f = seed->mean;
  auto out = kernels::by_blocks(len, at, [&](double* o, std::size_t i, std::size_t m) {
    std::size_t k = 0;
    if (i == at) {
      o[k++] = f;
      if (percent) percents(o, c.data() + i, 1);
    }
    const std::size_t j = i + k;  // at least 1: bar 0 has no true range
    f = atr_steps(f, h.data() + j, l.data() + j, c.data() + j - 1, percent ? c.data() + j : nullptr, o + k, m - k,
                  rule.a, rule.b);
    if (along)
      along->offer(i + m, [&](kernels::ResumeState& st) {
        kernels::walk::Driven<AtrWalk> d{atr_walk(h, l, c, n)};
        d.w.adopt(f);
        d.state_into(st);
        return true;
      });
  });
  // The state: the walk's after the last bar (either line's, one layout).
  kernels::walk::Driven<AtrWalk> d{atr_walk(h, l, c, n)};
  d.w.adopt(f);
  return {std::move(out), d.state()};
}

}  // namespace

TARVO_CLONES
std::vector<double> atr(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n) {
  return atr_batch(high, low, close, n, false).first;
}
TARVO_CLONES
kernels::BatchState atr_run(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                            std::size_t n) {
  return atr_batch(high, low, close, n, false);
}

TARVO_CLONES
std::vector<double> natr(std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, std::size_t n) {
  return atr_batch(high, low, close, n, true).first;
}
TARVO_CLONES
kernels::BatchState natr_run(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                             std::size_t n, kernels::StatesAlong* along) {
  return atr_batch(high, low, close, n, true, along);
}

}  // namespace tarvo::indicators::volatility
