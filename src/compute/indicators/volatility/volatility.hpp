#pragma once
// True range and Wilder's average true range, plain and normalised by the
// close; historical volatility, the choppiness index and the mass index.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::volatility {

using kernels::ResumeResult;
using kernels::ResumeState;

// True range of a bar given the close before it. fmax is the IEEE maxNum, so
// a NaN term is passed over; NaN only when all three terms are NaN.
inline double true_range(double high, double low, double prev_close) {
  return kernels::max_num(kernels::max_num(high - low, std::fabs(high - prev_close)), std::fabs(low - prev_close));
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
// Either line with its walk's final state, from one pass (natr's handing
// its states along the rows to `along` where given).
kernels::BatchState atr_run(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                            std::size_t n);
kernels::BatchState natr_run(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                             std::size_t n, kernels::StatesAlong* along = nullptr);

// State of both averages: [the average true range after the last bar]; the
// walk's (walks.hpp atr_walk, natr_walk), which supertrend and the Keltner
// lines step, and whose final state and resume are the driver's. A resume
// declines at start 0: the first new bar needs the close before it.

// Sample standard deviation of n log returns, annualised for bars of
// `bar_minutes` minutes and `days_per_year` trading days: the walk of the
// returns' window sums (bands::walks::hv_walk) over the rows.
std::vector<double> hv(std::span<const double> values, std::size_t n, std::int64_t bar_minutes,
                       std::int64_t days_per_year);

// Choppiness: log10(sum of true ranges / window range) * 100 / log10(n).
// Its walk is bands::walks::chop_walk.
std::vector<double> chop(std::span<const double> high, std::span<const double> low, std::span<const double> close,
                         std::size_t n);

// Sum over n bars of EMA9(range) / EMA9(EMA9(range)) (MassWalk). State:
// [E1, E2, S, steps, the last n ratios oldest first], S being the window's
// running sum of its finite ratios (NaN and infinities are counted from the
// ratio list instead) and steps the bars since S was last re-anchored, as
// the simple average re-anchors it.
std::vector<double> mass_index(std::span<const double> high, std::span<const double> low, std::size_t n);
// mass_index with its final state, the ratios formed once; with `along`,
// the states along its rows besides (kernels::StatesAlong).
kernels::BatchState mass_index_run(std::span<const double> high, std::span<const double> low, std::size_t n,
                                   kernels::StatesAlong* along = nullptr);

}  // namespace tarvo::indicators::volatility
