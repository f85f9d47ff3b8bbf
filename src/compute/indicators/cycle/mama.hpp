#pragma once
// MESA adaptive moving average (MAMA) and its following average (FAMA): an
// exponential average whose factor follows the rate of change of the phase
// of the engine's phasor, between the slow and the fast limit.
//
// Leading NaN bars are skipped: the engine starts at the first bar with a
// price, as the averages do, so outputs start 32 bars after it; a NaN among
// the bars the engine has seen gives NaN from then on.
//
// State: the 54 engine floats, then MAMA, FAMA, the phase of the last bar and
// the count of leading NaN bars skipped (58 floats). The averages start at 0
// at the engine's first bar. The line is a walk (cycle/walks.hpp); these
// forms are the walk driver's over it.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::cycle {

using kernels::ResumeResult;
using kernels::ResumeState;

inline constexpr std::size_t kMamaFloats = 58;

// The limits MAMA takes where none are given: the directive's defaults, and
// those of MAMA as a moving-average type.
inline constexpr double kMamaFastLimit = 0.5, kMamaSlowLimit = 0.05;

std::vector<double> mama_line(std::span<const double> values, bool fama, double fast_limit, double slow_limit);
// mama_line, handing out mama_walk's state along the rows to `along`.
std::vector<double> mama_line_along(std::span<const double> values, bool fama, double fast_limit, double slow_limit,
                                    kernels::StatesAlong* along);
std::optional<ResumeState> mama_state(std::span<const double> values, double fast_limit, double slow_limit);
// The resume (the driver's over mama_walk, cycle/walks.hpp) declines for
// start <= 12 bars after the skipped ones, a start beyond the length, fewer
// than the 3 rows before start handed, or a damaged state.

// Both lines and the state from one pass, as mama_line and mama_state give
// them; asked (`along`), that state along the rows too.
struct MamaSweep {
  std::vector<double> mama, fama;
  std::optional<ResumeState> state;
};
MamaSweep mama_sweep(std::span<const double> values, double fast_limit, double slow_limit,
                     kernels::StatesAlong* along = nullptr);

// MAMA's line (mama_line's) with its final state, and the walk's state after
// each of the rows `at` (ascending) into `states`, kMamaFloats a row (NaN
// for a row it has none after: up to its first bar's, mama_first).
kernels::BatchState mama_run_at(std::span<const double> values, double fast_limit, double slow_limit,
                                std::span<const std::size_t> at, std::vector<double>& states);
// The row of the walk's first step: a state stands after each row past it.
std::size_t mama_first(std::span<const double> values);

}  // namespace tarvo::indicators::cycle
