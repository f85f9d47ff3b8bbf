#pragma once
// Rolling statistics offered as indicators: population variance and standard
// deviation, the least-squares line with its read-outs, beta and correlation.
// Plain running sums over exactly n values with no NaN bookkeeping: a NaN
// input makes its own output and every later one NaN. Stateless: after new
// bars the directive engine recomputes them over a lookback slice.
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace tarvo::indicators::statistic {

// Population variance over n values; not clamped, so rounding may leave a
// tiny negative value.
std::vector<double> rolling_var(std::span<const double> values, std::size_t n);
// k times the population standard deviation; a variance of 0 or below gives 0.
std::vector<double> stddev(std::span<const double> values, std::size_t n, double k);

// Least-squares line over each window of n values: (slope per bar, fitted
// value at the oldest bar of the window).
std::pair<std::vector<double>, std::vector<double>> linreg_fit(std::span<const double> values, std::size_t n);
std::vector<double> linearreg(std::span<const double> values, std::size_t n);
std::vector<double> linearreg_slope(std::span<const double> values, std::size_t n);
std::vector<double> linearreg_intercept(std::span<const double> values, std::size_t n);
std::vector<double> linearreg_angle(std::span<const double> values, std::size_t n);
std::vector<double> tsf(std::span<const double> values, std::size_t n);

// Slope of the second series' one-bar returns regressed on the first's, over
// n returns; needs n + 1 values.
std::vector<double> beta(std::span<const double> x, std::span<const double> y, std::size_t n);
// Pearson correlation of the two series over n values.
std::vector<double> correl(std::span<const double> x, std::span<const double> y, std::size_t n);

}  // namespace tarvo::indicators::statistic
