#pragma once
// Trend lines: SuperTrend, the accumulative swing index and Williams
// accumulation/distribution (each with a final-state, a run and a resume form), and
// the stateless vortex, DKX and Ichimoku lines, recomputed by the caller over
// a lookback slice.
//
// Outputs have the length of the shortest series of the call; NaN marks a bar
// without a value. Every resume declines when start is beyond the length or
// the state is shorter than its layout.
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::trend {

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

// Accumulative swing index with limit move `limit`; 0 at bar 0, and a bar
// whose divisor is 0 adds nothing. State: [sum, last close, last open].
std::vector<double> asi(Series open, Series high, Series low, Series close, double limit);
std::optional<ResumeState> asi_final_state(Series open, Series high, Series low, Series close, double limit);
kernels::BatchState asi_run(Series open, Series high, Series low, Series close, double limit);
ResumeResult asi_resume(Series open, Series high, Series low, Series close, double limit, std::size_t start,
                        const ResumeState& state);

// Williams accumulation/distribution; 0 at bar 0. State: [sum, last close].
std::vector<double> wad(Series high, Series low, Series close);
std::optional<ResumeState> wad_final_state(Series high, Series low, Series close);
kernels::BatchState wad_run(Series high, Series low, Series close);
ResumeResult wad_resume(Series high, Series low, Series close, std::size_t start, const ResumeState& state);

std::vector<double> vortex(Series high, Series low, Series close, std::size_t n, bool plus);

// WMA over 20 bars of (3 close + low + open + high) / 6, and its simple average.
std::vector<double> dkx(Series open, Series high, Series low, Series close);
std::vector<double> dkx_ma(Series open, Series high, Series low, Series close, std::size_t n);

// Line codes: 0 tenkan, 1 kijun, 2 senkou A, 3 senkou B, 4+ chikou (the close).
std::vector<double> ichimoku(Series high, Series low, Series close, std::size_t tenkan, std::size_t kijun,
                             std::size_t senkou_b, unsigned line);

// Both SuperTrend lines (the band, the direction) and their one state, as
// supertrend and supertrend_final_state give them, from one run of the bands.
struct SupertrendRun {
  std::vector<double> line, direction;
  std::optional<ResumeState> state;
};
SupertrendRun supertrend_run(Series high, Series low, Series close, std::size_t n, double multiplier);

// Both vortex lines over one true-range sum: {plus, minus}.
std::pair<std::vector<double>, std::vector<double>> vortex_lines(Series high, Series low, Series close,
                                                                 std::size_t n);

}  // namespace tarvo::indicators::trend
