#pragma once
// Cascaded exponential averages (dema, tema, Tillson's t3) and the
// triangular average.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::ma {

using kernels::ResumeResult;
using kernels::ResumeState;

// 2 e1 - e2. State: [e1, e2].
std::vector<double> dema(std::span<const double> values, std::size_t n);
std::optional<ResumeState> dema_final_state(std::span<const double> values, std::size_t n);
ResumeResult dema_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state);

// (3 e1 - 3 e2) + e3. State: [e1, e2, e3], also the state of trix.
std::vector<double> tema(std::span<const double> values, std::size_t n);
std::optional<ResumeState> tema_final_state(std::span<const double> values, std::size_t n);
ResumeResult tema_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state);

// Six stages combined with volume factor v. State: [e1, ..., e6].
std::vector<double> t3(std::span<const double> values, std::size_t n, double v);
std::optional<ResumeState> t3_final_state(std::span<const double> values, std::size_t n);
ResumeResult t3_resume(std::span<const double> values, std::size_t n, std::size_t start, const ResumeState& state,
                       double v);

// Average over m2 = n/2 + 1 bars of averages over m1 = n - n/2 bars; no state.
std::vector<double> trima(std::span<const double> values, std::size_t n);

}  // namespace tarvo::indicators::ma
