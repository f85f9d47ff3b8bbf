#pragma once
// An output written once, in bar order: the values go to a small buffer that
// stays in cache and are appended to the output a block at a time, so no NaN
// fill runs over the whole output ahead of the kernel. The kernels fill the
// buffer in loops that call nothing, so their running values stay in
// registers (a call would make every vector register caller-saved).
#include <cstddef>
#include <vector>

#include "compute/kernels/seeded.hpp"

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

class BlockOutput {
 public:
  static constexpr std::size_t kBlock = 512;

  explicit BlockOutput(std::size_t len) { kernels::reserve_output(out_, len); }

  // count copies of v.
  void fill(std::size_t count, double v) {
    flush();
    out_.insert(out_.end(), count, v);
  }
  // Room for the next count values (at most kBlock), which the caller
  // writes before it claims again.
  double* claim(std::size_t count) {
    if (k_ + count > kBlock) flush();
    double* p = buf_ + k_;
    k_ += count;
    return p;
  }
  // The output, padded with NaN to len.
  std::vector<double> take(std::size_t len) {
    flush();
    if (out_.size() < len) out_.insert(out_.end(), len - out_.size(), kernels::kNaN);
    return std::move(out_);
  }

 private:
  void flush() {
    out_.insert(out_.end(), buf_, buf_ + k_);
    k_ = 0;
  }

  std::vector<double> out_;
  std::size_t k_ = 0;
  alignas(32) double buf_[kBlock];
};

}  // namespace tarvo::indicators
