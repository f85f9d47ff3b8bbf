// RSI and CMO in their three forms, and the state forms of the stochastic RSI.
#include <algorithm>
#include <cmath>

#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/stochastic/stochastic.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::kNaN;

// Wilder's averages as the RSI updates them: ((n - 1) avg + x) / n, rounded
// step by step. A NaN change counts as no gain and poisons the loss.
struct RsiAverages {
  double n1, nd, g, l;

  void step(double d) {
    g = (n1 * g + (d > 0.0 ? d : 0.0)) / nd;
    l = (n1 * l + (d > 0.0 ? 0.0 : -d)) / nd;
  }
  double value() const { return std::fabs(l) < 1e-10 ? 100.0 : 100.0 - 100.0 / (g / l + 1.0); }
  ResumeState state() const { return {g, l}; }
};

// Seeds over the first n changes, then steps over the rest, calling
// sink(i, rsi) from bar n on. Nothing when n is 0 or n >= length.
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
  RsiAverages a{nd - 1.0, nd, gain / nd, loss / nd};
  sink(n, a.value());
  for (std::size_t i = n + 1; i < x.size(); ++i) {
    a.step(x[i] - x[i - 1]);
    sink(i, a.value());
  }
  return a;
}

// Gains and losses of the one-bar changes; a change next to a NaN is NaN in both.
struct Moves {
  double gain, loss;
};
Moves moves(double d) {
  if (std::isnan(d)) return {kNaN, kNaN};
  return {d > 0.0 ? d : 0.0, d < 0.0 ? -d : 0.0};
}

double cmo_of(double g, double l) {
  if (std::isnan(g) || std::isnan(l)) return kNaN;
  const double total = g + l;
  return total < 1e-14 ? 0.0 : ((g - l) * 100.0) / total;
}

// The smoothed gain and loss of the CMO, seeded like sma_seeded by the means
// of the first n valid changes (gains and losses are NaN together, so both
// seed at one bar), then stepped by its fused Wilder rule. Calls sink(i, cmo)
// from the seed on; nothing when there are fewer than n valid changes.
template <class Sink>
std::optional<ResumeState> cmo_walk(std::span<const double> x, std::size_t n, Sink&& sink) {
  if (n == 0 || n >= x.size()) return std::nullopt;
  const double nd = static_cast<double>(n);
  const auto rule = kernels::StepRule::wilder_period(n);
  std::size_t count = 0, i = 1;
  double g = 0.0, l = 0.0;
  for (; i < x.size(); ++i) {
    const auto m = moves(x[i] - x[i - 1]);
    if (std::isnan(m.gain)) continue;
    g += m.gain;
    l += m.loss;
    if (++count == n) break;
  }
  if (count < n) return std::nullopt;
  g /= nd;
  l /= nd;
  sink(i, cmo_of(g, l));
  for (++i; i < x.size(); ++i) {
    const auto m = moves(x[i] - x[i - 1]);
    g = rule.step(g, m.gain);
    l = rule.step(l, m.loss);
    sink(i, cmo_of(g, l));
  }
  return ResumeState{g, l};
}

// RSI values kept after a stochastic RSI bar: fastk - 1, plus fastd - 1 for
// the D line; a period of 0 adds nothing.
std::size_t stochrsi_tail(std::size_t fastk, bool wants_d, std::size_t fastd) {
  return (fastk ? fastk - 1 : 0) + (wants_d && fastd ? fastd - 1 : 0);
}

}  // namespace

std::vector<double> rsi(std::span<const double> x, std::size_t n) {
  std::vector<double> out(x.size(), kNaN);
  double* o = out.data();
  rsi_walk(x, n, [o](std::size_t i, double v) { o[i] = v; });
  return out;
}

std::optional<ResumeState> rsi_final_state(std::span<const double> x, std::size_t n) {
  const auto a = rsi_walk(x, n, [](std::size_t, double) {});
  if (!a) return std::nullopt;
  return a->state();
}

ResumeResult rsi_resume(std::span<const double> x, std::size_t n, std::size_t start, const ResumeState& state) {
  if (n == 0 || start == 0 || !kernels::resume_fits(start, x.size(), state, 2)) return std::nullopt;
  const double nd = static_cast<double>(n);
  RsiAverages a{nd - 1.0, nd, state[0], state[1]};
  std::vector<double> out(x.size() - start);
  for (std::size_t i = start; i < x.size(); ++i) {
    a.step(x[i] - x[i - 1]);
    out[i - start] = a.value();
  }
  return kernels::Resumed{std::move(out), a.state()};
}

std::vector<double> cmo(std::span<const double> x, std::size_t n) {
  std::vector<double> out(x.size(), kNaN);
  double* o = out.data();
  cmo_walk(x, n, [o](std::size_t i, double v) { o[i] = v; });
  return out;
}

std::optional<ResumeState> cmo_final_state(std::span<const double> x, std::size_t n) {
  return cmo_walk(x, n, [](std::size_t, double) {});
}

ResumeResult cmo_resume(std::span<const double> x, std::size_t n, std::size_t start, const ResumeState& state) {
  if (n == 0 || start == 0 || !kernels::resume_fits(start, x.size(), state, 2)) return std::nullopt;
  const auto rule = kernels::StepRule::wilder_period(n);
  double g = state[0], l = state[1];
  std::vector<double> out(x.size() - start);
  for (std::size_t i = start; i < x.size(); ++i) {
    const auto m = moves(x[i] - x[i - 1]);
    g = rule.step(g, m.gain);
    l = rule.step(l, m.loss);
    out[i - start] = cmo_of(g, l);
  }
  return kernels::Resumed{std::move(out), ResumeState{g, l}};
}

std::optional<ResumeState> stochrsi_final_state(std::span<const double> x, std::size_t rsi_n, std::size_t fastk,
                                                bool wants_d, std::size_t fastd) {
  const std::size_t len = x.size(), t = stochrsi_tail(fastk, wants_d, fastd);
  if (rsi_n == 0 || rsi_n >= len || len < t || len - t < rsi_n) return std::nullopt;
  ResumeState state(2 + t);
  const std::size_t from = len - t;
  double* tail = state.data() + 2;
  const auto a = rsi_walk(x, rsi_n, [tail, from](std::size_t i, double v) {
    if (i >= from) tail[i - from] = v;
  });
  state[0] = a->g;
  state[1] = a->l;
  return state;
}

ResumeResult stochrsi_resume(std::span<const double> x, std::size_t rsi_n, std::size_t fastk, bool wants_d,
                             std::size_t fastd, std::size_t start, const ResumeState& state) {
  const std::size_t len = x.size(), t = stochrsi_tail(fastk, wants_d, fastd);
  if (state.size() != 2 + t || start == 0 || start > len || start < t) return std::nullopt;
  auto r = rsi_resume(x, rsi_n, start, ResumeState{state[0], state[1]});
  if (!r) return std::nullopt;
  // The stored RSI values, then those of the new bars.
  std::vector<double> s(state.begin() + 2, state.end());
  s.insert(s.end(), r->first.begin(), r->first.end());
  if (std::any_of(s.begin(), s.end(), [](double v) { return std::isnan(v); })) return std::nullopt;
  auto line = stochastic::stoch_fastk(s, s, s, fastk);
  if (wants_d) line = kernels::sma(line, fastd);
  ResumeState next{r->second[0], r->second[1]};
  next.insert(next.end(), s.end() - static_cast<std::ptrdiff_t>(t), s.end());
  line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(t));
  return kernels::Resumed{std::move(line), std::move(next)};
}

}  // namespace tarvo::indicators::oscillators
