#pragma once
// Moving averages: the exponential and Wilder averages with their resume
// forms, and the stateless weighted, Hull, Arnaud Legoux, symmetric,
// volume-weighted averages and the bull-bear index.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::ma {

using kernels::ResumeResult;
using kernels::ResumeState;

// State: [the average after the last bar].
std::vector<double> ema(std::span<const double> values, std::size_t n);
std::optional<ResumeState> ema_final_state(std::span<const double> values, std::size_t n);
ResumeResult ema_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state);

// State: [the smoothed average after the last bar].
std::vector<double> smma(std::span<const double> values, std::size_t n);
std::optional<ResumeState> smma_final_state(std::span<const double> values, std::size_t n);
ResumeResult smma_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state);

// Linearly weighted (newest bar weighs n); leading NaN are skipped.
std::vector<double> wma(std::span<const double> values, std::size_t n);
// Hull: wma over sqrt(n) bars of 2 wma(n/2) - wma(n).
std::vector<double> hma(std::span<const double> values, std::size_t n);
// Arnaud Legoux: Gaussian weights centred at offset (n - 1), width n/sigma.
std::vector<double> alma(std::span<const double> values, std::size_t n, double offset, double sigma);
// Symmetric weights 1, 2, 2, 1 over four bars.
std::vector<double> swma(std::span<const double> values);
// Volume weighted; NaN where the window's volume is exactly 0.
std::vector<double> vwma(std::span<const double> close, std::span<const double> volume, std::size_t n);
// Bull-bear index: the mean of four simple averages.
std::vector<double> bbi(std::span<const double> values, std::size_t p1, std::size_t p2, std::size_t p3,
                        std::size_t p4);

}  // namespace tarvo::indicators::ma
