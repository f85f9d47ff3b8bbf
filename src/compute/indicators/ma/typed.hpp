#pragma once
// The moving average chosen by a type code, its warm-up, and the moving
// average with a variable period.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

// From row type_lookback(max_period, matype) on, the average whose period is
// the row's period value (truncated towards zero, NaN as 0, clamped into
// [min_period, max_period]); each average starts where its first value falls
// on that row. NaN before, and everywhere when the series is that short. One
// average of each period met is computed at a time, so memory stays linear
// in the rows.
std::vector<double> mavp(std::span<const double> values, std::span<const double> periods, std::size_t min_period,
                         std::size_t max_period, std::uint64_t matype);

}  // namespace tarvo::indicators::ma
