#include "core/column/vmath.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Methods (classic fdlibm, made branch-free: every lane computes each case
// and a mask picks the one it needs):
//   exp    k = round(128*x/ln2), r = x - k*ln2/128 in two parts, e^r by its
//          series to r^5, times 2^(k/128) from a table of 128 values kept as
//          head*(1 + tail) (the table is built once, in extended precision).
//   ln     exponent and mantissa split by bits, m in [sqrt(2)/2, sqrt(2)),
//          f = m - 1, s = f/(2+f), fdlibm's log1p series in s^2.
//   log10  the same log1p of f kept as hi + lo, times 1/ln10 and k times
//          log10(2), both in two parts.
//   sin, cos, tan  x - n*pi/2 in three Cody-Waite steps (pi/2 to 151 bits)
//          for |x| < 2^20*pi/2, fdlibm's kernels on the remainder as a pair.
//   asin, acos, atan  fdlibm's rational approximations and range splits.
//   sinh, cosh, tanh  from the exp kernel's result in two parts (e^|x| and
//          e^-|x|, or e^2|x| with a quotient in two parts for tanh); near
//          zero, where those cancel, their series.
// Lanes outside the fast range (infinities, zeros and subnormals where they
// matter, domain errors, results near overflow or underflow, large
// trigonometric arguments) are recomputed by the C library, so those values
// are its own bits. Nothing is contracted into
// fused multiply-adds, so every build gives the same bits.

#define VM_INLINE inline __attribute__((always_inline))
#define VM_LAMBDA __attribute__((always_inline))

namespace tarvo::core::vmath {
namespace {

double c_ln(double x) { return std::log(x); }
double c_log10(double x) { return std::log10(x); }
double c_exp(double x) { return std::exp(x); }
double c_sqrt(double x) { return std::sqrt(x); }
double c_sin(double x) { return std::sin(x); }
double c_cos(double x) { return std::cos(x); }
double c_tan(double x) { return std::tan(x); }
double c_asin(double x) { return std::asin(x); }
double c_acos(double x) { return std::acos(x); }
double c_atan(double x) { return std::atan(x); }
double c_sinh(double x) { return std::sinh(x); }
double c_cosh(double x) { return std::cosh(x); }
double c_tanh(double x) { return std::tanh(x); }

// 2^(i/128) = head[i] * (1 + tail[i]), head correctly rounded.
constexpr int kExpBits = 7;
constexpr int64_t kExpN = int64_t{1} << kExpBits;
struct Exp2Table {
  double head[kExpN], tail[kExpN];
  Exp2Table() {
    for (int64_t i = 0; i < kExpN; ++i) {
      const long double v = exp2l(static_cast<long double>(i) / kExpN);
      head[i] = static_cast<double>(v);
      tail[i] = static_cast<double>((v - head[i]) / head[i]);
    }
  }
};
const Exp2Table kExp2Table;

using Kernel = void (*)(const double*, double*, size_t);
struct Table {
  Kernel ln, log10, exp, sqrt, sin, cos, tan, asin, acos, atan, sinh, cosh, tanh;
};
#define VMATH_TABLE(ns) \
  Table { ns::ln, ns::log10, ns::exp, ns::sqrt, ns::sin, ns::cos, ns::tan, ns::asin, ns::acos, ns::atan, ns::sinh, ns::cosh, ns::tanh }

// One build of the kernels per instruction set: the generic vector code of
// a helper is lowered for the set it is built for, before it is inlined, so
// each build is a region of its own rather than a clone of the callers.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v4")
#define VMATH_GATHER 1  // table look-ups as one gather instruction
#define VMATH_BYTES 64
namespace v4 {
#include "core/column/vmath.inc"
}
#undef VMATH_BYTES
#undef VMATH_GATHER
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
#define VMATH_BYTES 32
namespace v3 {
#include "core/column/vmath.inc"
}
#undef VMATH_BYTES
#pragma GCC pop_options
#endif
#define VMATH_BYTES 16
namespace base {
#include "core/column/vmath.inc"
}
#undef VMATH_BYTES

Table pick_table() {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("x86-64-v4")) return VMATH_TABLE(v4);
  if (__builtin_cpu_supports("x86-64-v3")) return VMATH_TABLE(v3);
#endif
  return VMATH_TABLE(base);
}

const Table& table() {
  static const Table t = pick_table();
  return t;
}

}  // namespace

void ln(const double* in, double* out, size_t n) { table().ln(in, out, n); }
void log10(const double* in, double* out, size_t n) { table().log10(in, out, n); }
void exp(const double* in, double* out, size_t n) { table().exp(in, out, n); }
void sqrt(const double* in, double* out, size_t n) { table().sqrt(in, out, n); }
void sin(const double* in, double* out, size_t n) { table().sin(in, out, n); }
void cos(const double* in, double* out, size_t n) { table().cos(in, out, n); }
void tan(const double* in, double* out, size_t n) { table().tan(in, out, n); }
void asin(const double* in, double* out, size_t n) { table().asin(in, out, n); }
void acos(const double* in, double* out, size_t n) { table().acos(in, out, n); }
void atan(const double* in, double* out, size_t n) { table().atan(in, out, n); }
void sinh(const double* in, double* out, size_t n) { table().sinh(in, out, n); }
void cosh(const double* in, double* out, size_t n) { table().cosh(in, out, n); }
void tanh(const double* in, double* out, size_t n) { table().tanh(in, out, n); }

}  // namespace tarvo::core::vmath
