// Window kernels that gather the present values of every window anew and
// compute the statistic in two passes (mean first, then the sums of the
// deviations), all sums in row order. A row costs time proportional to its
// window; an expanding window is quadratic by design.
#include <cmath>
#include <limits>

#include "compute/window/detail.hpp"
#include "compute/window/window.hpp"

namespace tarvo::window {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

size_t window_start(size_t i, size_t window) { return detail::has_leaver(i, window) ? i + 1 - window : 0; }

// Calls stat(values) for every row whose window holds enough present values;
// one buffer of min(length, window) values serves all rows.
template <class Stat>
std::vector<double> gathered(Values values, size_t window, size_t min_periods, Stat stat) {
  const size_t n = values.size();
  const size_t need = detail::need(min_periods);
  std::vector<double> out(n, kNaN);
  if (n == 0 || detail::empty_window(window)) return out;
  std::vector<double> buf(detail::span_of(n, window));
  for (size_t i = 0; i < n; ++i) {
    size_t c = 0;
    for (size_t j = window_start(i, window); j <= i; ++j) {
      const double v = values[j];
      if (!std::isnan(v)) buf[c++] = v;
    }
    if (c >= need) out[i] = stat(Values(buf.data(), c));
  }
  return out;
}

// Same for the complete pairs of x and y; rows past the end of y have none.
template <class Stat>
std::vector<double> gathered_pairs(Values x, Values y, size_t window, size_t min_periods, Stat stat) {
  const size_t n = x.size();
  const size_t need = detail::need(min_periods);
  std::vector<double> out(n, kNaN);
  if (n == 0 || detail::empty_window(window)) return out;
  std::vector<double> bx, by;
  for (size_t i = 0; i < n; ++i) {
    bx.clear();
    by.clear();
    for (size_t j = window_start(i, window); j <= i && j < y.size(); ++j) {
      if (std::isnan(x[j]) || std::isnan(y[j])) continue;
      bx.push_back(x[j]);
      by.push_back(y[j]);
    }
    if (bx.size() >= need) out[i] = stat(Values(bx), Values(by));
  }
  return out;
}

double mean_of(Values v) {
  double s = 0.0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

// Finite values all equal to one another: the deviations are exactly zero,
// whatever residue the computed mean carries.
bool constant(Values v) {
  const double first = v[0];
  if (!std::isfinite(first)) return false;
  for (double x : v)
    if (x != first) return false;
  return true;
}

double variance(Values v, size_t ddof) {
  const size_t c = v.size();
  if (c <= ddof) return kNaN;
  if (constant(v)) return 0.0;
  const double m = mean_of(v);
  double ss = 0.0;
  for (double x : v) {
    const double d = x - m;
    ss += d * d;
  }
  return ss / static_cast<double>(c - ddof);
}

double skewness(Values v) {
  const size_t c = v.size();
  if (c < 3 || constant(v)) return kNaN;
  const double m = mean_of(v);
  double s2 = 0.0, s3 = 0.0;
  for (double x : v) {
    const double d = x - m;
    s2 += d * d;
    s3 += d * (d * d);
  }
  const double cf = static_cast<double>(c);
  const double m2 = s2 / cf;
  const double m3 = s3 / cf;
  if (!(m2 > 0.0)) return kNaN;
  return std::sqrt((cf - 1.0) * cf) / (cf - 2.0) * m3 / std::pow(m2, 1.5);
}

double kurtosis(Values v) {
  const size_t c = v.size();
  if (c < 4 || constant(v)) return kNaN;
  const double m = mean_of(v);
  double s2 = 0.0, s4 = 0.0;
  for (double x : v) {
    const double d = x - m;
    const double d2 = d * d;
    s2 += d2;
    s4 += d2 * d2;
  }
  const double cf = static_cast<double>(c);
  const double m2 = s2 / cf;
  const double m4 = s4 / cf;
  if (!(m2 > 0.0)) return kNaN;
  return (cf - 1.0) * ((cf + 1.0) * m4 / (m2 * m2) - 3.0 * (cf - 1.0)) / ((cf - 2.0) * (cf - 3.0));
}

double comoment(Values x, Values y) {
  const double mx = mean_of(x);
  const double my = mean_of(y);
  double s = 0.0;
  for (size_t k = 0; k < x.size(); ++k) s += (x[k] - mx) * (y[k] - my);
  return s;
}

}  // namespace

std::vector<double> var(Values values, size_t window, size_t min_periods, size_t ddof) {
  return gathered(values, window, min_periods, [ddof](Values v) { return variance(v, ddof); });
}

std::vector<double> std(Values values, size_t window, size_t min_periods, size_t ddof) {
  return gathered(values, window, min_periods, [ddof](Values v) { return std::sqrt(variance(v, ddof)); });
}

std::vector<double> sem(Values values, size_t window, size_t min_periods, size_t ddof) {
  return gathered(values, window, min_periods,
                  [ddof](Values v) { return std::sqrt(variance(v, ddof) / static_cast<double>(v.size())); });
}

std::vector<double> dev(Values values, size_t window, size_t min_periods) {
  return gathered(values, window, min_periods, [](Values v) {
    if (constant(v)) return 0.0;
    const double m = mean_of(v);
    double s = 0.0;
    for (double x : v) s += std::fabs(x - m);
    return s / static_cast<double>(v.size());
  });
}

std::vector<double> skew(Values values, size_t window, size_t min_periods) {
  return gathered(values, window, min_periods, skewness);
}

std::vector<double> kurt(Values values, size_t window, size_t min_periods) {
  return gathered(values, window, min_periods, kurtosis);
}

std::vector<double> cov(Values x, Values y, size_t window, size_t min_periods, size_t ddof) {
  return gathered_pairs(x, y, window, min_periods, [ddof](Values px, Values py) {
    const size_t c = px.size();
    if (c <= ddof) return kNaN;
    const double r = comoment(px, py) / static_cast<double>(c - ddof);
    // A constant side has zero deviations; keep NaN from infinities on the other.
    if ((constant(px) || constant(py)) && !std::isnan(r)) return 0.0;
    return r;
  });
}

std::vector<double> corr(Values x, Values y, size_t window, size_t min_periods) {
  return gathered_pairs(x, y, window, min_periods, [](Values px, Values py) {
    const size_t c = px.size();
    if (c < 2 || constant(px) || constant(py)) return kNaN;
    const double cm1 = static_cast<double>(c - 1);
    const double mx = mean_of(px);
    const double my = mean_of(py);
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (size_t k = 0; k < c; ++k) {
      const double dx = px[k] - mx;
      const double dy = py[k] - my;
      sxx += dx * dx;
      syy += dy * dy;
      sxy += dx * dy;
    }
    const double vx = sxx / cm1;
    if (!(vx > 0.0)) return kNaN;
    const double vy = syy / cm1;
    if (!(vy > 0.0)) return kNaN;
    return sxy / cm1 / (std::sqrt(vx) * std::sqrt(vy));
  });
}

}  // namespace tarvo::window
