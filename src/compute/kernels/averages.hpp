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

#include "compute/kernels/resume.hpp"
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

// sma bar by bar, as the pass of sma_walk that counts the values that are
// not finite apart (which gives sma's values whether or not such a value
// occurs): the window sum re-anchored once per n steps counted from the
// first output. Its six slots are the state of every line that continues a
// simple average: the finite sum, the NaN, +inf and -inf counts of the
// window, the steps since the last anchor and the first row with a value
// (-1 before it).
struct SmaWalk {
  std::size_t n;
  RunningSum w{};
  Anchor anchor{n};
  double lead = -1.0;
  static constexpr std::size_t kFloats = 6;

  // The average at row i; at(k) is the value at row k, for k from i - n on.
  template <class At>
  double push(std::size_t i, At&& at) {
    const double v = at(i);
    if (lead < 0.0 && !std::isnan(v)) lead = static_cast<double>(i);
    w.add(v);
    if (i >= n) w.remove(at(i - n));
    if (lead >= 0.0 && static_cast<double>(i) > lead + static_cast<double>(n - 1) && anchor.next()) {
      w.sum = 0.0;
      for (std::size_t k = i + 1 - n; k <= i; ++k)
        if (const double x = at(k); std::isfinite(x)) w.sum += x;
    }
    return mean(i);
  }
  // The average at the row i just pushed.
  double mean(std::size_t i) const { return i + 1 >= n ? w.mean(static_cast<double>(n)) : kNaN; }

  // The walk after rows 0 .. len - 1 without a push on every one: at the
  // last anchor (or the first output) the sum is the window's afresh, so the
  // walk starts there; before the first output, every row.
  template <class At>
  static SmaWalk end(std::size_t len, std::size_t n, At&& at) {
    SmaWalk s{n};
    std::size_t p = 0;
    while (p < len && std::isnan(at(p))) ++p;
    if (n == 0 || p == len || len - p < n) {
      for (std::size_t i = 0; i < len; ++i) s.push(i, at);
      return s;
    }
    const std::size_t first = p + n - 1, a = first + (len - 1 - first) / n * n;
    for (std::size_t k = a + 1 - n; k <= a; ++k) {
      const double x = at(k);
      if (std::isfinite(x)) s.w.sum += x;
      else s.w.add(x);
    }
    s.lead = static_cast<double>(p);
    for (std::size_t i = a + 1; i < len; ++i) s.push(i, at);
    return s;
  }
  // Writes the six slots; returns the slot after them.
  double* save(double* o) const {
    o[0] = w.sum;
    o[1] = static_cast<double>(w.nan);
    o[2] = static_cast<double>(w.pinf);
    o[3] = static_cast<double>(w.ninf);
    o[4] = static_cast<double>(anchor.steps);
    o[5] = lead;
    return o + 6;
  }
  // False for slots no walk of n over `row` rows leaves.
  bool load(const double* in, std::size_t row) {
    const double nd = static_cast<double>(n);
    auto count = [nd](double c) { return c >= 0.0 && c <= nd && c == std::floor(c); };
    if (!count(in[1]) || !count(in[2]) || !count(in[3]) || !count(in[4]) || in[4] >= nd) return false;
    if (in[1] + in[2] + in[3] > nd) return false;
    if (!(in[5] >= -1.0 && in[5] < static_cast<double>(row)) || in[5] != std::floor(in[5])) return false;
    w.sum = in[0];
    w.nan = static_cast<std::size_t>(in[1]);
    w.pinf = static_cast<std::size_t>(in[2]);
    w.ninf = static_cast<std::size_t>(in[3]);
    anchor.steps = static_cast<std::size_t>(in[4]);
    lead = in[5];
    return true;
  }
};

// SmaWalk after every value, without a walk over every bar: the sum from the
// last anchor's window on (it depends on no row before it) and the counts of
// the last window. n must be at least 1.
SmaWalk sma_walk_end(std::span<const double> values, std::size_t n);

// Whether a walk resumed at `start` finds every row it reads: the rows up to
// `reach` before start, or from the first row of the series when fewer were
// ever there. The walk's rows count from the series' first row, `origin`
// rows before values[0] (the rows a windowed frame has dropped).
inline bool reaches(std::size_t start, std::size_t origin, std::size_t reach) {
  return origin == 0 || start >= reach;
}

// A walk (push(row, at), load, save, kFloats) of one input continued over
// values from `start` on: the outputs and its next slots. Nothing when start
// is beyond the values, a row it reads was dropped, or the slots are not
// ones a walk of its kind leaves after `origin + start` rows.
template <class Walk>
ResumeResult resume_walk(Walk walk, std::span<const double> x, std::size_t start, std::span<const double> state,
                         std::size_t origin, std::size_t reach, std::size_t floats) {
  if (start > x.size() || state.size() < floats || !reaches(start, origin, reach) ||
      !walk.load(state.data(), origin + start))
    return std::nullopt;
  std::vector<double> out(x.size() - start);
  const double* v = x.data();
  for (std::size_t i = start; i < x.size(); ++i)
    out[i - start] = walk.push(origin + i, [v, origin](std::size_t k) { return v[k - origin]; });
  ResumeState next;
  next.reserve(floats + 1);
  next.resize(floats);
  walk.save(next.data());
  return Resumed{std::move(out), std::move(next)};
}

// A walk's slots, with room for the slot the indicator table adds.
template <class Walk>
ResumeState walk_state(const Walk& walk, std::size_t floats) {
  ResumeState st;
  st.reserve(floats + 1);
  st.resize(floats);
  walk.save(st.data());
  return st;
}

// Seeded by the mean of the first n valid values at the n-th of them, then
// advanced by rule over every later value (a NaN poisons the rest).
std::vector<double> sma_seeded(std::span<const double> values, std::size_t n, StepRule rule);

// (e1, e2, e3) of a three-stage EMA cascade after the last bar; nothing when
// n is 0 or the third stage is never seeded.
std::optional<std::array<double, 3>> ema_cascade_final(std::span<const double> values, std::size_t n);

}  // namespace tarvo::kernels
