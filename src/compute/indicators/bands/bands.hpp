#pragma once
// Bands and channels around the price: Bollinger and acceleration bands, the
// Donchian channel, the Keltner bands with their width, and the TTM squeeze
// that compares them. Each line with a state has a walk (walks.hpp) that the
// walk driver steps for its final state and resume; the Donchian channel is
// recomputed by the caller over a lookback slice after new bars.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::bands {

using kernels::ResumeResult;
using kernels::ResumeState;
using Series = std::span<const double>;

// A Bollinger line over n values from each window's mean and population
// standard deviation: the mean plus (upper) or minus (lower) k deviations,
// or the width, 4 deviations over the mean (a zero mean gives an infinity or
// NaN; k unread). Its walk, walks::boll_walk, takes the same arguments.
enum class BollRead { upper, lower, width };
std::vector<double> boll_line(std::span<const double> values, std::size_t n, double k, BollRead read);

// Middle line of both band families: the simple moving average.
std::vector<double> accbands_middle(std::span<const double> values, std::size_t n);

// Per-bar raw acceleration-band value: the widened high (`upper`) or low.
std::vector<double> accbands_raw(std::span<const double> high, std::span<const double> low, bool upper);
// An acceleration band: the simple average over n bars of the widened high
// (`upper`) or low. Its walk, walks::accbands_walk, takes the same arguments.
std::vector<double> accbands_line(std::span<const double> high, std::span<const double> low, std::size_t n,
                                  bool upper);

// (highest high + lowest low) / 2 over n bars.
std::vector<double> donchian(Series high, Series low, std::size_t n);

// EMA of the close plus (upper) or minus multiplier times the ATR. Note the
// close comes first. Their walk is walks::keltner_walk; state: [EMA, ATR],
// none before both are seeded; the final state and resume are the driver's.
std::vector<double> keltner_band(Series close, Series high, Series low, std::size_t ema_period,
                                 std::size_t atr_period, double multiplier, bool upper);
// Channel width 2 multiplier ATR / EMA; NaN where the EMA is exactly 0. Its
// walk is walks::kcw_walk, with the bands' state.
std::vector<double> kcw(Series close, Series high, Series low, std::size_t ema_period, std::size_t atr_period,
                        double multiplier);
// The width and its final state from one pass of each average.
kernels::BatchState kcw_run(Series close, Series high, Series low, std::size_t ema_period, std::size_t atr_period,
                            double multiplier);
// kcw_run handing its states along the rows to `along`.
kernels::BatchState kcw_run_along(Series close, Series high, Series low, std::size_t ema_period,
                                  std::size_t atr_period, double multiplier, kernels::StatesAlong* along);

// 1.0 while the Bollinger band lies strictly inside the Keltner-style
// channel of averaged true ranges, else 0.0. Every part is a window line: a
// missing close or bar gives NaN while it lies in a window, values again
// after. Its walk is walks::squeeze_on_walk: the state after the last row
// and the resume (`origin`: the rows dropped from the front since rows were
// first counted) are the driver's over it.
std::vector<double> ttm_squeeze_on(Series high, Series low, Series close, std::size_t n, double band_multiplier,
                                   double channel_multiplier);
std::optional<ResumeState> ttm_squeeze_on_final_state(Series high, Series low, Series close, std::size_t n);

// Linear-regression value of the close's distance from the channel midline,
// fitted from the first bar with a distance on; a window holding a missing
// distance has none. Its walk is walks::momentum_walk; the run gives the
// batch with the walk's state after the last row.
std::vector<double> ttm_squeeze_momentum(Series high, Series low, Series close, std::size_t n);
kernels::BatchState ttm_squeeze_momentum_run(Series high, Series low, Series close, std::size_t n);

// The states of the window-sum bands, each its walk (walks.hpp) after the
// last bar. The simple average (boll, accbands middle lines):
// walks::mean_walk.
std::optional<ResumeState> sma_final_state(Series values, std::size_t n);
// An acceleration band: walks::accbands_walk, the average of the widened
// high or low.
std::optional<ResumeState> accbands_final_state(Series high, Series low, std::size_t n, bool upper);
// The Bollinger bands and width: one walk of the window's sums
// (walks::boll_walk), one state for the three; the state after the last row.
std::optional<ResumeState> boll_final_state(Series values, std::size_t n);

// The three Bollinger lines in one pass over values[from..] (taken as a
// series of its own; the rows before `from` stay NaN): the middle line as
// accbands_middle gives it, the bands as boll_line gives them.
struct BollLines {
  std::vector<double> middle, upper, lower;
};
BollLines boll_all(std::span<const double> values, std::size_t from, std::size_t n, double k);

// The acceleration bands over high[from..] and low[from..] (rows before
// `from` NaN), the widened high and low formed in one pass, then each
// averaged: the bands as accbands_line gives them.
struct AccBands {
  std::vector<double> upper, lower;
};
AccBands accbands_all(Series high, Series low, std::size_t from, std::size_t n);

}  // namespace tarvo::indicators::bands
