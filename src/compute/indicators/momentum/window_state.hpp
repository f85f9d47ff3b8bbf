#pragma once
// The window sums' passes the momentum walks share: a window's finite values
// summed afresh, and the counts of those that are not finite (each sum keeps
// NaN and the infinities apart, kernels::RunningSum, so a line recovers once
// a missing value has left its window).
#include <cmath>
#include <cstddef>

#include "compute/kernels/averages.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::momentum::windows {

using kernels::kNaN;
using kernels::RunningSum;

// The finite values of f over [from, to), in order from 0.0.
template <class F>
double finite_total(std::size_t from, std::size_t to, F&& f) {
  double s = 0.0;
  for (std::size_t k = from; k < to; ++k)
    if (const double v = f(k); std::isfinite(v)) s += v;
  return s;
}

// The same in the four lanes of kernels::lanes_total (a value that is not
// finite adds 0).
template <class F>
double finite_lanes(std::size_t from, std::size_t to, F&& f) {
  return kernels::lanes_total(from, to, [&f](std::size_t k) {
    const double v = f(k);
    return std::isfinite(v) ? v : 0.0;
  });
}

// Only the counts of the values of f over [from, to) that are not finite;
// the sum stays.
template <class F>
void count_apart(RunningSum& w, std::size_t from, std::size_t to, F&& f) {
  for (std::size_t k = from; k < to; ++k)
    if (const double v = f(k); !std::isfinite(v)) w.add(v);
}

}  // namespace tarvo::indicators::momentum::windows
