#pragma once
// Running window sums that keep NaN and the two infinities out of the finite
// sum and count them instead, so a window recovers once they have left it.
#include <cmath>
#include <cstddef>

#include "compute/kernels/seeded.hpp"

namespace tarvo::kernels {

struct WindowSum {
  double sum = 0.0;
  double sq = 0.0;  // sum of squares, for the standard deviation
  std::size_t nan = 0, pinf = 0, ninf = 0;

  void add(double v) {
    if (std::isnan(v)) ++nan;
    else if (v == INFINITY) ++pinf;
    else if (v == -INFINITY) ++ninf;
    else { sum += v; sq += v * v; }
  }
  void remove(double v) {
    if (std::isnan(v)) --nan;
    else if (v == INFINITY) --pinf;
    else if (v == -INFINITY) --ninf;
    else { sum -= v; sq -= v * v; }
  }
  bool finite() const { return nan == 0 && pinf == 0 && ninf == 0; }
  // The window mean as the plain formula gives it: NaN with a NaN or both
  // infinities inside, the infinity when only one kind is inside.
  double mean(double n) const {
    if (nan != 0 || (pinf != 0 && ninf != 0)) return kNaN;
    if (pinf != 0) return INFINITY;
    if (ninf != 0) return -INFINITY;
    return sum / n;
  }
};

}  // namespace tarvo::kernels
