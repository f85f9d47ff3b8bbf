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
// are its own bits. Nothing is contracted into fused multiply-adds, so
// every build gives the same bits.

#define VM_INLINE inline __attribute__((always_inline))
#define VM_LAMBDA __attribute__((always_inline))

namespace tarvo::core::vmath {
namespace {

// Each function: its name here and the C library's.
#define VMATH_FUNCTIONS(X)                                                                                       \
  X(ln, log) X(log10, log10) X(exp, exp) X(sqrt, sqrt) X(sin, sin) X(cos, cos) X(tan, tan) X(asin, asin)          \
  X(acos, acos) X(atan, atan) X(sinh, sinh) X(cosh, cosh) X(tanh, tanh)

#define VMATH_EXACT(name, c) \
  double c_##name(double x) { return std::c(x); }
VMATH_FUNCTIONS(VMATH_EXACT)
#undef VMATH_EXACT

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
#define VMATH_FIELD(name, c) Kernel name;
struct Table {
  VMATH_FUNCTIONS(VMATH_FIELD)
};
#undef VMATH_FIELD
#define VMATH_ENTRY(name, c) ns::name,
#define VMATH_TABLE(namespace_) \
  [] {                          \
    namespace ns = namespace_;  \
    return Table{VMATH_FUNCTIONS(VMATH_ENTRY)}; \
  }()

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

#define VMATH_PUBLIC(name, c) \
  void name(const double* in, double* out, size_t n) { table().name(in, out, n); }
VMATH_FUNCTIONS(VMATH_PUBLIC)
#undef VMATH_PUBLIC

}  // namespace tarvo::core::vmath
