// Averaging and window kernels exported for comparison with pandas and NumPy.
// Each writes len outputs into out.
#include <algorithm>
#include <span>

#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/trend/macd.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "ffi.hpp"

namespace {
// Thin C entry points that let a ctypes caller run averaging and window kernels on its own
// buffers. Each export views the input through in without copying it, the kernel returns a vector,
// and put copies all of that vector to the output. put is given no capacity, so the output must
// have room for the whole result.
void put(const std::vector<double>& v, double* out) { std::copy(v.begin(), v.end(), out); }
std::span<const double> in(const double* x, size_t len) { return {x, len}; }
}  // namespace

using namespace tarvo;

TARVO_FFI void tarvo_ffi_sma(const double* x, size_t len, size_t n, double* out) { put(kernels::sma(in(x, len), n), out); }
TARVO_FFI void tarvo_ffi_rolling_max(const double* x, size_t len, size_t n, double* out) {
  put(kernels::rolling_max(in(x, len), n), out);
}
TARVO_FFI void tarvo_ffi_rolling_min(const double* x, size_t len, size_t n, double* out) {
  put(kernels::rolling_min(in(x, len), n), out);
}
// One kernel call yields both series. mean and sd must point to separate buffers, since the second
// copy would overwrite the first.
TARVO_FFI void tarvo_ffi_rolling_mean_std(const double* x, size_t len, size_t n, double* mean, double* sd) {
  auto [m, s] = kernels::rolling_mean_std(in(x, len), n);
  put(m, mean);
  put(s, sd);
}
TARVO_FFI void tarvo_ffi_ema(const double* x, size_t len, size_t n, double* out) {
  put(indicators::ma::ema(in(x, len), n), out);
}
TARVO_FFI void tarvo_ffi_wma(const double* x, size_t len, size_t n, double* out) {
  put(indicators::ma::wma(in(x, len), n), out);
}
TARVO_FFI void tarvo_ffi_macd_histogram(const double* x, size_t len, size_t fast, size_t slow, size_t signal,
                                        double* out) {
  put(indicators::trend::macd_histogram(in(x, len), fast, slow, signal), out);
}
