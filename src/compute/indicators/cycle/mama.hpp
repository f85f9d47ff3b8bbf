#pragma once
// MESA adaptive moving average (MAMA) and its following average (FAMA): an
// exponential average whose factor follows the rate of change of the phase
// of the engine's phasor, between the slow and the fast limit.
//
// State: the 54 engine floats, then MAMA, FAMA and the phase of the last bar
// (57 floats). Outputs from bar 32 on; the averages start at 0 at bar 12.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::cycle {

using kernels::ResumeResult;
using kernels::ResumeState;

std::vector<double> mama_line(std::span<const double> values, bool fama, double fast_limit, double slow_limit);
std::optional<ResumeState> mama_state(std::span<const double> values, double fast_limit, double slow_limit);
// Declines for start <= 12, a start beyond the length or a damaged state.
ResumeResult mama_resume(std::span<const double> values, bool fama, std::size_t start, const ResumeState& state,
                         double fast_limit, double slow_limit);

}  // namespace tarvo::indicators::cycle
