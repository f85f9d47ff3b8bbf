#pragma once
// Shared averaging kernels: the simple moving average, the seeded recursive
// average and the final values of a three-stage EMA cascade.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::kernels {

// Mean of the n values ending at each bar; NaN where the window holds a NaN
// or before the first full window after the leading NaN.
std::vector<double> sma(std::span<const double> values, std::size_t n);

// What sma's walk leaves after the last bar: the window's sum as it last
// formed it and the steps since its last anchor.
struct SmaEnd {
  double sum;
  std::size_t steps;
};
// sma with its end, where it has a first output and every value from the
// first present one on is finite (no end otherwise).
std::pair<std::vector<double>, std::optional<SmaEnd>> sma_run(std::span<const double> values, std::size_t n);
// The same end without the outputs and without a walk over every bar: the
// last anchor's window summed afresh in order, then the running update
// after it. Also the end of a window sum kept as a running sum of the finite
// values with the others counted apart, which on such values is the same.
std::optional<SmaEnd> sma_end(std::span<const double> values, std::size_t n);

// The walk behind sma over values formed bar by bar (value(i) for i < len,
// a pure function): emit(i, mean) for every bar from the first full window
// after the leading NaN on. When a value that is not finite entered the sum,
// every bar i >= n - 1 is emitted again by the pass that counts those apart
// (NaN where its window holds one), so emit must overwrite.
template <class Value, class Emit>
void sma_walk(std::size_t len, std::size_t n, Value&& value, Emit&& emit) {
  if (n == 0 || n > len) return;
  std::size_t p = 0;
  while (p < len && std::isnan(value(p))) ++p;
  if (len - p < n) return;
  const double nd = static_cast<double>(n);
  auto total = [&](std::size_t from) {
    double t = 0.0;
    for (std::size_t k = from; k < from + n; ++k) t += value(k);
    return t;
  };
  const std::size_t first = p + n - 1;  // the first output
  double sum = total(p);
  emit(first, sum / nd);
  // Blocks of n bars: the running update up to the next anchor, where the
  // sum is taken afresh from the window.
  bool finite = true;
  for (std::size_t anchor = first + n;; anchor += n) {
    const std::size_t end = std::min(anchor, len);
    for (std::size_t i = anchor - n + 1; i < end; ++i) {
      sum += value(i);
      sum -= value(i - n);
      emit(i, sum / nd);
    }
    finite = finite && std::isfinite(sum);
    if (anchor >= len) break;
    sum = total(anchor + 1 - n);
    emit(anchor, sum / nd);
  }
  if (finite) return;
  // A NaN or an infinity entered the sum: redo with the values that are not
  // finite counted apart, so windows recover once they have left, anchored
  // at the same bars.
  RunningSum w;
  Anchor anchor{n};
  for (std::size_t i = 0; i < len; ++i) {
    w.add(value(i));
    if (i >= n) w.remove(value(i - n));
    if (i > first && anchor.next()) {
      w.sum = 0.0;
      for (std::size_t k = i + 1 - n; k <= i; ++k)
        if (const double v = value(k); std::isfinite(v)) w.sum += v;
    }
    if (i + 1 >= n) emit(i, w.mean(nd));
  }
}

// Seeded by the mean of the first n valid values at the n-th of them, then
// advanced by rule over every later value (a NaN poisons the rest).
std::vector<double> sma_seeded(std::span<const double> values, std::size_t n, StepRule rule);

// (e1, e2, e3) of a three-stage EMA cascade after the last bar; nothing when
// n is 0 or the third stage is never seeded.
std::optional<std::array<double, 3>> ema_cascade_final(std::span<const double> values, std::size_t n);

}  // namespace tarvo::kernels
