#pragma once
// The window walks of the band and volatility lines bar by bar, so that a
// line's state is what its batch carries after the last bar and a resume goes
// on from it with the same additions in the same order:
//   MeanWalk    the simple average's running sum (kernels::sma: values that
//               are not finite counted apart, the sum taken afresh once per n
//               steps from the first output);
//   MomentWalk  the sum and sum of squares of kernels::mean_std_walk (taken
//               afresh once per n steps from bar n on), also historical
//               volatility's over its returns;
//   VarWalk     the rolling variance of the squeeze (sums of the n - 1 bars
//               before the newest);
//   FitWalk     the least-squares sums of a window (the momentum of the
//               squeeze);
//   Extreme     a window's highest or lowest present value with its row.
// Every walk takes the bar's row counted from the series' first row (`g`)
// and reads values through at(row), so a resume over rows trimmed from the
// front reads the same values at the same rows. save / load move a walk to
// and from the floats of a state; load refuses floats no walk leaves.
#include <cmath>
#include <cstddef>
#include <optional>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::bands::walks {

using kernels::kNaN;

// A float slot read as a count in [0, most]; none when it is not one.
inline std::optional<std::size_t> count_slot(double c, double most) {
  if (!(c >= 0.0 && c <= most) || c != std::floor(c)) return std::nullopt;
  return static_cast<std::size_t>(c);
}

// A row slot: -1 for none, else a row before `rows`.
inline bool row_slot(double r, std::size_t rows) {
  return r == -1.0 || (r >= 0.0 && r < static_cast<double>(rows) && r == std::floor(r));
}

template <bool Squares>
void save_counts(const kernels::WindowSumOf<Squares>& w, double* o) {
  o[0] = static_cast<double>(w.nan);
  o[1] = static_cast<double>(w.pinf);
  o[2] = static_cast<double>(w.ninf);
}

template <bool Squares>
bool load_counts(kernels::WindowSumOf<Squares>& w, const double* in, double most) {
  const auto a = count_slot(in[0], most), b = count_slot(in[1], most), c = count_slot(in[2], most);
  if (!a || !b || !c || *a + *b + *c > most) return false;
  w.nan = *a;
  w.pinf = *b;
  w.ninf = *c;
  return true;
}

// The window of n rows ending at row e summed afresh in row order, the values
// that are not finite counted apart.
template <bool Squares, class At>
void window_afresh(kernels::WindowSumOf<Squares>& w, std::size_t from, std::size_t to, At&& at) {
  w = kernels::WindowSumOf<Squares>{};
  for (std::size_t k = from; k <= to; ++k) w.add(at(k));
}

// The simple average's walk: the mean of the n values ending at each row,
// from the row n - 1 after the first present one (`lead`). Slots: sum, the
// counts of NaN, +inf and -inf in the window, steps since the last anchor,
// lead (-1 while no value was present).
struct MeanWalk {
  static constexpr std::size_t kFloats = 6;
  std::size_t n;
  kernels::RunningSum w{};
  kernels::Anchor anchor{n};
  double lead = -1.0;

  bool past_first(std::size_t g) const {
    return lead >= 0.0 && static_cast<double>(g) > lead + static_cast<double>(n - 1);
  }
  template <class At>
  void push(std::size_t g, At&& at) {
    const double v = at(g);
    if (lead < 0.0 && !std::isnan(v)) lead = static_cast<double>(g);
    w.add(v);
    if (g >= n) w.remove(at(g - n));
    if (past_first(g) && anchor.next()) {
      w.sum = 0.0;
      for (std::size_t k = g + 1 - n; k <= g; ++k)
        if (const double x = at(k); std::isfinite(x)) w.sum += x;
    }
  }
  // The mean at the row just pushed (g).
  double mean(std::size_t g) const { return g + 1 >= n ? w.mean(static_cast<double>(n)) : kNaN; }

  // The walk after rows 0 .. len - 1, from the last anchor on.
  template <class At>
  void settle(std::size_t len, At&& at) {
    *this = MeanWalk{n};
    if (len == 0) return;
    std::size_t p = 0;
    while (p < len && std::isnan(at(p))) ++p;
    const std::size_t back = len > n ? len - n : 0;
    if (p == len || len - 1 <= p + (n - 1)) {
      // No anchor yet: the sum of every present value, in order.
      window_afresh(w, back, len - 1, at);
      lead = p == len ? -1.0 : static_cast<double>(p);
      return;
    }
    lead = static_cast<double>(p);
    const std::size_t first = p + (n - 1), a = first + (len - 1 - first) / n * n;
    window_afresh(w, a + 1 - n, a, at);
    for (std::size_t g = a + 1; g < len; ++g) push(g, at);
  }
  void save(double* o) const {
    o[0] = w.sum;
    save_counts(w, o + 1);
    o[4] = static_cast<double>(anchor.steps);
    o[5] = lead;
  }
  // `rows`: the rows the state has seen.
  bool load(const double* in, std::size_t rows) {
    const double nd = static_cast<double>(n);
    const auto steps = count_slot(in[4], nd);
    if (!load_counts(w, in + 1, nd) || !steps || *steps >= n || !row_slot(in[5], rows)) return false;
    w.sum = in[0];
    anchor.steps = *steps;
    lead = in[5];
    return true;
  }
};

// The population deviation of kernels::mean_std_walk: sqrt(maxNum(v, 0)).
inline double deviation(double s, double q, double nd) {
  const double v = (q - (s * s) / nd) / nd;
  return std::sqrt(v > 0.0 ? v : 0.0);
}

// The sums of kernels::mean_std_walk: sum and sum of squares of the n values
// ending at each row, taken afresh once per n steps from row n on. Slots:
// sum, sum of squares, the counts of NaN, +inf and -inf, steps.
struct MomentWalk {
  static constexpr std::size_t kFloats = 6;
  std::size_t n;
  kernels::WindowSum w{};
  kernels::Anchor anchor{n};

  template <class At>
  void push(std::size_t g, At&& at) {
    w.add(at(g));
    if (g >= n) w.remove(at(g - n));
    if (g >= n && anchor.next()) {
      w.sum = 0.0;
      w.sq = 0.0;
      for (std::size_t k = g + 1 - n; k <= g; ++k)
        if (const double x = at(k); std::isfinite(x)) {
          w.sum += x;
          w.sq += x * x;
        }
    }
  }
  template <class At>
  void settle(std::size_t len, At&& at) {
    *this = MomentWalk{n};
    if (len == 0) return;
    if (len <= n) {
      window_afresh(w, 0, len - 1, at);
      return;
    }
    const std::size_t a = (n - 1) + (len - n) / n * n;
    window_afresh(w, a + 1 - n, a, at);
    for (std::size_t g = a + 1; g < len; ++g) push(g, at);
  }
  void save(double* o) const {
    o[0] = w.sum;
    o[1] = w.sq;
    save_counts(w, o + 2);
    o[5] = static_cast<double>(anchor.steps);
  }
  bool load(const double* in, std::size_t) {
    const double nd = static_cast<double>(n);
    const auto steps = count_slot(in[5], nd);
    if (!load_counts(w, in + 2, nd) || !steps || *steps >= n) return false;
    w.sum = in[0];
    w.sq = in[1];
    anchor.steps = *steps;
    return true;
  }
};

// The rolling population variance as q / n - mean^2, its sums those of the
// n - 1 rows before the newest (taken afresh once per n steps from row n
// on). Slots: those sums, the counts of NaN, +inf and -inf among their rows,
// steps.
struct VarWalk {
  static constexpr std::size_t kFloats = 6;
  std::size_t n;
  kernels::WindowSum w{};  // the n - 1 rows before the next one
  kernels::Anchor anchor{n};

  // The variance at row g, NaN while its window holds a value that is not
  // finite and before row n - 1.
  template <class At>
  double push(std::size_t g, At&& at) {
    if (g + 1 < n) {
      w.add(at(g));
      return kNaN;
    }
    if (g >= n && anchor.next()) window_afresh(w, g + 1 - n, g - 1, at);
    return slide(g, at);
  }
  template <class At>
  double slide(std::size_t g, At&& at) {
    const double nd = static_cast<double>(n), v = at(g), o = at(g + 1 - n);
    double s = w.sum, q = w.sq, out = kNaN;
    if (std::isfinite(v)) {
      q = q + v * v;
      s = s + v;
      const double mean = s / nd;
      if (w.finite()) out = q / nd - mean * mean;
    } else {
      w.add(v);  // counts only
    }
    if (std::isfinite(o)) {
      s = s - o;
      q = q - o * o;
    } else {
      w.remove(o);
    }
    w.sum = s;
    w.sq = q;
    return out;
  }
  template <class At>
  void settle(std::size_t len, At&& at) {
    *this = VarWalk{n};
    if (len < n) {
      for (std::size_t g = 0; g < len; ++g) push(g, at);
      return;
    }
    const std::size_t a = (n - 1) + (len - n) / n * n;
    if (n >= 2) window_afresh(w, a + 1 - n, a - 1, at);
    slide(a, at);
    for (std::size_t g = a + 1; g < len; ++g) push(g, at);
  }
  void save(double* o) const {
    o[0] = w.sum;
    o[1] = w.sq;
    save_counts(w, o + 2);
    o[5] = static_cast<double>(anchor.steps);
  }
  bool load(const double* in, std::size_t) {
    const double nd = static_cast<double>(n);
    const auto steps = count_slot(in[5], nd);
    if (!load_counts(w, in + 2, nd) || !steps || *steps >= n) return false;
    w.sum = in[0];
    w.sq = in[1];
    anchor.steps = *steps;
    return true;
  }
};

// The least-squares line through the n values ending at each row, fitted
// over the values from the first present one (`lead`) on: the sum sy and the
// age-weighted sum say (the newest value has age 0), taken afresh once per n
// steps from the first fit, else slid by one row. A window holding a value
// that is not finite has no fit; its finite values stay in the sums. Slots:
// sy, say, the counts of NaN, +inf and -inf, steps, lead.
struct FitWalk {
  static constexpr std::size_t kFloats = 7;
  std::size_t n;
  kernels::RunningSum w{};  // sy and the counts
  double say = 0.0;
  std::size_t steps = 0;
  double lead = -1.0;

  // Row g of the fit's own numbering (0 at lead).
  std::size_t age_of(std::size_t g) const { return g - static_cast<std::size_t>(lead); }

  template <class At>
  void afresh(std::size_t g, At&& at) {
    w = kernels::RunningSum{};
    say = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double v = at(g + 1 - n + j);
      w.add(v);
      if (std::isfinite(v)) say += static_cast<double>(n - 1 - j) * v;
    }
  }
  // Row g's value enters; true when the window ending at g has a fit.
  template <class At>
  bool push(std::size_t g, At&& at) {
    const double v = at(g);
    if (lead < 0.0) {
      if (std::isnan(v)) return false;
      lead = static_cast<double>(g);
    }
    const std::size_t j = age_of(g);
    if (j < n) {
      // The first window, summed in order as it fills.
      w.add(v);
      if (std::isfinite(v)) say += static_cast<double>(n - 1 - j) * v;
      return j + 1 == n && w.finite();
    }
    if (++steps == n) {
      steps = 0;
      afresh(g, at);
      return w.finite();
    }
    const double o = at(g - n), sy = w.sum, nd = static_cast<double>(n);
    const bool vf = std::isfinite(v), of = std::isfinite(o);
    if (vf && of) {
      w.sum = sy + (v - o);
      say = say + (sy - nd * o);
    } else {
      if (vf) w.sum = sy + v;
      else w.add(v);
      if (of) {
        w.sum -= o;
        say = say + (sy - nd * o);
      } else {
        w.remove(o);
        say = say + sy;
      }
    }
    return w.finite();
  }
  // The walk after rows 0 .. len - 1, from the last anchor on.
  template <class At>
  void settle(std::size_t len, At&& at) {
    *this = FitWalk{n};
    std::size_t p = 0;
    while (p < len && std::isnan(at(p))) ++p;
    if (p == len) return;
    if (len - 1 < p + (n - 1)) {
      for (std::size_t g = p; g < len; ++g) push(g, at);
      return;
    }
    lead = static_cast<double>(p);
    const std::size_t first = p + (n - 1), a = first + (len - 1 - first) / n * n;
    afresh(a, at);
    for (std::size_t g = a + 1; g < len; ++g) push(g, at);
  }
  void save(double* o) const {
    o[0] = w.sum;
    o[1] = say;
    save_counts(w, o + 2);
    o[5] = static_cast<double>(steps);
    o[6] = lead;
  }
  bool load(const double* in, std::size_t rows) {
    const double nd = static_cast<double>(n);
    const auto s = count_slot(in[5], nd);
    if (!load_counts(w, in + 2, nd) || !s || *s >= n || !row_slot(in[6], rows)) return false;
    w.sum = in[0];
    say = in[1];
    steps = *s;
    lead = in[6];
    return true;
  }
};

// The fitted value at the newest row of a window, as statistic::linearreg
// reads it.
struct FitRead {
  double nd, sx, d, at;
  explicit FitRead(std::size_t n)
      : nd(static_cast<double>(n)), sx(nd * (nd - 1.0) * 0.5), d(0.0), at(nd - 1.0) {
    const unsigned __int128 m = n;
    const double sxx = static_cast<double>(m * (m - 1) * (2 * m - 1) / 6);
    d = sx * sx - nd * sxx;
  }
  double operator()(double sy, double say) const {
    const double b = (say * nd - sx * sy) / d;
    const double a = (sy - sx * b) / nd;
    return a + b * at;
  }
};

// The highest (Max) or lowest present value of the window [from, g] with
// its row; NaN while the window holds none. A new value equal to the extreme
// takes over, and only when the extreme's row has left the window is the
// window scanned again. Slots: value, row (-1 before any row).
template <bool Max>
struct Extreme {
  static constexpr std::size_t kFloats = 2;
  double value = kNaN;
  double row = -1.0;

  static bool over(double v, double e) { return std::isnan(e) || (Max ? v >= e : v <= e); }
  template <class At>
  void advance(std::size_t from, std::size_t g, At&& at) {
    if (row < static_cast<double>(from)) {
      value = kNaN;
      row = static_cast<double>(g);  // none present up to g
      for (std::size_t k = from; k <= g; ++k)
        if (const double v = at(k); !std::isnan(v) && over(v, value)) {
          value = v;
          row = static_cast<double>(k);
        }
      return;
    }
    const double v = at(g);
    if (std::isnan(value)) {
      // None present before g: the row says so up to g.
      value = v;
      row = static_cast<double>(g);
    } else if (!std::isnan(v) && over(v, value)) {
      value = v;
      row = static_cast<double>(g);
    }
  }
  void save(double* o) const {
    o[0] = value;
    o[1] = row;
  }
  bool load(const double* in, std::size_t rows) {
    if (!row_slot(in[1], rows)) return false;
    value = in[0];
    row = in[1];
    return true;
  }
};

// The first row of the window of n rows ending at row g.
inline std::size_t window_from(std::size_t g, std::size_t n) { return g + 1 >= n ? g + 1 - n : 0; }

}  // namespace tarvo::indicators::bands::walks
