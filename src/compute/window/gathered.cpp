// Window kernels that gather the present values of every window anew and
// compute the statistic in two passes (mean first, then the sums of the
// deviations), all sums in row order. A row costs time proportional to its
// window; an expanding window is quadratic by design.
#include <cmath>
#include <limits>
#include <utility>

#include "compute/window/detail.hpp"
#include "compute/window/window.hpp"

namespace tarvo::window {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

size_t window_start(size_t i, size_t window) { return detail::has_leaver(i, window) ? i + 1 - window : 0; }

// The present values of one window in row order, with what the gathering
// pass learns on the way: their plain sum (so the mean needs no pass of its
// own) and whether they are finite and all equal, when the deviations are
// exactly zero whatever residue the computed mean carries.
struct Gathered {
  Values v;
  double sum = 0.0;
  bool constant = false;
  double mean() const { return sum / static_cast<double>(v.size()); }
};

// Appends x to buf at c, keeping the sum and the constant flag.
inline void gather_one(double x, double* buf, size_t& c, double& sum, bool& constant) {
  if (c == 0) constant = std::isfinite(x);
  else if (x != buf[0]) constant = false;
  buf[c++] = x;
  sum += x;
}

// Calls stat(window) for every row whose window holds enough present values;
// one buffer of min(length, window) values serves all rows.
template <class Stat>
std::vector<double> gathered(Values values, size_t window, size_t min_periods, Stat stat) {
  const size_t n = values.size();
  const size_t need = detail::need(min_periods);
  std::vector<double> out(n, kNaN);
  if (n == 0 || detail::empty_window(window)) return out;
  std::vector<double> buf(detail::span_of(n, window));
  for (size_t i = 0; i < n; ++i) {
    Gathered g;
    size_t c = 0;
    for (size_t j = window_start(i, window); j <= i; ++j)
      if (!std::isnan(values[j])) gather_one(values[j], buf.data(), c, g.sum, g.constant);
    g.v = Values(buf.data(), c);
    if (c >= need) out[i] = stat(g);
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
  std::vector<double> bx(detail::span_of(n, window)), by(bx.size());
  for (size_t i = 0; i < n; ++i) {
    Gathered gx, gy;
    size_t cx = 0, cy = 0;
    for (size_t j = window_start(i, window); j <= i && j < y.size(); ++j) {
      if (std::isnan(x[j]) || std::isnan(y[j])) continue;
      gather_one(x[j], bx.data(), cx, gx.sum, gx.constant);
      gather_one(y[j], by.data(), cy, gy.sum, gy.constant);
    }
    gx.v = Values(bx.data(), cx);
    gy.v = Values(by.data(), cy);
    if (cx >= need) out[i] = stat(gx, gy);
  }
  return out;
}

double variance(const Gathered& g, size_t ddof) {
  const size_t c = g.v.size();
  if (c <= ddof) return kNaN;
  if (g.constant) return 0.0;
  const double m = g.mean();
  double ss = 0.0;
  for (double x : g.v) {
    const double d = x - m;
    ss += d * d;
  }
  return ss / static_cast<double>(c - ddof);
}

// Second and p-th central moments (p 3 or 4), each a sum in row order
// divided by the count.
template <int P>
std::pair<double, double> central_moments(const Gathered& g) {
  const double m = g.mean();
  double s2 = 0.0, sp = 0.0;
  for (double x : g.v) {
    const double d = x - m;
    const double d2 = d * d;
    s2 += d2;
    sp += P == 3 ? d * d2 : d2 * d2;
  }
  const double c = static_cast<double>(g.v.size());
  return {s2 / c, sp / c};
}

double skewness(const Gathered& g) {
  if (g.v.size() < 3 || g.constant) return kNaN;
  const auto [m2, m3] = central_moments<3>(g);
  if (!(m2 > 0.0)) return kNaN;
  const double c = static_cast<double>(g.v.size());
  return std::sqrt((c - 1.0) * c) / (c - 2.0) * m3 / std::pow(m2, 1.5);
}

double kurtosis(const Gathered& g) {
  if (g.v.size() < 4 || g.constant) return kNaN;
  const auto [m2, m4] = central_moments<4>(g);
  if (!(m2 > 0.0)) return kNaN;
  const double c = static_cast<double>(g.v.size());
  return (c - 1.0) * ((c + 1.0) * m4 / (m2 * m2) - 3.0 * (c - 1.0)) / ((c - 2.0) * (c - 3.0));
}

double comoment(const Gathered& x, const Gathered& y) {
  const double mx = x.mean();
  const double my = y.mean();
  double s = 0.0;
  for (size_t k = 0; k < x.v.size(); ++k) s += (x.v[k] - mx) * (y.v[k] - my);
  return s;
}

}  // namespace

std::vector<double> var(Values values, size_t window, size_t min_periods, size_t ddof) {
  return gathered(values, window, min_periods, [ddof](const Gathered& g) { return variance(g, ddof); });
}

std::vector<double> std(Values values, size_t window, size_t min_periods, size_t ddof) {
  return gathered(values, window, min_periods, [ddof](const Gathered& g) { return std::sqrt(variance(g, ddof)); });
}

std::vector<double> sem(Values values, size_t window, size_t min_periods, size_t ddof) {
  return gathered(values, window, min_periods, [ddof](const Gathered& g) {
    return std::sqrt(variance(g, ddof) / static_cast<double>(g.v.size()));
  });
}

std::vector<double> dev(Values values, size_t window, size_t min_periods) {
  return gathered(values, window, min_periods, [](const Gathered& g) {
    if (g.constant) return 0.0;
    const double m = g.mean();
    double s = 0.0;
    for (double x : g.v) s += std::fabs(x - m);
    return s / static_cast<double>(g.v.size());
  });
}

std::vector<double> skew(Values values, size_t window, size_t min_periods) {
  return gathered(values, window, min_periods, skewness);
}

std::vector<double> kurt(Values values, size_t window, size_t min_periods) {
  return gathered(values, window, min_periods, kurtosis);
}

std::vector<double> cov(Values x, Values y, size_t window, size_t min_periods, size_t ddof) {
  return gathered_pairs(x, y, window, min_periods, [ddof](const Gathered& px, const Gathered& py) {
    const size_t c = px.v.size();
    if (c <= ddof) return kNaN;
    const double r = comoment(px, py) / static_cast<double>(c - ddof);
    // A constant side has zero deviations; keep NaN from infinities on the other.
    if ((px.constant || py.constant) && !std::isnan(r)) return 0.0;
    return r;
  });
}

std::vector<double> corr(Values x, Values y, size_t window, size_t min_periods) {
  return gathered_pairs(x, y, window, min_periods, [](const Gathered& px, const Gathered& py) {
    const size_t c = px.v.size();
    if (c < 2 || px.constant || py.constant) return kNaN;
    const double cm1 = static_cast<double>(c - 1);
    const double mx = px.mean();
    const double my = py.mean();
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (size_t k = 0; k < c; ++k) {
      const double dx = px.v[k] - mx;
      const double dy = py.v[k] - my;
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
