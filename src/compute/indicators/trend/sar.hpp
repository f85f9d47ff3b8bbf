#pragma once
// Wilder's parabolic stop-and-reverse and its extended form (a chosen start,
// an offset on reversal, separate long and short factors, short positions
// shown negative). Both start on bars 0 and 1; bar 0 has no value.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::trend {

using kernels::ResumeResult;
using kernels::ResumeState;

// State: [long flag, factor, extreme point, SAR for the next bar, last high, last low].
std::vector<double> sar(std::span<const double> high, std::span<const double> low, double acceleration,
                        double maximum);
std::optional<ResumeState> sar_final_state(std::span<const double> high, std::span<const double> low,
                                           double acceleration, double maximum);
// The line with its final state, from one pass.
kernels::BatchState sar_run(std::span<const double> high, std::span<const double> low, double acceleration,
                            double maximum);
// Declines when start < 2: the start needs bars 0 and 1.
ResumeResult sar_resume(std::span<const double> high, std::span<const double> low, std::size_t start,
                        const ResumeState& state, double acceleration, double maximum);

// State: [long flag, long factor, short factor, extreme point, SAR for the
// next bar (a positive price), last high, last low]. The factors after the
// start value: offset on reversal, then initial factor, step and maximum for
// long positions, then the same for short ones.
std::vector<double> sarext(std::span<const double> high, std::span<const double> low, double start_value,
                           double offset, double long_init, double long_step, double long_max, double short_init,
                           double short_step, double short_max);
std::optional<ResumeState> sarext_final_state(std::span<const double> high, std::span<const double> low,
                                              double start_value, double offset, double long_init,
                                              double long_step, double long_max, double short_init,
                                              double short_step, double short_max);
kernels::BatchState sarext_run(std::span<const double> high, std::span<const double> low, double start_value,
                               double offset, double long_init, double long_step, double long_max,
                               double short_init, double short_step, double short_max);
// Declines when start < 2; the start value is not needed once the state exists.
ResumeResult sarext_resume(std::span<const double> high, std::span<const double> low, std::size_t start,
                           const ResumeState& state, double offset, double long_init, double long_step,
                           double long_max, double short_init, double short_step, double short_max);

}  // namespace tarvo::indicators::trend
