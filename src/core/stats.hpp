#pragma once
// Descriptive statistics shared by the reductions (NaN marks a missing value)
// and the running sums and products of integer columns, which wrap in the
// width of the element.
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/column.hpp"

namespace tarvo::core {

namespace stats {

std::vector<double> non_nan(std::span<const double> values);

// Sums in NumPy's pairwise order: runs of at most 128 values in eight
// interleaved accumulators, longer runs split in halves (at a multiple of
// 8), starting from +0.0. NaN values count as 0, so the result equals NumPy's
// sum of the values with NaN replaced by 0 (pandas' skipping sum) bit for bit.
double pairwise_sum(std::span<const double> values);
float pairwise_sum(std::span<const float> values);

// The pairwise sum of the non-NaN values and how many there are.
struct SumCount {
  double sum;
  size_t count;
};
SumCount sum_count(std::span<const double> values);
// Mean of the non-NaN values (their pairwise sum, from -0.0, over their
// count); NaN when none.
double mean(std::span<const double> values);
// Pairwise sum over the non-NaN values x of (c - x)^2.
double sum_sq_dev(std::span<const double> values, double c);
// Whether the non-NaN values are all equal (0.0 and -0.0 alike) and finite,
// and there is at least one: their spread is exactly 0, whatever rounding
// residue the mean leaves in the deviations. Stops at the first difference.
bool finite_constant(std::span<const double> values);
// Sample variance (divisor n - 1) of the non-NaN values, two-pass; NaN below
// 2 values, 0 when they are a finite constant.
double var(std::span<const double> values);
// Standard error of the mean: sqrt(M / (n - 1) / n); NaN below 2 values, 0
// for a finite constant.
double sem(std::span<const double> values);

// Linear-interpolation quantiles of the non-NaN values, as a stable ascending
// sort of them places them: with pos = q (n - 1), lo = floor(pos) and
// hi = ceil(pos), v[lo] + (pos - lo) (v[hi] - v[lo]); a position that falls
// on a value (or between two equal infinities) gives that value. Found by
// selection, not a full sort. NaN when no value is present. Each q in [0, 1].
std::vector<double> quantiles(std::span<const double> values, std::span<const double> qs);
double quantile(std::span<const double> values, double q);
// Middle value for an odd count, (a + b) * 0.5 of the two middle ones for an
// even count; NaN when no value is present.
double median(std::span<const double> values);
// (x[i], y[i]) for i below the shorter length where neither is NaN.
std::vector<std::pair<double, double>> pairs(std::span<const double> x, std::span<const double> y);

// Sample covariance; NaN below 2 pairs.
double cov(std::span<const double> x, std::span<const double> y);
// Pearson correlation clamped to [-1, 1]; NaN below 2 pairs or with no spread
// (either side a finite constant).
double corr(std::span<const double> x, std::span<const double> y);
// Bias-corrected sample skewness (NaN below 3 values, 0 with no spread or a
// finite constant).
double skew(std::span<const double> values);
// Bias-corrected sample excess kurtosis (NaN below 4 values, 0 with no spread
// or a finite constant).
double kurt(std::span<const double> values);

template <class T>
T wrapping_add(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}
template <class T>
T wrapping_mul(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(a) * static_cast<U>(b)));
}

std::vector<int64_t> cumsum(std::span<const int64_t> values);
std::vector<int32_t> cumsum(std::span<const int32_t> values);
std::vector<int64_t> cumprod(std::span<const int64_t> values);
std::vector<int32_t> cumprod(std::span<const int32_t> values);

}  // namespace stats

namespace column {

// Running combination of an int64 or int32 column's present values. Without
// missing rows the whole-vector function runs alone; otherwise missing rows
// store 0, are skipped by the accumulation and stay missing under the shared
// validity.
//   column::cum(values, validity, stats::cumsum, stats::wrapping_add<int64_t>)
Column cum(std::span<const int64_t> values, const Validity& validity,
           std::vector<int64_t> (*whole)(std::span<const int64_t>), int64_t (*combine)(int64_t, int64_t));
Column cum(std::span<const int32_t> values, const Validity& validity,
           std::vector<int32_t> (*whole)(std::span<const int32_t>), int32_t (*combine)(int32_t, int32_t));

}  // namespace column

}  // namespace tarvo::core
