// Exponentially weighted covariance of two series (variance when x is y).
#include <algorithm>
#include <cmath>
#include <limits>

#include "compute/window/window.hpp"

namespace tarvo::window {

std::vector<double> ewm_cov(Values x, Values y, double alpha, bool adjust, bool ignore_na, bool bias,
                            size_t min_periods) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const size_t n = std::min(x.size(), y.size());
  std::vector<double> out(n, kNaN);
  const double a = 1.0 - alpha;          // decay of the past
  const double b = adjust ? 1.0 : alpha;  // weight of an entering observation
  double mx = kNaN, my = kNaN;
  double c = 0.0, s1 = 1.0, s2 = 1.0, g = 1.0;
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    const double xi = x[i], yi = y[i];
    const bool obs = !std::isnan(xi) && !std::isnan(yi);
    if (obs) ++k;
    if (std::isnan(mx)) {
      if (obs) {
        mx = xi;
        my = yi;
      }
    } else if (!obs) {
      if (!ignore_na) {
        s1 *= a;
        s2 *= a * a;
        g *= a;
      }
    } else {
      const double w = a * g;
      const double d = b + w;
      const double ox = mx, oy = my;
      if (mx != xi) mx = (b * xi + w * mx) / d;
      if (my != yi) my = (b * yi + w * my) / d;
      c = (w * (c + (ox - mx) * (oy - my)) + (yi - my) * (b * (xi - mx))) / d;
      s1 = a * s1 + b;
      s2 = (a * a) * s2 + b * b;
      if (adjust) {
        g = d;
      } else {
        s1 /= d;
        s2 /= d * d;
        g = 1.0;
      }
    }
    // No observation yet means no value, even for a minimum count of 0.
    if (k == 0 || k < min_periods) continue;
    if (bias) {
      out[i] = c;
    } else {
      const double num = s1 * s1;
      const double den = num - s2;
      out[i] = den > 0.0 ? c * (num / den) : kNaN;
    }
  }
  return out;
}

}  // namespace tarvo::window
