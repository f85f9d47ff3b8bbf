// Historical volatility, the choppiness index and the mass index.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "compute/indicators/bands/walks.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::volatility {
namespace {

using kernels::kNaN;
using kernels::shortest;
using kernels::StepRule;
using Series = std::span<const double>;

}  // namespace

TARVO_CLONES
std::vector<double> hv(std::span<const double> x, std::size_t n, std::int64_t bar_minutes,
                       std::int64_t days_per_year) {
  return kernels::walk::batch(bands::walks::hv_walk(x, n, bar_minutes, days_per_year));
}

TARVO_CLONES
std::vector<double> chop(Series high, Series low, Series close, std::size_t n) {
  const std::size_t len = shortest({high, low, close});
  auto out = kernels::sma(volatility::tr(high, low, close), n);
  const auto hh = statistic::hhv(high.first(len), n);
  const auto ll = kernels::rolling_min(low.first(len), n);
  const double nd = static_cast<double>(n), scale = std::log10(nd);
  for (std::size_t i = 0; i < len; ++i) out[i] = (std::log10((out[i] * nd) / (hh[i] - ll[i])) * 100.0) / scale;
  return out;
}

namespace {

// Both averages of the range have period 9 (alpha 0.2) whatever n is.
constexpr std::size_t kMassSpan = 9;

struct MassRatios {
  double e1 = kNaN, e2 = kNaN;  // both averages after the last bar
  std::vector<double> q;        // E1 / E2 per bar
};

// Both averages in one pass, each seeded by its own first nine valid inputs.
// Built apart from its callers: inlined into the run, whose window sum and
// state follow, the two averages were kept in memory across every bar.
[[gnu::noinline]] TARVO_CLONES MassRatios mass_ratios(Series high, Series low) {
  const std::size_t len = shortest({high, low});
  kernels::SeededEma first(kMassSpan), second(kMassSpan);
  MassRatios m;
  m.q = kernels::nan_vector(len);
  double* q = m.q.data();
  std::size_t i = 0;
  // Seeding, then both averages stepped on every bar.
  for (; i < len && !second.seeded; ++i) {
    const double e1 = first.push(high[i] - low[i]);
    q[i] = e1 / second.push(e1);
  }
  double e1 = first.value, e2 = second.value;
  const double alpha = kernels::ema_alpha(kMassSpan);
  for (; i < len; ++i) {
    e1 = std::fma((high[i] - low[i]) - e1, alpha, e1);
    e2 = std::fma(e1 - e2, alpha, e2);
    q[i] = e1 / e2;
  }
  m.e1 = first.seeded ? e1 : kNaN;
  m.e2 = second.seeded ? e2 : kNaN;
  return m;
}

}  // namespace

namespace {

// The window sums of n ratios, as the simple average forms them (its mean
// times n), with the end of its walk where it has one (kernels::sma_run).
std::pair<std::vector<double>, std::optional<kernels::SmaEnd>> mass_line(const std::vector<double>& q,
                                                                         std::size_t n) {
  auto r = kernels::sma_run(q, n);
  const double nd = static_cast<double>(n);
  for (double& v : r.first) v = v * nd;
  return r;
}

}  // namespace

TARVO_CLONES
std::vector<double> mass_index(Series high, Series low, std::size_t n) {
  return mass_line(mass_ratios(high, low).q, n).first;
}

// The window sum is kept the way the simple average keeps it: a running sum
// of the finite ratios, with NaN and infinities counted apart. On finite
// ratios that is the plain running sum; after a stretch of 0/0 ratios (both
// averages decayed to exactly 0 over a long flat run) the resumed column
// recovers exactly as the batch one does.
namespace {

// The head of the mass index state: both averages of the range, the
// window's running sum and the steps since its last anchor (the simple
// average re-anchors the sum once per window length); the last n ratios
// follow it.
struct MassHead {
  double e1, e2, sum, steps;
};
constexpr std::size_t kMassHead = kernels::kSlots<MassHead>;

}  // namespace

namespace {

// The state after the ratios m; the window's running sum without a walk
// over every bar where every ratio from the first present one on is finite
// (from `known` when the caller has it).
std::optional<ResumeState> mass_state(const MassRatios& m, std::size_t n,
                                      std::optional<kernels::SmaEnd> known = std::nullopt) {
  const std::size_t len = m.q.size(), p = kernels::leading_nan(m.q);
  if (n == 0 || n > len - p) return std::nullopt;
  double sum = 0.0, steps = 0.0;
  if (const auto end = known ? known : kernels::sma_end(m.q, n)) {
    sum = end->sum;
    steps = static_cast<double>(end->steps);
  } else {
    const std::size_t first = p + n - 1;
    kernels::RunningSum w;
    kernels::Anchor anchor{n};
    for (std::size_t i = 0; i < len; ++i) {
      w.add(m.q[i]);
      if (i >= n) w.remove(m.q[i - n]);
      if (i > first && anchor.next()) w.reanchor(m.q.data() + i + 1 - n, n);
    }
    sum = w.sum;
    steps = static_cast<double>(anchor.steps);
  }
  ResumeState st = kernels::store_state(MassHead{m.e1, m.e2, sum, steps});
  st.insert(st.end(), m.q.end() - static_cast<std::ptrdiff_t>(n), m.q.end());
  return st;
}

}  // namespace

TARVO_CLONES
std::optional<ResumeState> mass_index_final_state(Series high, Series low, std::size_t n) {
  return mass_state(mass_ratios(high, low), n);
}

TARVO_CLONES
kernels::BatchState mass_index_run(Series high, Series low, std::size_t n) {
  const auto m = mass_ratios(high, low);
  auto [out, end] = mass_line(m.q, n);
  return {std::move(out), mass_state(m, n, end)};
}

TARVO_CLONES
ResumeResult mass_index_resume(Series high, Series low, std::size_t n, std::size_t start, const ResumeState& state) {
  const std::size_t len = shortest({high, low});
  const auto h = kernels::resume_slots<MassHead>(start, len, state);
  if (n == 0 || !h || state.size() - kMassHead < n) return std::nullopt;
  // A step count that is not one of 0 .. n - 1 is not from this kernel.
  if (!(h->steps >= 0.0 && h->steps < static_cast<double>(n)) || h->steps != std::floor(h->steps))
    return std::nullopt;
  const auto rule = StepRule::ema_period(kMassSpan);
  double e1 = h->e1, e2 = h->e2;
  // The new state is the old one with its ratios kept as a ring, put back
  // in order at the end.
  ResumeState st(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(kMassHead + n));
  const std::span<double> ring(st.data() + kMassHead, n);
  kernels::RunningSum w;
  for (double q : ring)
    if (!std::isfinite(q)) w.add(q);  // counts only
  w.sum = h->sum;
  kernels::Anchor anchor{n, static_cast<std::size_t>(h->steps)};
  const double nd = static_cast<double>(n);
  std::size_t head = 0;  // the oldest ratio
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    e1 = rule.step(e1, high[i] - low[i]);
    e2 = rule.step(e2, e1);
    const double q = e1 / e2;
    w.add(q);
    w.remove(ring[head]);
    ring[head] = q;
    head = head + 1 == n ? 0 : head + 1;
    if (anchor.next()) {
      w.sum = 0.0;  // the window from its oldest ratio on
      for (std::size_t k = 0; k < n; ++k) {
        const double v = ring[(head + k) % n];
        if (std::isfinite(v)) w.sum += v;
      }
    }
    out[i - start] = w.mean(nd) * nd;
  }
  const auto next = std::bit_cast<std::array<double, kMassHead>>(
      MassHead{e1, e2, w.sum, static_cast<double>(anchor.steps)});
  std::copy(next.begin(), next.end(), st.begin());
  std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(head), ring.end());
  return kernels::Resumed{std::move(out), std::move(st)};
}

}  // namespace tarvo::indicators::volatility
