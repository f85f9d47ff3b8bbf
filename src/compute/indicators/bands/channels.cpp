// The Keltner bands and channel width: their batch, their state (the walk's,
// bands/walks.hpp), and the width with its state from one pass of each average.
#include <cmath>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/bands/walks.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"

namespace tarvo::indicators::bands {
namespace {

using kernels::kNaN;
using kernels::shortest;
using statistic::extremes;

}  // namespace

namespace {

// State of the bands: the EMA of the close and the ATR.
struct KeltnerSlots {
  double ema, atr;
};

// The EMA of the close and the ATR, each of the common length.
struct Channel {
  std::vector<double> ema, atr;
};

Channel channel(Series close, Series high, Series low, std::size_t ema_period, std::size_t atr_period) {
  const std::size_t len = shortest({close, high, low});
  return {ma::ema(close.first(len), ema_period), volatility::atr(high, low, close, atr_period)};
}

void offset_band(std::span<double> out, std::span<const double> ema, std::span<const double> atr, double m) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = ema[i] + m * atr[i];
}

}  // namespace

TARVO_CLONES
std::vector<double> keltner_band(Series close, Series high, Series low, std::size_t ema_period,
                                 std::size_t atr_period, double multiplier, bool upper) {
  auto ch = channel(close, high, low, ema_period, atr_period);
  offset_band(ch.ema, ch.ema, ch.atr, upper ? multiplier : -multiplier);
  return std::move(ch.ema);
}

TARVO_CLONES
std::optional<ResumeState> keltner_band_final_state(Series close, Series high, Series low, std::size_t ema_period,
                                                    std::size_t atr_period) {
  return kernels::walk::final_state(walks::keltner_walk(close, high, low, ema_period, atr_period, 1.0, true));
}

TARVO_CLONES
ResumeResult keltner_band_resume(Series close, Series high, Series low, std::size_t ema_period,
                                 std::size_t atr_period, double multiplier, bool upper, std::size_t start,
                                 const ResumeState& state) {
  return kernels::walk::resume(walks::keltner_walk(close, high, low, ema_period, atr_period, multiplier, upper),
                               start, 0, state);
}

namespace {

// The width over the EMA in place: 2 multiplier ATR / EMA.
void width(std::span<double> ema, std::span<const double> atr, double multiplier) {
  const double m2 = multiplier + multiplier;
  for (std::size_t i = 0; i < ema.size(); ++i) {
    const double e = ema[i];
    ema[i] = e == 0.0 ? kNaN : (m2 * atr[i]) / e;
  }
}

}  // namespace

TARVO_CLONES
std::vector<double> kcw(Series close, Series high, Series low, std::size_t ema_period, std::size_t atr_period,
                        double multiplier) {
  auto ch = channel(close, high, low, ema_period, atr_period);
  width(ch.ema, ch.atr, multiplier);
  return std::move(ch.ema);
}

TARVO_CLONES
kernels::BatchState kcw_run(Series close, Series high, Series low, std::size_t ema_period, std::size_t atr_period,
                            double multiplier) {
  const std::size_t len = shortest({close, high, low});
  const Series c = close.first(len);
  auto [atr, atr_state] = volatility::atr_run(high, low, close, atr_period);
  std::vector<double> e = ma::ema(c, ema_period);
  // The EMA's state is its value after the last bar, once it was seeded.
  std::optional<ResumeState> state;
  if (atr_state && kernels::seed_of(c, ema_period))
    state = kernels::store_state(KeltnerSlots{e.back(), (*atr_state)[0]});
  width(e, atr, multiplier);
  return {std::move(e), std::move(state)};
}

}  // namespace tarvo::indicators::bands
