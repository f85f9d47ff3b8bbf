// Connors RSI.
#include <cmath>
#include <cstring>

#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::oscillators {
namespace {

using kernels::kNaN;
using kernels::percent_change;

// How many of x[0..n) are strictly below c (a NaN never is), two lanes at a
// time: a true lane of a vector comparison is -1.
std::size_t count_below(const double* x, std::size_t n, double c) {
  using V2 = double __attribute__((vector_size(16)));
  using L2 = long long __attribute__((vector_size(16)));
  const V2 cc = {c, c};
  L2 a = {0, 0}, b = {0, 0};
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    V2 u, v;
    std::memcpy(&u, x + j, sizeof u);
    std::memcpy(&v, x + j + 2, sizeof v);
    a -= u < cc;
    b -= v < cc;
  }
  a += b;
  auto count = static_cast<std::size_t>(a[0] + a[1]);
  for (; j < n; ++j) count += x[j] < c;
  return count;
}

}  // namespace

namespace {

// The streak of bar i after the streak s of the bar before: the count of
// rises (positive) or falls (negative) in a row, 0 on an unchanged close.
double next_streak(double s, double prev, double x) {
  if (x > prev) return s > 0.0 ? s + 1.0 : 1.0;
  if (x < prev) return s < 0.0 ? s - 1.0 : -1.0;
  return 0.0;
}

// The streaks of every bar (0 at bar 0).
std::vector<double> streaks(std::span<const double> values) {
  std::vector<double> streak(values.size(), 0.0);
  for (std::size_t i = 1; i < values.size(); ++i) streak[i] = next_streak(streak[i - 1], values[i - 1], values[i]);
  return streak;
}

// The three terms averaged into out[j] for the bars i = start + j: out holds
// the RSI, r2 the streak's RSI, ch the one-bar changes from row ch_from on;
// bar i is row i + origin of the series.
void combine(std::span<double> out, std::span<const double> r2, std::span<const double> ch, std::size_t ch_from,
             std::size_t start, std::size_t origin, std::size_t k) {
  const double kd = static_cast<double>(k);
  for (std::size_t j = 0; j < out.size(); ++j) {
    const std::size_t i = start + j;
    const double c = ch[i - ch_from];
    double rank = kNaN;
    if (i + origin > k)
      rank = std::isnan(c) ? 0.0 : (static_cast<double>(count_below(ch.data() + (i - k - ch_from), k, c)) / kd) * 100.0;
    out[j] = ((out[j] + r2[j]) + rank) / 3.0;
  }
}

// State: the RSI's average gain and loss, the streak RSI's, the last streak.
struct CrsiSlots {
  double gain, loss, streak_gain, streak_loss, streak;
};

}  // namespace

TARVO_CLONES
std::vector<double> crsi(std::span<const double> values, std::size_t rsi_period, std::size_t streak_period, std::size_t rank_period) {
  auto out = rsi(values, rsi_period);
  const auto r2 = rsi(streaks(values), streak_period);
  const auto ch = percent_change(values, 1);
  combine(out, r2, ch, 0, 0, 0, rank_period);
  return out;
}

TARVO_CLONES
std::optional<ResumeState> crsi_final_state(std::span<const double> values, std::size_t rsi_period,
                                            std::size_t streak_period) {
  const auto streak = streaks(values);
  const auto a = rsi_final_state(values, rsi_period);
  const auto b = rsi_final_state(streak, streak_period);
  if (!a || !b || a->size() < 2 || b->size() < 2) return std::nullopt;
  return kernels::store_state(CrsiSlots{(*a)[0], (*a)[1], (*b)[0], (*b)[1], streak.back()});
}

TARVO_CLONES
kernels::BatchState crsi_run(std::span<const double> values, std::size_t rsi_period, std::size_t streak_period,
                             std::size_t rank_period) {
  auto [out, a] = rsi_run(values, rsi_period);
  const auto streak = streaks(values);
  const auto [r2, b] = rsi_run(streak, streak_period);
  const auto ch = percent_change(values, 1);
  combine(out, r2, ch, 0, 0, 0, rank_period);
  if (!a || !b || a->size() < 2 || b->size() < 2) return {std::move(out), std::nullopt};
  return {std::move(out), kernels::store_state(CrsiSlots{(*a)[0], (*a)[1], (*b)[0], (*b)[1], streak.back()})};
}

TARVO_CLONES
ResumeResult crsi_resume(std::span<const double> values, std::size_t rsi_period, std::size_t streak_period,
                         std::size_t rank_period, std::size_t start, const ResumeState& state, std::size_t origin) {
  const std::size_t len = values.size();
  const auto st = kernels::resume_slots<CrsiSlots>(start, len, state);
  if (!st || start == 0 || !std::isfinite(st->streak)) return std::nullopt;
  if (rsi_period == 0 || streak_period == 0) return std::nullopt;
  // Both RSI walks from their averages; the streak's steps over the streaks
  // from the bar before start on.
  RsiWalk r1{values, rsi_period, RsiAverages(rsi_period, st->gain, st->loss)};
  std::vector<double> streak(len - start + 1, st->streak);
  for (std::size_t i = start; i < len; ++i)
    streak[i - start + 1] = next_streak(streak[i - start], values[i - 1], values[i]);
  RsiWalk r2{streak, streak_period, RsiAverages(streak_period, st->streak_gain, st->streak_loss)};
  std::vector<double> out(len - start), out2(len - start);
  for (std::size_t i = start; i < len; ++i) {
    r1.slide(i);
    r2.slide(i - start + 1);
    out[i - start] = r1.value();
    out2[i - start] = r2.value();
  }
  // The changes of the rank_period bars before each new one.
  const std::size_t k = rank_period, from = start > k + 1 ? start - k - 1 : 0;
  const auto ch = percent_change(values.subspan(from), 1);
  combine(out, out2, ch, from, start, origin, k);
  const CrsiSlots next{r1.a.g, r1.a.l, r2.a.g, r2.a.l, streak.back()};
  return kernels::Resumed{std::move(out), kernels::store_state(next)};
}

}  // namespace tarvo::indicators::oscillators
