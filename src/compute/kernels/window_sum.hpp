#pragma once
// Running window sums that keep NaN and the two infinities out of the finite
// sum and count them instead, so a window recovers once they have left it.
#include <cmath>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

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

using RunningSum = WindowSumOf<false>;  // the sum alone

// The sums of a window taken as they are, nothing counted apart; the next
// anchor's sums formed beside them; and whether they were finite at every
// re-anchoring so far.
struct PlainSums {
  double sum = 0.0, sq = 0.0;
  double formed = 0.0, formed_sq = 0.0;
  bool finite_so_far = true;
};

// The window sum of the simple average and of the mean with its deviation
// (the finite sum, with Squares the sum of squares too), moved along the
// rows as every form of those lines moves it: a row's value enters, then the
// value of the row leaving the window goes. Taken afresh (at the first
// output, and re-anchored once per n rows after it, counted in rows by the
// one who moves it), the sums are the window's finite values added in row
// order from 0. at(k) is the value of row k.
//
// With Counts, NaN and each infinity are counted apart. Without (for a batch
// while every value is finite), every value is taken as it is, and the next
// anchor's sums are formed beside the running ones from the fresh sums on
// (the same additions in the same order), so re-anchoring costs no second
// pass over the window; a value that is not finite, once it entered the
// sums, keeps them so up to the next re-anchoring, which notes it, so it
// shows at the end (clean() false) and the batch takes the counted walk.
template <bool Counts, bool Squares>
struct SlidingSum : std::conditional_t<Counts, WindowSumOf<Squares>, PlainSums> {
  using Base = std::conditional_t<Counts, WindowSumOf<Squares>, PlainSums>;

  // The window [b + 1 - n, b] afresh.
  template <class At>
  void fresh(std::size_t b, std::size_t n, const At& at) {
    static_cast<Base&>(*this) = {};
    for (std::size_t k = b + 1 - n; k <= b; ++k) enter(at(k));
  }
  // Moved on to the window ending at row b.
  template <class At>
  void slide(std::size_t b, std::size_t n, const At& at) {
    const double v = at(b);
    enter(v);
    leave(at(b - n));
    if constexpr (!Counts) {
      this->formed += v;
      if constexpr (Squares) this->formed_sq += v * v;
    }
  }
  // Moved on to row b, then taken afresh.
  template <class At>
  void anchor(std::size_t b, std::size_t n, const At& at) {
    if constexpr (Counts) {
      slide(b, n, at);
      this->sum = 0.0;
      if constexpr (Squares) this->sq = 0.0;
      for (std::size_t k = b + 1 - n; k <= b; ++k)
        if (const double v = at(k); std::isfinite(v)) {
          this->sum += v;
          if constexpr (Squares) this->sq += v * v;
        }
    } else {
      // n rows after the fresh sums, the sums formed since cover the window.
      this->finite_so_far = this->finite_so_far & std::isfinite(this->sum);
      const double v = at(b);
      this->sum = this->formed + v;
      if constexpr (Squares) this->sq = this->formed_sq + v * v;
      this->formed = 0.0;
      if constexpr (Squares) this->formed_sq = 0.0;
    }
  }
  bool clean() const {
    if constexpr (Counts) return this->finite();
    else return this->finite_so_far && std::isfinite(this->sum);
  }
  // The window mean as the plain formula gives it (WindowSumOf::mean).
  double mean(double n) const {
    if constexpr (Counts) return Base::mean(n);
    else return this->sum / n;
  }

 private:
  void enter(double v) {
    if constexpr (Counts) {
      this->add(v);
    } else {
      this->sum += v;
      if constexpr (Squares) this->sq += v * v;
    }
  }
  void leave(double v) {
    if constexpr (Counts) {
      this->remove(v);
    } else {
      this->sum -= v;
      if constexpr (Squares) this->sq -= v * v;
    }
  }
};

// A window walk's rows as the driver steps them (walk::walk_rows: afresh at
// its first row, moved on, re-anchored once per n rows), f(b, w) after each
// row's step from the first row on; for a batch that hands its values on as
// they come instead of writing one line.
template <class W, class F>
void step_rows(W& w, std::size_t len, F&& f) {
  const std::size_t first = w.first(), n = w.every();
  if (n == 0 || first >= len) return;
  w.fresh(first);
  f(first, std::as_const(w));
  std::size_t b = first + 1;
  for (std::size_t a = first + n; b < len; a += n) {
    for (const std::size_t end = a < len ? a : len; b < end; ++b) {
      w.slide(b);
      f(b, std::as_const(w));
    }
    if (b < len) {
      w.anchor(b);
      f(b, std::as_const(w));
      ++b;
    }
  }
}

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

}  // namespace tarvo::kernels
