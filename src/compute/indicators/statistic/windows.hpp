#pragma once
// The plain window sum and the positions of the window maximum and minimum.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::math_ops {

using kernels::ResumeResult;
using kernels::ResumeState;

// Sum of the n values ending at each bar, kept as one running sum that is
// never recomputed: a NaN (or an infinity later taken out) poisons the rest.
std::vector<double> sum(std::span<const double> values, std::size_t n);

// Position of the largest (smallest) value of the n bars ending at each bar.
// A rescan keeps the earliest of equal extremes; a new bar equal to the
// extreme takes over. State: [position of the extreme, its value].
std::vector<double> maxindex(std::span<const double> values, std::size_t n);
std::vector<double> minindex(std::span<const double> values, std::size_t n);
std::optional<ResumeState> maxindex_final_state(std::span<const double> values, std::size_t n);
std::optional<ResumeState> minindex_final_state(std::span<const double> values, std::size_t n);
// offset: bars removed from the front since positions were first counted;
// outputs and state keep that numbering. Declines when n is 0 or start < n - 1.
ResumeResult maxindex_resume(std::span<const double> values, std::size_t n, std::size_t start, std::size_t offset,
                             const ResumeState& state);
ResumeResult minindex_resume(std::span<const double> values, std::size_t n, std::size_t start, std::size_t offset,
                             const ResumeState& state);

}  // namespace tarvo::indicators::math_ops
