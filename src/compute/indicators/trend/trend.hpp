#pragma once
// Composite indicators of the second group. Stateful: SuperTrend, the Keltner
// bands, the accumulative swing index and Williams accumulation/distribution.
// Stateless: floor-trader levels, MIKE, relative vigor, stochastic momentum,
// the TTM squeeze pair, Coppock, volume and flow ratios, vortex, DKX and the
// Ichimoku lines, recomputed by the caller over a lookback slice.
//
// Outputs have the length of the shortest series of the call; NaN marks a bar
// without a value. Every resume declines when start is beyond the length or
// the state is shorter than its layout.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::group_b {

using kernels::ResumeResult;
using kernels::ResumeState;
using Series = std::span<const double>;

// SuperTrend over Wilder's ATR. The bands start at the first bar whose ATR is
// valid (bar n on clean input) and then ratchet; `direction` picks the +1/-1
// line instead of the active band. State: [direction, upper band, lower band,
// last close, ATR]; absent while no bar has a valid ATR. The resume declines
// when the ATR resume does.
std::vector<double> supertrend(Series high, Series low, Series close, std::size_t n, double multiplier,
                               bool direction);
std::optional<ResumeState> supertrend_final_state(Series high, Series low, Series close, std::size_t n,
                                                  double multiplier);
ResumeResult supertrend_resume(Series high, Series low, Series close, std::size_t n, double multiplier,
                               bool direction, std::size_t start, const ResumeState& state);

// EMA of the close plus (upper) or minus multiplier times the ATR. Note the
// close comes first. State: [EMA, ATR]; the resume declines when the ATR
// resume does.
std::vector<double> keltner_band(Series close, Series high, Series low, std::size_t ema_period,
                                 std::size_t atr_period, double multiplier, bool upper);
std::optional<ResumeState> keltner_band_final_state(Series close, Series high, Series low, std::size_t ema_period,
                                                    std::size_t atr_period);
ResumeResult keltner_band_resume(Series close, Series high, Series low, std::size_t ema_period,
                                 std::size_t atr_period, double multiplier, bool upper, std::size_t start,
                                 const ResumeState& state);
// Channel width 2 multiplier ATR / EMA; NaN where the EMA is exactly 0.
std::vector<double> kcw(Series close, Series high, Series low, std::size_t ema_period, std::size_t atr_period,
                        double multiplier);

// Accumulative swing index with limit move `limit`; 0 at bar 0, and a bar
// whose divisor is 0 adds nothing. State: [sum, last close, last open].
std::vector<double> asi(Series open, Series high, Series low, Series close, double limit);
std::optional<ResumeState> asi_final_state(Series open, Series high, Series low, Series close, double limit);
ResumeResult asi_resume(Series open, Series high, Series low, Series close, double limit, std::size_t start,
                        const ResumeState& state);

// Williams accumulation/distribution; 0 at bar 0. State: [sum, last close].
std::vector<double> wad(Series high, Series low, Series close);
std::optional<ResumeState> wad_final_state(Series high, Series low, Series close);
ResumeResult wad_resume(Series high, Series low, Series close, std::size_t start, const ResumeState& state);

// Sum of the last n values as the simple average times n (its leading-NaN
// skip and NaN windows included).
std::vector<double> rolling_sum(Series values, std::size_t n);
// out[j] = values[j - n]; NaN before bar n.
std::vector<double> shift_forward(Series values, std::size_t n);

// Levels from the previous bar; NaN at bar 0. Line codes:
// pivot_points 0 P, 1 R1, 2 S1, 3 R2, 4 S2, 5 R3, 6+ S3;
// cdp 0 CDP, 1 AH, 2 NH, 3 NL, 4+ AL.
std::vector<double> pivot_points(Series high, Series low, Series close, unsigned line);
std::vector<double> cdp(Series high, Series low, Series close, unsigned line);
// MIKE on the same bar: 0 weak, 1 middle, 2 strong resistance, 3 weak,
// 4 middle, 5+ strong support.
std::vector<double> mike(Series high, Series low, Series close, std::size_t n, unsigned line);

// Relative vigor: averaged symmetric weightings of close - open over high - low.
std::vector<double> relative_vigor(Series open, Series high, Series low, Series close, std::size_t n);
std::vector<double> relative_vigor_signal(Series open, Series high, Series low, Series close, std::size_t n);

// Stochastic momentum index: the distance from the window's midpoint over
// half its range, both smoothed twice by seeded EMAs.
std::vector<double> stoch_momentum(Series high, Series low, Series close, std::size_t n, std::size_t smooth);
std::vector<double> stoch_momentum_signal(Series high, Series low, Series close, std::size_t n, std::size_t smooth,
                                          std::size_t signal);

// 1.0 while the Bollinger band lies strictly inside the Keltner-style
// channel of averaged true ranges, else 0.0.
std::vector<double> ttm_squeeze_on(Series high, Series low, Series close, std::size_t n, double band_multiplier,
                                   double channel_multiplier);
// Linear-regression value of the close's distance from the channel midline.
std::vector<double> ttm_squeeze_momentum(Series high, Series low, Series close, std::size_t n);

// WMA of the sum of two percent rates of change.
std::vector<double> coppock(Series values, std::size_t wma_period, std::size_t first_roc, std::size_t second_roc);

std::vector<double> vr(Series close, Series volume, std::size_t n);
std::vector<double> wvad(Series open, Series high, Series low, Series close, Series volume, std::size_t n);
std::vector<double> brar_ar(Series open, Series high, Series low, std::size_t n);
std::vector<double> brar_br(Series high, Series low, Series close, std::size_t n);
std::vector<double> vortex(Series high, Series low, Series close, std::size_t n, bool plus);

// WMA over 20 bars of (3 close + low + open + high) / 6, and its simple average.
std::vector<double> dkx(Series open, Series high, Series low, Series close);
std::vector<double> dkx_ma(Series open, Series high, Series low, Series close, std::size_t n);

// Line codes: 0 tenkan, 1 kijun, 2 senkou A, 3 senkou B, 4+ chikou (the close).
std::vector<double> ichimoku(Series high, Series low, Series close, std::size_t tenkan, std::size_t kijun,
                             std::size_t senkou_b, unsigned line);

}  // namespace tarvo::indicators::group_b
