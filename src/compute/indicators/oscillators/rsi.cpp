// RSI and CMO in their three forms, and the state forms of the stochastic RSI.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::kNaN;

// State of both: the average gain and the average loss.
struct GainLoss {
  double gain, loss;
};

// Wilder's averages as the RSI updates them: ((n - 1) avg + x) / n, rounded
// step by step. A NaN change counts as no gain and poisons the loss.
struct RsiAverages {
  double n1, nd, g, l;

  RsiAverages(std::size_t n, double gain, double loss)
      : n1(static_cast<double>(n) - 1.0), nd(static_cast<double>(n)), g(gain), l(loss) {}
  void step(double d) {
    g = (n1 * g + (d > 0.0 ? d : 0.0)) / nd;
    l = (n1 * l + (d > 0.0 ? 0.0 : -d)) / nd;
  }
  double value() const { return std::fabs(l) < 1e-10 ? 100.0 : 100.0 - 100.0 / (g / l + 1.0); }
  GainLoss slots() const { return {g, l}; }
};

// Gains and losses of the one-bar changes; a change next to a NaN is NaN in both.
struct Moves {
  double gain, loss;
};
Moves moves(double d) {
  if (std::isnan(d)) return {kNaN, kNaN};
  return {d > 0.0 ? d : 0.0, d < 0.0 ? -d : 0.0};
}

// The CMO's smoothed gain and loss, stepped by the fused Wilder rule of
// sma_seeded.
struct CmoAverages {
  kernels::StepRule rule;
  double g, l;

  CmoAverages(std::size_t n, double gain, double loss)
      : rule(kernels::StepRule::wilder_period(n)), g(gain), l(loss) {}
  void step(double d) {
    const auto m = moves(d);
    g = rule.step(g, m.gain);
    l = rule.step(l, m.loss);
  }
  double value() const {
    if (std::isnan(g) || std::isnan(l)) return kNaN;
    const double total = g + l;
    return total < 1e-14 ? 0.0 : ((g - l) * 100.0) / total;
  }
  GainLoss slots() const { return {g, l}; }
};

// Steps the averages over the changes of bars from..end, calling sink(i, value).
template <class Avg, class Sink>
void step_through(std::span<const double> x, std::size_t from, Avg& a, Sink&& sink) {
  for (std::size_t i = from; i < x.size(); ++i) {
    a.step(x[i] - x[i - 1]);
    sink(i, a.value());
  }
}

// RSI: seeds over the first n changes at bar n (a change that is not above
// zero, NaN included, goes to the loss), then steps over the rest. Nothing
// when n is 0 or n >= length.
template <class Sink>
std::optional<RsiAverages> rsi_walk(std::span<const double> x, std::size_t n, Sink&& sink) {
  if (n == 0 || n >= x.size()) return std::nullopt;
  const double nd = static_cast<double>(n);
  double gain = 0.0, loss = 0.0;
  for (std::size_t i = 1; i <= n; ++i) {
    const double d = x[i] - x[i - 1];
    if (d > 0.0) gain += d;
    else loss -= d;
  }
  RsiAverages a(n, gain / nd, loss / nd);
  sink(n, a.value());
  step_through(x, n + 1, a, sink);
  return a;
}

// CMO: seeded like sma_seeded by the means of the first n valid changes
// (gains and losses are NaN together, so both seed at one bar); nothing when
// there are fewer than n of them.
template <class Sink>
std::optional<CmoAverages> cmo_walk(std::span<const double> x, std::size_t n, Sink&& sink) {
  if (n == 0 || n >= x.size()) return std::nullopt;
  std::size_t count = 0, i = 1;
  double gain = 0.0, loss = 0.0;
  for (; i < x.size(); ++i) {
    const auto m = moves(x[i] - x[i - 1]);
    if (std::isnan(m.gain)) continue;
    gain += m.gain;
    loss += m.loss;
    if (++count == n) break;
  }
  if (count < n) return std::nullopt;
  const double nd = static_cast<double>(n);
  CmoAverages a(n, gain / nd, loss / nd);
  sink(i, a.value());
  step_through(x, i + 1, a, sink);
  return a;
}

// The three forms of a walk: outputs, final state, continuation from a state
// (declining at start 0, where no previous bar exists).
template <class Walk>
std::vector<double> batch(std::span<const double> x, std::size_t n, Walk walk) {
  std::vector<double> out = kernels::nan_vector(x.size());
  double* o = out.data();
  walk(x, n, [o](std::size_t i, double v) { o[i] = v; });
  return out;
}

template <class Walk>
std::optional<ResumeState> final_state(std::span<const double> x, std::size_t n, Walk walk) {
  const auto a = walk(x, n, [](std::size_t, double) {});
  if (!a) return std::nullopt;
  return kernels::store_state(a->slots());
}

template <class Avg>
ResumeResult resume(std::span<const double> x, std::size_t n, std::size_t start, const ResumeState& state) {
  const auto s = kernels::resume_slots<GainLoss>(start, x.size(), state);
  if (n == 0 || start == 0 || !s) return std::nullopt;
  Avg a(n, s->gain, s->loss);
  std::vector<double> out(x.size() - start);
  double* o = out.data();
  step_through(x, start, a, [o, start](std::size_t i, double v) { o[i - start] = v; });
  return kernels::Resumed{std::move(out), kernels::store_state(a.slots())};
}

const auto rsi_walker = [](std::span<const double> x, std::size_t n, auto&& sink) { return rsi_walk(x, n, sink); };
const auto cmo_walker = [](std::span<const double> x, std::size_t n, auto&& sink) { return cmo_walk(x, n, sink); };

// RSI values kept after a stochastic RSI bar: fastk - 1, plus fastd - 1 for
// the D line; a period of 0 adds nothing. Saturates instead of wrapping, so
// absurd periods ask for more bars than any series has.
std::size_t stochrsi_tail(std::size_t fastk, bool wants_d, std::size_t fastd) {
  const std::size_t k = fastk ? fastk - 1 : 0, d = wants_d && fastd ? fastd - 1 : 0;
  return k > SIZE_MAX - 2 - d ? SIZE_MAX - 2 : k + d;
}

}  // namespace

TARVO_CLONES
std::vector<double> rsi(std::span<const double> x, std::size_t n) { return batch(x, n, rsi_walker); }
TARVO_CLONES
std::optional<ResumeState> rsi_final_state(std::span<const double> x, std::size_t n) {
  return final_state(x, n, rsi_walker);
}
TARVO_CLONES
ResumeResult rsi_resume(std::span<const double> x, std::size_t n, std::size_t start, const ResumeState& state) {
  return resume<RsiAverages>(x, n, start, state);
}

TARVO_CLONES
std::vector<double> cmo(std::span<const double> x, std::size_t n) { return batch(x, n, cmo_walker); }
TARVO_CLONES
std::optional<ResumeState> cmo_final_state(std::span<const double> x, std::size_t n) {
  return final_state(x, n, cmo_walker);
}
TARVO_CLONES
ResumeResult cmo_resume(std::span<const double> x, std::size_t n, std::size_t start, const ResumeState& state) {
  return resume<CmoAverages>(x, n, start, state);
}

TARVO_CLONES
std::optional<ResumeState> stochrsi_final_state(std::span<const double> x, std::size_t rsi_n, std::size_t fastk,
                                                bool wants_d, std::size_t fastd) {
  const std::size_t len = x.size(), t = stochrsi_tail(fastk, wants_d, fastd);
  if (rsi_n == 0 || rsi_n >= len || len < t || len - t < rsi_n) return std::nullopt;
  constexpr std::size_t kHead = kernels::kSlots<GainLoss>;
  ResumeState state(kHead + t);
  const std::size_t from = len - t;
  double* tail = state.data() + kHead;
  const auto a = rsi_walk(x, rsi_n, [tail, from](std::size_t i, double v) {
    if (i >= from) tail[i - from] = v;
  });
  const auto head = kernels::store_state(a->slots());
  std::copy(head.begin(), head.end(), state.begin());
  return state;
}

TARVO_CLONES
ResumeResult stochrsi_resume(std::span<const double> x, std::size_t rsi_n, std::size_t fastk, bool wants_d,
                             std::size_t fastd, std::size_t start, const ResumeState& state) {
  // The RSI's gain and loss, then the RSI tail.
  constexpr std::size_t kHead = kernels::kSlots<GainLoss>;
  const std::size_t len = x.size(), t = stochrsi_tail(fastk, wants_d, fastd);
  if (state.size() != kHead + t || rsi_n == 0 || start == 0 || start > len || start < t) return std::nullopt;
  const auto head = state.begin() + kHead;
  // The stored RSI values, then those of the new bars, continued as
  // rsi_resume continues them.
  RsiAverages a(rsi_n, state[0], state[1]);
  std::vector<double> s;
  s.reserve(t + (len - start));
  s.assign(head, state.end());
  step_through(x, start, a, [&s](std::size_t, double v) { s.push_back(v); });
  if (std::any_of(s.begin(), s.end(), [](double v) { return std::isnan(v); })) return std::nullopt;
  auto line = stoch_fastk(s, s, s, fastk);
  if (wants_d) line = kernels::sma(line, fastd);
  ResumeState next;
  next.reserve(kHead + t);
  next.push_back(a.g);
  next.push_back(a.l);
  next.insert(next.end(), s.end() - static_cast<std::ptrdiff_t>(t), s.end());
  line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(t));
  return kernels::Resumed{std::move(line), std::move(next)};
}

TARVO_CLONES
RsiRun stochrsi_rsi_run(std::span<const double> x, std::size_t rsi_n, std::size_t fastk, std::size_t fastd) {
  RsiRun run;
  run.rsi = kernels::nan_vector(x.size());
  double* o = run.rsi.data();
  const auto a = rsi_walk(x, rsi_n, [o](std::size_t i, double v) { o[i] = v; });
  if (!a) return run;
  // The states keep the last RSI values the walk wrote, as the final-state
  // form collects them.
  const std::size_t len = x.size();
  auto state = [&](bool wants_d) -> std::optional<ResumeState> {
    const std::size_t t = stochrsi_tail(fastk, wants_d, fastd);
    if (len < t || len - t < rsi_n) return std::nullopt;
    ResumeState s = kernels::store_state(a->slots());
    s.insert(s.end(), run.rsi.end() - static_cast<std::ptrdiff_t>(t), run.rsi.end());
    return s;
  };
  run.k_state = state(false);
  run.d_state = state(true);
  return run;
}

}  // namespace tarvo::indicators::oscillators
