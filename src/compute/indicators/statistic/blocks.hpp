#pragma once
// Pairs of values for the kernels that finish their outputs two bars to a
// vector register, off the loop-carried chain of their recursion.

namespace tarvo::indicators {

// Two doubles in one register: the divider takes them at the cost of one
// scalar division, on every x86-64.
using V2 = double __attribute__((vector_size(16)));

// Two values loaded one by one: each load takes its value straight from the
// store that wrote it, where one vector load over two fresh stores would
// wait for both to leave the store buffer.
inline V2 pair_at(const double* p) {
  double a = p[0], b = p[1];
  asm("" : "+x"(a), "+x"(b));  // keeps the loads apart
  return V2{a, b};
}

}  // namespace tarvo::indicators
