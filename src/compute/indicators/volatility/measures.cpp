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
  for (; i < len; ++i) q[i] = MassWalk::ratio(e1, e2, high[i] - low[i], alpha);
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

// The batch takes the ratios in one pass and their window sums in another,
// as the simple average forms them; its run takes the state from the sums'
// end where every ratio from the first present one on is finite, and from
// MassWalk's own walk otherwise. The final state and resume are the
// driver's over MassWalk, whose steps make the same arithmetic.
TARVO_CLONES
kernels::BatchState mass_index_run(Series high, Series low, std::size_t n) {
  const auto m = mass_ratios(high, low);
  auto [out, end] = mass_line(m.q, n);
  if (!end) return {std::move(out), kernels::walk::final_state(MassWalk{high, low, n})};
  kernels::walk::Driven<MassWalk> d{MassWalk{high, low, n}};
  d.w.adopt(m.e1, m.e2, end->sum, end->steps, m.q);
  return {std::move(out), d.state()};
}

}  // namespace tarvo::indicators::volatility
