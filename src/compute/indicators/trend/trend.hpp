#pragma once
// Trend lines: SuperTrend, the accumulative swing index and Williams
// accumulation/distribution (each a walk, with a final-state, a run and a
// resume form),
// the vortex and DKX window lines with their window sums as their state, and
// the stateless Ichimoku lines, recomputed by the caller over a lookback slice.
//
// Outputs have the length of the shortest series of the call; NaN marks a bar
// without a value. Every resume declines when start is beyond the length or
// the state is shorter than its layout.
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::trend {

using kernels::ResumeResult;
using kernels::ResumeState;
using Series = std::span<const double>;

// The line of vortex (plus or minus) or of SuperTrend (its direction or its
// band) an entry reads: one argument for the batch, which reads it as a
// bool, and for the walk's maker (trend/walks.hpp), whose walk it types.
inline constexpr std::true_type kPlus{}, kDirection{};
inline constexpr std::false_type kMinus{}, kBand{};

// SuperTrend over Wilder's ATR (trend/walks.hpp: supertrend_walk, whose
// final state and resume the walk driver gives). The bands start at the
// first bar whose ATR is valid (bar n on clean input) and then ratchet;
// `direction` picks the +1/-1 line instead of the active band. State:
// [direction, upper band, lower band, last close, ATR]; absent while no bar
// has a valid ATR. The resume declines at start 0 (it reads the close before).
std::vector<double> supertrend(Series high, Series low, Series close, std::size_t n, double multiplier,
                               bool direction);

// Accumulative swing index with limit move `limit` (trend/walks.hpp:
// AsiWalk); 0 at bar 0, and a bar whose divisor is 0 adds nothing. State:
// [sum, last close, last open]. The final state and resume are the walk
// driver's.
std::vector<double> asi(Series open, Series high, Series low, Series close, double limit);
kernels::BatchState asi_run(Series open, Series high, Series low, Series close, double limit);

// Williams accumulation/distribution (trend/walks.hpp: WadWalk); 0 at bar 0.
// State: [sum, last close].
std::vector<double> wad(Series high, Series low, Series close);
kernels::BatchState wad_run(Series high, Series low, Series close);

// The window lines below keep their window sums as their state, with the
// values that are not finite counted apart (a window gives NaN while one is
// in it and recovers once it has left) and the steps since the sums were
// last taken afresh from the window (once per window length of steps after
// the first value). A resume reads the bars that leave the window, before
// start, and declines below them; `origin` counts the rows dropped from the
// front of the series, so a term that needs the bar before knows bar 0.

// A movement's window sum over the true range's, over n bars, first value at
// bar n (trend/walks.hpp: vortex_walk, whose final state and resume the walk
// driver gives). State: the true range's and the movement's sums, each as
// [finite sum, NaN, +inf and -inf counts], then the steps (9 floats); reads
// the n + 1 bars before start.
std::vector<double> vortex(Series high, Series low, Series close, std::size_t n, bool plus);

// WMA over 20 bars of (3 close + low + open + high) / 6 (trend/walks.hpp:
// DkxWalk), and its simple average. The line's state: [plain sum, weighted
// sum, NaN, +inf and -inf counts, steps] (6 floats); the average's: the
// line's, then its own sum as [finite sum, NaN, +inf, -inf counts, steps],
// then the line's last n values oldest first (11 + n floats; the average's
// walk, DkxMaWalk, gives its final state and resume through the driver).
// Both read the 20 bars before start; `origin` counts the rows dropped from
// the front.
std::vector<double> dkx(Series open, Series high, Series low, Series close);
std::vector<double> dkx_ma(Series open, Series high, Series low, Series close, std::size_t n);

// Line codes: 0 tenkan, 1 kijun, 2 senkou A, 3 senkou B, 4+ chikou (the close).
std::vector<double> ichimoku(Series high, Series low, Series close, std::size_t tenkan, std::size_t kijun,
                             std::size_t senkou_b, unsigned line);

// Both SuperTrend lines (the band, the direction) and their one state, as
// supertrend and the final state of SupertrendWalk give them, from one pass
// of the bands.
struct SupertrendSweep {
  std::vector<double> line, direction;
  std::optional<ResumeState> state;
};
// Asked (`along`), that state along the rows too.
SupertrendSweep supertrend_sweep(Series high, Series low, Series close, std::size_t n, double multiplier,
                                 kernels::StatesAlong* along = nullptr);
// One of the two lines with the state, from one pass of the bands; asked
// (`along`), its states along the rows too.
kernels::BatchState supertrend_line_run(Series high, Series low, Series close, std::size_t n, double multiplier,
                                        bool direction, kernels::StatesAlong* along = nullptr);

// Both vortex lines and their states over one true-range sum, as vortex and
// the final state of vortex_walk give them.
struct VortexSweep {
  std::vector<double> plus, minus;
  std::optional<ResumeState> plus_state, minus_state;
};
VortexSweep vortex_sweep(Series high, Series low, Series close, std::size_t n);

// The DKX line and its average over n bars with their states, as dkx, dkx_ma
// and their final-state forms give them, from one walk.
struct DkxSweep {
  std::vector<double> line, ma;
  std::optional<ResumeState> line_state, ma_state;
};
DkxSweep dkx_sweep(Series open, Series high, Series low, Series close, std::size_t n);
// The average and its state, as dkx_sweep gives them, from the line's values
// (as dkx_sweep gives them) and the line's state; no average where the line is
// too short to have a state.
DkxSweep dkx_ma_of(Series line, std::size_t n, std::span<const double> line_state);

}  // namespace tarvo::indicators::trend
