#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "compute/window/window.hpp"
#include "ffi.hpp"

namespace w = tarvo::window;

namespace {

// The window kernel named `kernel`, or nullopt for an unknown name (or an
// unknown interpolation or rank method in `text`).
// `flag_a`..`flag_c` are the kernel's booleans in argument order (for "count",
// flag_a is `center`); for "edge_positions" x holds the valid flags (non-zero
// is valid) and a missing position is NaN.
std::optional<std::vector<double>> call(const char* kernel, const double* x, size_t nx, const double* y, size_t ny,
                                        size_t window, size_t min_periods, size_t ddof, double q, const char* text,
                                        int flag_a, int flag_b, int flag_c) {
  const std::string_view k(kernel);
  const w::Values xs(x, nx), ys(y, ny);
  const std::string_view t(text ? text : "");
  std::vector<double> r;
  if (k == "sum") r = w::sum(xs, window, min_periods);
  else if (k == "mean") r = w::mean(xs, window, min_periods);
  else if (k == "var") r = w::var(xs, window, min_periods, ddof);
  else if (k == "std") r = w::std(xs, window, min_periods, ddof);
  else if (k == "sem") r = w::sem(xs, window, min_periods, ddof);
  else if (k == "dev") r = w::dev(xs, window, min_periods);
  else if (k == "skew") r = w::skew(xs, window, min_periods);
  else if (k == "kurt") r = w::kurt(xs, window, min_periods);
  else if (k == "min") r = w::extremum(xs, window, min_periods, true);
  else if (k == "max") r = w::extremum(xs, window, min_periods, false);
  else if (k == "median") r = w::median(xs, window, min_periods);
  else if (k == "quantile") {
    const auto how = w::parse_interpolation(t);
    if (!how) return std::nullopt;
    r = w::quantile(xs, window, min_periods, q, *how);
  } else if (k == "rank") {
    const auto method = w::parse_rank_method(t);
    if (!method) return std::nullopt;
    r = w::rank(xs, window, min_periods, *method, flag_a != 0, flag_b != 0);
  }
  else if (k == "mode") r = w::mode(xs, window, min_periods);
  else if (k == "nunique") r = w::nunique(xs, window, min_periods);
  else if (k == "count") r = w::count(xs, window, min_periods, flag_a != 0);
  else if (k == "cov") r = w::cov(xs, ys, window, min_periods, ddof);
  else if (k == "corr") r = w::corr(xs, ys, window, min_periods);
  else if (k == "ewm_cov") r = w::ewm_cov(xs, ys, q, flag_a != 0, flag_b != 0, flag_c != 0, min_periods);
  else if (k == "edge_positions") {
    auto valid = std::make_unique<bool[]>(nx);
    for (size_t i = 0; i < nx; ++i) valid[i] = x[i] != 0.0;
    const auto pos = w::edge_positions(std::span<const bool>(valid.get(), nx), window, min_periods, flag_a != 0);
    r.resize(pos.size());
    for (size_t i = 0; i < pos.size(); ++i)
      r[i] = pos[i] ? static_cast<double>(*pos[i]) : std::numeric_limits<double>::quiet_NaN();
  } else {
    return std::nullopt;
  }
  return r;
}

}  // namespace

// Runs the kernel and writes its result into out (room for nx values);
// returns the number of values written, or -1 for an unknown name.
TARVO_FFI long tarvo_ffi_window(const char* kernel, const double* x, size_t nx, const double* y, size_t ny,
                                size_t window, size_t min_periods, size_t ddof, double q, const char* text,
                                int flag_a, int flag_b, int flag_c, double* out) {
  const auto r = call(kernel, x, nx, y, ny, window, min_periods, ddof, q, text, flag_a, flag_b, flag_c);
  if (!r) return -1;
  for (size_t i = 0; i < r->size() && i < nx; ++i) out[i] = (*r)[i];
  return static_cast<long>(r->size());
}

// The best of `repeat` runs of the kernel in nanoseconds, its own result
// allocation included and nothing copied out (what a caller that keeps the
// result as a column pays), or -1 for an unknown name.
TARVO_FFI double tarvo_ffi_window_best_ns(const char* kernel, const double* x, size_t nx, const double* y,
                                          size_t ny, size_t window, size_t min_periods, size_t ddof, double q,
                                          const char* text, int flag_a, int flag_b, int flag_c, int repeat) {
  double best = -1.0;
  for (int i = 0; i < repeat; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = call(kernel, x, nx, y, ny, window, min_periods, ddof, q, text, flag_a, flag_b, flag_c);
    const auto t1 = std::chrono::steady_clock::now();
    if (!r) return -1.0;
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    if (best < 0.0 || ns < best) best = ns;
  }
  return best;
}
