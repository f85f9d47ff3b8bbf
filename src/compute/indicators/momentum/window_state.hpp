#pragma once
// Window sums carried from bar to bar as a resume state. Each sum keeps its
// finite values and counts NaN and the infinities apart
// (kernels::RunningSum), so a line recovers once a missing value has left
// its window, and is recomputed from the window once per window length of
// steps. A walk works in rows counted from the first row of the inputs'
// present tail; a resume handed rows from `origin` on reads row t at t -
// origin.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/averages.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::momentum::windows {

using kernels::kNaN;
using kernels::RunningSum;
using kernels::ResumeState;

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

// Whether a resume at `start` over rows handed from `origin` on has the rows
// it reads: `reach` rows before start, or every row of the tail before it.
inline bool has_rows(std::size_t start, std::size_t origin, std::size_t reach) {
  return start >= std::min(reach, origin + start);
}

// kernels::sma bar by bar over values formed from the rows (value(t) for
// row t, a pure function): the kernel's own walk, whose slots the lines
// built on simple averages keep.
using kernels::SmaWalk;

// The outputs and state of a resume.
inline kernels::ResumeResult resumed(std::vector<double> out, ResumeState st) {
  return kernels::Resumed{std::move(out), std::move(st)};
}

}  // namespace tarvo::indicators::momentum::windows
