#pragma once
// The moving average chosen by a type code: its batch line, its warm-up, and
// the joining of several averages' states. The average's walk, its state and
// its resume are ma::TypedAverage and ma::TypedWalk (typed_walk.hpp).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::ma {

// 0 SMA, 1 EMA, 2 WMA, 3 DEMA, 4 TEMA, 5 TRIMA, 6 KAMA, 7 MAMA (fast limit
// 0.5, slow 0.05; the period is not used), 8 T3 (volume factor 0.7). The
// directive binder refuses other codes; here they give the SMA.
inline constexpr std::uint64_t kMaTypes = 9;

// The average of type code matype over period n, as long as values.
std::vector<double> by_type(std::span<const double> values, std::size_t n, std::uint64_t matype);

// Its warm-up rows: n - 1 (0 for n 0) scaled by the stages, n for KAMA, 32 for
// MAMA; saturates instead of wrapping.
std::uint64_t type_lookback(std::uint64_t n, std::uint64_t matype);

// The states of several averages laid end to end; nothing when one is absent.
std::optional<kernels::ResumeState> joined_states(std::initializer_list<std::optional<kernels::ResumeState>> parts);

}  // namespace tarvo::indicators::ma
