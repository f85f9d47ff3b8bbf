#pragma once
// Element-wise transcendental functions over arrays of doubles, a vector of
// values at a time (eight with AVX-512). Each result is within one unit in
// the last place of the correctly rounded value (the C library may differ in
// the last bit); infinities, signed zeros, subnormals, domain errors,
// overflow and underflow give exactly what the C library gives, since those
// values are handed to it, and NaN gives NaN.
//   vmath::exp(in, out, n);   // out[i] = e^in[i]; in and out may be the same array
#include <cstddef>

namespace tarvo::core::vmath {

void ln(const double* in, double* out, size_t n);
void log10(const double* in, double* out, size_t n);
void exp(const double* in, double* out, size_t n);
void sqrt(const double* in, double* out, size_t n);
void sin(const double* in, double* out, size_t n);
void cos(const double* in, double* out, size_t n);
void tan(const double* in, double* out, size_t n);
void asin(const double* in, double* out, size_t n);
void acos(const double* in, double* out, size_t n);
void atan(const double* in, double* out, size_t n);
void sinh(const double* in, double* out, size_t n);
void cosh(const double* in, double* out, size_t n);
void tanh(const double* in, double* out, size_t n);

}  // namespace tarvo::core::vmath
