#include "core/stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>

namespace tarvo::core::stats {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class T, class F>
std::vector<T> running(std::span<const T> v, T start, F f) {
  std::vector<T> out(v.size());
  T acc = start;
  for (size_t i = 0; i < v.size(); ++i) out[i] = acc = f(acc, v[i]);
  return out;
}

struct Means {
  double mx, my;
};

// Whether either side of the pairs is a finite constant (no spread).
bool constant_side(const std::vector<std::pair<double, double>>& p) {
  auto flat = [&](auto side) {
    const double first = side(p.front());
    if (!std::isfinite(first)) return false;
    for (const auto& q : p)
      if (side(q) != first) return false;
    return true;
  };
  return flat([](const auto& q) { return q.first; }) || flat([](const auto& q) { return q.second; });
}

Means pair_means(const std::vector<std::pair<double, double>>& p) {
  double sx = 0.0, sy = 0.0;
  for (auto [x, y] : p) {
    sx += x;
    sy += y;
  }
  double n = static_cast<double>(p.size());
  return {sx / n, sy / n};
}

// ---- pairwise sums ----------------------------------------------------------
// The term each value adds (0 for NaN): the value itself (counting the
// non-NaN values, or not), (m - x)^2 in the order of pandas' variance, or
// (x - m)^3 as d * (d * d) and (x - m)^4 as (d * d) * (d * d).
enum class Term : uint8_t { Plain, SumOnly, SqDev, Cube, Fourth };

// What a missing value adds and where a run starts: -0.0 for the plain sum
// behind the mean, so that a mean of negative zeros is -0.0 (x + -0.0 is x
// for every other x), +0.0 for the rest.
template <Term T>
constexpr double kZero = T == Term::Plain ? -0.0 : 0.0;

typedef double v2d __attribute__((vector_size(16)));
typedef long long v2l __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef long long v4l __attribute__((vector_size(32)));

v2d load2(const double* p) {
  v2d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <Term T>
double term(double x, double m, size_t& c) {
  const bool ok = x == x;
  if constexpr (T != Term::SumOnly) c += ok;
  double t = x;
  if constexpr (T == Term::SqDev) t = (m - x) * (m - x);
  if constexpr (T == Term::Cube) t = (x - m) * ((x - m) * (x - m));
  if constexpr (T == Term::Fourth) t = ((x - m) * (x - m)) * ((x - m) * (x - m));
  return ok ? t : kZero<T>;
}

// acc (+)= the terms of the four values at p. Vectors pass by reference, so
// the code is the same inside the AVX2 kernel and the portable one.
template <Term T, bool First>
__attribute__((always_inline)) inline void add_terms(v4d& acc, const double* p, const v4d& m, v4l& c) {
  v4d x;
  std::memcpy(&x, p, sizeof x);
  const v4l ok = x == x;
  if constexpr (T != Term::SumOnly) c -= ok;
  v4d t = x;
  if constexpr (T == Term::SqDev) {
    const v4d d = m - x;
    t = d * d;
  } else if constexpr (T == Term::Cube || T == Term::Fourth) {
    const v4d d = x - m;
    t = T == Term::Cube ? d * (d * d) : (d * d) * (d * d);
  }
  v4d kept = (v4d)((v4l)t & ok);
  if constexpr (T == Term::Plain) {
    const v4d neg_zero = {-0.0, -0.0, -0.0, -0.0};
    kept = (v4d)((v4l)kept | ((v4l)neg_zero & ~ok));
  }
  if constexpr (First) acc = kept;
  else acc += kept;
}

struct BlockSum {
  double sum;
  size_t count;
};

// NumPy's run of 8 <= n <= 128 values: accumulator j sums the terms at j,
// j + 8, j + 16, ... (lane j % 4 of r0 or r1), then they are combined
// pairwise and the remainder added in order.
template <Term T>
__attribute__((always_inline)) inline BlockSum block_impl(const double* a, size_t n, double m) {
  v4l c = {0, 0, 0, 0};
  const v4d mv = {m, m, m, m};
  v4d r0, r1;
  add_terms<T, true>(r0, a, mv, c);
  add_terms<T, true>(r1, a + 4, mv, c);
  size_t i = 8;
  for (; i + 8 <= n; i += 8) {
    add_terms<T, false>(r0, a + i, mv, c);
    add_terms<T, false>(r1, a + i + 4, mv, c);
  }
  double res = ((r0[0] + r0[1]) + (r0[2] + r0[3])) + ((r1[0] + r1[1]) + (r1[2] + r1[3]));
  size_t count = static_cast<size_t>(c[0] + c[1] + c[2] + c[3]);
  for (; i < n; ++i) res += term<T>(a[i], m, count);
  return {res, count};
}

template <Term T>
BlockSum block_portable(const double* a, size_t n, double m) {
  return block_impl<T>(a, n, m);
}

#if defined(__x86_64__)
// The same run with 256-bit vectors where the processor has them.
template <Term T>
__attribute__((target("avx2"))) BlockSum block_avx2(const double* a, size_t n, double m) {
  return block_impl<T>(a, n, m);
}
#endif

template <Term T>
using BlockFn = BlockSum (*)(const double*, size_t, double);

template <Term T>
BlockFn<T> block_kernel() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return block_avx2<T>;
#endif
  return block_portable<T>;
}

template <Term T>
double pairwise(const double* a, size_t n, double m, size_t& c, BlockFn<T> block) {
  if (n < 8) {
    double res = kZero<T>;
    for (size_t i = 0; i < n; ++i) res += term<T>(a[i], m, c);
    return res;
  }
  if (n <= 128) {
    const BlockSum b = block(a, n, m);
    c += b.count;
    return b.sum;
  }
  size_t n2 = n / 2;
  n2 -= n2 % 8;
  return pairwise<T>(a, n2, m, c, block) + pairwise<T>(a + n2, n - n2, m, c, block);
}

// The sum (from kZero) of the terms of `v`, and the count of its non-NaN values.
template <Term T>
SumCount pairwise_run(std::span<const double> v, double m = 0.0) {
  size_t c = 0;
  const double s = kZero<T> + pairwise<T>(v.data(), v.size(), m, c, block_kernel<T>());
  return {s, c};
}

// The float32 twin, in float arithmetic throughout (NaN as 0).
float pairwise_f32(const float* a, size_t n) {
  auto term = [](float x) { return x == x ? x : 0.0f; };
  if (n < 8) {
    float res = 0.0f;
    for (size_t i = 0; i < n; ++i) res += term(a[i]);
    return res;
  }
  if (n <= 128) {
    float r[8];
    for (size_t j = 0; j < 8; ++j) r[j] = term(a[j]);
    size_t i = 8;
    for (; i + 8 <= n; i += 8)
      for (size_t j = 0; j < 8; ++j) r[j] += term(a[i + j]);
    float res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) res += term(a[i]);
    return res;
  }
  size_t n2 = n / 2;
  n2 -= n2 % 8;
  return pairwise_f32(a, n2) + pairwise_f32(a + n2, n - n2);
}

// Sums over the non-NaN x of (x - mean)^2 and (x - mean)^P, and their count.
template <int P>
std::pair<double, double> central_sums(std::span<const double> v, size_t& n) {
  SumCount sc = pairwise_run<Term::Plain>(v);
  n = sc.count;
  double m = sc.sum / static_cast<double>(sc.count);
  return {pairwise_run<Term::SqDev>(v, m).sum, pairwise_run<P == 3 ? Term::Cube : Term::Fourth>(v, m).sum};
}

// ---- order statistics -------------------------------------------------------------

size_t count_present(std::span<const double> v) {
  v2l c = {0, 0};
  size_t i = 0;
  for (; i + 2 <= v.size(); i += 2) {
    const v2d x = load2(v.data() + i);
    c -= (x == x);
  }
  size_t n = static_cast<size_t>(c[0]) + static_cast<size_t>(c[1]);
  for (; i < v.size(); ++i) n += !std::isnan(v[i]);
  return n;
}

// The values at chosen ranks of the present values, as a stable ascending
// sort places them. Ranks are asked for in ascending order (or again). A
// long input is not copied whole: a sorted sample brackets the rank between
// two pivots, one pass keeps the values between them, and the selection
// runs on those; a bracket that misses falls back to all present values.
class RankSelector {
 public:
  explicit RankSelector(std::span<const double> values) : values_(values), n_(count_present(values)) {}
  size_t size() const { return n_; }

  double at(size_t k) {
    if (!covers(k)) part_ = n_ >= kMinBracketed ? bracket(k) : Part{};
    if (!covers(k)) part_ = whole();
    const size_t local = k - part_.offset;
    auto& w = part_.values;
    if (!part_.last || local > *part_.last) {
      const size_t from = part_.last ? *part_.last + 1 : 0;
      std::nth_element(w.begin() + static_cast<ptrdiff_t>(from), w.begin() + static_cast<ptrdiff_t>(local), w.end());
      part_.last = local;
    }
    const double v = w[local];
    return v == 0.0 ? zero_at(k) : v;
  }

 private:
  static constexpr size_t kSample = 16384;
  static constexpr size_t kMinBracketed = 4 * kSample;

  // The ranks [offset, offset + values.size()) of the sorted present values,
  // in any order; positions up to `last` that were selected stay in place.
  struct Part {
    size_t offset = 0;
    std::vector<double> values;
    std::optional<size_t> last;
  };

  bool covers(size_t k) const { return k >= part_.offset && k - part_.offset < part_.values.size(); }

  Part whole() const { return {0, non_nan(values_), std::nullopt}; }

  Part bracket(size_t k) const {
    std::vector<double> sample;
    sample.reserve(kSample);
    const size_t len = values_.size();
    uint64_t state = 0x9e3779b97f4a7c15ULL ^ len;
    for (size_t draws = 0; sample.size() < kSample && draws < 8 * kSample; ++draws) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      size_t pos = static_cast<size_t>((state >> 16) % len);
      for (size_t step = 0; step < 64 && std::isnan(values_[pos]); ++step) pos = pos + 1 == len ? 0 : pos + 1;
      if (!std::isnan(values_[pos])) sample.push_back(values_[pos]);
    }
    if (sample.size() < kSample / 4) return {};
    std::sort(sample.begin(), sample.end());
    const size_t m = sample.size();
    const double j = static_cast<double>(k) / static_cast<double>(n_ - 1) * static_cast<double>(m - 1);
    // The sample rank of the target is off by about sqrt(m) / 2 at most
    // times; four of those either side keep a miss rare.
    const auto margin = static_cast<ptrdiff_t>(2.0 * std::sqrt(static_cast<double>(m))) + 2;
    const ptrdiff_t a = static_cast<ptrdiff_t>(std::floor(j)) - margin;
    const ptrdiff_t b = static_cast<ptrdiff_t>(std::ceil(j)) + margin + 1;
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double lo = a >= 0 ? sample[static_cast<size_t>(a)] : -inf;
    const double hi = b < static_cast<ptrdiff_t>(m) ? sample[static_cast<size_t>(b)] : inf;
    Part part;
    part.values.reserve(static_cast<size_t>(static_cast<double>(n_) * static_cast<double>(b - a + 1) /
                                            static_cast<double>(m) * 1.25) + 1024);
    // Branch-free: random data would mispredict every test. NaN is neither
    // below nor kept, as its comparisons are false.
    size_t below = 0;
    constexpr size_t kBlock = 2048;
    double keep[kBlock];
    for (size_t i = 0; i < len; i += kBlock) {
      const size_t k_end = std::min(kBlock, len - i);
      const double* p = values_.data() + i;
      size_t kept = 0;
      for (size_t t = 0; t < k_end; ++t) {
        const double x = p[t];
        below += x < lo;
        keep[kept] = x;
        kept += (x >= lo) & (x <= hi);
      }
      part.values.insert(part.values.end(), keep, keep + kept);
    }
    part.offset = below;
    return part;
  }

  // Equal values differ only in the sign of a zero: the sort keeps row
  // order among the zeros, so rank k holds the (k - negatives)th zero.
  double zero_at(size_t k) const {
    size_t negatives = 0;
    for (double x : values_) negatives += x < 0.0;
    size_t want = k - negatives;
    for (double x : values_)
      if (x == 0.0 && want-- == 0) return x;
    return 0.0;
  }

  std::span<const double> values_;
  size_t n_;
  Part part_;
};

}  // namespace

bool finite_constant(std::span<const double> v) {
  size_t i = 0;
  while (i < v.size() && std::isnan(v[i])) ++i;
  if (i == v.size() || !std::isfinite(v[i])) return false;
  const double first = v[i];
  for (; i < v.size(); ++i)
    if (v[i] != first && !std::isnan(v[i])) return false;
  return true;
}

std::vector<double> non_nan(std::span<const double> values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (double v : values)
    if (!std::isnan(v)) out.push_back(v);
  return out;
}

std::vector<std::pair<double, double>> pairs(std::span<const double> x, std::span<const double> y) {
  size_t n = std::min(x.size(), y.size());
  std::vector<std::pair<double, double>> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (!std::isnan(x[i]) && !std::isnan(y[i])) out.emplace_back(x[i], y[i]);
  return out;
}

double pairwise_sum(std::span<const double> values) { return pairwise_run<Term::SumOnly>(values).sum; }
float pairwise_sum(std::span<const float> values) { return 0.0f + pairwise_f32(values.data(), values.size()); }

SumCount sum_count(std::span<const double> values) { return pairwise_run<Term::Plain>(values); }

double mean(std::span<const double> values) {
  SumCount sc = sum_count(values);
  return sc.count ? sc.sum / static_cast<double>(sc.count) : kNaN;
}

double sum_sq_dev(std::span<const double> values, double c) { return pairwise_run<Term::SqDev>(values, c).sum; }

double var(std::span<const double> values) {
  SumCount sc = sum_count(values);
  if (sc.count < 2) return kNaN;
  if (finite_constant(values)) return 0.0;
  const double n = static_cast<double>(sc.count);
  return sum_sq_dev(values, sc.sum / n) / (n - 1.0);
}

double sem(std::span<const double> values) {
  SumCount sc = sum_count(values);
  if (sc.count < 2) return kNaN;
  if (finite_constant(values)) return 0.0;
  const double n = static_cast<double>(sc.count);
  return std::sqrt(sum_sq_dev(values, sc.sum / n) / (n - 1.0) / n);
}

std::vector<double> quantiles(std::span<const double> values, std::span<const double> qs) {
  std::vector<double> out(qs.size(), kNaN);
  RankSelector sel(values);
  const size_t n = sel.size();
  if (n == 0) return out;
  std::vector<size_t> order(qs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return qs[a] < qs[b]; });
  for (size_t i : order) {
    const double pos = qs[i] * static_cast<double>(n - 1);
    const double lo_f = std::floor(pos);
    const size_t lo = static_cast<size_t>(lo_f), hi = static_cast<size_t>(std::ceil(pos));
    const double frac = pos - lo_f;
    const double a = sel.at(lo);
    if (frac == 0.0 || hi == lo) {
      out[i] = a;
      continue;
    }
    const double b = sel.at(hi);
    out[i] = a == b && std::isinf(a) ? a : a + frac * (b - a);
  }
  return out;
}

double quantile(std::span<const double> values, double q) { return quantiles(values, std::span<const double>(&q, 1))[0]; }

double median(std::span<const double> values) {
  RankSelector sel(values);
  const size_t n = sel.size();
  if (n == 0) return kNaN;
  if (n % 2 == 1) return sel.at((n - 1) / 2);
  const double a = sel.at(n / 2 - 1);
  return (a + sel.at(n / 2)) * 0.5;
}

double cov(std::span<const double> x, std::span<const double> y) {
  auto p = pairs(x, y);
  if (p.size() < 2) return kNaN;
  auto [mx, my] = pair_means(p);
  double s = 0.0;
  for (auto [a, b] : p) s += (a - mx) * (b - my);
  return s / (static_cast<double>(p.size()) - 1.0);
}

double corr(std::span<const double> x, std::span<const double> y) {
  auto p = pairs(x, y);
  if (p.size() < 2) return kNaN;
  if (constant_side(p)) return kNaN;
  auto [mx, my] = pair_means(p);
  double sxy = 0.0, sxx = 0.0, syy = 0.0;
  for (auto [a, b] : p) {
    double dx = a - mx, dy = b - my;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  if (sxx == 0.0 || syy == 0.0) return kNaN;
  double r = sxy / std::sqrt(syy * sxx);
  if (r < -1.0) return -1.0;
  if (r > 1.0) return 1.0;
  return r;
}

double skew(std::span<const double> values) {
  size_t count = 0;
  auto [s2, s3] = central_sums<3>(values, count);
  if (count < 3) return kNaN;
  if (s2 == 0.0 || finite_constant(values)) return 0.0;
  double n = static_cast<double>(count);
  return (std::sqrt(n - 1.0) * n / (n - 2.0)) * (s3 / std::pow(s2, 1.5));
}

double kurt(std::span<const double> values) {
  size_t count = 0;
  auto [s2, s4] = central_sums<4>(values, count);
  if (count < 4) return kNaN;
  if (s2 == 0.0 || finite_constant(values)) return 0.0;
  double n = static_cast<double>(count);
  return ((n - 1.0) * ((n + 1.0) * n) * s4) / (s2 * ((n - 2.0) * (n - 3.0) * s2)) +
         ((n - 1.0) * (n - 1.0) * (-3.0)) / ((n - 2.0) * (n - 3.0));
}

std::vector<int64_t> cumsum(std::span<const int64_t> v) { return running(v, int64_t{0}, wrapping_add<int64_t>); }
std::vector<int32_t> cumsum(std::span<const int32_t> v) { return running(v, int32_t{0}, wrapping_add<int32_t>); }
std::vector<int64_t> cumprod(std::span<const int64_t> v) { return running(v, int64_t{1}, wrapping_mul<int64_t>); }
std::vector<int32_t> cumprod(std::span<const int32_t> v) { return running(v, int32_t{1}, wrapping_mul<int32_t>); }

}  // namespace tarvo::core::stats

namespace tarvo::core::column {
namespace {

template <class T>
std::vector<T> cum_values(std::span<const T> values, const Validity& validity,
                          std::vector<T> (*whole)(std::span<const T>), T (*combine)(T, T)) {
  if (!validity.present()) return whole(values);
  std::vector<T> out(values.size(), T{0});
  T acc{0};
  bool seen = false;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!validity.is_valid(i)) continue;
    acc = seen ? combine(acc, values[i]) : values[i];
    seen = true;
    out[i] = acc;
  }
  return out;
}

}  // namespace

Column cum(std::span<const int64_t> values, const Validity& validity,
           std::vector<int64_t> (*whole)(std::span<const int64_t>), int64_t (*combine)(int64_t, int64_t)) {
  return Column::i64_with(cum_values(values, validity, whole, combine), validity);
}

Column cum(std::span<const int32_t> values, const Validity& validity,
           std::vector<int32_t> (*whole)(std::span<const int32_t>), int32_t (*combine)(int32_t, int32_t)) {
  return Column::i32_with(cum_values(values, validity, whole, combine), validity);
}

}  // namespace tarvo::core::column
