#pragma once
// Window sums of per-bar terms for the trend folder's lines (dkx, vortex),
// in the three forms every such line has: the batch line, the state it
// leaves after the last bar, and the resume that continues it over new bars.
// The volume lines' own window sums are walks (walks.hpp); these share
// their arithmetic (kernels::walk::WindowSums). A term that is not finite is
// counted apart from the finite sum, so a window gives NaN (or the infinity)
// only while such a term lies in it and recovers once it has left. The sums
// are recomputed from the window once per window length of steps, counted
// from the line's first output, and the count since the last recomputation
// travels in the state, so batch and resume agree bit for bit.
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "compute/indicators/volume/flow.hpp"
#include "compute/kernels/resume.hpp"
#include "compute/kernels/seeded.hpp"
#include "compute/kernels/walk.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::indicators::volume {

// A finite running sum with the values that are not finite counted apart.
using Counted = kernels::RunningSum;

// Whether every value is finite: the exponent bits of each value short of
// all ones, tested a whole block at a time so the test runs several values
// to an instruction. A walk over values that are all finite may leave out
// its counts: with none to count it does the same arithmetic.
inline bool all_finite(std::span<const double> x) {
  constexpr std::size_t kBlock = 256;
  constexpr std::uint64_t kExp = 0x7ff0000000000000ULL;
  auto block = [](const double* v, std::size_t m) {
    std::uint64_t bad = 0;
    for (std::size_t j = 0; j < m; ++j)
      bad |= static_cast<std::uint64_t>((std::bit_cast<std::uint64_t>(v[j]) & kExp) == kExp);
    return bad == 0;
  };
  std::size_t i = 0;
  for (; i + kBlock <= x.size(); i += kBlock)
    if (!block(x.data() + i, kBlock)) return false;
  return block(x.data() + i, x.size() - i);
}

// The value a finite sum takes for v.
inline double finite_part(double v) { return std::isfinite(v) ? v : 0.0; }

// A steps count read back from a state: a whole number below n.
inline std::optional<std::size_t> load_steps(double s, std::size_t n) {
  if (!(s >= 0.0 && s < static_cast<double>(n) && s == std::floor(s))) return std::nullopt;
  return static_cast<std::size_t>(s);
}

// K window sums of terms(i) (an array of K values for bar i), the simple
// average's arithmetic (kernels::walk::WindowSums), stepped by the caller
// with the terms in hand: the trend folder's lines that keep a window sum
// beside a state of their own walk it so. The first window is taken at the
// first output; on every n-th step after it the sums are taken afresh.
template <std::size_t K>
struct SumWalk : kernels::walk::WindowSums<K> {
  std::size_t steps = 0;  // since the first output or the last anchor

  static constexpr std::size_t kFloats = Counted::kFloats * K + 1;

  // The window ending at `last` summed afresh: the first output.
  template <class Terms>
  void first(std::size_t last, Terms&& terms) {
    this->fresh(last, terms);
    steps = 0;
  }
  template <class Terms>
  void step(std::size_t i, Terms&& terms) {
    if (++steps != this->n) return this->slide(i, terms);
    steps = 0;
    this->anchor(i, terms);
  }

  void save(double* o) const {
    for (const Counted& c : this->w) o = c.save(o);
    *o = static_cast<double>(steps);
  }
  bool load(const double* in) {
    if (!kernels::walk::sums(this->w, this->n).load(in)) return false;
    const auto s = load_steps(in[kFloats - 1], this->n);
    if (!s) return false;
    steps = *s;
    return true;
  }
  kernels::ResumeState state() const {
    kernels::ResumeState st;
    st.reserve(kFloats + 1);
    st.resize(kFloats);
    save(st.data());
    return st;
  }
};

// The last anchor at or before `last` of a walk whose first output is at
// `first`: first + a multiple of n. A state taken there and walked on to the
// last bar is the whole walk's.
inline std::size_t last_anchor(std::size_t first, std::size_t last, std::size_t n) {
  return first + (last - first) / n * n;
}

// The three forms of a line of K window sums whose first output stands at
// bar `first` (the window first + 1 - n .. first): terms(i) as SumWalk
// takes it, put(walk) the line's value from the sums. The terms read no
// bar before first + 1 - n, nor, in a step at bar i, before i - (first + 1):
// a resume reads the first + 1 bars before start and declines below.
template <std::size_t K, class Terms, class Put>
std::vector<double> sums_batch(std::size_t len, std::size_t n, std::size_t first, Terms&& terms, Put&& put) {
  std::vector<double> out = kernels::nan_vector(len);
  if (n == 0 || first >= len) return out;
  SumWalk<K> s{n};
  s.first(first, terms);
  out[first] = put(s);
  for (std::size_t i = first + 1; i < len; ++i) {
    s.step(i, terms);
    out[i] = put(s);
  }
  return out;
}

// The walk's state after the last bar, walked from the last anchor only.
template <std::size_t K, class Terms>
std::optional<kernels::ResumeState> sums_final(std::size_t len, std::size_t n, std::size_t first, Terms&& terms) {
  if (n == 0 || first >= len) return std::nullopt;
  SumWalk<K> s{n};
  const std::size_t a = last_anchor(first, len - 1, n);
  s.first(a, terms);
  for (std::size_t i = a + 1; i < len; ++i) s.step(i, terms);
  return s.state();
}

template <std::size_t K, class Terms, class Put>
kernels::ResumeResult sums_resume(std::size_t len, std::size_t n, std::size_t first, std::size_t start,
                                  const kernels::ResumeState& state, Terms&& terms, Put&& put) {
  if (n == 0 || start > len || start <= first || state.size() < SumWalk<K>::kFloats) return std::nullopt;
  SumWalk<K> s{n};
  if (!s.load(state.data())) return std::nullopt;
  std::vector<double> out(len - start);
  for (std::size_t i = start; i < len; ++i) {
    s.step(i, terms);
    out[i - start] = put(s);
  }
  return kernels::Resumed{std::move(out), s.state()};
}

}  // namespace tarvo::indicators::volume
