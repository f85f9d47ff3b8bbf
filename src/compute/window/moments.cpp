// Moments for rolling windows longer than 64 rows and for expanding windows,
// in constant work per row instead of a pass over every window. Both forms
// sum powers of deviations from an anchor K close to the data: prices near
// 10^4 with a variance near 10^-6 lose every digit in plain sums of squares,
// while about a nearby K the sums cancel little. Whether a window is constant
// is decided from its values (ConstantRun), never from a computed variance;
// infinities are counted apart (a window holding one has no finite moment).
//
// Rolling windows (shorter than the series) take blocks of `window` rows: a
// window spans the tail of one block and the head of the next. A backward
// pass over the finished block keeps the sums of every tail, a forward pass
// the sums of the current head, and each row merges its tail and head with
// the pairwise formulas for central moments. Nothing ever leaves a sum, so
// no rounding of a departed value lingers. Each part is anchored at its own
// edge value, a value of the part itself, which bounds the ratio of its
// squares about K to its squares about the mean by its count whatever the
// data; a row whose parts still cancel beyond a bound is computed by the
// exact two-pass instead, as often as a credit of four rows' work per row
// pays for.
//
// Growing windows (expanding, or rolling windows no shorter than the series)
// take blocks of 256 rows the same way, the tail being every row before the
// block, merged into one set of central sums as each block ends.
//
// Values so far apart that their powers overflow leave the block sums
// non-finite. A rolling row then takes the exact two-pass over values scaled
// by a power of two; a growing window switches to compensated running sums
// of powers of d = (v - K) * s, s a power of two that brings the largest
// |v - K| near 1, anchored anew by an exact pass (K the mean, s from the
// spread) when an entering value lies 2^100 beyond the scale, and when the
// sums cancel beyond a bound or the spread collapses far below the scale,
// within the same credit.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compute/kernels/saturating.hpp"
#include "compute/window/detail.hpp"
#include "compute/window/window.hpp"

namespace tarvo::window::detail {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Tolerated ratio of the squares about K to the squares about the mean, by
// the highest power summed: the rounding of a sum of p-th powers about K
// grows with the (p/2)-th power of that ratio. Sums whose offset moves with
// the data (the growing form) keep a margin for the rows before the next check.
constexpr double cancel_bound(int power) { return power == 2 ? 4096.0 : power == 3 ? 256.0 : 32.0; }
constexpr double part_bound(int power) { return power == 2 ? 4096.0 : power == 3 ? 1024.0 : 256.0; }
constexpr double kFar = 0x1p100;                  // |d| beyond this re-anchors at once
constexpr double kCollapsed = 0x1p-400;           // a spread this far below the scale re-anchors
constexpr size_t kCreditPerRow = 4;               // rows of anchoring work earned per row
constexpr size_t kMinPeriod = 64;

// The exponent that brings the largest finite |v| of [start, i] into [0.5, 1).
template <class Pick>
int exponent_of(size_t start, size_t i, Pick pick) {
  double far = 0.0;
  for (size_t j = start; j <= i; ++j) {
    const double v = pick(j);
    if (std::fabs(v) > far && std::isfinite(v)) far = std::fabs(v);
  }
  int e = 0;
  if (far > 0.0) std::frexp(far, &e);
  return e;
}

// The two-pass of the window [start, i] over its values scaled by a power of
// two: the bits of the plain two-pass wherever that neither overflows nor
// underflows, and the right moments where its squares would overflow (the
// variance itself then overflows to infinity, as there). `buf` is scratch.
double scaled_two_pass_moment(Values x, size_t start, size_t i, size_t ddof, Moment kind, std::vector<double>& buf) {
  const int e = exponent_of(start, i, [&](size_t j) { return x[j]; });
  buf.resize(i - start + 1);
  for (size_t j = start; j <= i; ++j) buf[j - start] = std::ldexp(x[j], -e);
  const double r = two_pass_moment(buf, 0, i - start, ddof, kind);
  switch (kind) {
    case Moment::Var: return std::ldexp(r, 2 * e);
    case Moment::Std:
    case Moment::Sem: return std::ldexp(r, e);
    default: return r;
  }
}

double scaled_two_pass_comoment(Values x, Values y, size_t start, size_t i, size_t ddof, CoMoment kind,
                                std::vector<double>& bx, std::vector<double>& by) {
  const size_t end = std::min(i + 1, y.size());
  if (end <= start) return kNaN;
  const int ex = exponent_of(start, end - 1, [&](size_t j) { return std::isnan(y[j]) ? kNaN : x[j]; });
  const int ey = exponent_of(start, end - 1, [&](size_t j) { return std::isnan(x[j]) ? kNaN : y[j]; });
  bx.resize(end - start);
  by.resize(end - start);
  for (size_t j = start; j < end; ++j) {
    bx[j - start] = std::ldexp(x[j], -ex);
    by[j - start] = std::ldexp(y[j], -ey);
  }
  const double r = two_pass_comoment(bx, by, 0, end - 1 - start, ddof, kind);
  return kind == CoMoment::Cov ? std::ldexp(r, ex + ey) : r;
}

// A sum with the rounding error of every step carried beside it.
struct Compensated {
  double s = 0.0, e = 0.0;
  void add(double b) {
    const double t = s + b;
    const double bp = t - s;
    const double ap = t - bp;
    e += (s - ap) + (b - bp);
    s = t;
  }
  double value() const { return s + e; }
};

// Anchor and scale of one series: K, the scale s = 2^-e, e itself and 2^e.
struct Anchor {
  double k = 0.0, s = 1.0;
  int e = 0;
  double up = 1.0, up2 = 1.0;
  double dev(double v) const { return (v - k) * s; }
  // x * 2^(times * e): undoes the scale of a sum of products of `times` deviations.
  double unscale(double x, int times) const {
    if (e > -400 && e < 400) return times == 2 ? x * up2 : x * up;  // exact powers of two
    return std::ldexp(x, times * e);
  }
};

// Mean of the finite values of `pick` over [start, i] (or a finite value when
// their sum overflows), and the scale that brings the largest deviation from
// it near 1.
template <class Pick>
Anchor anchor_of(size_t start, size_t i, Pick pick) {
  double sum = 0.0, first = 0.0;
  size_t c = 0;
  for (size_t j = start; j <= i; ++j) {
    double v;
    if (!pick(j, v) || !std::isfinite(v)) continue;
    if (c == 0) first = v;
    sum += v;
    ++c;
  }
  Anchor a;
  if (c == 0) return a;
  a.k = sum / static_cast<double>(c);
  if (!std::isfinite(a.k)) a.k = first;
  double far = 0.0;
  for (size_t j = start; j <= i; ++j) {
    double v;
    if (pick(j, v) && std::isfinite(v) && std::fabs(v - a.k) > far) far = std::fabs(v - a.k);
  }
  if (far > 0.0 && std::isfinite(far)) {
    std::frexp(far, &a.e);
    a.s = std::ldexp(1.0, -a.e);
    a.up = std::ldexp(1.0, a.e);
    a.up2 = a.e > -400 && a.e < 400 ? a.up * a.up : 1.0;
  }
  return a;
}

// When to anchor again, and the credit that pays for unscheduled anchoring.
class Schedule {
 public:
  // True at the first row, which anchors the sums.
  bool due() { return left_ == 0 || --left_ == 0; }
  // Whether an unscheduled anchoring over `span` rows may run now (and pays for it if so).
  bool afford(size_t span) {
    if (credit_ < span) return false;
    credit_ -= span;
    return true;
  }
  void earn(size_t span) {
    credit_ += kCreditPerRow;
    if (credit_ > 2 * span + kMinPeriod) credit_ = 2 * span + kMinPeriod;
  }
  void anchored() { left_ = std::numeric_limits<size_t>::max(); }

 private:
  size_t left_ = 0;  // rows until the next scheduled anchoring
  size_t credit_ = 0;
};

// Sums of the first P powers of the deviations of one series.
template <int P>
struct PowerSums {
  Compensated s[P];
  void add(double d, double sign) {
    double p = d;
    for (int k = 0; k < P; ++k) {
      s[k].add(sign * p);
      if (k + 1 < P) p *= d;
    }
  }
  bool finite() const {
    for (int k = 0; k < P; ++k)
      if (!std::isfinite(s[k].s) || !std::isfinite(s[k].e)) return false;
    return true;
  }
};

// Factors that depend only on the count of values, refreshed when it changes.
struct PerCount {
  size_t c = 0;
  double inv = 0.0, inv_dof = 0.0, inv_c1 = 0.0, skew = 0.0, c1 = 0.0, kurt_a = 0.0, kurt_b = 0.0;
  void set(size_t count, size_t ddof) {
    c = count;
    const double cd = static_cast<double>(count);
    inv = 1.0 / cd;
    inv_dof = count > ddof ? 1.0 / static_cast<double>(count - ddof) : kNaN;
    inv_c1 = 1.0 / (cd - 1.0);
    skew = std::sqrt((cd - 1.0) * cd) / (cd - 2.0);
    c1 = cd - 1.0;
    kurt_a = cd - 1.0;
    kurt_b = 1.0 / ((cd - 2.0) * (cd - 3.0));
  }
};

template <int P>
std::vector<double> run_moment(Values x, size_t window, size_t min_periods, size_t ddof, Moment kind) {
  const size_t n = x.size();
  const size_t need = detail::need(min_periods);
  std::vector<double> out = detail::filled(n, kNaN);
  if (n == 0 || empty_window(window)) return out;
  auto pick = [&](size_t j, double& v) {
    v = x[j];
    return !std::isnan(v);
  };
  Anchor a;
  PowerSums<P> sums;
  size_t finite = 0, inf = 0;
  ConstantRun run;
  std::vector<double> buf;  // scratch of the exact rows
  Schedule schedule;
  PerCount per;

  auto reanchor = [&](size_t start, size_t i) {
    a = anchor_of(start, i, pick);
    sums = PowerSums<P>{};
    for (size_t j = start; j <= i; ++j)
      if (std::isfinite(x[j])) sums.add(a.dev(x[j]), 1.0);
    schedule.anchored();
  };

  for (size_t i = 0; i < n; ++i) {
    const size_t start = window_start(i, window);
    const size_t span = i - start + 1;
    bool far = false;
    if (has_leaver(i, window)) {
      const double o = x[i - window];
      if (std::isinf(o)) --inf;
      else if (!std::isnan(o)) {
        --finite;
        sums.add(a.dev(o), -1.0);
      }
    }
    const double v = x[i];
    if (!std::isnan(v)) {
      run.enter(v, i);
      if (std::isinf(v)) ++inf;
      else if (finite++ == 0) {
        a = Anchor{v, 1.0, 0, 1.0, 1.0};
        sums = PowerSums<P>{};
        sums.add(0.0, 1.0);
      } else {
        const double d = a.dev(v);
        far = !(std::fabs(d) < kFar);
        sums.add(d, 1.0);
      }
    }
    schedule.earn(span);
    if (finite != per.c) per.set(finite, ddof);
    const bool constant = finite + inf > 0 && run.finite_constant(start);
    double s1 = sums.s[0].value(), s2 = sums.s[1].value();
    double m2 = s2 - s1 * (s1 * per.inv);
    bool again = schedule.due() || far;
    if (!again && finite >= 2 && !constant && inf == 0 && (!(s2 <= cancel_bound(P) * m2) || m2 < kCollapsed))
      again = schedule.afford(span);
    if (again) {
      reanchor(start, i);
      s1 = sums.s[0].value();
      s2 = sums.s[1].value();
      m2 = s2 - s1 * (s1 * per.inv);
    }
    if (finite + inf < need || inf > 0) continue;  // infinities leave no finite moment: NaN
    double r = kNaN;
    if (P == 2) {
      if (finite <= ddof) continue;
      const double var = constant ? 0.0 : a.unscale((m2 > 0.0 ? m2 : 0.0) * per.inv_dof, 2);
      r = kind == Moment::Var ? var : kind == Moment::Std ? std::sqrt(var) : std::sqrt(var * per.inv);
    } else {
      if (finite < static_cast<size_t>(P) || constant) continue;
      const double mean = s1 * per.inv;
      const double s3 = sums.s[2].value();
      const double mm2 = m2 * per.inv;
      if (P == 3) {
        const double m3 = (s3 - 3.0 * mean * s2 + 2.0 * mean * mean * s1) * per.inv;
        if (mm2 > 0.0) r = per.skew * m3 / (mm2 * std::sqrt(mm2));
      } else {
        const double s4 = sums.s[P - 1].value();
        const double m4 = (s4 - 4.0 * mean * s3 + 6.0 * mean * mean * s2 - 3.0 * mean * mean * mean * s1) * per.inv;
        if (mm2 > 0.0) r = per.kurt_a * ((per.c1 + 2.0) * m4 / (mm2 * mm2) - 3.0 * per.c1) * per.kurt_b;
      }
    }
    // Sums that overflowed (values too far apart for the scale) give the
    // definition's own pass instead.
    out[i] = std::isfinite(m2) && (std::isfinite(r) || sums.finite()) ? r : scaled_two_pass_moment(x, start, i, ddof, kind, buf);
  }
  return out;
}

// Sums of x, y, x^2, y^2 and x*y deviations over the complete pairs.
struct PairPowerSums {
  Compensated x, y, xx, yy, xy;
  void add(double dx, double dy, double sign) {
    x.add(sign * dx);
    y.add(sign * dy);
    xx.add(sign * (dx * dx));
    yy.add(sign * (dy * dy));
    xy.add(sign * (dx * dy));
  }
  bool finite() const {
    for (const Compensated* c : {&x, &y, &xx, &yy, &xy})
      if (!std::isfinite(c->s) || !std::isfinite(c->e)) return false;
    return true;
  }
};

std::vector<double> run_comoment(Values x, Values y, size_t window, size_t min_periods, size_t ddof, CoMoment kind) {
  const size_t n = x.size();
  const size_t need = detail::need(min_periods);
  std::vector<double> out = detail::filled(n, kNaN);
  if (n == 0 || empty_window(window)) return out;
  auto paired = [&](size_t j) { return j < y.size() && !std::isnan(x[j]) && !std::isnan(y[j]); };
  auto finite_pair = [&](size_t j) { return paired(j) && std::isfinite(x[j]) && std::isfinite(y[j]); };
  Anchor ax, ay;
  PairPowerSums sums;
  size_t finite = 0, inf = 0;
  ConstantRun run_x, run_y;
  std::vector<double> bx, by;  // scratch of the exact rows
  Schedule schedule;
  PerCount per;

  auto reanchor = [&](size_t start, size_t i) {
    // Only pairs whose two values are finite enter the sums.
    ax = anchor_of(start, i, [&](size_t j, double& v) {
      v = x[j];
      return finite_pair(j);
    });
    ay = anchor_of(start, i, [&](size_t j, double& v) {
      v = y[j];
      return finite_pair(j);
    });
    sums = PairPowerSums{};
    for (size_t j = start; j <= i; ++j)
      if (finite_pair(j)) sums.add(ax.dev(x[j]), ay.dev(y[j]), 1.0);
    schedule.anchored();
  };

  for (size_t i = 0; i < n; ++i) {
    const size_t start = window_start(i, window);
    const size_t span = i - start + 1;
    bool far = false;
    if (has_leaver(i, window) && paired(i - window)) {
      const size_t j = i - window;
      if (std::isinf(x[j]) || std::isinf(y[j])) --inf;
      else {
        --finite;
        sums.add(ax.dev(x[j]), ay.dev(y[j]), -1.0);
      }
    }
    if (paired(i)) {
      run_x.enter(x[i], i);
      run_y.enter(y[i], i);
      if (std::isinf(x[i]) || std::isinf(y[i])) ++inf;
      else if (finite++ == 0) {
        ax = Anchor{x[i], 1.0, 0, 1.0, 1.0};
        ay = Anchor{y[i], 1.0, 0, 1.0, 1.0};
        sums = PairPowerSums{};
        sums.add(0.0, 0.0, 1.0);
      } else {
        const double dx = ax.dev(x[i]), dy = ay.dev(y[i]);
        far = !(std::fabs(dx) < kFar && std::fabs(dy) < kFar);
        sums.add(dx, dy, 1.0);
      }
    }
    schedule.earn(span);
    if (finite != per.c) per.set(finite, ddof);
    const size_t present = finite + inf;
    const bool x_constant = present > 0 && run_x.finite_constant(start);
    const bool y_constant = present > 0 && run_y.finite_constant(start);
    double mxx, myy, mxy;
    auto centred = [&] {
      const double sx = sums.x.value(), sy = sums.y.value();
      mxx = sums.xx.value() - sx * (sx * per.inv);
      myy = sums.yy.value() - sy * (sy * per.inv);
      mxy = sums.xy.value() - sx * (sy * per.inv);
    };
    centred();
    auto cancels = [&](double m, double sq, bool constant) {
      return !constant && (!(sq <= cancel_bound(2) * m) || m < kCollapsed);
    };
    bool again = schedule.due() || far;
    if (!again && finite >= 2 && inf == 0 &&
        (cancels(mxx, sums.xx.value(), x_constant) || cancels(myy, sums.yy.value(), y_constant)))
      again = schedule.afford(span);
    if (again) {
      reanchor(start, i);
      centred();
    }
    if (present < need || inf > 0) continue;
    if (!(std::isfinite(mxx) && std::isfinite(myy) && std::isfinite(mxy))) {  // overflowed: the definition's own pass
      out[i] = scaled_two_pass_comoment(x, y, start, i, ddof, kind, bx, by);
      continue;
    }
    if (kind == CoMoment::Cov) {
      if (finite <= ddof) continue;
      out[i] = (x_constant || y_constant) ? 0.0 : ay.unscale(ax.unscale(mxy * per.inv_dof, 1), 1);
      continue;
    }
    if (finite < 2 || x_constant || y_constant) continue;
    const double vx = (mxx > 0.0 ? mxx : 0.0) * per.inv_c1;
    if (!(vx > 0.0)) continue;
    const double vy = (myy > 0.0 ? myy : 0.0) * per.inv_c1;
    if (!(vy > 0.0)) continue;
    out[i] = mxy * per.inv_c1 / (std::sqrt(vx) * std::sqrt(vy));
  }
  return out;
}

// ---- Blocks: rolling windows, and growing windows whose head is merged into the rest ----

// Rows per block of a growing window (the head's sums run over at most this many).
constexpr size_t kGrowBlock = 256;

// A count as a double (through the signed conversion, one instruction on x86-64).
inline double dbl(size_t k) { return static_cast<double>(static_cast<int64_t>(k)); }

// Sums of the powers of (v - k) over one part of a window, k being the part's
// first value in the order the pass meets them.
template <int P>
struct Part {
  size_t n = 0;
  double k = 0.0;
  double s[P] = {};
  void add(double v) {
    if (n == 0) k = v;
    const double d = v - k;
    double p = d;
    for (int j = 0; j < P; ++j) {
      s[j] += p;
      p *= d;
    }
    ++n;
  }
};

// Central moment sums of a part or window: its count, its mean as k + a, and
// the sums of the squares, cubes and fourth powers of the deviations from it;
// `rough` when its squares about k exceed `bound` times those about the mean.
struct Central {
  size_t n = 0;
  double k = 0.0, a = 0.0, m2 = 0.0, m3 = 0.0, m4 = 0.0;
  bool rough = false;
};

template <int P>
inline Central central(const Part<P>& p, double inv_n, double bound) {
  Central c;
  c.n = p.n;
  c.k = p.k;
  const double a = p.s[0] * inv_n;
  c.a = a;
  c.m2 = p.s[1] - a * p.s[0];
  if constexpr (P >= 3) c.m3 = p.s[2] - 3.0 * a * p.s[1] + 2.0 * a * a * p.s[0];
  if constexpr (P >= 4) c.m4 = p.s[3] - 4.0 * a * p.s[2] + 6.0 * a * a * p.s[1] - 3.0 * a * a * a * p.s[0];
  c.rough = !(p.s[1] <= bound * c.m2);  // a part of one value has s[1] = m2 = 0
  return c;
}

// The central sums of the union of x and y (Chan, Golub and LeVeque; Pebay
// for the third and fourth powers). The mean stays anchored at x's k.
template <int P>
inline Central merge(const Central& x, const Central& y, double inv_n) {
  Central c;
  c.n = x.n + y.n;
  c.k = x.k;
  const double d = (y.k - x.k) + (y.a - x.a);
  const double nx = dbl(x.n), ny = dbl(y.n);
  const double nxy = nx * ny;
  const double d2 = d * d;
  c.a = x.a + d * ny * inv_n;
  c.m2 = x.m2 + y.m2 + d2 * nxy * inv_n;
  if constexpr (P >= 3)
    c.m3 = x.m3 + y.m3 + d2 * d * nxy * (nx - ny) * inv_n * inv_n + 3.0 * d * (nx * y.m2 - ny * x.m2) * inv_n;
  if constexpr (P >= 4)
    c.m4 = x.m4 + y.m4 + d2 * d2 * nxy * (nx * nx - nxy + ny * ny) * inv_n * inv_n * inv_n +
           6.0 * d2 * (nx * nx * y.m2 + ny * ny * x.m2) * inv_n * inv_n + 4.0 * d * (nx * y.m3 - ny * x.m3) * inv_n;
  c.rough = x.rough || y.rough;
  return c;
}

// The statistic of a window from its central sums (for std and sem, the
// value under the root: the roots are taken over a whole block at once);
// `constant` windows are exact. NaN where the definition gives none.
template <int P>
inline double statistic(const Central& c, bool constant, size_t ddof, Moment kind, double inv_n, double inv_dof) {
  const size_t count = c.n;
  if (P == 2) {
    if (count <= ddof) return kNaN;
    const double var = constant ? 0.0 : (c.m2 > 0.0 ? c.m2 : 0.0) * inv_dof;
    return kind == Moment::Sem ? var * inv_n : var;
  }
  if (count < static_cast<size_t>(P) || constant) return kNaN;
  const double cd = dbl(count);
  const double m2 = c.m2 * inv_n;
  if (!(m2 > 0.0)) return kNaN;
  if (P == 3) return std::sqrt((cd - 1.0) * cd) / (cd - 2.0) * (c.m3 * inv_n) / (m2 * std::sqrt(m2));
  const double m4 = c.m4 * inv_n;
  return (cd - 1.0) * ((cd + 1.0) * m4 / (m2 * m2) - 3.0 * (cd - 1.0)) / ((cd - 2.0) * (cd - 3.0));
}

// The square roots of a run of results, two at a time where the machine has
// the instruction (the same correctly rounded root).
void roots(double* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 2 <= n; i += 2) _mm_storeu_pd(p + i, _mm_sqrt_pd(_mm_loadu_pd(p + i)));
#endif
  for (; i < n; ++i) p[i] = std::sqrt(p[i]);
}

// 1 / k for k in [0, m] (the entry for 0 is never read as a divisor), and
// beyond m by division.
class Reciprocals {
 public:
  explicit Reciprocals(size_t m) : inv_(m + 1, 0.0) {
    for (size_t k = 1; k <= m; ++k) inv_[k] = 1.0 / static_cast<double>(k);
  }
  double operator()(size_t k) const { return k < inv_.size() ? inv_[k] : 1.0 / dbl(k); }
  // For k known to be at most m.
  double small(size_t k) const { return inv_[k]; }

 private:
  std::vector<double> inv_;
};

// Credit for exact rows: four rows' work per row, at most two windows' worth.
struct Credit {
  size_t have = 0, cap = 0;
  explicit Credit(size_t window) : cap(kernels::sat::mul(2, window)) {}
  void earn() { have = have + kCreditPerRow < cap ? have + kCreditPerRow : cap; }
  bool afford(size_t cost) {
    if (have < cost) return false;
    have -= cost;
    return true;
  }
};

// Returns false when a growing window's sums overflow (values too far apart
// for unscaled powers); the caller then takes the scaled running sums. A
// rolling walk handed `from` emits the rows from from->emit_from on, taking
// the rows before only into its sums, with the credit it is given there, and
// leaves its credit after the last row in it.
template <int P, bool growing, bool resumed = false>
std::optional<std::vector<double>> blocked_moment(Values x, size_t w, size_t min_periods, size_t ddof, Moment kind,
                                                  RollingFrom* from = nullptr) {
  const size_t n = x.size();
  // The batch's walk is compiled without the test below.
  const size_t first = resumed ? std::min(from->emit_from, n) : 0;
  // Filled row by row: written once, never cleared first.
  std::vector<double> out = detail::output(n - first);
  const size_t need = detail::need(min_periods);
  const size_t block = growing ? kGrowBlock : w;
  const Reciprocals inv(block);
  const double bound = part_bound(P);
  std::vector<Part<P>> tail(growing ? 1 : w + 1);  // tail[j]: the previous block from its offset j on
  Central before;                                   // growing: every row before the block
  ConstantRun run;
  std::vector<double> buf;  // scratch of the exact rows
  Credit credit(block);
  if constexpr (resumed) credit.have = std::min(from->credit, credit.cap);
  size_t present = 0, inf = 0;
  const bool rooted = kind == Moment::Std || kind == Moment::Sem;
  for (size_t b = 0; b < n; b += block) {
    const size_t e = std::min(n, b + block);
    Part<P> head;
    for (size_t p = b; p < e; ++p) {
      if (!growing && p >= w) {
        const double o = x[p - w];
        present -= !std::isnan(o);
        inf -= std::isinf(o);
      }
      const double v = x[p];
      if (!std::isnan(v)) {
        ++present;
        run.enter(v, p);
        if (std::isinf(v)) ++inf;
        else head.add(v);
      }
      if constexpr (resumed)
        if (p < first) continue;
      credit.earn();
      if (present < need || inf > 0) {
        out.push_back(kNaN);
        continue;
      }
      const size_t start = growing || p + 1 < w ? 0 : p + 1 - w;
      const bool constant = run.finite_constant(start);
      const Part<P>* t = growing ? nullptr : &tail[p - b + 1];
      const size_t count = head.n + (growing ? before.n : t->n);
      double inv_n, inv_dof = 0.0;
      if (!growing || count <= block || count <= ddof) {
        inv_n = inv.small(count);
        if (count > ddof) inv_dof = inv.small(count - ddof);
      } else {  // one division for both
        const double r = 1.0 / (dbl(count) * dbl(count - ddof));
        inv_n = dbl(count - ddof) * r;
        inv_dof = dbl(count) * r;
      }
      const Central h = central(head, inv.small(head.n), bound);
      Central c = h;
      if (growing) {
        if (before.n > 0) c = head.n > 0 ? merge<P>(before, h, inv_n) : before;
      } else if (t->n > 0) {
        const Central tc = central(*t, inv.small(t->n), bound);
        c = head.n > 0 ? merge<P>(tc, h, inv_n) : tc;
      }
      const bool finite = std::isfinite(c.m2) && std::isfinite(c.m3) && std::isfinite(c.m4);
      if (!finite && growing) return std::nullopt;
      // Sums that overflowed, or parts that still cancel badly, take the
      // definition's own pass.
      if (!finite || (c.rough && !constant && credit.afford(p + 1 - start))) {
        double r = scaled_two_pass_moment(x, start, p, ddof, rooted ? Moment::Var : kind, buf);
        if (kind == Moment::Sem) r /= dbl(c.n);
        out.push_back(r);
        continue;
      }
      out.push_back(statistic<P>(c, constant, ddof, kind, inv_n, inv_dof));
    }
    if (rooted && e > first) roots(out.data() + (std::max(b, first) - first), e - std::max(b, first));
    if (e == n) break;
    if (growing) {
      const Central h = central(head, inv(head.n), bound);
      if (head.n > 0) before = before.n > 0 ? merge<P>(before, h, inv(before.n + head.n)) : h;
      before.rough = false;
      continue;
    }
    Part<P> acc;
    tail[w] = acc;
    for (size_t j = w; j-- > 0;) {
      const double v = x[b + j];
      if (std::isfinite(v)) acc.add(v);
      tail[j] = acc;
    }
  }
  if constexpr (resumed) from->credit = credit.have;
  return out;
}

// The variance family (var, std, sem) by blocks, as blocked_moment<2> with
// the work per row cut to what these three need: the tails of a rolling
// window keep their central sums from the backward pass, and a growing
// window, which holds every row so far, needs no per-row bookkeeping of what
// leaves. Same arithmetic as the general form.
template <bool growing, bool resumed = false>
std::optional<std::vector<double>> blocked_variance(Values x, size_t w, size_t min_periods, size_t ddof, Moment kind,
                                                    RollingFrom* from = nullptr) {
  const size_t n = x.size();
  const size_t first = resumed ? std::min(from->emit_from, n) : 0;
  // Filled row by row: written once, never cleared first.
  std::vector<double> out = detail::output(n - first);
  const size_t need = detail::need(min_periods);
  const size_t block = growing ? kGrowBlock : w;
  const Reciprocals inv(block);
  const double bound = part_bound(2);
  struct Tail {
    size_t n = 0;
    double mean_k = 0.0, mean_a = 0.0, m2 = 0.0;  // mean as mean_k + mean_a
    bool rough = false;
  };
  std::vector<Tail> tail(growing ? 1 : w + 1);
  Tail before;
  ConstantRun run;
  std::vector<double> buf;
  Credit credit(block);
  if constexpr (resumed) credit.have = std::min(from->credit, credit.cap);
  size_t present = 0, inf = 0;
  const bool rooted = kind != Moment::Var;
  for (size_t b = 0; b < n; b += block) {
    const size_t e = std::min(n, b + block);
    size_t hn = 0;
    double hk = 0.0, h0 = 0.0, h1 = 0.0;  // head: count, anchor, sums of d and d^2
    for (size_t p = b; p < e; ++p) {
      if (!growing && p >= w) {
        const double o = x[p - w];
        present -= !std::isnan(o);
        inf -= std::isinf(o);
      }
      const double v = x[p];
      if (!std::isnan(v)) {
        ++present;
        run.enter(v, p);
        if (std::isinf(v)) {
          ++inf;
        } else {
          if (hn == 0) hk = v;
          const double d = v - hk;
          h0 += d;
          h1 += d * d;
          ++hn;
        }
      }
      if constexpr (resumed)
        if (p < first) continue;
      if (!growing) credit.earn();
      const Tail& t = growing ? before : tail[p - b + 1];
      const size_t count = hn + t.n;
      if (present < need || inf > 0 || count <= ddof) {
        out.push_back(kNaN);
        continue;
      }
      const size_t start = growing || p + 1 < w ? 0 : p + 1 - w;
      if (run.finite_constant(start)) {
        out.push_back(0.0);
        continue;
      }
      double inv_n, inv_dof;
      if (!growing || count <= block) {
        inv_n = inv.small(count);
        inv_dof = inv.small(count - ddof);
      } else {  // one division for both
        const double r = 1.0 / (dbl(count) * dbl(count - ddof));
        inv_n = dbl(count - ddof) * r;
        inv_dof = dbl(count) * r;
      }
      const double ha = h0 * inv.small(hn);
      const double hm2 = h1 - ha * h0;
      double m2 = hm2;
      bool rough = !(h1 <= bound * hm2);
      if (t.n > 0) {
        rough = rough || t.rough;
        if (hn > 0) {
          const double d = (hk - t.mean_k) + (ha - t.mean_a);
          m2 = t.m2 + hm2 + d * d * (dbl(t.n) * dbl(hn) * inv_n);
        } else {
          m2 = t.m2;
        }
      }
      if (!std::isfinite(m2)) {
        if (growing) return std::nullopt;
      } else if (!(rough && credit.afford(p + 1 - start))) {
        const double var = (m2 > 0.0 ? m2 : 0.0) * inv_dof;
        out.push_back(kind == Moment::Sem ? var * inv_n : var);
        continue;
      }
      // Sums that overflowed, or parts that still cancel badly: the exact pass.
      double r = scaled_two_pass_moment(x, start, p, ddof, Moment::Var, buf);
      if (kind == Moment::Sem) r /= dbl(count);
      out.push_back(r);
    }
    if (rooted && e > first) roots(out.data() + (std::max(b, first) - first), e - std::max(b, first));
    if (e == n) break;
    if (growing) {
      if (hn == 0) continue;
      const double ha = h0 * inv.small(hn);
      const double hm2 = h1 - ha * h0;
      if (before.n == 0) {
        before = Tail{hn, hk, ha, hm2, false};
        continue;
      }
      const size_t total = before.n + hn;
      const double inv_t = inv(total);
      const double d = (hk - before.mean_k) + (ha - before.mean_a);
      before.m2 = before.m2 + hm2 + d * d * (dbl(before.n) * dbl(hn) * inv_t);
      before.mean_a = before.mean_a + d * dbl(hn) * inv_t;
      before.n = total;
      continue;
    }
    size_t tn = 0;
    double tk = 0.0, t0 = 0.0, t1 = 0.0;
    tail[w] = Tail{};
    for (size_t j = w; j-- > 0;) {
      const double v = x[b + j];
      if (std::isfinite(v)) {
        if (tn == 0) tk = v;
        const double d = v - tk;
        t0 += d;
        t1 += d * d;
        ++tn;
      }
      Tail& tj = tail[j];
      tj.n = tn;
      tj.mean_k = tk;
      tj.mean_a = tn ? t0 * inv.small(tn) : 0.0;
      tj.m2 = t1 - tj.mean_a * t0;
      tj.rough = !(t1 <= bound * tj.m2);
    }
  }
  if constexpr (resumed) from->credit = credit.have;
  return out;
}

// The variance family of a growing window (expanding, or a rolling window no
// shorter than the series): blocked_variance<true> in two phases per block.
// A sequential pass keeps the head's sums row by row; a second pass, two rows
// per vector, merges each head with the rows before the block and divides.
// A head holds at most kGrowBlock values and is anchored at one of them, so
// it never cancels beyond the bound, and no row needs the exact pass.
std::optional<std::vector<double>> growing_variance(Values x, size_t min_periods, size_t ddof, Moment kind) {
  typedef double V2 __attribute__((vector_size(16)));
  const size_t n = x.size();
  // No row holds more values than there are rows (and a count past 2^63
  // would turn negative through dbl).
  if (detail::need(min_periods) > n) return std::vector<double>(n, kNaN);
  const double need = dbl(detail::need(min_periods));
  const double dof = dbl(ddof);
  const Reciprocals inv(kGrowBlock);
  // Filled row by row: written once, never cleared first.
  std::vector<double> out = detail::output(n);
  // Per row of the block: the head's count, its sums and 1 / count.
  alignas(16) double hn[kGrowBlock], h0[kGrowBlock], h1[kGrowBlock], ih[kGrowBlock];
  size_t present = 0, bn = 0;
  double bk = 0.0, ba = 0.0, bm2 = 0.0;  // the rows before the block: count, mean bk + ba, squares
  double first = kNaN;
  size_t varied = n;  // first row whose value differs from the first present value
  bool stop = false;  // an infinity: no finite moment from there on
  for (size_t b = 0; b < n; b += kGrowBlock) {
    const size_t e = std::min(n, b + kGrowBlock);
    size_t m = 0;
    double hk = 0.0, s0 = 0.0, s1 = 0.0;
    size_t rows = e - b;
    for (size_t p = b; p < e; ++p) {
      const double v = x[p];
      if (!std::isnan(v)) {
        if (std::isinf(v)) {
          stop = true;
          rows = p - b;
          break;
        }
        if (present++ == 0) first = v;
        if (varied == n && !(v == first)) varied = p;
        if (m == 0) hk = v;
        const double d = v - hk;
        s0 += d;
        s1 += d * d;
        ++m;
      }
      const size_t k = p - b;
      hn[k] = dbl(m);
      h0[k] = s0;
      h1[k] = s1;
      ih[k] = inv.small(m);
    }
    const V2 zero = {0.0, 0.0}, nan2 = {kNaN, kNaN};
    const V2 bnv = {dbl(bn), dbl(bn)}, bm2v = {bm2, bm2}, dk = {hk - bk, hk - bk}, bav = {ba, ba};
    const V2 dofv = {dof, dof}, needv = {need, need};
    bool overflow = false;
    size_t k = 0;
    for (; k + 2 <= rows; k += 2) {
      V2 h, a0, a1, ihv;
      std::memcpy(&h, hn + k, sizeof h);
      const V2 c = bnv + h;  // every present value is finite here
      std::memcpy(&a0, h0 + k, sizeof a0);
      std::memcpy(&a1, h1 + k, sizeof a1);
      std::memcpy(&ihv, ih + k, sizeof ihv);
      const V2 ha = a0 * ihv;
      const V2 hm2 = a1 - ha * a0;
      const V2 d = dk + (ha - bav);
      const V2 r = 1.0 / (c * (c - dofv));
      const V2 inv_n = (c - dofv) * r, inv_dof = c * r;
      V2 m2 = bm2v + hm2 + d * d * (bnv * h * inv_n);
      m2 = bnv > zero ? m2 : hm2;
      m2 = h > zero ? m2 : bm2v;
      V2 var = (m2 > zero ? m2 : zero) * inv_dof;
      if (kind == Moment::Sem) var = var * inv_n;
      var = (c >= needv) & (c > dofv) ? var : nan2;
#if defined(__SSE2__)
      if (kind != Moment::Var) var = reinterpret_cast<V2>(_mm_sqrt_pd(reinterpret_cast<__m128d>(var)));
#endif
      overflow = overflow || !std::isfinite(m2[0]) || !std::isfinite(m2[1]);
      out.push_back(var[0]);
      out.push_back(var[1]);
    }
    for (; k < rows; ++k) {
      const double h = hn[k], c = dbl(bn) + h;
      const double ha = h0[k] * ih[k];
      const double hm2 = h1[k] - ha * h0[k];
      const double r = 1.0 / (c * (c - dof));
      const double inv_n = (c - dof) * r, inv_dof = c * r;
      double m2 = bn == 0 ? hm2 : h == 0.0 ? bm2 : bm2 + hm2 + ((hk - bk) + (ha - ba)) * ((hk - bk) + (ha - ba)) * (dbl(bn) * h * inv_n);
      double var = (m2 > 0.0 ? m2 : 0.0) * inv_dof;
      if (kind == Moment::Sem) var *= inv_n;
      overflow = overflow || !std::isfinite(m2);
      if (kind != Moment::Var) var = std::sqrt(var);
      out.push_back(c >= need && c > dof ? var : kNaN);
    }
    if (overflow) return std::nullopt;
    // A window whose values are all equal is exact; once two differ, none is.
    for (size_t j = 0; j < rows && b + j < varied; ++j)
      if (dbl(bn) + hn[j] >= need && dbl(bn) + hn[j] > dof) out[b + j] = 0.0;
#if !defined(__SSE2__)
    if (kind != Moment::Var) roots(out.data() + b, rows & ~size_t{1});
#endif
    if (stop) {
      out.resize(n, kNaN);
      return out;
    }
    if (m == 0) continue;
    const double ha = s0 * inv.small(m);
    const double hm2 = s1 - ha * s0;
    if (bn == 0) {
      bn = m, bk = hk, ba = ha, bm2 = hm2;
      continue;
    }
    const size_t total = bn + m;
    const double inv_t = inv(total);
    const double d = (hk - bk) + (ha - ba);
    bm2 = bm2 + hm2 + d * d * (dbl(bn) * dbl(m) * inv_t);
    ba = ba + d * dbl(m) * inv_t;
    bn = total;
  }
  return out;
}

// Sums over one part of the complete pairs: the first powers of (x - kx) and
// (y - ky), their squares and their products.
struct PairPart {
  size_t n = 0;
  double kx = 0.0, ky = 0.0;
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
  void add(double u, double v) {
    if (n == 0) {
      kx = u;
      ky = v;
    }
    const double dx = u - kx, dy = v - ky;
    sx += dx;
    sy += dy;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
    ++n;
  }
};

struct PairCentral {
  size_t n = 0;
  double kx = 0.0, ky = 0.0, ax = 0.0, ay = 0.0, mxx = 0.0, myy = 0.0, mxy = 0.0;
  bool rough = false;
};

PairCentral pair_central(const PairPart& p, double inv_n) {
  PairCentral c;
  c.n = p.n;
  c.kx = p.kx;
  c.ky = p.ky;
  c.ax = p.sx * inv_n;
  c.ay = p.sy * inv_n;
  c.mxx = p.sxx - c.ax * p.sx;
  c.myy = p.syy - c.ay * p.sy;
  c.mxy = p.sxy - c.ax * p.sy;
  const double bound = part_bound(2);
  c.rough = p.n >= 2 && (!(p.sxx <= bound * c.mxx) || !(p.syy <= bound * c.myy));
  return c;
}

PairCentral pair_merge(const PairCentral& x, const PairCentral& y, double inv_n) {
  PairCentral c;
  c.n = x.n + y.n;
  c.kx = x.kx;
  c.ky = x.ky;
  const double dx = (y.kx - x.kx) + (y.ax - x.ax);
  const double dy = (y.ky - x.ky) + (y.ay - x.ay);
  const double ny = dbl(y.n);
  const double f = dbl(x.n) * ny * inv_n;
  c.ax = x.ax + dx * ny * inv_n;
  c.ay = x.ay + dy * ny * inv_n;
  c.mxx = x.mxx + y.mxx + dx * dx * f;
  c.myy = x.myy + y.myy + dy * dy * f;
  c.mxy = x.mxy + y.mxy + dx * dy * f;
  c.rough = x.rough || y.rough;
  return c;
}

template <bool growing>
std::optional<std::vector<double>> blocked_comoment(Values x, Values y, size_t w, size_t min_periods, size_t ddof,
                                                    CoMoment kind) {
  const size_t n = x.size();
  std::vector<double> out = detail::output(n);
  const size_t need = detail::need(min_periods);
  const size_t block = growing ? kGrowBlock : w;
  const Reciprocals inv(block);
  auto paired = [&](size_t j) { return j < y.size() && !std::isnan(x[j]) && !std::isnan(y[j]); };
  std::vector<PairPart> tail(growing ? 1 : w + 1);
  PairCentral before;
  ConstantRun run_x, run_y;
  std::vector<double> bx, by;  // scratch of the exact rows
  Credit credit(block);
  size_t present = 0, inf = 0;
  for (size_t b = 0; b < n; b += block) {
    const size_t e = std::min(n, b + block);
    PairPart head;
    for (size_t p = b; p < e; ++p) {
      if (!growing && p >= w && paired(p - w)) {
        --present;
        inf -= std::isinf(x[p - w]) || std::isinf(y[p - w]);
      }
      if (paired(p)) {
        ++present;
        run_x.enter(x[p], p);
        run_y.enter(y[p], p);
        if (std::isinf(x[p]) || std::isinf(y[p])) ++inf;
        else head.add(x[p], y[p]);
      }
      credit.earn();
      if (present < need || inf > 0) {
        out.push_back(kNaN);
        continue;
      }
      const size_t start = growing || p + 1 < w ? 0 : p + 1 - w;
      const bool x_constant = run_x.finite_constant(start);
      const bool y_constant = run_y.finite_constant(start);
      const PairCentral h = pair_central(head, inv(head.n));
      PairCentral c = h;
      if (growing) {
        if (before.n > 0) c = head.n > 0 ? pair_merge(before, h, inv(before.n + head.n)) : before;
      } else if (const PairPart& t = tail[p - b + 1]; t.n > 0) {
        const PairCentral tc = pair_central(t, inv(t.n));
        c = head.n > 0 ? pair_merge(tc, h, inv(t.n + head.n)) : tc;
      }
      const size_t count = c.n;
      const bool finite = std::isfinite(c.mxx) && std::isfinite(c.myy) && std::isfinite(c.mxy);
      if (!finite && growing) return std::nullopt;
      if (!finite || (c.rough && !x_constant && !y_constant && credit.afford(p + 1 - start))) {
        out.push_back(scaled_two_pass_comoment(x, y, start, p, ddof, kind, bx, by));
        continue;
      }
      double r = kNaN;
      if (kind == CoMoment::Cov) {
        if (count > ddof) r = (x_constant || y_constant) ? 0.0 : c.mxy * inv(count - ddof);
      } else if (count >= 2 && !x_constant && !y_constant) {
        const double vx = (c.mxx > 0.0 ? c.mxx : 0.0) * inv(count - 1);
        const double vy = (c.myy > 0.0 ? c.myy : 0.0) * inv(count - 1);
        if (vx > 0.0 && vy > 0.0) r = c.mxy * inv(count - 1) / (std::sqrt(vx) * std::sqrt(vy));
      }
      out.push_back(r);
    }
    if (e == n) break;
    if (growing) {
      const PairCentral h = pair_central(head, inv(head.n));
      if (head.n > 0) before = before.n > 0 ? pair_merge(before, h, inv(before.n + head.n)) : h;
      before.rough = false;
      continue;
    }
    PairPart acc;
    tail[w] = acc;
    for (size_t j = w; j-- > 0;) {
      const size_t row = b + j;
      if (paired(row) && std::isfinite(x[row]) && std::isfinite(y[row])) acc.add(x[row], y[row]);
      tail[j] = acc;
    }
  }
  return out;
}

}  // namespace

std::vector<double> running_moment(Values values, size_t window, size_t min_periods, size_t ddof, Moment kind) {
  if (values.empty() || empty_window(window)) return std::vector<double>(values.size(), kNaN);
  // A window as long as the series is still the rolling walk, whose rows
  // are those the same walk gives over a longer series.
  const bool growing = window > values.size();
  std::optional<std::vector<double>> out;
  switch (kind) {
    case Moment::Skew:
      out = growing ? blocked_moment<3, true>(values, window, min_periods, ddof, kind)
                    : blocked_moment<3, false>(values, window, min_periods, ddof, kind);
      break;
    case Moment::Kurt:
      out = growing ? blocked_moment<4, true>(values, window, min_periods, ddof, kind)
                    : blocked_moment<4, false>(values, window, min_periods, ddof, kind);
      break;
    default:
      out = growing ? growing_variance(values, min_periods, ddof, kind)
                    : blocked_variance<false>(values, window, min_periods, ddof, kind);
      break;
  }
  if (out) return std::move(*out);
  // A growing window whose powers overflow: the sums scaled by a power of two.
  switch (kind) {
    case Moment::Skew: return run_moment<3>(values, window, min_periods, ddof, kind);
    case Moment::Kurt: return run_moment<4>(values, window, min_periods, ddof, kind);
    default: return run_moment<2>(values, window, min_periods, ddof, kind);
  }
}

std::optional<std::vector<double>> rolling_moment_from(Values values, size_t window, size_t min_periods,
                                                      size_t ddof, Moment kind, RollingFrom& from) {
  if (empty_window(window)) return std::nullopt;
  switch (kind) {
    case Moment::Skew: return blocked_moment<3, false, true>(values, window, min_periods, ddof, kind, &from);
    case Moment::Kurt: return blocked_moment<4, false, true>(values, window, min_periods, ddof, kind, &from);
    default: return blocked_variance<false, true>(values, window, min_periods, ddof, kind, &from);
  }
}

std::vector<double> running_comoment(Values x, Values y, size_t window, size_t min_periods, size_t ddof,
                                     CoMoment kind) {
  if (x.empty() || empty_window(window)) return std::vector<double>(x.size(), kNaN);
  auto out = window > x.size() ? blocked_comoment<true>(x, y, window, min_periods, ddof, kind)
                                : blocked_comoment<false>(x, y, window, min_periods, ddof, kind);
  if (out) return std::move(*out);
  return run_comoment(x, y, window, min_periods, ddof, kind);
}

}  // namespace tarvo::window::detail
