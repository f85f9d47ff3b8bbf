#pragma once
// Window extremes and sums: the plain window sum, the positions of the window
// maximum and minimum, the highest value, the midpoint family and pivots.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_extreme.hpp"

namespace tarvo::indicators::statistic {

using kernels::ResumeResult;
using kernels::ResumeState;

// Sum of the n values ending at each bar: a running sum taken afresh at the
// first output and once per n bars after it. NaN and the infinities are
// counted apart (NaN while a NaN or both infinities are in the window, the
// infinity while one kind is), so the sum recovers once they have left.
// State: [sum of the finite values, NaN count, +inf count, -inf count, steps
// since the last fresh sum]; a resume reads the n rows before start.
std::vector<double> sum(std::span<const double> values, std::size_t n);

// Position of the largest (Max) or smallest value of the n rows ending at
// each row, counted from the series' first row (a resume's rows begin at
// its origin). A rescan keeps the earliest of equal extremes; a new row
// equal to the extreme takes over; a rescan that starts on a NaN row holds
// it. State: [position of the extreme, its value] (kernels::walk::
// ExtremeField: a position that is not a row handed is rescanned). A resume
// reads the n - 1 rows before start.
template <bool Max>
using IndexExtreme = kernels::WindowExtreme<Max, kernels::Ties::ScanEarliest, kernels::Gaps::HeldAtScan>;
template <bool Max>
struct IndexWalk {
  static constexpr bool kPositions = true;
  std::span<const double> x;
  std::size_t n;
  kernels::walk::Extreme<IndexExtreme<Max>> ex{};
  std::size_t origin = 0;

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return n > 0 ? n - 1 : std::size_t(-1); }
  std::size_t reach() const { return n > 0 ? n - 1 : 0; }
  void place(std::size_t o, std::size_t) { origin = o; }
  auto fields() { return kernels::walk::fields(kernels::walk::ExtremeField<IndexExtreme<Max>>{ex, origin, x.size()}); }
  void fresh(std::size_t b) {
    ex.e = {};
    slide(b);
  }
  void slide(std::size_t b) { ex.e.advance(x, b + 1 - n, b); }
  double value() const { return static_cast<double>(origin + ex.e.pos); }
};
using MaxIndexWalk = IndexWalk<true>;
using MinIndexWalk = IndexWalk<false>;

std::vector<double> maxindex(std::span<const double> values, std::size_t n);
std::vector<double> minindex(std::span<const double> values, std::size_t n);
kernels::BatchState maxindex_run(std::span<const double> values, std::size_t n);
kernels::BatchState minindex_run(std::span<const double> values, std::size_t n);

// Rolling maximum of the last n values.
std::vector<double> hhv(std::span<const double> values, std::size_t n);

// Highest high and lowest low of the n bars ending at each bar, over the
// first len bars.
struct Extremes {
  std::vector<double> hh, ll;
};
Extremes extremes(std::span<const double> high, std::span<const double> low, std::size_t len, std::size_t n);

// (highest high + lowest low) / 2 over n bars, as long as high; the midpoint
// is the same over one series.
std::vector<double> midprice(std::span<const double> high, std::span<const double> low, std::size_t n);
std::vector<double> midpoint(std::span<const double> values, std::size_t n);

// The pivot value at the bar that confirms it, `right` bars after the pivot.
std::vector<double> pivot(std::span<const double> values, std::size_t left, std::size_t right, bool is_high);

}  // namespace tarvo::indicators::statistic
