#pragma once
// The moving average with a variable period: its line, and its line with its
// state from one pass over the EMA types, KAMA and MAMA.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::ma {

// From row type_lookback(max_period, matype) on, the average whose period is
// the row's period value (truncated towards zero, NaN as 0, clamped into
// [min_period, max_period]); each average starts where its first value falls
// on that row. NaN before, and everywhere when the series is that short. One
// average of each period met is computed at a time, so memory stays linear
// in the rows.
std::vector<double> mavp(std::span<const double> values, std::span<const double> periods, std::size_t min_period,
                         std::size_t max_period, std::uint64_t matype);

// A row's period as mavp reads it: truncated towards zero, NaN as 0, values
// beyond the signed range as its bounds, then clamped into [lo, hi].
inline std::size_t mavp_period(double p, std::size_t lo, std::size_t hi) {
  // Within the range, the truncation alone.
  if (p >= static_cast<double>(lo) && p < static_cast<double>(hi) + 1.0) return static_cast<std::size_t>(p);
  std::int64_t v = 0;
  if (std::isnan(p)) v = 0;
  else if (p >= 9223372036854775808.0) v = std::numeric_limits<std::int64_t>::max();
  else if (p < -9223372036854775808.0) v = std::numeric_limits<std::int64_t>::min();
  else v = static_cast<std::int64_t>(p);
  if (v < 0 || static_cast<std::uint64_t>(v) < lo) return lo;
  return static_cast<std::uint64_t>(v) > hi ? hi : static_cast<std::size_t>(v);
}

// mavp and the walk's final state (mavp_walk.hpp): over KAMA every period's
// walk in one pass (mavp_kama_run) where it serves, over MAMA the walk's own
// pass, else the line, then the state. With `along`, over KAMA and MAMA the
// states along the rows too: KAMA's lanes kept as the pass passes each row,
// MAMA's walk copied there.
kernels::BatchState mavp_typed_run(std::span<const double> values, std::span<const double> periods,
                                   std::size_t min_period, std::size_t max_period, std::uint64_t matype,
                                   kernels::StatesAlong* along = nullptr);
// Over EMAs (type 1), the values and final state above from one pass over the
// values that steps every period's average, each from the row it is seeded
// on (later than the first output where its first window misses values);
// nothing where a period is never seeded. With `along` (a first read's
// request), the states along the rows too: every period's at each row kept.
std::optional<kernels::BatchState> mavp_ema_run(std::span<const double> values, std::span<const double> periods,
                                                std::size_t min_period, std::size_t max_period,
                                                kernels::StatesAlong* along = nullptr);

// The widest registers the lanes may be stepped in (each where the machine
// has them): every set gives the same bits.
enum class LaneSet { Plain, Avx2, Avx512 };

// Over DEMA (3), TEMA (4) and T3 (8): ma::mavp's values and
// ma::mavp_final_state's state from one pass that steps every period's
// stages side by side, each cascade from the row it is seeded or lost on.
// Nothing for another type, where a period's cascade is neither seeded nor
// lost, or the series is that short. With `along`, the states along the rows
// too.
std::optional<kernels::BatchState> mavp_cascade_run(std::span<const double> values, std::span<const double> periods,
                                                    std::size_t min_period, std::size_t max_period,
                                                    std::uint64_t matype, LaneSet widest = LaneSet::Avx512,
                                                    kernels::StatesAlong* along = nullptr);

// Whether one of the two above serves these values and periods (type 1, 3,
// 4 or 8 whose every period's cascade is seeded or lost), or mavp_kama_run
// asked for the states (type 6), or MAMA's walk has a state (type 7): a
// first read then has its states along the rows.
bool mavp_lanes_serve(std::span<const double> values, std::size_t min_period, std::size_t max_period,
                      std::uint64_t matype);

// Over KAMA (6): the same from one pass that steps every period's walk
// side by side (its slides eight periods to a register, its re-anchored
// noise sums by the walk's own window sum). Nothing unless every period has
// a first value, when the series is no longer than the longest period, or
// where the machine lacks AVX-512 (there a walk per period is as quick)
// unless Plain asks for the pass one lane at a time or `along` for the
// states along the rows (the walks per period keep none): the pass then
// hands those out too.
std::optional<kernels::BatchState> mavp_kama_run(std::span<const double> values, std::span<const double> periods,
                                                 std::size_t min_period, std::size_t max_period,
                                                 LaneSet widest = LaneSet::Avx512,
                                                 kernels::StatesAlong* along = nullptr);

}  // namespace tarvo::indicators::ma
