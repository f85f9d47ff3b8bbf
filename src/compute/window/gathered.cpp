// Moment statistics (var, std, sem, skew, kurt, cov, corr) and the mean
// absolute deviation over the present values of each window, gathered anew,
// in two passes: the mean first, then the sums of the deviations, every sum
// in row order. Rolling windows of at most 64 rows take this path (dev takes
// it for every window); longer and expanding windows keep running moments
// (moments.cpp), which agree with these sums to rounding.
//
// Eight consecutive rows run side by side, one row per vector lane. A lane
// adds its own window's values in row order, and a missing value adds +0.0 to
// a sum that is never -0.0, so every lane gives the bits of a row-by-row loop.
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "compute/window/detail.hpp"
#include "compute/window/window.hpp"

namespace tarvo::window {
namespace {

using detail::CoMoment;
using detail::ConstantRun;
using detail::Moment;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sums of one window: its present count, their plain sum, the sum of squared
// deviations s2 and the sum of cubed (P 3) or fourth-power (P 4) deviations.
struct Sums {
  double c = 0.0, sum = 0.0, s2 = 0.0, sp = 0.0;
};
// Complete pairs: their count, the two sums and the deviation products.
struct PairSums {
  double c = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
};

template <int P>
Sums row_sums(Values x, size_t start, size_t i) {
  Sums s;
  size_t c = 0;
  for (size_t j = start; j <= i; ++j)
    if (!std::isnan(x[j])) {
      s.sum += x[j];
      ++c;
    }
  s.c = static_cast<double>(c);
  const double m = s.sum / s.c;
  for (size_t j = start; j <= i; ++j) {
    if (std::isnan(x[j])) continue;
    const double d = x[j] - m;
    const double d2 = d * d;
    s.s2 += d2;
    if constexpr (P == 3) s.sp += d * d2;
    if constexpr (P == 4) s.sp += d2 * d2;
  }
  return s;
}

// Rows past the end of y have no pair.
template <bool Corr>
PairSums row_pair_sums(Values x, Values y, size_t start, size_t i) {
  PairSums s;
  size_t c = 0;
  auto pair = [&](size_t j) { return j < y.size() && !std::isnan(x[j]) && !std::isnan(y[j]); };
  for (size_t j = start; j <= i; ++j)
    if (pair(j)) {
      s.sx += x[j];
      s.sy += y[j];
      ++c;
    }
  s.c = static_cast<double>(c);
  const double mx = s.sx / s.c;
  const double my = s.sy / s.c;
  for (size_t j = start; j <= i; ++j) {
    if (!pair(j)) continue;
    const double dx = x[j] - mx;
    const double dy = y[j] - my;
    if constexpr (Corr) {
      s.sxx += dx * dx;
      s.syy += dy * dy;
    }
    s.sxy += dx * dy;
  }
  return s;
}

// Eight rows at once: lane j holds the window of row base + w - 1 + j, in
// four vectors of two lanes (the width every x86-64 has, so comparisons and
// selects stay vector instructions).
typedef double V2 __attribute__((vector_size(16)));
typedef long M2 __attribute__((vector_size(16)));
constexpr size_t kLanes = 8;
constexpr size_t kVecs = kLanes / 2;
#define TARVO_LOAD2(v, p) std::memcpy(&(v), (p), sizeof(V2))

template <int P>
void lane_sums(const double* x, size_t w, Sums* out) {
  const V2 one = {1.0, 1.0}, zero = {0.0, 0.0};
  V2 sum[kVecs] = {}, cnt[kVecs] = {};
  for (size_t k = 0; k < w; ++k)
#pragma GCC unroll 4
    for (size_t v = 0; v < kVecs; ++v) {
      V2 a;
      TARVO_LOAD2(a, x + k + 2 * v);
      const M2 m = a == a;
      sum[v] += m ? a : zero;
      cnt[v] += m ? one : zero;
    }
  V2 mean[kVecs], s2[kVecs] = {}, sp[kVecs] = {};
#pragma GCC unroll 4
  for (size_t v = 0; v < kVecs; ++v) mean[v] = sum[v] / cnt[v];
  for (size_t k = 0; k < w; ++k)
#pragma GCC unroll 4
    for (size_t v = 0; v < kVecs; ++v) {
      V2 a;
      TARVO_LOAD2(a, x + k + 2 * v);
      const V2 d = a == a ? a - mean[v] : zero;
      const V2 d2 = d * d;
      s2[v] += d2;
      if constexpr (P == 3) sp[v] += d * d2;
      if constexpr (P == 4) sp[v] += d2 * d2;
    }
  for (size_t j = 0; j < kLanes; ++j)
    out[j] = Sums{cnt[j / 2][j % 2], sum[j / 2][j % 2], s2[j / 2][j % 2], sp[j / 2][j % 2]};
}

template <bool Corr>
void lane_pair_sums(const double* x, const double* y, size_t w, PairSums* out) {
  const V2 one = {1.0, 1.0}, zero = {0.0, 0.0};
  V2 sx[kVecs] = {}, sy[kVecs] = {}, cnt[kVecs] = {};
  for (size_t k = 0; k < w; ++k)
#pragma GCC unroll 4
    for (size_t v = 0; v < kVecs; ++v) {
      V2 a, b;
      TARVO_LOAD2(a, x + k + 2 * v);
      TARVO_LOAD2(b, y + k + 2 * v);
      const M2 m = (a == a) & (b == b);
      sx[v] += m ? a : zero;
      sy[v] += m ? b : zero;
      cnt[v] += m ? one : zero;
    }
  V2 mx[kVecs], my[kVecs], sxx[kVecs] = {}, syy[kVecs] = {}, sxy[kVecs] = {};
#pragma GCC unroll 4
  for (size_t v = 0; v < kVecs; ++v) {
    mx[v] = sx[v] / cnt[v];
    my[v] = sy[v] / cnt[v];
  }
  for (size_t k = 0; k < w; ++k)
#pragma GCC unroll 4
    for (size_t v = 0; v < kVecs; ++v) {
      V2 a, b;
      TARVO_LOAD2(a, x + k + 2 * v);
      TARVO_LOAD2(b, y + k + 2 * v);
      const M2 m = (a == a) & (b == b);
      const V2 dx = m ? a - mx[v] : zero, dy = m ? b - my[v] : zero;
      if constexpr (Corr) {
        sxx[v] += dx * dx;
        syy[v] += dy * dy;
      }
      sxy[v] += dx * dy;
    }
  for (size_t j = 0; j < kLanes; ++j) {
    const size_t v = j / 2, l = j % 2;
    out[j] = PairSums{cnt[v][l], sx[v][l], sy[v][l], sxx[v][l], syy[v][l], sxy[v][l]};
  }
}
#undef TARVO_LOAD2

int power_of(Moment kind) { return kind == Moment::Skew ? 3 : kind == Moment::Kurt ? 4 : 2; }

// The statistic from the sums of a window with c present values; `constant`
// says they are all equal and finite.
double finish(const Sums& s, size_t c, bool constant, size_t ddof, Moment kind) {
  const double cd = static_cast<double>(c);
  switch (kind) {
    case Moment::Var:
    case Moment::Std:
    case Moment::Sem: {
      if (c <= ddof) return kNaN;
      const double v = constant ? 0.0 : s.s2 / static_cast<double>(c - ddof);
      return kind == Moment::Var ? v : kind == Moment::Std ? std::sqrt(v) : std::sqrt(v / cd);
    }
    case Moment::Skew: {
      if (c < 3 || constant) return kNaN;
      const double m2 = s.s2 / cd, m3 = s.sp / cd;
      if (!(m2 > 0.0)) return kNaN;
      return std::sqrt((cd - 1.0) * cd) / (cd - 2.0) * m3 / std::pow(m2, 1.5);
    }
    case Moment::Kurt: {
      if (c < 4 || constant) return kNaN;
      const double m2 = s.s2 / cd, m4 = s.sp / cd;
      if (!(m2 > 0.0)) return kNaN;
      return (cd - 1.0) * ((cd + 1.0) * m4 / (m2 * m2) - 3.0 * (cd - 1.0)) / ((cd - 2.0) * (cd - 3.0));
    }
  }
  return kNaN;
}

double finish_pair(const PairSums& s, size_t c, bool x_constant, bool y_constant, size_t ddof, CoMoment kind) {
  if (kind == CoMoment::Cov) {
    if (c <= ddof) return kNaN;
    const double r = s.sxy / static_cast<double>(c - ddof);
    // A constant side has zero deviations; keep NaN from infinities on the other.
    if ((x_constant || y_constant) && !std::isnan(r)) return 0.0;
    return r;
  }
  if (c < 2 || x_constant || y_constant) return kNaN;
  const double cm1 = static_cast<double>(c - 1);
  const double vx = s.sxx / cm1;
  if (!(vx > 0.0)) return kNaN;
  const double vy = s.syy / cm1;
  if (!(vy > 0.0)) return kNaN;
  return s.sxy / cm1 / (std::sqrt(vx) * std::sqrt(vy));
}

template <int P>
std::vector<double> two_pass_rows(Values x, size_t w, size_t min_periods, size_t ddof, Moment kind) {
  const size_t n = x.size();
  const size_t need = detail::need(min_periods);
  if (n == 0 || detail::empty_window(w)) return std::vector<double>(n, kNaN);
  // Filled row by row: the output is written once, never cleared first.
  std::vector<double> out = detail::output(n);
  ConstantRun run;
  Sums lanes[kLanes];
  auto emit = [&](size_t row, const Sums& s) {
    const size_t c = static_cast<size_t>(s.c);
    out.push_back(c >= need ? finish(s, c, run.finite_constant(detail::window_start(row, w)), ddof, kind) : kNaN);
  };
  for (size_t i = 0; i < n;) {
    if (i + 1 >= w && n - i >= kLanes) {
      lane_sums<P>(x.data() + (i + 1 - w), w, lanes);
      for (size_t j = 0; j < kLanes; ++j, ++i) {
        if (!std::isnan(x[i])) run.enter(x[i], i);
        emit(i, lanes[j]);
      }
    } else {
      if (!std::isnan(x[i])) run.enter(x[i], i);
      emit(i, row_sums<P>(x, detail::window_start(i, w), i));
      ++i;
    }
  }
  return out;
}

template <bool Corr>
std::vector<double> two_pass_pair_rows(Values x, Values y, size_t w, size_t min_periods, size_t ddof) {
  const size_t n = x.size();
  const size_t need = detail::need(min_periods);
  if (n == 0 || detail::empty_window(w)) return std::vector<double>(n, kNaN);
  std::vector<double> out = detail::output(n);
  const size_t paired = std::min(n, y.size());
  ConstantRun run_x, run_y;
  PairSums lanes[kLanes];
  auto enter = [&](size_t i) {
    if (i < y.size() && !std::isnan(x[i]) && !std::isnan(y[i])) {
      run_x.enter(x[i], i);
      run_y.enter(y[i], i);
    }
  };
  auto emit = [&](size_t row, const PairSums& s) {
    const size_t c = static_cast<size_t>(s.c);
    const size_t start = detail::window_start(row, w);
    out.push_back(c < need ? kNaN
                           : finish_pair(s, c, run_x.finite_constant(start), run_y.finite_constant(start), ddof,
                                         Corr ? CoMoment::Corr : CoMoment::Cov));
  };
  for (size_t i = 0; i < n;) {
    if (i + 1 >= w && i < paired && paired - i >= kLanes) {
      lane_pair_sums<Corr>(x.data() + (i + 1 - w), y.data() + (i + 1 - w), w, lanes);
      for (size_t j = 0; j < kLanes; ++j, ++i) {
        enter(i);
        emit(i, lanes[j]);
      }
    } else {
      enter(i);
      emit(i, row_pair_sums<Corr>(x, y, detail::window_start(i, w), i));
      ++i;
    }
  }
  return out;
}

std::vector<double> moment(Values x, size_t window, size_t min_periods, size_t ddof, Moment kind) {
  if (!detail::two_pass(window)) return detail::running_moment(x, window, min_periods, ddof, kind);
  switch (power_of(kind)) {
    case 3: return two_pass_rows<3>(x, window, min_periods, ddof, kind);
    case 4: return two_pass_rows<4>(x, window, min_periods, ddof, kind);
    default: return two_pass_rows<2>(x, window, min_periods, ddof, kind);
  }
}

std::vector<double> comoment(Values x, Values y, size_t window, size_t min_periods, size_t ddof, CoMoment kind) {
  if (!detail::two_pass(window)) return detail::running_comoment(x, y, window, min_periods, ddof, kind);
  if (kind == CoMoment::Corr) return two_pass_pair_rows<true>(x, y, window, min_periods, ddof);
  return two_pass_pair_rows<false>(x, y, window, min_periods, ddof);
}

}  // namespace

namespace detail {

double two_pass_moment(Values x, size_t start, size_t i, size_t ddof, Moment kind) {
  Sums s;
  switch (power_of(kind)) {
    case 3: s = row_sums<3>(x, start, i); break;
    case 4: s = row_sums<4>(x, start, i); break;
    default: s = row_sums<2>(x, start, i); break;
  }
  ConstantRun run;
  for (size_t j = start; j <= i; ++j)
    if (!std::isnan(x[j])) run.enter(x[j], j);
  const size_t c = static_cast<size_t>(s.c);
  return c == 0 ? kNaN : finish(s, c, run.finite_constant(start), ddof, kind);
}

double two_pass_comoment(Values x, Values y, size_t start, size_t i, size_t ddof, CoMoment kind) {
  const PairSums s = kind == CoMoment::Corr ? row_pair_sums<true>(x, y, start, i) : row_pair_sums<false>(x, y, start, i);
  ConstantRun rx, ry;
  for (size_t j = start; j <= i && j < y.size(); ++j)
    if (!std::isnan(x[j]) && !std::isnan(y[j])) {
      rx.enter(x[j], j);
      ry.enter(y[j], j);
    }
  const size_t c = static_cast<size_t>(s.c);
  return c == 0 ? kNaN : finish_pair(s, c, rx.finite_constant(start), ry.finite_constant(start), ddof, kind);
}

}  // namespace detail

std::vector<double> var(Values values, size_t window, size_t min_periods, size_t ddof) {
  return moment(values, window, min_periods, ddof, Moment::Var);
}

std::vector<double> std(Values values, size_t window, size_t min_periods, size_t ddof) {
  return moment(values, window, min_periods, ddof, Moment::Std);
}

std::vector<double> sem(Values values, size_t window, size_t min_periods, size_t ddof) {
  return moment(values, window, min_periods, ddof, Moment::Sem);
}

std::vector<double> skew(Values values, size_t window, size_t min_periods) {
  return moment(values, window, min_periods, 0, Moment::Skew);
}

std::vector<double> kurt(Values values, size_t window, size_t min_periods) {
  return moment(values, window, min_periods, 0, Moment::Kurt);
}

std::vector<double> cov(Values x, Values y, size_t window, size_t min_periods, size_t ddof) {
  return comoment(x, y, window, min_periods, ddof, CoMoment::Cov);
}

std::vector<double> corr(Values x, Values y, size_t window, size_t min_periods) {
  return comoment(x, y, window, min_periods, 1, CoMoment::Corr);
}

// The mean absolute deviation has no running form: every window is gathered.
std::vector<double> dev(Values values, size_t window, size_t min_periods) {
  const size_t n = values.size();
  const size_t need = detail::need(min_periods);
  std::vector<double> out = detail::filled(n, kNaN);
  if (n == 0 || detail::empty_window(window)) return out;
  std::vector<double> buf(detail::span_of(n, window));
  ConstantRun run;
  for (size_t i = 0; i < n; ++i) {
    if (!std::isnan(values[i])) run.enter(values[i], i);
    const size_t start = detail::window_start(i, window);
    size_t c = 0;
    double sum = 0.0;
    for (size_t j = start; j <= i; ++j)
      if (!std::isnan(values[j])) {
        buf[c++] = values[j];
        sum += values[j];
      }
    if (c < need) continue;
    if (run.finite_constant(start)) {
      out[i] = 0.0;
      continue;
    }
    const double m = sum / static_cast<double>(c);
    double s = 0.0;
    for (size_t k = 0; k < c; ++k) s += std::fabs(buf[k] - m);
    out[i] = s / static_cast<double>(c);
  }
  return out;
}

}  // namespace tarvo::window
