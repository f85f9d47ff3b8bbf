// Window kernels that keep running totals: sum, mean, extremes, counts,
// distinct counts and window edges. Each row costs amortised constant time.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "compute/window/detail.hpp"
#include "compute/window/window.hpp"

namespace tarvo::window {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The running sum: each present value is added when it enters and
// subtracted when it leaves. Infinities are counted apart from the finite
// sum: added into it, one would leave inf - inf = NaN behind once it leaves
// the window. A value that is not finite adds +0.0 instead, which changes no
// bit of a sum that starts at +0.0 (it never becomes -0.0), so the loop needs
// no branch on the data.
//
// A rolling sum is re-anchored at rows w, 2w, 3w, ... (w the window): the sum
// is taken afresh over the window's values in row order, so the rounding of
// values that have left (a stretch near 1e6 before one near 1) does not stay
// in every later window. That costs one more addition per row.
class RunningTotal {
 public:
  void enter(double v) {
    sum_ += finite(v);
    count_ += v == v;
    pinf_ += v == kInf;
    ninf_ += v == -kInf;
  }
  void leave(double o) {
    sum_ -= finite(o);
    count_ -= o == o;
    pinf_ -= o == kInf;
    ninf_ -= o == -kInf;
  }
  // The sum of the finite values of rows [first, last], in row order.
  void anchor(const double* x, size_t first, size_t last) {
    double exact = 0.0;
    for (size_t j = first; j <= last; ++j) exact += finite(x[j]);
    sum_ = exact;
  }
  // The plain formula's total (or mean): NaN with both infinities inside, the
  // infinity with one kind inside.
  template <bool kMean>
  double value(size_t need) const {
    if (count_ < need) return kNaN;
    if ((pinf_ | ninf_) != 0) [[unlikely]]
      return pinf_ && ninf_ ? kNaN : pinf_ ? kInf : -kInf;
    return kMean ? sum_ / static_cast<double>(count_) : sum_;
  }

 private:
  static constexpr double kInf = std::numeric_limits<double>::infinity();
  static double finite(double v) { return std::fabs(v) < kInf ? v : 0.0; }
  double sum_ = 0.0;
  size_t count_ = 0, pinf_ = 0, ninf_ = 0;
};

template <bool kMean>
std::vector<double> running_total(Values values, size_t window, size_t min_periods) {
  const size_t n = values.size();
  const size_t need = detail::need(min_periods);
  if (detail::empty_window(window)) return std::vector<double>(n, kNaN);
  const double* x = values.data();
  // Filled row by row: the output is written once, never cleared first.
  std::vector<double> out = detail::output(n);
  RunningTotal t;
  // Rows [from, to), each a step of the running total (a leaver first when
  // `leaves`). The steps work on a copy that lives only in this loop, so it
  // stays in registers.
  auto steps = [&](size_t from, size_t to, bool leaves) {
    RunningTotal u = t;
    detail::append_rows(out, from, to, [&](size_t i) {
      if (leaves) u.leave(x[i - window]);
      u.enter(x[i]);
      return u.template value<kMean>(need);
    });
    t = u;
  };
  steps(0, std::min(n, window), false);
  // Blocks of `window` rows, each opened by its anchor row.
  for (size_t b = window; b < n; b += window) {
    t.leave(x[b - window]);
    t.enter(x[b]);
    t.anchor(x, b + 1 - window, b);
    out.push_back(t.template value<kMean>(need));
    steps(b + 1, std::min(n, b + window), true);
  }
  return out;
}

// Open-addressing map from a value's bit pattern to its occurrences. It
// grows with the distinct values it holds (never sized by the window, which
// may be far longer than the series) and stays at most an eighth full, so
// probe runs stay short whatever the window; deletion shifts the probe run
// back, so no tombstones build up.
class OccurrenceTable {
 public:
  OccurrenceTable() { slots_.assign(kStart, Slot{}); }
  size_t size() const { return size_; }

  void add(uint64_t key) {
    size_t s = find(key);
    if (slots_[s].count == 0) {
      if (kSpread * (size_ + 1) > slots_.size()) {
        grow();
        s = find(key);
      }
      slots_[s].key = key;
      ++size_;
    }
    ++slots_[s].count;
  }

  void remove(uint64_t key) {
    const size_t s = find(key);
    if (slots_[s].count == 0) return;  // not present: nothing to undo
    if (--slots_[s].count != 0) return;
    --size_;
    // Backward-shift deletion: pull later entries of the run into the hole
    // when their home slot does not lie cyclically in (hole, j].
    const size_t mask = slots_.size() - 1;
    size_t hole = s;
    for (size_t j = (s + 1) & mask; slots_[j].count != 0; j = (j + 1) & mask) {
      const size_t home = slot(slots_[j].key);
      const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (stays) continue;
      slots_[hole] = slots_[j];
      slots_[j].count = 0;
      hole = j;
    }
  }

 private:
  struct Slot {
    uint64_t key = 0;
    size_t count = 0;
  };
  static constexpr size_t kStart = 64;
  static constexpr size_t kSpread = 8;  // slots per key at most

  size_t slot(uint64_t key) const {
    // splitmix64 finaliser: spreads the high bits of float patterns.
    key ^= key >> 30;
    key *= 0xbf58476d1ce4e5b9ULL;
    key ^= key >> 27;
    key *= 0x94d049bb133111ebULL;
    key ^= key >> 31;
    return static_cast<size_t>(key) & (slots_.size() - 1);
  }
  size_t find(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    size_t s = slot(key);
    while (slots_[s].count != 0 && slots_[s].key != key) s = (s + 1) & mask;
    return s;
  }
  void grow() {
    std::vector<Slot> old(2 * slots_.size());
    old.swap(slots_);
    for (const Slot& e : old) {
      if (e.count == 0) continue;
      const size_t s = find(e.key);
      slots_[s] = e;
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

// The extreme of each window from blocks of `window` rows (van Herk and
// Gil-Werman): a window spans the tail of one block and the head of the
// next, so its extreme is that of the previous block's suffix and the current
// block's prefix. Of equal values the latest wins, as in a monotonic queue
// that drops every candidate a new value equals or beats; NaN never wins.
// Two compare-and-selects per row and no per-row branching on the data.
template <bool Min>
std::vector<double> extreme(Values values, size_t window, size_t min_periods) {
  const size_t n = values.size();
  const size_t need = detail::need(min_periods);
  if (n == 0 || detail::empty_window(window)) return std::vector<double>(n, kNaN);
  constexpr double kNone = Min ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  // v takes over e when it equals or beats it; a NaN never does.
  auto takes = [](double v, double e) { return Min ? v <= e : v >= e; };
  auto beats = [](double v, double e) { return Min ? v < e : v > e; };
  const double* x = values.data();
  // Filled row by row: the output is written once, never cleared first.
  std::vector<double> out = detail::output(n);
  size_t present = 0;
  if (window >= n) {  // no row ever leaves
    double g = kNone;
    for (size_t i = 0; i < n; ++i) {
      present += !std::isnan(x[i]);
      g = takes(x[i], g) ? x[i] : g;
      out.push_back(present >= need ? g : kNaN);
    }
    return out;
  }
  // tail[k]: extreme of the previous block from its offset k to its end.
  std::vector<double> tail(window + 1, kNone);
  for (size_t b = 0; b < n; b += window) {
    const size_t e = std::min(n, b + window);
    double g = kNone;
    for (size_t p = b; p < e; ++p) {
      if (p >= window) present -= !std::isnan(x[p - window]);
      present += !std::isnan(x[p]);
      g = takes(x[p], g) ? x[p] : g;
      const double h = tail[p - b + 1];  // kNone past the block's end
      out.push_back(present >= need ? (takes(g, h) ? g : h) : kNaN);
    }
    double m = kNone;
    for (size_t p = e; p-- > b;) {
      m = beats(x[p], m) ? x[p] : m;
      tail[p - b] = m;
    }
  }
  return out;
}

}  // namespace

std::vector<double> sum(Values values, size_t window, size_t min_periods) {
  return running_total<false>(values, window, min_periods);
}

std::vector<double> mean(Values values, size_t window, size_t min_periods) {
  return running_total<true>(values, window, min_periods);
}

std::vector<double> extremum(Values values, size_t window, size_t min_periods, bool minimum) {
  return minimum ? extreme<true>(values, window, min_periods) : extreme<false>(values, window, min_periods);
}

std::vector<double> nunique(Values values, size_t window, size_t min_periods) {
  const size_t n = values.size();
  const size_t need = detail::need(min_periods);
  std::vector<double> out = detail::filled(n, kNaN);
  if (n == 0 || detail::empty_window(window)) return out;
  OccurrenceTable table;
  size_t present = 0;
  for (size_t i = 0; i < n; ++i) {
    if (detail::has_leaver(i, window)) {
      const double o = values[i - window];
      if (!std::isnan(o)) {
        table.remove(std::bit_cast<uint64_t>(o));
        --present;
      }
    }
    const double v = values[i];
    if (!std::isnan(v)) {
      table.add(std::bit_cast<uint64_t>(v));
      ++present;
    }
    if (present >= need) out[i] = static_cast<double>(table.size());
  }
  return out;
}

size_t centre_offset(size_t window) { return window == 0 ? 0 : (window - 1) - window / 2; }

size_t centre_padding(size_t rows, size_t window) { return std::min(centre_offset(window), rows); }

// Both ends of the clipped window only move forward, so one running count
// serves every row.
std::vector<double> count(Values values, size_t window, size_t min_periods, bool center) {
  const size_t n = values.size();
  const size_t need = detail::need(min_periods);
  std::vector<double> out = detail::filled(n, kNaN);
  if (n == 0 || detail::empty_window(window)) return out;
  const size_t after = center ? centre_offset(window) : 0;  // rows of the window after its label row
  const size_t before = window - 1 - after;                 // and before it
  size_t lo = 0, hi = 0, present = 0;                       // present values in rows [lo, hi)
  for (size_t i = 0; i < n; ++i) {
    const size_t last = after >= n - 1 - i ? n - 1 : i + after;
    const size_t first = i > before ? i - before : 0;
    for (; hi <= last; ++hi) present += !std::isnan(values[hi]);
    for (; lo < first; ++lo) present -= !std::isnan(values[lo]);
    if (last - first + 1 >= need) out[i] = static_cast<double>(present);
  }
  return out;
}

// The count of valid rows is kept running and the first valid row of the
// window is found by a cursor that only moves forward, so a row costs
// amortised constant time; the positions are those of a fresh count.
std::vector<std::optional<size_t>> edge_positions(std::span<const bool> valid, size_t window,
                                                  size_t min_periods, bool last) {
  const size_t n = valid.size();
  const size_t need = detail::need(min_periods);
  std::vector<std::optional<size_t>> out(n);
  if (detail::empty_window(window)) return out;
  size_t count = 0;
  size_t first = 0;                      // cursor: no valid row in [window start, first)
  std::optional<size_t> latest;          // last valid row seen so far
  for (size_t i = 0; i < n; ++i) {
    const size_t start = detail::has_leaver(i, window) ? i + 1 - window : 0;
    if (detail::has_leaver(i, window) && valid[i - window]) --count;
    if (valid[i]) {
      ++count;
      latest = i;
    }
    if (count < need) continue;
    if (last) {
      out[i] = latest;
    } else {
      if (first < start) first = start;
      while (!valid[first]) ++first;  // count > 0, so a valid row lies in [first, i]
      out[i] = first;
    }
  }
  return out;
}

}  // namespace tarvo::window
