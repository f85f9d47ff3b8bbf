#pragma once
// Rolling statistics offered as indicators: population variance and standard
// deviation, the least-squares line with its read-outs, beta and correlation.
// Running sums over n values, taken afresh from the window at the first
// output and once per n bars after it. A value that is not finite (NaN or an
// infinity) is counted apart from the sums: a window holding one gives NaN,
// and the line recovers once it has left the window.
//
// Each line's final-state and resume forms continue the batch's own walk
// (its sums, the count of values not finite, the steps since the last fresh
// window), bit for bit. A resume reads the rows up to n before
// start (the leaving values) and takes `origin`, the rows dropped from the
// front of the series since it began, to know where the first output falls.
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/kernels/resume.hpp"

namespace tarvo::indicators::statistic {

using kernels::ResumeResult;
using kernels::ResumeState;

// Population variance over n values; not clamped, so rounding may leave a
// tiny negative value.
std::vector<double> rolling_var(std::span<const double> values, std::size_t n);
// k times the population standard deviation; a variance of 0 or below gives 0.
std::vector<double> stddev(std::span<const double> values, std::size_t n, double k);

// Least-squares line over each window of n values: (slope per bar, fitted
// value at the oldest bar of the window).
std::pair<std::vector<double>, std::vector<double>> linreg_fit(std::span<const double> values, std::size_t n);

// What a least-squares line gives per bar: the fitted value at the newest
// bar (one bar past it when ahead), the slope, the intercept (the fitted
// value at the oldest bar) or the slope's angle in degrees.
enum class FitRead { At, Slope, Intercept, Angle };
// The read-out of the fit over each window of n values; `ahead` moves the
// fitted value one bar past the window (tsf), and only it.
std::vector<double> fit_line(std::span<const double> values, std::size_t n, FitRead read, bool ahead = false);
// The least-squares line's fitted value at the newest bar (bands read it).
inline std::vector<double> linearreg(std::span<const double> values, std::size_t n) {
  return fit_line(values, n, FitRead::At);
}

// Slope of the second series' one-bar returns regressed on the first's, over
// n returns; needs n + 1 values.
std::vector<double> beta(std::span<const double> x, std::span<const double> y, std::size_t n);
// Pearson correlation of the two series over n values.
std::vector<double> correl(std::span<const double> x, std::span<const double> y, std::size_t n);

// Their final-state and resume forms are those of their walks
// (counted.hpp): the variance's and the deviation's state is [sum, sum of
// squares, values not finite among the n - 1 newest values, steps]; the
// least-squares lines' [sum, age-weighted sum, values not finite in the
// window, steps]; correlation's [SX, SY, SXX, SYY, SXY, pairs not finite,
// steps]; beta's [SX, SY, SXX, SXY, returns not finite among the n - 1
// newest, steps]. There is no state before the first output.

}  // namespace tarvo::indicators::statistic
