// Moment statistics (var, std, sem, skew, kurt, cov, corr) and the mean
// absolute deviation over the present values of each window, gathered anew,
// in two passes: the mean first, then the sums of the deviations, every sum
// in row order. Rolling windows of at most 64 rows take this path (dev takes
// it for every window); longer and expanding windows keep running moments
// (moments.cpp), which agree with these sums to rounding.
//
// Eight consecutive rows (sixteen or thirty-two where the processor has
// 256-bit or 512-bit vectors) run side by side, one row per vector lane. A
// lane adds its own window's values in row order, and a missing value adds
// +0.0 to a sum that is never -0.0, so every lane gives the bits of a
// row-by-row loop. Rows whose windows hold no missing value skip the masks.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "compute/kernels/saturating.hpp"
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

// The sums of N consecutive windows, one array per sum.
template <size_t N>
struct LaneSums {
  alignas(64) double c[N], sum[N], s2[N], sp[N];
  Sums at(size_t j) const { return Sums{c[j], sum[j], s2[j], sp[j]}; }
};

// Four vectors of V, one window per lane, for the windows that start at x,
// x + 1, ...; `Clean` when none of them holds a missing value.
template <class V, int P, bool Clean, size_t N>
[[gnu::always_inline]] inline void lane_sums(const double* x, size_t w, LaneSums<N>& out) {
  constexpr size_t kWidth = sizeof(V) / sizeof(double);
  const V zero = {}, one = zero + 1.0;
  V sum[kVecs] = {}, cnt[kVecs] = {};
  for (size_t k = 0; k < w; ++k)
#pragma GCC unroll 4
    for (size_t v = 0; v < kVecs; ++v) {
      V a;
      std::memcpy(&a, x + k + kWidth * v, sizeof(V));
      if constexpr (Clean) {
        sum[v] += a;
      } else {
        const auto m = a == a;
        sum[v] += m ? a : zero;
        cnt[v] += m ? one : zero;
      }
    }
  if constexpr (Clean)
    for (size_t v = 0; v < kVecs; ++v) cnt[v] = zero + static_cast<double>(w);  // w ones, added exactly
  V mean[kVecs], s2[kVecs] = {}, sp[kVecs] = {};
#pragma GCC unroll 4
  for (size_t v = 0; v < kVecs; ++v) mean[v] = sum[v] / cnt[v];
  for (size_t k = 0; k < w; ++k)
#pragma GCC unroll 4
    for (size_t v = 0; v < kVecs; ++v) {
      V a;
      std::memcpy(&a, x + k + kWidth * v, sizeof(V));
      V d;
      if constexpr (Clean) d = a - mean[v];
      else d = a == a ? a - mean[v] : zero;
      const V d2 = d * d;
      s2[v] += d2;
      if constexpr (P == 3) sp[v] += d * d2;
      if constexpr (P == 4) sp[v] += d2 * d2;
    }
  static_assert(N == kVecs * kWidth);
  for (size_t v = 0; v < kVecs; ++v) {
    std::memcpy(out.c + kWidth * v, &cnt[v], sizeof(V));
    std::memcpy(out.sum + kWidth * v, &sum[v], sizeof(V));
    std::memcpy(out.s2 + kWidth * v, &s2[v], sizeof(V));
    std::memcpy(out.sp + kWidth * v, &sp[v], sizeof(V));
  }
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

// The skewness' factor sqrt((c - 1) c) / (c - 2), kept for the last count
// asked: the full windows of a series ask for one count throughout.
class SkewScale {
 public:
  double operator()(size_t c) {
    if (c != c_) {
      const double cd = static_cast<double>(c);
      f_ = std::sqrt((cd - 1.0) * cd) / (cd - 2.0);
      c_ = c;
    }
    return f_;
  }

 private:
  size_t c_ = 0;  // a count below 3 has no skewness: its factor is never read
  double f_ = 0.0;
};

// The skewness of a window from its sums, NaN where m2 is not positive;
// callers check the count and constant windows.
double skew_value(const Sums& s, SkewScale& scale) {
  const double m2 = s.s2 / s.c, m3 = s.sp / s.c;
  return m2 > 0.0 ? scale(static_cast<size_t>(s.c)) * m3 / std::pow(m2, 1.5) : kNaN;
}

#if defined(__x86_64__)
typedef double V4 __attribute__((vector_size(32)));
typedef double V8 __attribute__((vector_size(64)));

// The same values four lanes at a time, m2^1.5 as pow gives it, calling pow
// only where the answer is in doubt. x sqrt(x), x = m2, is formed to about
// 2^-100 relative (sqrt's remainder and the product's error from fused
// multiply-adds) and rounded to the nearest double r. pow is within 0.54 ulp
// of the exact power, so it returns r whenever the exact power lies within
// 0.44 ulp of r: the other doubles are at least 0.56 ulp away. Otherwise
// (about one value in eight), where the terms could leave the normal range,
// or where r is a power of two (a binade edge), pow itself.
template <size_t N>
[[gnu::target("avx2,fma")]] void fused_skew_values(const LaneSums<N>& l, SkewScale& scale, double* out) {
  alignas(32) double factor[N], root[4];
  for (size_t j = 0; j < N; ++j) factor[j] = scale(static_cast<size_t>(l.c[j]));
  const __m256d lo_x = _mm256_set1_pd(0x1p-300), hi_x = _mm256_set1_pd(0x1p300), edge = _mm256_set1_pd(0.44);
  const __m256i exponent = _mm256_set1_epi64x(0x7ff0000000000000), fraction = _mm256_set1_epi64x(0x000fffffffffffff);
  const __m256i ulp_shift = _mm256_set1_epi64x(int64_t{52} << 52);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256d zero = _mm256_setzero_pd(), nan = _mm256_set1_pd(kNaN);
  for (size_t g = 0; g < N; g += 4) {
    const __m256d c = _mm256_load_pd(l.c + g);
    const __m256d x = _mm256_div_pd(_mm256_load_pd(l.s2 + g), c);
    const __m256d m3 = _mm256_div_pd(_mm256_load_pd(l.sp + g), c);
    const __m256d s = _mm256_sqrt_pd(x);
    const __m256d e = _mm256_div_pd(_mm256_fnmadd_pd(s, s, x), _mm256_add_pd(s, s));  // sqrt(x) - s
    const __m256d p = _mm256_mul_pd(x, s);
    const __m256d lo = _mm256_add_pd(_mm256_fmsub_pd(x, s, p), _mm256_mul_pd(x, e));
    const __m256d r = _mm256_add_pd(p, lo);
    const __m256d err = _mm256_sub_pd(lo, _mm256_sub_pd(r, p));  // exact: |lo| is below ulp(p)
    const __m256i bits = _mm256_castpd_si256(r);
    const __m256d ulp = _mm256_castsi256_pd(_mm256_sub_epi64(_mm256_and_si256(bits, exponent), ulp_shift));
    const __m256i edge_of_binade = _mm256_cmpeq_epi64(_mm256_and_si256(bits, fraction), _mm256_setzero_si256());
    const __m256d sure = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(x, lo_x, _CMP_GT_OQ), _mm256_cmp_pd(x, hi_x, _CMP_LT_OQ)),
        _mm256_andnot_pd(_mm256_castsi256_pd(edge_of_binade),
                         _mm256_cmp_pd(_mm256_and_pd(err, magnitude), _mm256_mul_pd(edge, ulp), _CMP_LT_OQ)));
    __m256d power = r;
    if (int doubt = ~_mm256_movemask_pd(sure) & 0xf) {
      _mm256_store_pd(root, r);
      alignas(32) double m2[4];
      _mm256_store_pd(m2, x);
      for (; doubt; doubt &= doubt - 1) {
        const int k = std::countr_zero(static_cast<unsigned>(doubt));
        root[k] = std::pow(m2[k], 1.5);
      }
      power = _mm256_load_pd(root);
    }
    const __m256d value = _mm256_div_pd(_mm256_mul_pd(_mm256_load_pd(factor + g), m3), power);
    _mm256_storeu_pd(out + g, _mm256_blendv_pd(nan, value, _mm256_cmp_pd(x, zero, _CMP_GT_OQ)));
  }
}
#endif

// skew_value of each lane: four at a time where the lanes are 256-bit
// vectors or wider (those paths run only where fused multiply-adds exist).
template <class V, size_t N>
[[gnu::always_inline]] inline void skew_values(const LaneSums<N>& l, SkewScale& scale, double* out) {
#if defined(__x86_64__)
  if constexpr (sizeof(V) >= 32) {
    fused_skew_values<N>(l, scale, out);
    return;
  }
#endif
  for (size_t j = 0; j < N; ++j) out[j] = skew_value(l.at(j), scale);
}

// The statistic from the sums of a window with c present values; `constant`
// says they are all equal and finite. `skew` is skew_value(s) for the skewness.
double finish(const Sums& s, size_t c, bool constant, size_t ddof, Moment kind, double skew) {
  const double cd = static_cast<double>(c);
  switch (kind) {
    case Moment::Var:
    case Moment::Std:
    case Moment::Sem: {
      if (c <= ddof) return kNaN;
      const double v = constant ? 0.0 : s.s2 / static_cast<double>(c - ddof);
      return kind == Moment::Var ? v : kind == Moment::Std ? std::sqrt(v) : std::sqrt(v / cd);
    }
    case Moment::Skew: return c < 3 || constant ? kNaN : skew;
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

template <class V, int P>
[[gnu::always_inline]] inline void two_pass_rows_into(Values x, size_t w, size_t need, size_t ddof, Moment kind,
                                                      std::vector<double>& out) {
  constexpr size_t kBlock = kVecs * sizeof(V) / sizeof(double);
  const size_t n = x.size();
  ConstantRun run;
  SkewScale scale;
  LaneSums<kBlock> lanes;
  auto emit = [&](size_t row, const Sums& s, double skew) {
    const size_t c = static_cast<size_t>(s.c);
    out.push_back(c >= need ? finish(s, c, run.finite_constant(detail::window_start(row, w)), ddof, kind, skew)
                            : kNaN);
  };
  size_t scanned = 0, nan_end = 0;  // rows below `scanned` looked at; one past the last missing one
  for (size_t i = 0; i < n;) {
    if (i + 1 >= w && n - i >= kBlock) {
      for (; scanned < i + kBlock; ++scanned)
        if (std::isnan(x[scanned])) nan_end = scanned + 1;
      if (nan_end <= i + 1 - w) lane_sums<V, P, true>(x.data() + (i + 1 - w), w, lanes);
      else lane_sums<V, P, false>(x.data() + (i + 1 - w), w, lanes);
      double skews[kBlock] = {};
      if (kind == Moment::Skew) skew_values<V, kBlock>(lanes, scale, skews);
      for (size_t j = 0; j < kBlock; ++j, ++i) {
        if (!std::isnan(x[i])) run.enter(x[i], i);
        emit(i, lanes.at(j), skews[j]);
      }
    } else {
      if (!std::isnan(x[i])) run.enter(x[i], i);
      const Sums s = row_sums<P>(x, detail::window_start(i, w), i);
      emit(i, s, kind == Moment::Skew ? skew_value(s, scale) : 0.0);
      ++i;
    }
  }
}

template <int P>
void two_pass_rows_v2(Values x, size_t w, size_t need, size_t ddof, Moment kind, std::vector<double>& out) {
  two_pass_rows_into<V2, P>(x, w, need, ddof, kind, out);
}

#if defined(__x86_64__)
// The same rows with 256-bit vectors where the processor has them: the same
// operations lane by lane, so the same bits.
template <int P>
__attribute__((target("avx2,fma"))) void two_pass_rows_v4(Values x, size_t w, size_t need, size_t ddof, Moment kind,
                                                     std::vector<double>& out) {
  two_pass_rows_into<V4, P>(x, w, need, ddof, kind, out);
}
// And with 512-bit vectors: thirty-two rows at once.
template <int P>
__attribute__((target("avx512f,avx2,fma"))) void two_pass_rows_v8(Values x, size_t w, size_t need, size_t ddof,
                                                                Moment kind, std::vector<double>& out) {
  two_pass_rows_into<V8, P>(x, w, need, ddof, kind, out);
}
#endif

// The widest lanes the processor has.
detail::Lanes widest_lanes() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
  if (avx512) return detail::Lanes::Widest;
  if (avx2) return detail::Lanes::Wide;
#endif
  return detail::Lanes::Narrow;
}

template <int P>
std::vector<double> two_pass_rows(Values x, size_t w, size_t min_periods, size_t ddof, Moment kind,
                                  detail::Lanes lanes) {
  const size_t n = x.size();
  if (n == 0 || detail::empty_window(w)) return std::vector<double>(n, kNaN);
  // Filled row by row: the output is written once, never cleared first.
  std::vector<double> out = detail::output(n);
  const size_t need = detail::need(min_periods);
  switch (lanes == detail::Lanes::Auto ? widest_lanes() : lanes) {
#if defined(__x86_64__)
    case detail::Lanes::Widest: two_pass_rows_v8<P>(x, w, need, ddof, kind, out); break;
    case detail::Lanes::Wide: two_pass_rows_v4<P>(x, w, need, ddof, kind, out); break;
#endif
    default: two_pass_rows_v2<P>(x, w, need, ddof, kind, out); break;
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
    case 3: return two_pass_rows<3>(x, window, min_periods, ddof, kind, detail::Lanes::Auto);
    case 4: return two_pass_rows<4>(x, window, min_periods, ddof, kind, detail::Lanes::Auto);
    default: return two_pass_rows<2>(x, window, min_periods, ddof, kind, detail::Lanes::Auto);
  }
}

std::vector<double> comoment(Values x, Values y, size_t window, size_t min_periods, size_t ddof, CoMoment kind) {
  if (!detail::two_pass(window)) return detail::running_comoment(x, y, window, min_periods, ddof, kind);
  if (kind == CoMoment::Corr) return two_pass_pair_rows<true>(x, y, window, min_periods, ddof);
  return two_pass_pair_rows<false>(x, y, window, min_periods, ddof);
}

}  // namespace

namespace detail {

bool lanes_supported(Lanes lanes) {
  return lanes == Lanes::Auto || static_cast<uint8_t>(lanes) <= static_cast<uint8_t>(widest_lanes());
}

std::vector<double> two_pass_rows(Values values, size_t window, size_t min_periods, size_t ddof, Moment kind,
                                  Lanes lanes) {
  if (!lanes_supported(lanes)) lanes = Lanes::Auto;
  switch (power_of(kind)) {
    case 3: return ::tarvo::window::two_pass_rows<3>(values, window, min_periods, ddof, kind, lanes);
    case 4: return ::tarvo::window::two_pass_rows<4>(values, window, min_periods, ddof, kind, lanes);
    default: return ::tarvo::window::two_pass_rows<2>(values, window, min_periods, ddof, kind, lanes);
  }
}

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
  SkewScale scale;
  const double skew = kind == Moment::Skew ? skew_value(s, scale) : 0.0;
  return c == 0 ? kNaN : finish(s, c, run.finite_constant(start), ddof, kind, skew);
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

namespace {

// The walk's credit after `rows` more rows none of which has a full window:
// four rows' worth a row, at most two windows' worth (saturating).
size_t credit_after(size_t credit, size_t rows, size_t w) {
  return std::min(kernels::sat::mul(2, w), kernels::sat::add(credit, kernels::sat::mul(4, rows)));
}

// The rolling walk's credit over every row, the one slot of the state.
std::optional<std::vector<double>> moment_end(Values x, size_t w, size_t ddof, Moment kind) {
  if (x.empty() || detail::empty_window(w)) return std::nullopt;
  if (detail::two_pass(w)) return std::vector<double>{0.0};
  // No window is full yet: the walk only earns (and nothing window-sized is
  // allocated for a window longer than the series).
  if (x.size() < w) return std::vector<double>{static_cast<double>(credit_after(0, x.size(), w))};
  detail::RollingFrom from;
  if (!detail::rolling_moment_from(x, w, w, ddof, kind, from)) return std::nullopt;
  return std::vector<double>{static_cast<double>(from.credit)};
}

MomentRun moment_run(Values x, size_t w, size_t ddof, Moment kind) {
  // Where the batch takes the rolling walk, that walk gives the credit too.
  if (!x.empty() && !detail::empty_window(w) && !detail::two_pass(w) && x.size() >= w) {
    detail::RollingFrom from;
    if (auto rows = detail::rolling_moment_from(x, w, w, ddof, kind, from))
      return {std::move(*rows), std::vector<double>{static_cast<double>(from.credit)}};
  }
  return {moment(x, w, w, ddof, kind), moment_end(x, w, ddof, kind)};
}

MomentResumed moment_on(Values x, size_t w, size_t ddof, Moment kind, size_t start, size_t origin,
                        const std::vector<double>& state) {
  if (detail::empty_window(w) || start > x.size() || state.empty()) return std::nullopt;
  // The credit is a count of rows, at most two windows' worth.
  const double c = state[0];
  if (!(c >= 0.0 && c <= 2.0 * static_cast<double>(w)) || c != std::floor(c)) return std::nullopt;
  if (start == x.size()) return std::pair{std::vector<double>{}, std::vector<double>{c}};
  if (detail::two_pass(w)) {
    // Each row is its own window's two-pass: the w - 1 rows before start and
    // the new ones, unless the rows run from the series' first.
    if (start + 1 < w && origin != 0) return std::nullopt;
    const size_t a = start + 1 >= w ? start + 1 - w : 0;
    auto rows = moment(x.subspan(a), w, w, ddof, kind);
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(start - a));
    return std::pair{std::move(rows), std::vector<double>{0.0}};
  }
  if (origin > std::numeric_limits<size_t>::max() - x.size()) return std::nullopt;
  if (origin + x.size() < w)
    return std::pair{std::vector<double>(x.size() - start, std::numeric_limits<double>::quiet_NaN()),
                     std::vector<double>{static_cast<double>(credit_after(static_cast<size_t>(c), x.size() - start, w))}};
  // The walk's blocks of w rows count from the series' first row: it goes
  // on from the block before start's (its tails), or from the first row.
  const size_t at = origin + start, block = at - at % w;
  size_t lo = 0;
  if (block == 0) {
    if (origin != 0) return std::nullopt;
  } else {
    if (block - w < origin) return std::nullopt;
    lo = block - w - origin;
  }
  detail::RollingFrom from{start - lo, static_cast<size_t>(c)};
  auto rows = detail::rolling_moment_from(x.subspan(lo), w, w, ddof, kind, from);
  if (!rows) return std::nullopt;
  return std::pair{std::move(*rows), std::vector<double>{static_cast<double>(from.credit)}};
}

}  // namespace

MomentRun skew_run(Values values, size_t window) { return moment_run(values, window, 0, Moment::Skew); }
MomentRun kurt_run(Values values, size_t window) { return moment_run(values, window, 0, Moment::Kurt); }
MomentRun sem_run(Values values, size_t window, size_t ddof) {
  return moment_run(values, window, ddof, Moment::Sem);
}
std::optional<std::vector<double>> skew_final_state(Values values, size_t window) {
  return moment_end(values, window, 0, Moment::Skew);
}
std::optional<std::vector<double>> kurt_final_state(Values values, size_t window) {
  return moment_end(values, window, 0, Moment::Kurt);
}
std::optional<std::vector<double>> sem_final_state(Values values, size_t window, size_t ddof) {
  return moment_end(values, window, ddof, Moment::Sem);
}
MomentResumed skew_resume(Values values, size_t window, size_t start, size_t origin,
                          const std::vector<double>& state) {
  return moment_on(values, window, 0, Moment::Skew, start, origin, state);
}
MomentResumed kurt_resume(Values values, size_t window, size_t start, size_t origin,
                          const std::vector<double>& state) {
  return moment_on(values, window, 0, Moment::Kurt, start, origin, state);
}
MomentResumed sem_resume(Values values, size_t window, size_t ddof, size_t start, size_t origin,
                         const std::vector<double>& state) {
  return moment_on(values, window, ddof, Moment::Sem, start, origin, state);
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
