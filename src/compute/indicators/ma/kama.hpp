#pragma once
// Kaufman's adaptive moving average.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::ma {

using kernels::ResumeResult;
using kernels::ResumeState;

// State: [the average, the noise sum of the last n absolute changes, the
// steps since that sum was last recomputed from its window].
inline constexpr std::size_t kKamaFloats = 3;

std::vector<double> kama(std::span<const double> values, std::size_t n);
std::optional<ResumeState> kama_final_state(std::span<const double> values, std::size_t n);
// kama with its final state, from one pass.
kernels::BatchState kama_run(std::span<const double> values, std::size_t n);
// Declines when start <= n: the noise window would reach before the series.
ResumeResult kama_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state);

}  // namespace tarvo::indicators::ma
