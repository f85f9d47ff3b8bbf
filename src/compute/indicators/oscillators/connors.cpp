// Connors RSI.
#include <cmath>

#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::kNaN;
using kernels::percent_change;

// The streaks of every bar (0 at bar 0).
std::vector<double> streaks(std::span<const double> values) {
  std::vector<double> streak(values.size(), 0.0);
  for (std::size_t i = 1; i < values.size(); ++i) streak[i] = next_streak(streak[i - 1], values[i - 1], values[i]);
  return streak;
}

// The three terms averaged into out: out holds the RSI, r2 the streak's
// RSI, ch the one-bar changes; the rank needs k changes before a row's.
void combine(std::span<double> out, std::span<const double> r2, std::span<const double> ch, std::size_t k) {
  const double kd = static_cast<double>(k);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double c = ch[i];
    double rank = kNaN;
    if (i > k) rank = std::isnan(c) ? 0.0 : (static_cast<double>(count_below(ch.data() + (i - k), k, c)) / kd) * 100.0;
    out[i] = ((out[i] + r2[i]) + rank) / 3.0;
  }
}

}  // namespace

TARVO_CLONES
std::vector<double> crsi(std::span<const double> values, std::size_t rsi_period, std::size_t streak_period, std::size_t rank_period) {
  auto out = rsi(values, rsi_period);
  const auto r2 = rsi(streaks(values), streak_period);
  const auto ch = percent_change(values, 1);
  combine(out, r2, ch, rank_period);
  return out;
}

TARVO_CLONES
kernels::BatchState crsi_run(std::span<const double> values, std::size_t rsi_period, std::size_t streak_period,
                             std::size_t rank_period) {
  auto [out, a] = rsi_run(values, rsi_period);
  const auto streak = streaks(values);
  const auto [r2, b] = rsi_run(streak, streak_period);
  const auto ch = percent_change(values, 1);
  combine(out, r2, ch, rank_period);
  if (!a || !b || a->size() < 2 || b->size() < 2) return {std::move(out), std::nullopt};
  // The walk's state from the two RSI lines' averages and the last streak.
  CrsiWalk w{values, rsi_period, streak_period, rank_period};
  w.a.g = (*a)[0], w.a.l = (*a)[1], w.s.g = (*b)[0], w.s.l = (*b)[1], w.streak = streak.back();
  return {std::move(out), kernels::walk::Driven<CrsiWalk>{w}.state()};
}

}  // namespace tarvo::indicators::oscillators
