#include "compute/indicators/statistic/statistic.hpp"

#include <algorithm>
#include <cmath>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::statistic {
namespace {

using kernels::kNaN;

// True when no window of n values fits: n - 1 >= len, n = 0 included.
bool too_short(std::size_t n, std::size_t len) { return n == 0 || n - 1 >= len; }

// One-bar return of bar j >= 1; 0 after a price too close to zero.
double one_bar_return(std::span<const double> s, std::size_t j) {
  const double prev = s[j - 1];
  return std::fabs(prev) < 1e-14 ? 0.0 : (s[j] - prev) / prev;
}

}  // namespace

TARVO_CLONES
std::vector<double> rolling_var(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size();
  std::vector<double> out = kernels::nan_vector(len);
  if (too_short(n, len)) return out;
  const double nd = static_cast<double>(n);
  double s = 0.0, q = 0.0;
  // The sums of the n - 1 bars before bar e, as the first window starts.
  auto fresh = [&](std::size_t e) {
    s = 0.0;
    q = 0.0;
    for (std::size_t i = e + 1 - n; i < e; ++i) {
      s += x[i];
      q += x[i] * x[i];
    }
  };
  fresh(n - 1);
  kernels::Anchor anchor{n};
  for (std::size_t i = n - 1; i < len; ++i) {
    // Re-anchored once per window length; a NaN that entered stays, as the
    // running sums keep it.
    if (i >= n && anchor.next() && !std::isnan(s) && !std::isnan(q)) fresh(i);
    const double v = x[i], o = x[i + 1 - n];
    q = q + v * v;
    const double mean = (s + v) / nd;
    out[i] = q / nd - mean * mean;
    s = (s + v) - o;
    q = q - o * o;
  }
  return out;
}

TARVO_CLONES
std::vector<double> stddev(std::span<const double> values, std::size_t n, double k) {
  auto out = rolling_var(values, n);
  for (double& v : out)
    if (!std::isnan(v)) v = v > 0.0 ? k * std::sqrt(v) : 0.0;
  return out;
}

namespace {

// The least-squares fit of every window of n values, handed to
// emit(i, slope, intercept) for each bar i >= n - 1; nothing when no window
// fits.
template <class Emit>
void linreg_walk(std::span<const double> x, std::size_t n, Emit&& emit) {
  const std::size_t len = x.size();
  if (too_short(n, len)) return;
  const double nd = static_cast<double>(n);
  const double sx = nd * (nd - 1.0) * 0.5;
  // Sum of squared ages, exact in integers (128 bits: no overflow for any n).
  const unsigned __int128 m = n;
  const double sxx = static_cast<double>(m * (m - 1) * (2 * m - 1) / 6);
  const double d = sx * sx - nd * sxx;
  double sy = 0.0, say = 0.0;
  // The sums of the window ending at bar e, taken afresh.
  auto fresh = [&](std::size_t e) {
    sy = 0.0;
    say = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double v = x[e + 1 - n + j];
      sy += v;
      say += static_cast<double>(n - 1 - j) * v;
    }
  };
  fresh(n - 1);
  kernels::Anchor anchor{n};
  for (std::size_t i = n - 1;; ++i) {
    const double b = (say * nd - sx * sy) / d;
    emit(i, b, (sy - sx * b) / nd);
    if (i + 1 == len) break;
    if (anchor.next() && !std::isnan(sy) && !std::isnan(say)) {
      fresh(i + 1);
      continue;
    }
    const double o = x[i + 1 - n], v = x[i + 1];
    say = say + (sy - nd * o);
    sy = sy + (v - o);
  }
}

// Reads the fit into one line: f(slope, intercept) per bar.
template <class F>
std::vector<double> read_fit(std::span<const double> values, std::size_t n, F f) {
  std::vector<double> out = kernels::nan_vector(values.size());
  double* o = out.data();
  linreg_walk(values, n, [o, &f](std::size_t i, double b, double a) { o[i] = f(b, a); });
  return out;
}

}  // namespace

TARVO_CLONES
std::pair<std::vector<double>, std::vector<double>> linreg_fit(std::span<const double> x, std::size_t n) {
  std::vector<double> slope = kernels::nan_vector(x.size()), intercept = kernels::nan_vector(x.size());
  linreg_walk(x, n, [&](std::size_t i, double b, double a) {
    slope[i] = b;
    intercept[i] = a;
  });
  return {std::move(slope), std::move(intercept)};
}

TARVO_CLONES
std::vector<double> linearreg(std::span<const double> values, std::size_t n) {
  const double at = static_cast<double>(n) - 1.0;
  return read_fit(values, n, [at](double b, double a) { return a + b * at; });
}

TARVO_CLONES
std::vector<double> linearreg_slope(std::span<const double> values, std::size_t n) {
  return read_fit(values, n, [](double b, double) { return b; });
}

TARVO_CLONES
std::vector<double> linearreg_intercept(std::span<const double> values, std::size_t n) {
  return read_fit(values, n, [](double, double a) { return a; });
}

TARVO_CLONES
std::vector<double> linearreg_angle(std::span<const double> values, std::size_t n) {
  return read_fit(values, n, [](double b, double) { return std::atan(b) * 57.29577951308232; });
}

TARVO_CLONES
std::vector<double> tsf(std::span<const double> values, std::size_t n) {
  const double at = static_cast<double>(n);
  return read_fit(values, n, [at](double b, double a) { return a + b * at; });
}

TARVO_CLONES
std::vector<double> beta(std::span<const double> x, std::span<const double> y, std::size_t n) {
  std::vector<double> out = kernels::nan_vector(x.size());
  const std::size_t len = std::min(x.size(), y.size());
  if (n == 0 || len < n + 1) return out;
  const double nd = static_cast<double>(n);
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  auto add = [&](std::size_t j) {
    const double rx = one_bar_return(x, j), ry = one_bar_return(y, j);
    sx += rx;
    sy += ry;
    sxx += rx * rx;
    sxy += rx * ry;
  };
  auto remove = [&](std::size_t j) {
    const double rx = one_bar_return(x, j), ry = one_bar_return(y, j);
    sx -= rx;
    sy -= ry;
    sxx -= rx * rx;
    sxy -= rx * ry;
  };
  // The sums of the n - 1 returns before bar e, as the first window starts.
  auto fresh = [&](std::size_t e) {
    sx = sy = sxx = sxy = 0.0;
    for (std::size_t j = e + 1 - n; j < e; ++j) add(j);
  };
  fresh(n);
  kernels::Anchor anchor{n};
  // The leaving returns are recomputed from the prices instead of kept in
  // rings: the same values, no buffer.
  for (std::size_t j = n; j < len; ++j) {
    if (j > n && anchor.next() && !std::isnan(sx) && !std::isnan(sy) && !std::isnan(sxx) && !std::isnan(sxy))
      fresh(j);
    add(j);
    const double l = nd * sxx - sx * sx;
    out[j] = std::fabs(l) < 1e-14 ? 0.0 : (nd * sxy - sx * sy) / l;
    remove(j + 1 - n);
  }
  return out;
}

TARVO_CLONES
std::vector<double> correl(std::span<const double> x, std::span<const double> y, std::size_t n) {
  std::vector<double> out = kernels::nan_vector(x.size());
  const std::size_t len = std::min(x.size(), y.size());
  if (too_short(n, len)) return out;
  const double g = 1.0 / static_cast<double>(n);
  double sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
  auto emit = [&](std::size_t i) {
    // The guard is relative to the sums of squares, so low-priced series
    // are not reported as uncorrelated.
    const double cx = sxx - g * (sx * sx);
    const double cy = syy - g * (sy * sy);
    out[i] = (cx <= 1e-14 * sxx || cy <= 1e-14 * syy) ? 0.0 : (sxy - g * (sx * sy)) / std::sqrt(cx * cy);
  };
  // The sums of the window ending at bar e, taken afresh.
  auto fresh = [&](std::size_t e) {
    sx = sy = sxx = syy = sxy = 0.0;
    for (std::size_t i = e + 1 - n; i <= e; ++i) {
      const double v = x[i], w = y[i];
      sx += v;
      sy += w;
      sxx += v * v;
      syy += w * w;
      sxy += v * w;
    }
  };
  fresh(n - 1);
  emit(n - 1);
  kernels::Anchor anchor{n};
  for (std::size_t i = n; i < len; ++i) {
    if (anchor.next() && !std::isnan(sx) && !std::isnan(sy) && !std::isnan(sxx) && !std::isnan(syy) &&
        !std::isnan(sxy)) {
      fresh(i);
    } else {
      const double v = x[i], w = y[i], o = x[i - n], p = y[i - n];
      sx = (sx - o) + v;
      sy = (sy - p) + w;
      sxx = (sxx - o * o) + v * v;
      syy = (syy - p * p) + w * w;
      sxy = (sxy - o * p) + v * w;
    }
    emit(i);
  }
  return out;
}

}  // namespace tarvo::indicators::statistic
