#include "compute/indicators/trend/macd.hpp"

#include <algorithm>
#include <cmath>

#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/typed_along.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::trend {
namespace {

using kernels::kNaN;

}  // namespace

TARVO_CLONES
std::vector<double> macd_line(std::span<const double> x, std::size_t fast, std::size_t slow) {
  return kernels::walk::batch(MacdWalk{x, fast, slow});
}

TARVO_CLONES
std::pair<std::vector<double>, std::optional<ResumeState>> macd_line_run(std::span<const double> x, std::size_t fast,
                                                                         std::size_t slow) {
  return kernels::walk::asked_run(MacdWalk{x, fast, slow});
}

TARVO_CLONES
std::vector<double> macd(std::span<const double> x, std::size_t fast, std::size_t slow) {
  return macd_line(x, fast, slow);
}

namespace {

// The histogram's rows from the line's first value to the signal's first
// step: the line less the unseeded signal's NaN, so a NaN line (an infinite
// value in both averages) keeps its own NaN there.
void histogram_before_signal(std::span<const double> x, std::size_t fast, std::size_t slow, std::size_t signal,
                             std::vector<double>& out) {
  if (signal == 0) return;
  kernels::walk::Driven<MacdWalk> d{MacdWalk{x, fast, slow}};
  const std::size_t from = d.w.first(), to = std::min(MacdHistWalk{x, fast, slow, signal}.first(), out.size());
  for (std::size_t i = from; i < to; ++i) {
    if (i == from) d.w.fresh(i);
    else d.w.slide(i);
    out[i] = MacdHistWalk::mix(d.w.value(), kernels::kNaN);
  }
}

}  // namespace

TARVO_CLONES
std::pair<std::vector<double>, std::optional<ResumeState>> macd_signal_run(std::span<const double> x,
                                                                           std::size_t fast, std::size_t slow,
                                                                           std::size_t signal, bool histogram) {
  if (!histogram) return kernels::walk::asked_run(MacdSignalWalk{x, fast, slow, signal});
  auto r = kernels::walk::asked_run(MacdHistWalk{x, fast, slow, signal});
  histogram_before_signal(x, fast, slow, signal, r.first);
  return r;
}

TARVO_CLONES
std::vector<double> macd_signal(std::span<const double> x, std::size_t fast, std::size_t slow, std::size_t signal) {
  return kernels::walk::batch(MacdSignalWalk{x, fast, slow, signal});
}

TARVO_CLONES
std::vector<double> macd_histogram(std::span<const double> x, std::size_t fast, std::size_t slow,
                                   std::size_t signal) {
  auto out = kernels::walk::batch(MacdHistWalk{x, fast, slow, signal});
  histogram_before_signal(x, fast, slow, signal, out);
  return out;
}

TARVO_CLONES
std::vector<double> macdext(std::span<const double> x, std::size_t fast, std::uint64_t fast_type, std::size_t slow,
                            std::uint64_t slow_type) {
  return macdext_walk(x, fast, fast_type, slow, slow_type).batch();
}

TARVO_CLONES
std::vector<double> macdext_signal(std::span<const double> x, std::size_t fast, std::uint64_t fast_type,
                                   std::size_t slow, std::uint64_t slow_type, std::size_t signal,
                                   std::uint64_t signal_type) {
  return macdext_signal_walk<false>(x, fast, fast_type, slow, slow_type, signal, signal_type).batch();
}

TARVO_CLONES
std::vector<double> macdext_histogram(std::span<const double> x, std::size_t fast, std::uint64_t fast_type,
                                      std::size_t slow, std::uint64_t slow_type, std::size_t signal,
                                      std::uint64_t signal_type) {
  return macdext_signal_walk<true>(x, fast, fast_type, slow, slow_type, signal, signal_type).batch();
}

TARVO_CLONES
kernels::BatchState macdext_run(std::span<const double> x, std::size_t fast, std::uint64_t fast_type,
                                std::size_t slow, std::uint64_t slow_type, kernels::StatesAlong* along) {
  auto w = macdext_walk(x, fast, fast_type, slow, slow_type);
  if (!along || !ma::typed_close_settle_from_runs({fast_type, slow_type})) {
    std::vector<double> line = w.run();
    return {std::move(line), ma::state_after_run(std::move(w))};
  }
  // Each state is a period's steps of every part: twice as far apart as
  // the walk's.
  along->spread(2);
  if (fast_type != 0 || slow_type != 0) return ma::run_with_line_states(std::move(w), x, along);
  // Simple averages: the states written from the close alone, the line
  // kept by no part.
  const std::size_t first = w.first();
  std::vector<double> line = w.run();
  return ma::with_sma_pair_states({std::move(line), ma::state_after_run(std::move(w))}, first, fast, slow, x, along);
}

namespace {

// The signal line (or the histogram) with its state, and the states
// `along` keeps besides where every average is simple, weighted,
// exponential or a cascade of exponential ones, in any mix: each part
// settled over the close, the signal's over the line's values (an
// exponential one from its line's values, a cascade from its stages).
template <bool Histogram>
kernels::BatchState signal_run(std::span<const double> x, std::size_t fast, std::uint64_t fast_type,
                               std::size_t slow, std::uint64_t slow_type, std::size_t signal,
                               std::uint64_t signal_type, kernels::StatesAlong* along) {
  auto w = macdext_signal_walk<Histogram>(x, fast, fast_type, slow, slow_type, signal, signal_type);
  if (!along || !ma::typed_settle_from_runs({fast_type, slow_type, signal_type})) {
    std::vector<double> out = w.run();
    return {std::move(out), ma::state_after_run(std::move(w))};
  }
  // Each state is a period's steps of every part: twice as far apart as
  // the walk's.
  along->spread(2);
  // w.run(), with what each part's states settle from at the rows they
  // stand after (run_part_at). They stand from where both parts of the line
  // are seeded (the signal's, settled before its own seed, reads the line
  // from row 0).
  ma::TypedAverage fa(fast, fast_type), sa(slow, slow_type), ga(signal, signal_type);
  const std::size_t from = kernels::sat::add(std::max({w.first(), ma::seed_of(fa, x), ma::seed_of(sa, x)}), 1);
  const std::vector<std::size_t> at = along->rows(from, x.size());
  std::vector<double> line, g;
  ma::PartLine pf{x, {}}, ps{x, {}};
  if (ma::typed_states_along({fast_type, slow_type})) {
    line = w.line.run();
  } else {
    // The slow part's line freed once mixed (no part's states read it):
    // kept, the signal's run took fresh pages instead of its memory.
    std::vector<double> s;
    pf = ma::run_part_at(w.line.fast, x, at, line);
    ps = ma::run_part_at(w.line.slow, x, at, s);
    line = ma::TypedPairWalk<ma::Difference>::mixed(std::move(line), s);
  }
  const ma::PartLine pg = ma::run_part_at(w.signal, line, at, g);
  auto state = ma::state_after_run(std::move(w));
  if (state) {
    const std::size_t lead = kernels::leading_nan(x);
    ma::offer_parts(along, from, x.size(), state->size(),
                    {{fa, pf, lead}, {sa, ps, lead}, {ga, pg, kernels::leading_nan(line)}});
  }
  // The signal's values mixed in place once its states are formed.
  return {ma::TypedSignalWalk<Histogram>::mixed(line, std::move(g)), std::move(state)};
}

}  // namespace

TARVO_CLONES
kernels::BatchState macdext_signal_run(std::span<const double> x, std::size_t fast, std::uint64_t fast_type,
                                       std::size_t slow, std::uint64_t slow_type, std::size_t signal,
                                       std::uint64_t signal_type, bool histogram, kernels::StatesAlong* along) {
  if (histogram) return signal_run<true>(x, fast, fast_type, slow, slow_type, signal, signal_type, along);
  return signal_run<false>(x, fast, fast_type, slow, slow_type, signal, signal_type, along);
}

TARVO_CLONES
MacdLines macd_all(std::span<const double> values, std::size_t from, std::size_t fast, std::size_t slow,
                   std::size_t signal) {
  MacdLines r{kernels::nan_vector(values.size()), kernels::nan_vector(values.size()),
              kernels::nan_vector(values.size()), std::nullopt, std::nullopt};
  const auto x = values.subspan(std::min(from, values.size()));
  double *o = r.line.data() + (values.size() - x.size()), *g = r.signal.data() + (values.size() - x.size()),
         *h = r.histogram.data() + (values.size() - x.size());
  // The line walk from its first step; the signal average fed its values
  // from there, as the signal walk's seed feeds it.
  kernels::walk::Driven<MacdWalk> d{MacdWalk{x, fast, slow}};
  const std::size_t first = d.w.first(), len = x.size();
  if (first >= len) return r;
  d.w.fresh(first);
  if (signal == 0) {
    o[first] = d.w.value();
    for (std::size_t i = first + 1; i < len; ++i) {
      d.w.slide(i);
      o[i] = d.w.value();
    }
    r.line_state = d.state();
    return r;
  }
  kernels::SeededEma m(signal);
  std::size_t i = first;
  for (; i < len && !m.seeded; ++i) {
    if (i > first) d.w.slide(i);
    const double v = o[i] = d.w.value(), sg = m.push(v);
    g[i] = sg;
    h[i] = MacdHistWalk::mix(v, sg);
  }
  // Seeded, the signal steps as push steps it, in a register.
  double sg = m.value;
  for (; i < len; ++i) {
    d.w.slide(i);
    const double v = o[i] = d.w.value();
    sg = kernels::ema_step(sg, v, m.alpha);
    g[i] = sg;
    h[i] = MacdHistWalk::mix(v, sg);
  }
  m.value = sg;
  r.line_state = d.state();
  kernels::walk::Driven<MacdSignalWalk> w{MacdSignalWalk{x, fast, slow, signal}};
  if (w.w.adopt(d.w, m)) r.signal_state = w.state();
  return r;
}

}  // namespace tarvo::indicators::trend
