// The Keltner bands in their three forms and the Keltner channel width.
#include <cmath>

#include "compute/indicators/bands/bands.hpp"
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
  const std::size_t len = shortest({close, high, low});
  const auto e = ma::ema_final_state(close.first(len), ema_period);
  if (!e) return std::nullopt;
  const auto a = volatility::atr_final_state(high, low, close, atr_period);
  if (!a) return std::nullopt;
  return kernels::store_state(KeltnerSlots{(*e)[0], (*a)[0]});
}

namespace {

// Both averages continued from the state: the EMA in the outputs, the ATR
// beside them, and the next state.
struct ChannelResumed {
  std::vector<double> ema, atr;
  ResumeState state;
};

std::optional<ChannelResumed> channel_resume(Series close, Series high, Series low, std::size_t ema_period,
                                             std::size_t atr_period, std::size_t start, const ResumeState& state) {
  const std::size_t len = shortest({close, high, low});
  const auto st = kernels::resume_slots<KeltnerSlots>(start, len, state);
  if (!st) return std::nullopt;
  auto a = volatility::atr_resume(high, low, close, atr_period, start, ResumeState{st->atr});
  if (!a) return std::nullopt;
  auto e = ma::ema_resume(close.first(len), ema_period, start, ResumeState{st->ema});
  if (!e) return std::nullopt;
  return ChannelResumed{std::move(e->first), std::move(a->first),
                        kernels::store_state(KeltnerSlots{e->second[0], a->second[0]})};
}

}  // namespace

TARVO_CLONES
ResumeResult keltner_band_resume(Series close, Series high, Series low, std::size_t ema_period,
                                 std::size_t atr_period, double multiplier, bool upper, std::size_t start,
                                 const ResumeState& state) {
  auto r = channel_resume(close, high, low, ema_period, atr_period, start, state);
  if (!r) return std::nullopt;
  offset_band(r->ema, r->ema, r->atr, upper ? multiplier : -multiplier);
  return kernels::Resumed{std::move(r->ema), std::move(r->state)};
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

TARVO_CLONES
ResumeResult kcw_resume(Series close, Series high, Series low, std::size_t ema_period, std::size_t atr_period,
                        double multiplier, std::size_t start, const ResumeState& state) {
  auto r = channel_resume(close, high, low, ema_period, atr_period, start, state);
  if (!r) return std::nullopt;
  width(r->ema, r->atr, multiplier);
  return kernels::Resumed{std::move(r->ema), std::move(r->state)};
}

}  // namespace tarvo::indicators::bands
