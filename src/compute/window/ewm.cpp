// Exponentially weighted statistics: mean, sum, and the covariance of two
// series (variance when x is y), each one pass with constant state, and the
// smoothing factor from its four spellings.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "compute/window/detail.hpp"
#include "compute/window/window.hpp"

namespace tarvo::window {

std::expected<double, std::string_view> resolve_alpha(std::optional<double> com, std::optional<double> span,
                                                      std::optional<double> halflife, std::optional<double> alpha) {
  const int given = com.has_value() + span.has_value() + halflife.has_value() + alpha.has_value();
  if (given != 1) return std::unexpected("ewm requires exactly one of com / span / halflife / alpha");
  if (com) {
    // -0.0 passes (it is >= 0) and gives 1.
    if (!(std::isfinite(*com) && *com >= 0.0)) return std::unexpected("ewm com must be finite and >= 0");
    return 1.0 / (*com + 1.0);
  }
  if (span) {
    if (!(std::isfinite(*span) && *span >= 1.0)) return std::unexpected("ewm span must be finite and >= 1");
    return 2.0 / (*span + 1.0);
  }
  if (halflife) {
    if (!(std::isfinite(*halflife) && *halflife > 0.0)) return std::unexpected("ewm halflife must be finite and > 0");
    const double e = -std::numbers::ln2 / *halflife;
    return 1.0 - std::exp(e);
  }
  if (!(*alpha > 0.0 && *alpha <= 1.0)) return std::unexpected("ewm alpha must satisfy 0 < alpha <= 1");
  return *alpha;
}

// The weighted mean keeps the weight of the past (old_wt) beside it; a value
// equal to the mean leaves it exactly as it is, so a constant series never
// drifts. The arithmetic per row is pandas' own, so the bits agree.
std::vector<double> ewm_mean(Values values, double alpha, bool adjust, bool ignore_na, size_t min_periods) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const size_t n = values.size();
  const size_t need = std::max<size_t>(min_periods, 1);
  const double factor = 1.0 - alpha;
  const double new_wt = adjust ? 1.0 : alpha;
  const double* x = values.data();
  std::vector<double> out = detail::output(n);
  double weighted = kNaN, old_wt = 1.0;
  size_t nobs = 0;
  detail::append_rows(out, 0, n, [&](size_t i) {
    const double v = x[i];
    const bool present = v == v;
    nobs += present;
    if (weighted != weighted) {
      // No mean yet (or one made NaN by inf - inf): the next value starts it.
      if (present) weighted = v;
    } else if (present) {
      old_wt *= factor;
      if (weighted != v) weighted = (old_wt * weighted + new_wt * v) / (old_wt + new_wt);
      old_wt = adjust ? old_wt + new_wt : 1.0;
    } else if (!ignore_na) {
      old_wt *= factor;
    }
    return nobs >= need ? weighted : kNaN;
  });
  return out;
}

// Weight 1 for the newest present value and 1 - alpha per row further back
// (per present row with `ignore_na`).
std::vector<double> ewm_sum(Values values, double alpha, bool ignore_na, size_t min_periods) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const size_t n = values.size();
  const size_t need = std::max<size_t>(min_periods, 1);
  const double factor = 1.0 - alpha;
  const double* x = values.data();
  std::vector<double> out = detail::output(n);
  double sum = kNaN;
  size_t nobs = 0;
  detail::append_rows(out, 0, n, [&](size_t i) {
    const double v = x[i];
    const bool present = v == v;
    nobs += present;
    if (sum != sum) {
      if (present) sum = v;
    } else if (present) {
      sum = factor * sum + v;
    } else if (!ignore_na) {
      sum = factor * sum;
    }
    return nobs >= need ? sum : kNaN;
  });
  return out;
}

std::vector<double> ewm_cov(Values x, Values y, double alpha, bool adjust, bool ignore_na, bool bias,
                            size_t min_periods) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const size_t n = std::min(x.size(), y.size());
  std::vector<double> out = detail::filled(n, kNaN);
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
