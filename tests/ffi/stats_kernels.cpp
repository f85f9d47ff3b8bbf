#include <string_view>

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/statistic/statistic.hpp"
#include "ffi.hpp"

namespace bands = tarvo::indicators::bands;
namespace st = tarvo::indicators::statistic;

// Runs the band or statistic kernel named `kernel` over x (and y for the two-
// series kernels) and writes its result into out (room for nx values);
// returns the number of values written, or -1 for an unknown name.
TARVO_FFI long tarvo_ffi_stats(const char* kernel, const double* x, size_t nx, const double* y, size_t ny, size_t n,
                               double k, int64_t bar_minutes, int64_t days, double* out) {
  const std::string_view name(kernel);
  const std::span<const double> xs(x, nx), ys(y, ny);
  std::vector<double> r;
  if (name == "boll_upper") r = bands::boll_upper(xs, n, k);
  else if (name == "boll_lower") r = bands::boll_lower(xs, n, k);
  else if (name == "accbands_middle") r = bands::accbands_middle(xs, n);
  else if (name == "accbands_upper") r = bands::accbands_upper(xs, ys, n);
  else if (name == "accbands_lower") r = bands::accbands_lower(xs, ys, n);
  else if (name == "hv") r = tarvo::indicators::volatility::hv(xs, n, bar_minutes, days);
  else if (name == "rolling_var") r = st::rolling_var(xs, n);
  else if (name == "stddev") r = st::stddev(xs, n, k);
  else if (name == "linearreg") r = st::linearreg(xs, n);
  else if (name == "linearreg_slope") r = st::linearreg_slope(xs, n);
  else if (name == "linearreg_intercept") r = st::linearreg_intercept(xs, n);
  else if (name == "linearreg_angle") r = st::linearreg_angle(xs, n);
  else if (name == "tsf") r = st::tsf(xs, n);
  else if (name == "beta") r = st::beta(xs, ys, n);
  else if (name == "correl") r = st::correl(xs, ys, n);
  else return -1;
  for (size_t i = 0; i < r.size() && i < nx; ++i) out[i] = r[i];
  return static_cast<long>(r.size());
}
