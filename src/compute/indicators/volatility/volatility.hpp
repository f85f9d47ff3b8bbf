#pragma once
// True range and Wilder's average true range, plain and normalised by the close.
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::volatility {

using kernels::ResumeResult;
using kernels::ResumeState;

// True range of a bar given the close before it. fmax is the IEEE maxNum, so
// a NaN term is passed over; NaN only when all three terms are NaN.
inline double true_range(double high, double low, double prev_close) {
  return std::fmax(std::fmax(high - low, std::fabs(high - prev_close)), std::fabs(low - prev_close));
}

// NaN at bar 0, which has no previous close.
std::vector<double> tr(std::span<const double> high, std::span<const double> low, std::span<const double> close);

// The Wilder average of the true ranges, seeded by the mean of the first n
// valid ones (bars 1..n on clean input, so the first value stands at bar n).
std::vector<double> atr(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n);
// atr / close * 100; a close of 0 gives an infinite or NaN value.
std::vector<double> natr(std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, std::size_t n);

// State of both averages: [the average true range after the last bar].
std::optional<ResumeState> atr_final_state(std::span<const double> high, std::span<const double> low,
                                           std::span<const double> close, std::size_t n);
// Decline when start is 0: the first new bar needs the close before it.
ResumeResult atr_resume(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                        std::size_t n, std::size_t start, const ResumeState& state);
ResumeResult natr_resume(std::span<const double> high, std::span<const double> low,
                         std::span<const double> close, std::size_t n, std::size_t start, const ResumeState& state);

}  // namespace tarvo::indicators::volatility
