// The Keltner bands and channel width: the driver's pass over their walks
// (bands/walks.hpp), the close's EMA and the ATR stepped together.
#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/bands/walks.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::bands {

// Each function builds one Keltner walk, which cuts the three series to the shortest length, and
// hands it to the walk driver; the driver's entry point called decides what comes back.
TARVO_CLONES
std::vector<double> keltner_band(Series close, Series high, Series low, std::size_t ema_period,
                                 std::size_t atr_period, double multiplier, bool upper) {
  // The lower band is the same walk with the multiplier negated: EMA 100, ATR 3 and multiplier 2
  // give 106 above, 94 below.
  return kernels::walk::batch(walks::keltner_walk(close, high, low, ema_period, atr_period, multiplier, upper));
}

TARVO_CLONES
std::vector<double> kcw(Series close, Series high, Series low, std::size_t ema_period, std::size_t atr_period,
                        double multiplier) {
  // A fraction, not a percentage: those numbers give (2 + 2) * 3 / 100 = 0.12.
  return kernels::walk::batch(walks::kcw_walk(close, high, low, ema_period, atr_period, multiplier));
}

TARVO_CLONES
kernels::BatchState kcw_run(Series close, Series high, Series low, std::size_t ema_period, std::size_t atr_period,
                            double multiplier) {
  return kernels::walk::run(walks::kcw_walk(close, high, low, ema_period, atr_period, multiplier));
}

namespace {
using KcwWalk = walks::KeltnerWalkOf<true>;
// KcwWalk must stay the type kcw_walk returns, since kcw_run_along passes both to the driver
// together.
TARVO_WALK_STRETCH(TARVO_CLONES, kcw_stretch, KcwWalk)
}  // namespace

TARVO_CLONES
kernels::BatchState kcw_run_along(Series close, Series high, Series low, std::size_t ema_period,
                                  std::size_t atr_period, double multiplier, kernels::StatesAlong* along) {
  return kernels::walk::run_in_stretches(walks::kcw_walk(close, high, low, ema_period, atr_period, multiplier),
                                         along, kcw_stretch);
}

}  // namespace tarvo::indicators::bands
