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

}  // namespace tarvo::indicators::ma
