// Hilbert engine rows and indicators exported for comparison with NumPy.
#include <algorithm>
#include <span>

#include "compute/indicators/cycle/cycle.hpp"
#include "compute/indicators/cycle/engine.hpp"
#include "compute/indicators/cycle/mama.hpp"
#include "ffi.hpp"

namespace {
// Runs the cycle kernels on a caller's array and writes each output series to its own flat buffer.
// Plain vector results go through put, which copies the whole vector and so needs an output at
// least that long.
void put(const std::vector<double>& v, double* out) { std::copy(v.begin(), v.end(), out); }
}  // namespace

using namespace tarvo::indicators::cycle;

TARVO_FFI void tarvo_ffi_ht_core(const double* x, size_t len, double* smooth_period, double* smooth_price, double* i1,
                                 double* q1) {
  const auto rows = ht_core({x, len});
  // The engine returns an array of records while the caller wants four parallel arrays, so the
  // fields are split here. rows must hold at least len records.
  for (size_t i = 0; i < len; ++i) {
    smooth_period[i] = rows[i].smooth_period;
    smooth_price[i] = rows[i].smooth_price;
    i1[i] = rows[i].i1;
    q1[i] = rows[i].q1;
  }
}
TARVO_FFI void tarvo_ffi_ht_dcphase(const double* x, size_t len, double* out) { put(ht_dcphase({x, len}), out); }
TARVO_FFI void tarvo_ffi_ht_sine(const double* x, size_t len, double* sine, double* lead) {
  auto [s, l] = ht_sine({x, len});
  put(s, sine);
  put(l, lead);
}
TARVO_FFI void tarvo_ffi_ht_trendline(const double* x, size_t len, double* out) { put(ht_trendline({x, len}), out); }
// fama is an int at the C boundary, and a nonzero value becomes true.
TARVO_FFI void tarvo_ffi_mama(const double* x, size_t len, int fama, double fast, double slow, double* out) {
  put(mama_line({x, len}, fama != 0, fast, slow), out);
}
