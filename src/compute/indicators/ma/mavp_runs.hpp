#pragma once
// The variable-period average over the cascaded EMA types and KAMA in one
// pass.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::ma {

// The widest registers the lanes may be stepped in (each where the machine
// has them): every set gives the same bits.
enum class LaneSet { Plain, Avx2, Avx512 };

// Over DEMA (3), TEMA (4) and T3 (8): ma::mavp's values and
// ma::mavp_final_state's state from one pass that steps every period's
// stages side by side. Nothing for another type, or unless every period's
// cascade is first seeded on the row of the first output (missing values in
// the first windows), or the series is that short.
std::optional<kernels::BatchState> mavp_cascade_run(std::span<const double> values, std::span<const double> periods,
                                                    std::size_t min_period, std::size_t max_period,
                                                    std::uint64_t matype, LaneSet widest = LaneSet::Avx512);

// Over KAMA (6): the same from one pass that steps every period's walk
// side by side (its slides eight periods to a register, its re-anchored
// noise sums by the walk's own window sum). Nothing unless every period has
// a first value, when the series is no longer than the longest period, or
// where the machine lacks AVX-512 (there a walk per period is as quick)
// unless Plain asks for the pass one lane at a time.
std::optional<kernels::BatchState> mavp_kama_run(std::span<const double> values, std::span<const double> periods,
                                                 std::size_t min_period, std::size_t max_period,
                                                 LaneSet widest = LaneSet::Avx512);

}  // namespace tarvo::indicators::ma
