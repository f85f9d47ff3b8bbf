#pragma once
// Shared averaging kernels: the simple moving average and the seeded
// recursive average.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "compute/kernels/resume.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::kernels {

// Mean of the n values ending at each bar; NaN where the window holds a NaN
// or before the first full window after the leading NaN. The driver's pass
// of SmaWalkOf below.
std::vector<double> sma(std::span<const double> values, std::size_t n);

// The simple average of the n values ending at a row, as a walk
// (kernels/walk.hpp), and the one statement of its window sum for every form
// of the line (the batch sma, the average SmaPush the typed lines push a row at a time,
// the walks of the lines built on a simple average): the window's sum as
// SlidingSum moves it, re-anchored every n rows from its first value, which
// stands n - 1 rows after `lead`, the first row whose value is not NaN
// (looked for over the rows the first time it is asked, or read from a
// state). at(k) is the value of row k (an index into the handed rows); a
// resume reads `back` rows before start. Without its counts (Counts false)
// it is the batch's walk while every value is finite.
template <class At, bool Counts = true>
struct SmaWalkOf {
  static constexpr std::size_t kUnsought = static_cast<std::size_t>(-1), kNoLead = kUnsought - 1;
  // Beyond any row a state can name (count_slot's bound).
  static constexpr std::size_t kLastRow = (std::size_t{1} << 53) - 1;
  At at;
  std::size_t len, n, back;
  SlidingSum<Counts, false> w{};
  mutable std::size_t lead = kUnsought;

  std::size_t rows() const { return len; }
  std::size_t first() const {
    if (lead == kUnsought) {
      const std::size_t k = walk::first_present(at, len);
      lead = k < len ? k : kNoLead;
    }
    return lead == kNoLead ? kUnsought : sat::last_of(lead, n);
  }
  std::size_t every() const { return n; }
  std::size_t reach() const { return back; }
  auto fields() { return walk::fields(walk::sums(w, n), walk::count(lead, kLastRow)); }
  void fresh(std::size_t b) { w.fresh(b, n, at); }
  void slide(std::size_t b) { w.slide(b, n, at); }
  void anchor(std::size_t b) { w.anchor(b, n, at); }
  bool clean() const { return w.clean(); }
  double mean() const { return w.mean(static_cast<double>(n)); }
  double value() const { return mean(); }
  // The mean of a window sum without counts, and of len of them in place,
  // for a batch that divides its sums out several to an instruction (len a
  // constant, kernels::in_stretches).
  static double mean_of(double sum, double nd) { return sum / nd; }
  static void means(double* __restrict sums, std::size_t len, double nd) {
    for (std::size_t k = 0; k < len; ++k) sums[k] = mean_of(sums[k], nd);
  }
};

// Row k of a series, by its index in the handed rows.
struct Values {
  std::span<const double> x;
  double operator()(std::size_t k) const { return x[k]; }
};

template <class At, bool Counts = true>
SmaWalkOf<At, Counts> sma_walk_of(At at, std::size_t rows, std::size_t n, std::size_t reach) {
  return {std::move(at), rows, n, reach};
}

// The simple average over values formed bar by bar (value(i) for i < len, a
// pure function): emit(i, mean) for every bar from the first full window
// after the leading NaN on, from the walk without its counts; where a value
// that is not finite entered its sum, every bar from the counted walk's first
// value on is emitted again, so emit must overwrite.
template <class Value, class Emit>
void sma_each(std::size_t len, std::size_t n, Value&& value, Emit&& emit) {
  auto put = [&emit](std::size_t b, const auto& w) { emit(b, w.mean()); };
  SmaWalkOf<Value&, false> plain{value, len, n, n};
  step_rows(plain, len, put);
  if (plain.clean()) return;
  SmaWalkOf<Value&, true> counted{value, len, n, n};
  step_rows(counted, len, put);
}

// The simple average as the typed averages push it, a row at a time with
// the rows handed to each push (not a walk the driver steps): SmaWalkOf's
// window sum from row 0 (its first window filled by the rows before its
// first value, counted as they come), re-anchored once per n steps counted
// from the first value. Its six slots are the simple average's part of the
// typed averages' states (ma and every line with an average type, where it
// is the simple one; both averages of the triangular one; mavp): the finite
// sum, the NaN, +inf and -inf counts of the window, the steps since the last
// anchor and the first row with a value (-1 before it). The lines the driver
// continues keep SmaWalkOf's six instead: the same sums and counts, then the
// first row with a value, then the steps.
struct SmaPush {
  std::size_t n;
  SlidingSum<true, false> w{};
  Anchor anchor{n};
  double lead = -1.0;
  static constexpr std::size_t kFloats = 6;

  // The average at row i; at(k) is the value at row k, for k from i - n on.
  template <class At>
  double push(std::size_t i, At&& at) {
    const double v = at(i);
    if (lead < 0.0 && !std::isnan(v)) lead = static_cast<double>(i);
    if (i < n) w.add(v);
    else if (lead >= 0.0 && static_cast<double>(i) > lead + static_cast<double>(n - 1) && anchor.next())
      w.anchor(i, n, at);
    else w.slide(i, n, at);
    return mean(i);
  }
  // The average at the row i just pushed.
  double mean(std::size_t i) const { return i + 1 >= n ? w.mean(static_cast<double>(n)) : kNaN; }

  // The walk after rows 0 .. len - 1 without a push on every one: at the
  // last anchor (or the first value) the sum is the window's afresh, so the
  // walk starts there; before the first value, every row.
  template <class At>
  static SmaPush end(std::size_t len, std::size_t n, At&& at) {
    SmaPush s{n};
    std::size_t p = 0;
    while (p < len && std::isnan(at(p))) ++p;
    if (n == 0 || p == len || len - p < n) {
      for (std::size_t i = 0; i < len; ++i) s.push(i, at);
      return s;
    }
    const std::size_t first = p + n - 1, a = first + (len - 1 - first) / n * n;
    s.w.fresh(a, n, at);
    s.lead = static_cast<double>(p);
    for (std::size_t i = a + 1; i < len; ++i) s.push(i, at);
    return s;
  }
  // The same where the first value is known to stand at row `lead` and
  // every row from the last anchor's window on is finite: the same
  // additions without the counts, a few to a row (a value that is not
  // finite leaves the sum so, which tells them apart). None elsewhere, and
  // before the first mean.
  template <class At>
  static std::optional<SmaPush> finite_end(std::size_t len, std::size_t n, std::size_t lead, const At& at) {
    if (n == 0 || lead >= len || len - lead < n) return std::nullopt;
    const std::size_t first = lead + n - 1, a = first + (len - 1 - first) / n * n;
    double sum = 0.0;
    for (std::size_t k = a + 1 - n; k <= a; ++k) sum += at(k);
    for (std::size_t i = a + 1; i < len; ++i) {
      sum += at(i);
      sum -= at(i - n);
    }
    if (!std::isfinite(sum)) return std::nullopt;
    SmaPush s{n};
    s.w.sum = sum;
    s.anchor.steps = len - 1 - a;
    s.lead = static_cast<double>(lead);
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
    w = {};
    w.sum = in[0];
    w.nan = static_cast<std::size_t>(in[1]);
    w.pinf = static_cast<std::size_t>(in[2]);
    w.ninf = static_cast<std::size_t>(in[3]);
    anchor.steps = static_cast<std::size_t>(in[4]);
    lead = in[5];
    return true;
  }
};

// SmaPush after every value, without a walk over every bar: the sum from the
// last anchor's window on (it depends on no row before it) and the counts of
// the last window. n must be at least 1.
SmaPush sma_push_end(std::span<const double> values, std::size_t n);

// What the simple average's walk leaves after the last bar, where every
// value from the first present one on is finite: the window's sum and the
// steps since its last anchor.
struct SmaEnd {
  double sum;
  std::size_t steps;
};
// sma with its end, where it has a first output and every value from the
// first present one on is finite (no end otherwise).
std::pair<std::vector<double>, std::optional<SmaEnd>> sma_run(std::span<const double> values, std::size_t n);

// sma(sma(values, n1), n2) in one pass, the first average's values kept
// only as long as the second reads them; none where a value that is not
// finite entered either sum (the two passes take the counted walks then).
std::optional<std::vector<double>> sma_of_sma(std::span<const double> values, std::size_t n1, std::size_t n2);

// The slots of an average pushed a row at a time (save(o) writes `floats`
// of them), with room for the slot the indicator table adds.
template <class Walk>
ResumeState pushed_state(const Walk& walk, std::size_t floats) {
  ResumeState st;
  st.reserve(floats + 1);
  st.resize(floats);
  walk.save(st.data());
  return st;
}

// Seeded by the mean of the first n valid values at the n-th of them, then
// advanced by rule over every later value (a NaN poisons the rest).
std::vector<double> sma_seeded(std::span<const double> values, std::size_t n, StepRule rule);

}  // namespace tarvo::kernels
