#pragma once
// Running window sums that keep NaN and the two infinities out of the finite
// sum and count them instead, so a window recovers once they have left it.
#include <cmath>
#include <cstddef>
#include <optional>

#include "compute/kernels/seeded.hpp"

namespace tarvo::kernels {

// A count read back from a state: a whole number from 0 to most (and below
// 2^53, beyond any row count, so that it converts exactly).
inline std::optional<std::size_t> count_slot(double c, double most) {
  if (!(c >= 0.0 && c <= most && c < 9007199254740992.0) || c != std::floor(c)) return std::nullopt;
  return static_cast<std::size_t>(c);
}
inline std::optional<std::size_t> count_slot(double c, std::size_t most) {
  return count_slot(c, static_cast<double>(most));
}

// Squares: whether the sum of squares is kept too (for a deviation).
template <bool Squares>
struct WindowSumOf {
  double sum = 0.0;
  double sq = 0.0;  // sum of squares, for the standard deviation
  std::size_t nan = 0, pinf = 0, ninf = 0;

  void add(double v) {
    if (std::isnan(v)) ++nan;
    else if (v == INFINITY) ++pinf;
    else if (v == -INFINITY) ++ninf;
    else {
      sum += v;
      if constexpr (Squares) sq += v * v;
    }
  }
  void remove(double v) {
    if (std::isnan(v)) --nan;
    else if (v == INFINITY) --pinf;
    else if (v == -INFINITY) --ninf;
    else {
      sum -= v;
      if constexpr (Squares) sq -= v * v;
    }
  }
  bool finite() const { return nan == 0 && pinf == 0 && ninf == 0; }
  bool clean() const { return finite(); }
  // add and remove with the finite case first, one test on the path most
  // bars take; enter returns the value as the finite sum took it (0 for one
  // it counted).
  double enter(double v) {
    if (std::isfinite(v)) [[likely]] {
      sum += v;
      if constexpr (Squares) sq += v * v;
      return v;
    }
    add(v);
    return 0.0;
  }
  void leave(double v) {
    if (std::isfinite(v)) [[likely]] {
      sum -= v;
      if constexpr (Squares) sq -= v * v;
    } else {
      remove(v);
    }
  }
  // The window's sum as the plain formula gives it: NaN with a NaN or both
  // infinities inside, the infinity when only one kind is inside.
  double total() const {
    if (nan != 0 || (pinf != 0 && ninf != 0)) return kNaN;
    if (pinf != 0) return INFINITY;
    if (ninf != 0) return -INFINITY;
    return sum;
  }
  // Recomputes the finite sums from the window's own values, in bar order;
  // the counts are exact and stay.
  void reanchor(const double* first, std::size_t n) {
    sum = 0.0;
    sq = 0.0;
    for (std::size_t k = 0; k < n; ++k)
      if (std::isfinite(first[k])) {
        sum += first[k];
        if constexpr (Squares) sq += first[k] * first[k];
      }
  }
  // The sum alone as the four slots of a state: the finite sum, then the
  // NaN, +inf and -inf counts.
  static constexpr std::size_t kFloats = 4;
  // Returns the slot after them.
  double* save(double* o) const
    requires(!Squares)
  {
    o[0] = sum;
    o[1] = static_cast<double>(nan);
    o[2] = static_cast<double>(pinf);
    o[3] = static_cast<double>(ninf);
    return o + kFloats;
  }
  // False for counts no window of n values holds.
  bool load(const double* in, std::size_t n)
    requires(!Squares)
  {
    const auto a = count_slot(in[1], n), b = count_slot(in[2], n), c = count_slot(in[3], n);
    if (!a || !b || !c) return false;
    sum = in[0];
    nan = *a;
    pinf = *b;
    ninf = *c;
    return true;
  }
  // The window mean as the plain formula gives it: NaN with a NaN or both
  // infinities inside, the infinity when only one kind is inside.
  double mean(double n) const {
    if (nan != 0 || (pinf != 0 && ninf != 0)) return kNaN;
    if (pinf != 0) return INFINITY;
    if (ninf != 0) return -INFINITY;
    return sum / n;
  }
};

using WindowSum = WindowSumOf<true>;
using RunningSum = WindowSumOf<false>;  // the sum alone

// Re-anchoring of running window sums. A sum that is only added to and
// subtracted from keeps the rounding of values that left the window long ago
// (a stretch near 10^6 leaves residue larger than a later window near 1), so
// once per window length of steps, counted from the kernel's first output,
// the sums are recomputed from the window's values; between anchors the
// running update is unchanged. `steps` is what a resume state carries.
struct Anchor {
  std::size_t n;
  std::size_t steps = 0;  // steps since the first output or the last anchor
  // Advances one step; true when this step recomputes.
  bool next() {
    if (++steps != n) return false;
    steps = 0;
    return true;
  }
};

// The bars after a kernel's first output at `first`, up to len: step(i) on
// each, but anchored(i) on first + n, first + 2n, ... (the bars where Anchor
// recomputes), so the running loop between anchors carries no test.
template <class Step, class Anchored>
void anchored_steps(std::size_t first, std::size_t len, std::size_t n, Step&& step, Anchored&& anchored) {
  std::size_t i = first + 1;
  for (std::size_t a = first + n; i < len; a += n) {
    const std::size_t end = a < len ? a : len;
    for (; i < end; ++i) step(i);
    if (i < len) anchored(i++);
  }
}

// The same walk for a running update, a recomputation from the window and
// an output: each bar advance(i), on the anchor bars recompute(i), put(i).
template <class Advance, class Recompute, class Put>
void reanchored_walk(std::size_t first, std::size_t len, std::size_t n, Advance&& advance, Recompute&& recompute,
                     Put&& put) {
  anchored_steps(
      first, len, n,
      [&](std::size_t i) {
        advance(i);
        put(i);
      },
      [&](std::size_t i) {
        advance(i);
        recompute(i);
        put(i);
      });
}

// The sum of f(j) over [from, to) for a re-anchoring: four partial sums
// over every fourth bar, combined at the end, so the recomputation costs a
// quarter of a plain sum's chain of additions.
template <class F>
double lanes_total(std::size_t from, std::size_t to, F&& f) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  std::size_t j = from;
  for (; j + 4 <= to; j += 4) {
    s0 += f(j);
    s1 += f(j + 1);
    s2 += f(j + 2);
    s3 += f(j + 3);
  }
  if (j < to) s0 += f(j++);
  if (j < to) s1 += f(j++);
  if (j < to) s2 += f(j++);
  return (s0 + s1) + (s2 + s3);
}

// Plain sum of n values in bar order, from 0.0.
inline double window_total(const double* first, std::size_t n) {
  double s = 0.0;
  for (std::size_t k = 0; k < n; ++k) s += first[k];
  return s;
}

}  // namespace tarvo::kernels
