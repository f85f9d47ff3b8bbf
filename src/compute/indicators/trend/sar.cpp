#include "compute/indicators/trend/sar.hpp"

#include <algorithm>
#include <cmath>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::trend {
namespace {

// Bars from..to - 1 stepped by the walk's recursion, their outputs into
// out[i - from]. Out of line and calling nothing, on copies of the state and
// the factors, so the recursion runs in registers: the driver's pass keeps
// the walk in memory across the growth of its output, and every step would
// wait on a store.
[[gnu::noinline]] TARVO_CLONES void steps(SarRecursion& r, const double* high, const double* low, std::size_t from,
                                          std::size_t to, const SarFactors& factors, double* __restrict out) {
  const SarFactors f = factors;
  SarRecursion w = r;
  for (std::size_t i = from; i < to; ++i) out[i - from] = w.step(f, high[i], low[i]);
  r = w;
}

// The line from the seed on, NaN before it, written block by block; the
// walk's state after the last bar when asked (none without a seed), and
// after the blocks `along` keeps states at, where a first read asks.
template <class W>
kernels::BatchState line(W w, bool with_state, kernels::StatesAlong* along = nullptr) {
  const std::size_t len = w.rows(), b = w.first();
  if (b >= len) return {kernels::nan_vector(len), std::nullopt};
  kernels::walk::Driven<W> d{std::move(w)};
  d.w.fresh(b);
  const double first_value = d.w.value();
  auto out = kernels::by_blocks(len, b, [&](double* o, std::size_t i, std::size_t m) {
    const std::size_t to = i + m;
    if (i == b) {
      *o++ = first_value;
      ++i, --m;
    }
    if (!along) return steps(d.w.r, d.w.high.data(), d.w.low.data(), i, to, d.w.f, o);
    // Stepped up to each row a state is kept at within the block.
    for (std::size_t at = i; at < to;) {
      const std::size_t due = along->next(), cut = due > at && due < to ? due : to;
      steps(d.w.r, d.w.high.data(), d.w.low.data(), at, cut, d.w.f, o + (at - i));
      at = cut;
      if (at < len)
        along->offer(at, [&](ResumeState& st) {
          d.state_into(st);
          return true;
        });
    }
  });
  if (!with_state) return {std::move(out), std::nullopt};
  return {std::move(out), d.state()};
}

}  // namespace

TARVO_CLONES
std::vector<double> sar(std::span<const double> high, std::span<const double> low, double acceleration,
                        double maximum) {
  return line(sar_walk(high, low, acceleration, maximum), false).first;
}

TARVO_CLONES
kernels::BatchState sar_run(std::span<const double> high, std::span<const double> low, double acceleration,
                            double maximum) {
  return line(sar_walk(high, low, acceleration, maximum), true, kernels::asked_states());
}

TARVO_CLONES
std::vector<double> sarext(std::span<const double> high, std::span<const double> low, double start_value,
                           double offset, double il, double sl, double ml, double is, double ss, double ms) {
  return line(sarext_walk(high, low, start_value, offset, il, sl, ml, is, ss, ms), false).first;
}

TARVO_CLONES
kernels::BatchState sarext_run(std::span<const double> high, std::span<const double> low, double start_value,
                               double offset, double il, double sl, double ml, double is, double ss, double ms) {
  return line(sarext_walk(high, low, start_value, offset, il, sl, ml, is, ss, ms), true, kernels::asked_states());
}

}  // namespace tarvo::indicators::trend
