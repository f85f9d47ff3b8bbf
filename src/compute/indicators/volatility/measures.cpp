// Historical volatility, the choppiness index and the mass index.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "compute/indicators/bands/walks.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volatility/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/saturating.hpp"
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
  for (std::size_t i = 0; i < len; ++i) out[i] = bands::walks::ChopWalk::index(out[i], hh[i], ll[i], nd, scale);
  return out;
}

namespace {

// Both averages of the range have period 9 (alpha 0.2) whatever n is.
constexpr std::size_t kMassSpan = MassWalk::kSpan;

struct MassRatios {
  double e1 = kNaN, e2 = kNaN;  // both averages after the last bar
  std::vector<double> q;        // E1 / E2 per bar
};

// Both averages in one pass, each seeded by its own first nine valid inputs.
// Noting, both averages after each row of `at` (ascending; those before the
// seeding's end are never asked for) go into ee, two floats a row, the loop
// stopped at each (no test per row).
template <bool Noting>
MassRatios mass_ratios_of(Series high, Series low, std::span<const std::size_t> at, double* ee) {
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
  if constexpr (Noting) {
    for (std::size_t k = 0; k < at.size(); ++k) {
      const std::size_t to = std::min(at[k], len);
      for (; i < to; ++i) q[i] = MassWalk::ratio(e1, e2, high[i] - low[i], alpha);
      ee[2 * k] = e1;
      ee[2 * k + 1] = e2;
    }
  }
  for (; i < len; ++i) q[i] = MassWalk::ratio(e1, e2, high[i] - low[i], alpha);
  m.e1 = first.seeded ? e1 : kNaN;
  m.e2 = second.seeded ? e2 : kNaN;
  return m;
}

// Built apart from its callers: inlined into the run, whose window sum and
// state follow, the two averages were kept in memory across every bar.
[[gnu::noinline]] TARVO_CLONES MassRatios mass_ratios(Series high, Series low) {
  return mass_ratios_of<false>(high, low, {}, nullptr);
}
[[gnu::noinline]] TARVO_CLONES MassRatios mass_ratios_noting(Series high, Series low, std::span<const std::size_t> at,
                                                             double* ee) {
  return mass_ratios_of<true>(high, low, at, ee);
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

// MassWalk's window sum after `rows` rows, taken afresh at row a (its last
// anchor): the finite ratios added in row order from 0, then each row's
// entering one added and the leaving one taken off (the counts come from
// the window when a state is loaded). Clean: every ratio there is finite,
// so none is tested.
template <bool Clean>
double mass_window_sum(std::span<const double> q, std::size_t a, std::size_t rows, std::size_t n) {
  double sum = 0.0;
  for (std::size_t j = a + 1 - n; j <= a; ++j)
    if (Clean || std::isfinite(q[j])) sum += q[j];
  for (std::size_t j = a + 1; j < rows; ++j) {
    if (Clean || std::isfinite(q[j])) sum += q[j];
    if (Clean || std::isfinite(q[j - n])) sum -= q[j - n];
  }
  return sum;
}

}  // namespace

TARVO_CLONES
std::vector<double> mass_index(Series high, Series low, std::size_t n) {
  return mass_line(mass_ratios(high, low).q, n).first;
}

// The batch takes the ratios in one pass and their window sums in another,
// as the simple average forms them; its run takes the state from the sums'
// end where every ratio from the first present one on is finite, and from
// MassWalk's own walk otherwise. The final state and resume are the
// driver's over MassWalk, whose steps make the same arithmetic.
// Asked (along), the ratio pass notes both averages at the rows the states
// stand at; each state's window sum is then taken from its last anchor over
// the ratios, as MassWalk's steps take it (finite ratios alone), a few
// dozen additions a state.
TARVO_CLONES
kernels::BatchState mass_index_run(Series high, Series low, std::size_t n, kernels::StatesAlong* along) {
  const std::size_t len = shortest({high, low});
  // No state stands before the first step, n - 1 rows past the first ratio,
  // which comes after both averages' nine seeds. Each state reads its
  // window's ratios again from memory the pass has left and sums them: they
  // stand twice as far apart (at the usual spacing they cost the read 3-5%).
  std::vector<std::size_t> at;
  const std::size_t step = kernels::sat::add(n, 2 * kMassSpan - 2);
  if (along && n != 0 && step < len) {
    along->spread(2);
    at = along->rows(step, len);
  }
  std::vector<double> ee(2 * at.size());
  const auto m = at.empty() ? mass_ratios(high, low) : mass_ratios_noting(high, low, at, ee.data());
  auto [out, end] = mass_line(m.q, n);
  std::optional<ResumeState> st;
  if (end) {
    kernels::walk::Driven<MassWalk> d{MassWalk{high, low, n}};
    d.w.adopt(m.e1, m.e2, end->sum, end->steps, m.q);
    st = d.state();
  } else {
    st = kernels::walk::final_state(MassWalk{high, low, n});
  }
  if (!st || at.empty()) return {std::move(out), std::move(st)};
  const std::span<const double> q(m.q);
  const std::size_t first = kernels::leading_nan(q) + n - 1;
  // Each state as the walk lays it out: both averages, the window sum, the
  // steps since its anchor, then the window's ratios oldest first.
  constexpr std::size_t kFixed = kernels::walk::Driven<MassWalk>::kFloats;
  static_assert(kFixed == 4);
  // Anchored at the first step and every n rows after it. The window sums
  // first, each state's apart from the others', so that their chains of
  // additions overlap.
  const auto anchor = [&](std::size_t rows) { return first + (rows - 1 - first) / n * n; };
  std::vector<double> sums(at.size());
  for (std::size_t k = 0; k < at.size(); ++k) {
    if (at[k] <= first) continue;
    const std::size_t a = anchor(at[k]);
    sums[k] = end ? mass_window_sum<true>(q, a, at[k], n) : mass_window_sum<false>(q, a, at[k], n);
  }
  for (std::size_t k = 0; k < at.size(); ++k) {
    const std::size_t rows = at[k];
    if (rows <= first) continue;
    along->offer(rows, [&](ResumeState& spare) {
      spare.resize(kFixed + n);
      double* o = spare.data();
      o[0] = ee[2 * k];
      o[1] = ee[2 * k + 1];
      o[2] = sums[k];
      o[3] = static_cast<double>(rows - 1 - anchor(rows));
      std::copy_n(q.data() + (rows - n), n, o + kFixed);
      return true;
    });
  }
  return {std::move(out), std::move(st)};
}

}  // namespace tarvo::indicators::volatility
