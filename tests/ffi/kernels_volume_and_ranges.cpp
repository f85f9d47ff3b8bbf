// True range, ATR, volume accumulation and window tools exported for
// comparison with pandas and NumPy. Bars come as pointers to len values in
// the order high, low, close, volume; each function writes len outputs.
#include <algorithm>
#include <span>
#include <vector>

#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/statistic/runs.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/volume/volume.hpp"
#include "ffi.hpp"

namespace {
// Exposes range, volume and window kernels as separate C functions, one per kernel. Each wraps its
// input pointers with in, calls the kernel and passes the returned vector to put, which writes it
// out in full. One len covers all the series of a call, so the arrays must be equally long, and
// the output needs room for the whole result.
void put(const std::vector<double>& v, double* out) { std::copy(v.begin(), v.end(), out); }
// Makes a view, not a copy, so it is valid only while the caller's array is. The exports use it
// within a single call.
std::span<const double> in(const double* x, size_t len) { return {x, len}; }
}  // namespace

using namespace tarvo::indicators;

TARVO_FFI void tarvo_ffi_tr(const double* h, const double* l, const double* c, size_t len, double* out) {
  put(volatility::tr(in(h, len), in(l, len), in(c, len)), out);
}
TARVO_FFI void tarvo_ffi_atr(const double* h, const double* l, const double* c, size_t len, size_t n, double* out) {
  put(volatility::atr(in(h, len), in(l, len), in(c, len), n), out);
}
TARVO_FFI void tarvo_ffi_natr(const double* h, const double* l, const double* c, size_t len, size_t n, double* out) {
  put(volatility::natr(in(h, len), in(l, len), in(c, len), n), out);
}
TARVO_FFI void tarvo_ffi_ad(const double* h, const double* l, const double* c, const double* v, size_t len,
                            double* out) {
  put(volume::ad(in(h, len), in(l, len), in(c, len), in(v, len)), out);
}
// fast and slow have the same type and are passed by position, so a swapped pair would still
// compile.
TARVO_FFI void tarvo_ffi_adosc(const double* h, const double* l, const double* c, const double* v, size_t len,
                               size_t fast, size_t slow, double* out) {
  put(volume::adosc(in(h, len), in(l, len), in(c, len), in(v, len), fast, slow), out);
}
// Close comes first and volume second, with no high or low, unlike ad and adosc above.
TARVO_FFI void tarvo_ffi_obv(const double* c, const double* v, size_t len, double* out) {
  put(volume::obv(in(c, len), in(v, len)), out);
}
TARVO_FFI void tarvo_ffi_math_sum(const double* x, size_t len, size_t n, double* out) {
  put(statistic::sum(in(x, len), n), out);
}
// Results leave as doubles here too, because put takes a vector of double, so the caller must pass
// a double buffer rather than an integer one.
TARVO_FFI void tarvo_ffi_maxindex(const double* x, size_t len, size_t n, double* out) {
  put(statistic::maxindex(in(x, len), n), out);
}
TARVO_FFI void tarvo_ffi_minindex(const double* x, size_t len, size_t n, double* out) {
  put(statistic::minindex(in(x, len), n), out);
}
TARVO_FFI void tarvo_ffi_change(const double* x, size_t len, size_t n, double* out) {
  put(momentum::change(in(x, len), n), out);
}
