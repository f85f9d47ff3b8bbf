#pragma once
// Helpers shared by the window kernels' sources.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "compute/window/window.hpp"

namespace tarvo::window::detail {

// An empty vector with room for `n` values, filled by push_back. Large ones
// are backed by huge pages, faulted in at once: touching 4 KiB pages one by
// one costs more than most kernels' own work.
std::vector<double> output(size_t n);
// `n` copies of `value`, on the same pages.
inline std::vector<double> filled(size_t n, double value) {
  std::vector<double> out = output(n);
  out.resize(n, value);
  return out;
}

// Appends row(i) for i in [begin, end) to `out` through a buffer on the
// stack: the loop that makes the rows then calls nothing, while a call (the
// vector's growth path behind push_back) would keep the kernel's running
// state in memory instead of registers, adding a store and a load to every
// step of a recurrence.
template <class Row>
[[gnu::always_inline]] inline void append_rows(std::vector<double>& out, size_t begin, size_t end, Row&& row) {
  constexpr size_t kChunk = 512;
  double buf[kChunk];
  for (size_t i = begin; i < end;) {
    const size_t stop = std::min(end, i + kChunk);
    double* b = buf;
    for (; i < stop; ++i) *b++ = row(i);
    out.insert(out.end(), buf, b);
  }
}

// Present values a row needs before it yields anything.
inline size_t need(size_t min_periods) { return std::max<size_t>(min_periods, 1); }

// Rows a window can hold over an input of `len` rows (scratch sizes).
inline size_t span_of(size_t len, size_t window) { return std::min(len, window); }

// A zero window holds no rows: every kernel yields nothing for it.
inline bool empty_window(size_t window) { return window == 0; }

// Row that leaves the window when row i enters, if any (never for expanding).
inline bool has_leaver(size_t i, size_t window) { return i >= window; }

// First row of the window that ends at row i.
inline size_t window_start(size_t i, size_t window) { return has_leaver(i, window) ? i + 1 - window : 0; }

// Rolling windows up to this many rows compute the moment statistics in two
// passes over the gathered window; longer and expanding windows keep running
// moments instead.
inline constexpr size_t kTwoPassUpTo = kTwoPassRows;
inline bool two_pass(size_t window) { return window <= kTwoPassUpTo; }

// Whether the present values of a window are all equal, from the latest row
// whose present value differs from the present value before it: the window
// is constant when that earlier value lies before the window's first row.
// Equal values compare with == (0.0 and -0.0 are equal), as min == max would.
class ConstantRun {
 public:
  void enter(double v, size_t row) {
    if (!(v == last_)) change_ = last_row_;  // the first value meets NaN: no change before it
    last_ = v;
    last_row_ = static_cast<int64_t>(row);
  }
  // For a window that starts at `start` and holds at least one present value.
  bool constant(size_t start) const { return change_ < static_cast<int64_t>(start); }
  // All present values equal and finite (an infinite window is no number's spread).
  bool finite_constant(size_t start) const { return constant(start) && std::isfinite(last_); }

 private:
  double last_ = std::numeric_limits<double>::quiet_NaN();
  int64_t last_row_ = -1, change_ = -1;  // change_: the latest present row whose successor differs
};

// What the moment kernels compute.
enum class Moment : uint8_t { Var, Std, Sem, Skew, Kurt };
enum class CoMoment : uint8_t { Cov, Corr };

// Running moments for long and expanding windows (moments.cpp).
std::vector<double> running_moment(Values values, size_t window, size_t min_periods, size_t ddof, Moment kind);
std::vector<double> running_comoment(Values x, Values y, size_t window, size_t min_periods, size_t ddof,
                                     CoMoment kind);

// The rolling walk of the running moments (window longer than 64 rows, in
// blocks of `window` rows from the first row handed) from one of its rows on:
// the rows before `emit_from` are taken into its sums only, and the walk
// carries `credit` (its allowance of exact rows) there; it leaves the credit
// after its last row in `credit`. The rows handed must begin at a block's
// first row, one block before the block of emit_from (or at the series'
// first row), so the sums are those of the walk over the whole series.
struct RollingFrom {
  size_t emit_from = 0;
  size_t credit = 0;
};
std::optional<std::vector<double>> rolling_moment_from(Values values, size_t window, size_t min_periods,
                                                      size_t ddof, Moment kind, RollingFrom& from);

// The two-pass statistic of the window [start, i] (gathered.cpp): the
// definition itself, also used by the running kernels where their sums
// cannot represent the window.
double two_pass_moment(Values values, size_t start, size_t i, size_t ddof, Moment kind);

// Vector width of the two-pass rows: 128, 256 or 512 bits, or the widest the
// processor has (Auto, what the kernels take). Every width gives the same
// bits; tests run each one the processor has.
enum class Lanes : uint8_t { Auto, Narrow, Wide, Widest };
bool lanes_supported(Lanes lanes);
// The two-pass statistic of every row's window (any window length); an
// unsupported width acts as Auto.
std::vector<double> two_pass_rows(Values values, size_t window, size_t min_periods, size_t ddof, Moment kind,
                                  Lanes lanes);
double two_pass_comoment(Values x, Values y, size_t start, size_t i, size_t ddof, CoMoment kind);

// What a sorted-window kernel reads from the ordered values of each window.
struct SortedQuery {
  enum class Kind : uint8_t { Quantile, Rank, Mode };
  using Interp = Interpolation;
  using Method = RankMethod;
  Kind kind = Kind::Quantile;
  double q = 0.5;
  Interp interp = Interp::Linear;
  Method method = Method::Average;
  bool ascending = true;
  bool pct = false;
};

// How the ordered values are kept: a sorted buffer with block moves, an
// order-statistic tree over the input's distinct values (for long windows),
// or, for quantiles only, sorted lists per block of window-many rows. All
// give the same bits; Auto picks by the query and the window's length.
enum class SortedPath : uint8_t { Auto, Buffer, Tree, Blocks };

std::vector<double> sorted_window(Values values, size_t window, size_t min_periods, const SortedQuery& query,
                                  SortedPath path);

// The mode from occurrence counts per distinct value (sorted.cpp); the same
// bits as the sorted buffer's scan, at a cost that does not grow with the window.
std::vector<double> mode_by_counts(Values values, size_t window, size_t min_periods);

}  // namespace tarvo::window::detail
