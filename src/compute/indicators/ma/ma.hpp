#pragma once
// Moving averages: the exponential and Wilder averages, the weighted, Hull,
// volume-weighted averages and the bull-bear index with their resume forms,
// and the Arnaud Legoux and symmetric averages, computed afresh per window.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "compute/kernels/resume.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::ma {

using kernels::ResumeResult;
using kernels::ResumeState;

// State: [the average after the last bar].
std::vector<double> ema(std::span<const double> values, std::size_t n);
std::optional<ResumeState> ema_final_state(std::span<const double> values, std::size_t n);

// Wilder's smoothed average (its walk: smma_walk, walks.hpp).
std::vector<double> smma(std::span<const double> values, std::size_t n);

// Linearly weighted (newest bar weighs n); leading NaN are skipped. Both
// window sums are taken afresh at the first output and once per n steps
// after it; NaN and infinities are counted apart, so a window recovers once
// they have left it.
std::vector<double> wma(std::span<const double> values, std::size_t n);

// The weighted average bar by bar, as wma's pass that counts the values that
// are not finite apart: its slots are the finite sum, the finite weighted
// sum, the NaN, +inf and -inf counts of the window and the first row with a
// value (-1 before it); the steps since the last anchor follow from the row.
struct WmaWalk {
  std::size_t n;
  double sum = 0.0, weighted = 0.0;
  std::size_t nan = 0, pinf = 0, ninf = 0;
  double lead = -1.0;
  static constexpr std::size_t kFloats = 6;

  // +1 or -1 on the count of v's kind, for a value that is not finite.
  void tally(double v, bool in) {
    std::size_t* c = std::isnan(v) ? &nan : v == INFINITY ? &pinf : v == -INFINITY ? &ninf : nullptr;
    if (c) *c = in ? *c + 1 : *c - 1;
  }
  static double finite(double v) { return std::isfinite(v) ? v : 0.0; }
  // The sums' arithmetic, which wma's blocked pass and hma's take too: v
  // summed into a window taken afresh at weight w (its row's place in the
  // window, from 1); the window moved on by one row, x entering and old
  // leaving, nd = n; the weighted sum's divisor.
  static void enter(double& s, double& ws, double v, double w) {
    s += v;
    ws += w * v;
  }
  static void move(double& s, double& ws, double x, double old, double nd) {
    ws += x * nd - s;
    s += x - old;
  }
  // n <= rows seen, so n(n + 1) cannot wrap for any length that fits in memory.
  static double divisor(std::size_t n) { return static_cast<double>(n * (n + 1) / 2); }
  // Both sums of the n values ending at row i, in bar order.
  template <class At>
  void fresh(std::size_t i, At&& at) {
    sum = 0.0;
    weighted = 0.0;
    for (std::size_t k = 0; k < n; ++k) enter(sum, weighted, finite(at(i + 1 - n + k)), static_cast<double>(k + 1));
  }
  double value() const {
    if (nan != 0 || (pinf != 0 && ninf != 0)) return std::numeric_limits<double>::quiet_NaN();
    if (pinf != 0) return INFINITY;
    if (ninf != 0) return -INFINITY;
    return weighted / divisor(n);
  }
  // The average at row i; at(k) is the value at row k, for k from i - n on.
  template <class At>
  double push(std::size_t i, At&& at) {
    const double v = at(i);
    if (lead < 0.0) {
      if (std::isnan(v)) return std::numeric_limits<double>::quiet_NaN();
      lead = static_cast<double>(i);
    }
    const std::size_t l = i - static_cast<std::size_t>(lead);
    tally(v, true);
    const double x = finite(v);
    if (l < n) {
      enter(sum, weighted, x, static_cast<double>(l + 1));
      if (l + 1 < n) return std::numeric_limits<double>::quiet_NaN();
      return value();
    }
    const double old = at(i - n);
    tally(old, false);
    if ((l + 1) % n == 0) fresh(i, at);
    else slide(x, old);
    return value();
  }
  // Both sums moved on by one row: x (finite) enters, old leaves.
  void slide(double x, double old) { move(sum, weighted, x, finite(old), static_cast<double>(n)); }
  void save(double* o) const;
  // False for slots no walk of n over `row` rows leaves.
  bool load(const double* in, std::size_t row);
};
// WmaWalk after every value, from the last anchor's window on.
WmaWalk wma_walk_end(std::span<const double> values, std::size_t n);

// The weighted line's walk over rows whose first holds a value (the present
// tail the table hands it): WmaWalk's sums and counts, its first window at
// row n - 1 and its re-anchoring once per n rows after, stated for the walk
// driver. The state stands while the first window fills. State: the finite
// sum, the finite weighted sum, the NaN, +inf and -inf counts, the steps
// since the anchor.
struct WmaLineWalk {
  static constexpr bool kFillsFirst = true;
  std::span<const double> x;
  WmaWalk w;

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return w.n - 1; }
  std::size_t every() const { return w.n; }
  std::size_t reach() const { return w.n; }
  auto fields() {
    return kernels::walk::fields(kernels::walk::real(w.sum), kernels::walk::real(w.weighted),
                                 kernels::walk::count(w.nan, w.n), kernels::walk::count(w.pinf, w.n),
                                 kernels::walk::count(w.ninf, w.n));
  }
  // The window ending at b afresh: its counts, then both sums in row order.
  void fresh(std::size_t b) {
    w.nan = w.pinf = w.ninf = 0;
    for (std::size_t j = b + 1 - w.n; j <= b; ++j) w.tally(x[j], true);
    w.fresh(b, [this](std::size_t k) { return x[k]; });
  }
  void slide(std::size_t b) {
    const double v = x[b], old = x[b - w.n];
    w.tally(v, true);
    w.tally(old, false);
    w.slide(WmaWalk::finite(v), old);
  }
  double value() const { return w.value(); }
};
inline WmaLineWalk wma_walk(std::span<const double> values, std::size_t n) { return {values, WmaWalk{n}}; }

// Hull: wma over sqrt(n) bars of 2 wma(n/2) - wma(n); the values as they
// are for n 1.
std::vector<double> hma(std::span<const double> values, std::size_t n);
// The rounded square root of n: the bars of the average over the differences.
inline std::size_t hma_root(std::size_t n) {
  return static_cast<std::size_t>(std::round(std::sqrt(static_cast<double>(n))));
}

// The Hull line's walk over rows whose first holds a value (the present
// tail the table hands it). The full average's window is on the driver's
// schedule: first valued at row n - 1, where the differences begin, taken
// afresh every n rows. The half average keeps its own anchors (every n / 2
// rows from row n / 2 - 1), and the average over the differences walks them
// as wma does: from their first row with a value, its sums taken afresh
// there and every m rows after, reading the last m + 1 differences from a
// ring. State: the half average's sums and counts and its steps since its
// anchor, the full average's sums and counts, the outer average's sums and
// counts, its steps and its first row with a value (-1 before one), the full
// average's steps, then the last m + 1 differences, oldest first.
// Its renew reads the last 3 n rows (the full average's fresh window
// before the rows the outer reads), and, from row n - 1, the rows up to the
// first difference with a value: row n - 1 itself unless a NaN, both
// infinities or an overflow fall in the first windows. So a cut forms its
// state with no walk (kRenewsFromWindow) where that row is near
// (settles_near).
struct HmaLineWalk {
  static constexpr bool kRenewsFromWindow = true;
  std::span<const double> x;
  std::size_t n, m = hma_root(n);
  WmaWalk half{n / 2}, full{n}, outer{m};
  std::size_t half_steps = 0, outer_steps = 0;
  double lead = -1.0;  // the first difference with a value, by position
  // Sized when first stepped or loaded: a period beyond the rows, which
  // never steps, allocates nothing.
  std::vector<double> ring{};
  std::size_t head = 0;  // the ring's oldest value
  std::size_t origin = 0, row = 0;  // a resume's positions of row 0 and of its first step
  double out = std::numeric_limits<double>::quiet_NaN();

  // Made member by member (as an aggregate it is zeroed whole first, which
  // a live bar's resume pays on every read).
  HmaLineWalk(std::span<const double> rows, std::size_t period) : x(rows), n(period) {}

  // The first difference's position: -1, or a row before the resume's first.
  struct LeadField {
    double& v;
    std::size_t row;
    static constexpr std::size_t kFloats = 1;
    void save(double* o) const { *o = v; }
    bool load(const double* in) const {
      if (!(*in == -1.0 || (*in >= 0.0 && *in < static_cast<double>(row) && *in == std::floor(*in)))) return false;
      v = *in;
      return true;
    }
  };
  static auto sums_of(WmaWalk& w) {
    return kernels::walk::fields(kernels::walk::real(w.sum), kernels::walk::real(w.weighted),
                                 kernels::walk::count(w.nan, w.n), kernels::walk::count(w.pinf, w.n),
                                 kernels::walk::count(w.ninf, w.n));
  }

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return n - 1; }
  std::size_t every() const { return n; }
  std::size_t reach() const { return n; }
  void place(std::size_t o, std::size_t start) {
    origin = o;
    row = o + start;
  }
  auto fields() {
    const std::size_t most_half = n / 2 ? n / 2 - 1 : 0, most_outer = m ? m - 1 : 0;
    return kernels::walk::fields(sums_of(half), kernels::walk::count(half_steps, most_half), sums_of(full),
                                 sums_of(outer), kernels::walk::count(outer_steps, most_outer), LeadField{lead, row});
  }
  std::size_t more() const { return m + 1; }
  void save_more(double* o) const {
    const auto h = ring.begin() + static_cast<std::ptrdiff_t>(head);
    std::copy(ring.begin(), h, std::copy(h, ring.end(), o));
  }
  bool load_more(const double* in) {
    ring.assign(in, in + m + 1);
    head = 0;
    return true;
  }
  double value() const { return out; }

  // Row b = n - 1: the full average afresh, the half one from its last
  // anchor, the differences before it all NaN.
  void fresh(std::size_t b) {
    if (n == 1) {
      out = x[b];
      return;
    }
    full_fresh(b);
    half_from(b);
    ring.assign(m + 1, std::numeric_limits<double>::quiet_NaN());
    head = 0;
    outer = WmaWalk{m};
    outer_steps = 0;
    lead = -1.0;
    next(b);
  }
  void slide(std::size_t b) {
    if (n == 1) {
      out = x[b];
      return;
    }
    step(full, b);
    half_step(b);
    next(b);
  }
  void anchor(std::size_t b) {
    if (n == 1) {
      out = x[b];
      return;
    }
    anchor_at(full, b, rows_at());
    half_step(b);
    next(b);
  }
  // Row b's state from the rows alone, b one of the full average's anchors
  // past its first value (a final state over rows from 0).
  void renew(std::size_t b);
  // Whether renew's search for the first difference with a value ends
  // within 2 n rows of row n - 1 over these rows: else a cut walks to its
  // row, leaving marks, rather than search every time.
  bool settles_near();

 private:
  // The first difference with a value up to row b (b + 1 if none), both
  // averages walked on from row n - 1 (a sum that overflowed can give NaN
  // where no value is missing); they are left at the row found.
  std::size_t lead_upto(std::size_t b);
  // A weighted average's window ending at b afresh, its counts then its sums
  // in row order (as WmaLineWalk takes it); moved on by one row.
  template <class At>
  static void fresh_at(WmaWalk& w, std::size_t b, At&& at) {
    w.nan = w.pinf = w.ninf = 0;
    for (std::size_t j = b + 1 - w.n; j <= b; ++j) w.tally(at(j), true);
    w.fresh(b, at);
  }
  template <class At>
  static void step_at(WmaWalk& w, std::size_t b, At&& at) {
    const double v = at(b), old = at(b - w.n);
    w.tally(v, true);
    w.tally(old, false);
    w.slide(WmaWalk::finite(v), old);
  }
  // fresh_at's bits from row b - 1's counts (exact, moved on by one row).
  template <class At>
  static void anchor_at(WmaWalk& w, std::size_t b, At&& at) {
    w.tally(at(b), true);
    w.tally(at(b - w.n), false);
    w.fresh(b, at);
  }
  struct Rows {
    const double* x;
    double operator()(std::size_t k) const { return x[k]; }
  };
  Rows rows_at() const { return {x.data()}; }
  void full_fresh(std::size_t b) { fresh_at(full, b, rows_at()); }
  void step(WmaWalk& w, std::size_t b) { step_at(w, b, rows_at()); }
  // The half average at row b from its last anchor at or before b.
  void half_from(std::size_t b) {
    const std::size_t h = n / 2, f = h - 1, a = f + (b - f) / h * h;
    fresh_at(half, a, rows_at());
    for (std::size_t k = a + 1; k <= b; ++k) step(half, k);
    half_steps = b - a;
  }
  void half_step(std::size_t b) {
    if (++half_steps == n / 2) {
      half_steps = 0;
      anchor_at(half, b, rows_at());
    } else {
      step(half, b);
    }
  }
  // Row b's difference into the ring, then the outer average's step on it.
  void next(std::size_t b) {
    ring[head] = 2.0 * half.value() - full.value();
    head = head == m ? 0 : head + 1;
    outer_step(origin + b);
  }
  void outer_step(std::size_t pos) {
    // The ring holds positions pos - m .. pos from head on.
    auto at = [this, pos](std::size_t k) {
      const std::size_t i = head + (k + m - pos);
      return ring[i <= m ? i : i - (m + 1)];
    };
    out = std::numeric_limits<double>::quiet_NaN();
    if (lead < 0.0) {
      if (std::isnan(at(pos))) return;
      lead = static_cast<double>(pos);
    }
    const std::size_t l = pos - static_cast<std::size_t>(lead);
    if (l + 1 < m) return;
    if (l + 1 == m) {
      fresh_at(outer, pos, at);
    } else if (++outer_steps == m) {
      outer_steps = 0;
      anchor_at(outer, pos, at);
    } else {
      step_at(outer, pos, at);
    }
    out = outer.value();
  }
};

// Arnaud Legoux: Gaussian weights centred at offset (n - 1), width n/sigma;
// each window weighed afresh (no running sum).
std::vector<double> alma(std::span<const double> values, std::size_t n, double offset, double sigma);
// Symmetric weights 1, 2, 2, 1 over four bars.
std::vector<double> swma(std::span<const double> values);

// Volume weighted; NaN where the window's volume is exactly 0. Both sums are
// recomputed from the window once per n steps from the first output, with
// missing and infinite terms counted apart (its walk: VwmaWalk, walks.hpp).
std::vector<double> vwma(std::span<const double> close, std::span<const double> volume, std::size_t n);

// Bull-bear index: the mean of four simple averages (its walk: BbiWalk,
// window_walks.hpp).
std::vector<double> bbi(std::span<const double> values, std::size_t p1, std::size_t p2, std::size_t p3,
                        std::size_t p4);

}  // namespace tarvo::indicators::ma
