#pragma once
// Small pieces the indicator families share: the common length of a call's
// series, per-bar outputs, rates of change, window sums and shifts.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <vector>

#include "compute/kernels/seeded.hpp"

namespace tarvo::kernels {

// While one is alive on this thread, every output reserve_output makes has
// room for `rows` floats more: a caller that appends rows to a line it was
// handed does so without moving it.
class OutputSlack {
 public:
  explicit OutputSlack(std::size_t rows);
  ~OutputSlack();
  OutputSlack(const OutputSlack&) = delete;
  OutputSlack& operator=(const OutputSlack&) = delete;
  // The room outputs made now have past their rows.
  static std::size_t rows();

 private:
  std::size_t was_;
};

// Length every series of one call has; unequal inputs are worked to the
// shortest so nothing is read past an end.
inline std::size_t shortest(std::initializer_list<std::span<const double>> series) {
  std::size_t len = series.size() ? series.begin()->size() : 0;
  for (auto s : series) len = std::min(len, s.size());
  return len;
}

// (x[i] / x[i - p] - 1) * 100 from bar p on, NaN before; no guard for a zero
// base.
inline std::vector<double> percent_change(std::span<const double> x, std::size_t p) {
  std::vector<double> out = nan_vector(x.size());
  for (std::size_t i = p; i < x.size(); ++i) out[i] = (x[i] / x[i - p] - 1.0) * 100.0;
  return out;
}

// The positions 0 .. len - 1 read through a function, as a random access
// range: a vector built from it is allocated once and each element written
// once (no fill with NaN first).
template <class F>
struct BarValues {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = double;
  using difference_type = std::ptrdiff_t;
  using pointer = const double*;
  using reference = double;

  const F* f;
  std::size_t i;

  double operator*() const { return (*f)(i); }
  BarValues& operator++() { return ++i, *this; }
  BarValues operator++(int) { return {f, i++}; }
  BarValues& operator--() { return --i, *this; }
  BarValues operator--(int) { return {f, i--}; }
  BarValues& operator+=(difference_type k) { return i += static_cast<std::size_t>(k), *this; }
  BarValues& operator-=(difference_type k) { return i -= static_cast<std::size_t>(k), *this; }
  BarValues operator+(difference_type k) const { return {f, i + static_cast<std::size_t>(k)}; }
  BarValues operator-(difference_type k) const { return {f, i - static_cast<std::size_t>(k)}; }
  difference_type operator-(const BarValues& o) const { return static_cast<difference_type>(i - o.i); }
  double operator[](difference_type k) const { return (*f)(i + static_cast<std::size_t>(k)); }
  bool operator==(const BarValues& o) const { return i == o.i; }
  auto operator<=>(const BarValues& o) const { return i <=> o.i; }
};

// {f(0), ..., f(len - 1)}; f must be pure.
template <class F>
std::vector<double> from_bars(std::size_t len, const F& f) {
  std::vector<double> v;
  reserve_output(v, len);
  v.assign(BarValues<F>{&f, 0}, BarValues<F>{&f, len});
  return v;
}

// Bars an output is written in at a time by by_blocks: small enough for the
// first-level cache.
inline constexpr std::size_t kOutputBlock = 256;

// An output of len floats: NaN for the first `lead` bars, then
// block(o, i, m) writes bars i .. i + m - 1 into o[0 .. m), blocks in order.
// Each block is grown just before it is written, so it is cleared while in
// the first-level cache and the output costs one pass over memory, where a
// fill with NaN first costs two. A block that runs a recursion calls a
// function of its own (built apart, never inlined here) that takes the state
// by value and hands it back: across the call that grows the output, the
// compiler keeps state in memory, and every step would wait on a store.
template <class Block>
std::vector<double> by_blocks(std::size_t len, std::size_t lead, Block&& block) {
  std::vector<double> out;
  reserve_output(out, len);
  lead = std::min(lead, len);
  out.resize(lead, kNaN);
  for (std::size_t i = lead; i < len;) {
    const std::size_t m = std::min(kOutputBlock, len - i);
    out.resize(i + m);
    // The next block's lines are asked for, to be written, while this one is
    // formed: clearing them would otherwise wait on memory.
    const std::size_t next = std::min(kOutputBlock, len - i - m);
    const char* ahead = reinterpret_cast<const char*>(out.data() + i + m);
    for (std::size_t b = 0; b < next * sizeof(double); b += 64) __builtin_prefetch(ahead + b, 1);
    block(out.data() + i, i, m);
    i += m;
  }
  return out;
}

// f(m), with m a constant when it is a whole block: the compiler's cheap
// vectorising at -O2 takes only loops that need no scalar tail, so a loop
// over a whole block then runs several bars to an instruction.
template <class F>
void block_loop(std::size_t m, F&& f) {
  if (m == kOutputBlock)
    f(kOutputBlock);
  else
    f(m);
}

// Bars a recursion forms before in_stretches finishes them off.
inline constexpr std::size_t kStretch = 32;

// m bars of a recursion in short runs: form(from, len) runs the recursion
// over bars from .. from + len - 1, then finish(from, len) turns them into
// the line's values (len a constant when the run is whole, so that the
// finish runs several bars to an instruction). The finish of one run goes on
// while the recursion of the next runs: a division, say, then costs the
// recursion nothing.
template <class Form, class Finish>
void in_stretches(std::size_t m, Form&& form, Finish&& finish) {
  for (std::size_t from = 0; from < m; from += kStretch) {
    const std::size_t len = std::min(kStretch, m - from);
    form(from, len);
    if (len == kStretch)
      finish(from, kStretch);
    else
      finish(from, len);
  }
}

// o[k] / d in place for k < len (a finish for in_stretches).
inline void divide(double* __restrict o, std::size_t len, double d) {
  for (std::size_t k = 0; k < len; ++k) o[k] = o[k] / d;
}

// A recursion over m bars whose inputs are formed first: form(from, count)
// forms bars from .. from + count - 1 (several to an instruction when count
// is a constant), steps(from, count) runs the recursion over them. The forms
// run four bars ahead of the steps, so that the memory they read and their
// instructions fall in the shadow of the recursion's chain; formed a block at
// a time, they would stall on that memory while the chain waits.
template <class Form, class Steps>
void formed_ahead(std::size_t m, Form&& form, Steps&& steps) {
  constexpr std::size_t kGroup = 4;
  const std::size_t whole = m - m % kGroup;
  if (whole == 0) {
    form(0, m);
    steps(0, m);
    return;
  }
  form(0, kGroup);
  for (std::size_t g = 0; g < whole; g += kGroup) {
    if (g + kGroup < whole)
      form(g + kGroup, kGroup);
    else
      form(whole, m - whole);
    steps(g, kGroup);
  }
  steps(whole, m - whole);
}

// c ? a : b, chosen by a mask rather than a branch: a loop over it stays one
// path (a branch on a coin-toss test mispredicts, and a loop with one does
// not vectorise), with a and b both formed first.
inline double pick(bool c, double a, double b) {
  const std::uint64_t m = -static_cast<std::uint64_t>(c);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(a) & m) | (std::bit_cast<std::uint64_t>(b) & ~m));
}

// out[i] = f(i) for every bar from `from` on; NaN before.
template <class F>
std::vector<double> per_bar(std::size_t len, std::size_t from, F f) {
  return from_bars(len, [&](std::size_t i) { return i < from ? kNaN : f(i); });
}

// Sum of the last n values as the simple average times n (its leading-NaN
// skip and NaN windows included).
std::vector<double> rolling_sum(std::span<const double> values, std::size_t n);
// out[j] = values[j - n]; NaN before bar n.
std::vector<double> shift_forward(std::span<const double> values, std::size_t n);

// o[i] = a[i] - b[i], and (a[i] - b[i]) / b[i] * 100, over n rows; o may be
// a or b. Four rows side by side, each lane the same operations in the same
// order, so the same bits. Out of line: inlined into a large run (macdext's,
// flattened), the loop kept its pointers on the stack, 9 instructions a row.
void difference(const double* a, const double* b, double* o, std::size_t n);
void percent_difference(const double* a, const double* b, double* o, std::size_t n);

}  // namespace tarvo::kernels
