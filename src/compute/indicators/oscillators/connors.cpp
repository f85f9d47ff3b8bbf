// Connors RSI.
#include <algorithm>
#include <cmath>

#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::kNaN;

// The streaks of every bar (0 at bar 0).
std::vector<double> streaks(std::span<const double> values) {
  std::vector<double> streak(values.size(), 0.0);
  for (std::size_t i = 1; i < values.size(); ++i) streak[i] = next_streak(streak[i - 1], values[i - 1], values[i]);
  return streak;
}

// The one-bar changes the rank compares (NaN at bar 0).
std::vector<double> changes(std::span<const double> values) {
  std::vector<double> ch = kernels::nan_vector(values.size());
  for (std::size_t i = 1; i < values.size(); ++i) ch[i] = crsi_change(values, i);
  return ch;
}

// The three terms averaged into out: out holds the RSI, r2 the streak's
// RSI, ch the one-bar changes; the rank needs k changes before a row's.
void combine(std::span<double> out, std::span<const double> r2, std::span<const double> ch, std::size_t k) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double c = ch[i];
    double rank = kNaN;
    if (i > k) rank = std::isnan(c) ? 0.0 : CrsiWalk::rank_of(count_below(ch.data() + (i - k), k, c), k);
    out[i] = CrsiWalk::mix(out[i], r2[i], rank);
  }
}

}  // namespace

TARVO_CLONES
std::vector<double> crsi(std::span<const double> values, std::size_t rsi_period, std::size_t streak_period, std::size_t rank_period) {
  auto out = rsi(values, rsi_period);
  const auto r2 = rsi(streaks(values), streak_period);
  const auto ch = changes(values);
  combine(out, r2, ch, rank_period);
  return out;
}

// Both RSI lines note their averages at the rows `along` keeps states at;
// each state is formed from them and the streak there after the pass.
TARVO_CLONES
kernels::BatchState crsi_run(std::span<const double> values, std::size_t rsi_period, std::size_t streak_period,
                             std::size_t rank_period, kernels::StatesAlong* along) {
  const std::size_t len = values.size(), first = std::max(rsi_period, streak_period);
  std::vector<std::size_t> at;
  if (along && rsi_period != 0 && streak_period != 0 && first < len) at = along->rows(first + 1, len);
  std::vector<double> ga(2 * at.size()), gb(2 * at.size());
  std::size_t na = 0, nb = 0;
  auto [out, a] = rsi_run_noting(values, rsi_period, at, ga.data(), na);
  const auto streak = streaks(values);
  const auto [r2, b] = rsi_run_noting(streak, streak_period, at, gb.data(), nb);
  const auto ch = changes(values);
  combine(out, r2, ch, rank_period);
  if (!a || !b || a->size() < 2 || b->size() < 2) return {std::move(out), std::nullopt};
  kernels::walk::Driven<CrsiWalk> d{CrsiWalk{values, rsi_period, streak_period, rank_period}};
  for (std::size_t j = 0; j < na && j < nb; ++j)
    along->offer(at[j], [&](ResumeState& st) {
      d.w.a.g = ga[2 * j], d.w.a.l = ga[2 * j + 1], d.w.s.g = gb[2 * j], d.w.s.l = gb[2 * j + 1];
      d.w.streak = streak[at[j] - 1];
      d.state_into(st);
      return true;
    });
  d.w.adopt(*a, *b, streak.back());
  return {std::move(out), d.state()};
}

}  // namespace tarvo::indicators::oscillators
