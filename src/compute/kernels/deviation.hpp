#pragma once
// The standard deviation every indicator line reads, from its variance:
// one rule for the sign and for a variance that is not a number.
#include <cmath>

namespace tarvo::kernels {

// What a variance that is not a number gives: NaN (Keep), or 0 (Zero) for
// the lines that read a deviation as maxNum(v, 0).
enum class NanVariance { Keep, Zero };

// k deviations from a variance v; 0 for a v of 0 or below.
template <NanVariance Nan = NanVariance::Keep>
inline double deviation(double v, double k = 1.0) {
  if constexpr (Nan == NanVariance::Zero) {
    return k * std::sqrt(v > 0.0 ? v : 0.0);
  } else {
    if (std::isnan(v)) return v;
    return v > 0.0 ? k * std::sqrt(v) : 0.0;
  }
}

// The variance of n values (nd) from their sum s and sum of squares q, over
// the divisor d: nd for the population, nd - 1 for a sample.
inline double sums_variance(double s, double q, double nd, double d) { return (q - (s * s) / nd) / d; }

}  // namespace tarvo::kernels
