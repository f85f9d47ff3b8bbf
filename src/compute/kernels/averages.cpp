#include "compute/kernels/averages.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compute/kernels/seeded.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/window_sum.hpp"

namespace tarvo::kernels {

namespace {

using PlainSma = SmaWalkOf<Values, false>;

// The walk's steps over bars i .. i + m - 1 (all after its first), each
// bar's mean into o, and `anchor`, the next bar it is anchored at, moved on:
// the slides up to each anchor hold no test, and the means are divided out
// stretch by stretch (in_stretches), several to an instruction. Built apart, the walk
// passed by value and handed back (see by_blocks).
[[gnu::noinline]] TARVO_CLONES PlainSma sma_steps(PlainSma w, std::size_t& anchor, std::size_t i, double* o,
                                                  std::size_t m) {
  const std::size_t n = w.n;
  const double nd = static_cast<double>(n);
  std::size_t next = anchor;
  // The sums stepped in a local of their own, which stays in registers.
  auto sums = w.w;
  in_stretches(
      m,
      [&](std::size_t from, std::size_t len) {
        const std::size_t to = i + from + len;
        for (std::size_t b = i + from; b < to;) {
          if (b == next) {
            sums.anchor(b, n, w.at);
            next += n;
            o[b++ - i] = sums.sum;
            continue;
          }
          for (const std::size_t stop = std::min(next, to); b < stop; ++b) {
            sums.slide(b, n, w.at);
            o[b - i] = sums.sum;
          }
        }
      },
      [&](std::size_t from, std::size_t len) { PlainSma::means(o + from, len, nd); });
  anchor = next;
  w.w = sums;
  return w;
}

}  // namespace

TARVO_CLONES
std::vector<double> sma(std::span<const double> x, std::size_t n) { return sma_run(x, n).first; }

TARVO_CLONES
std::pair<std::vector<double>, std::optional<SmaEnd>> sma_run(std::span<const double> x, std::size_t n) {
  const std::size_t len = x.size();
  PlainSma w{Values{x}, len, n, n};
  const std::size_t first = n == 0 ? len : w.first();
  if (first >= len) return {nan_vector(len), std::nullopt};
  // The walk without its counts, block by block, ending on its sum; where a
  // value that is not finite entered it, the driver's pass of the counted
  // walk.
  std::size_t anchor = first + n;
  std::vector<double> out = by_blocks(len, first, [&](double* o, std::size_t i, std::size_t m) {
    std::size_t k = 0;
    if (i == first) {
      w.fresh(first);
      o[k++] = w.value();
    }
    w = sma_steps(w, anchor, i + k, o + k, m - k);
  });
  if (!w.clean()) {
    walk::rewalk(SmaWalkOf<Values, true>{Values{x}, len, n, n}, out.data());
    return {std::move(out), std::nullopt};
  }
  return {std::move(out), SmaEnd{w.w.sum, (len - 1 - first) % n}};
}

namespace {

// Row k of a series whose rows from `base` on stand in a buffer.
struct WindowValues {
  const double* v;
  std::size_t base;
  double operator()(std::size_t k) const { return v[k - base]; }
};
using WindowSma = SmaWalkOf<WindowValues, false>;

// The two walks of sma_of_sma between blocks. The first walks kAhead rows
// ahead of the second, its means into the buffer the second reads. The
// buffer holds the second's window and the rows ahead of it; when it is
// full, those rows move down to its front.
struct TwoSmas {
  PlainSma one;
  WindowSma two;
  double* buffer;
  std::size_t room;          // the buffer's size
  std::size_t next1, next2;  // each walk's next anchor
};

// The rows the first walks ahead of the second: enough that a mean it forms
// is divided and stored well before the second reads it.
constexpr std::size_t kAhead = 16;

using Pair = double __attribute__((vector_size(16)));

// The sums of two rows divided and stored at p, in one instruction.
inline void means_two(double* p, double a, double b, double d) {
  Pair q{a, b};
  q /= d;
  std::memcpy(p, &q, sizeof q);
}

// The second walk over rows i .. i + m - 1, its means into o, and the first
// over the rows kAhead after them, in one loop, so that the two chains of
// additions overlap. The rows go two at a time, each walk's two sums
// divided in one instruction, so that the divisions, in a unit of their
// own, overlap the additions too. Built for the baseline alone: its AVX2
// build ran slower.
[[gnu::noinline]] TwoSmas sma_of_sma_steps(TwoSmas t, std::size_t i, double* o, std::size_t m) {
  const std::size_t n1 = t.one.n, n2 = t.two.n, len = t.one.len, end = i + m;
  const double d1 = static_cast<double>(n1), d2 = static_cast<double>(n2);
  double* const buffer = t.buffer;
  std::size_t base = t.two.at.base;
  if (std::min(end + kAhead, len) > base + t.room) {
    // The second's window and the rows ahead of it to the front.
    const std::size_t keep = i - n2;
    std::copy(buffer + (keep - base), buffer + (std::min(i + kAhead, len) - base), buffer);
    base = keep;
  }
  const Values at1 = t.one.at;
  const WindowValues at2{buffer, base};
  auto s1 = t.one.w;
  auto s2 = t.two.w;
  std::size_t next1 = t.next1, next2 = t.next2;
  auto step1 = [&](std::size_t r) __attribute__((always_inline)) {
    if (r == next1) {
      s1.anchor(r, n1, at1);
      next1 += n1;
    } else {
      s1.slide(r, n1, at1);
    }
    return s1.sum;
  };
  auto step2 = [&](std::size_t b) __attribute__((always_inline)) {
    if (b == next2) {
      s2.anchor(b, n2, at2);
      next2 += n2;
    } else {
      s2.slide(b, n2, at2);
    }
    return s2.sum;
  };
  // The rows the first walk still has beside these.
  const std::size_t both = i + kAhead >= len ? i : std::min(end, len - kAhead);
  std::size_t b = i;
  for (; b + 2 <= both; b += 2) {
    const double a0 = step1(b + kAhead), c0 = step2(b), a1 = step1(b + kAhead + 1), c1 = step2(b + 1);
    means_two(buffer + (b + kAhead - base), a0, a1, d1);
    means_two(o + (b - i), c0, c1, d2);
  }
  for (; b < both; ++b) {
    buffer[b + kAhead - base] = PlainSma::mean_of(step1(b + kAhead), d1);
    o[b - i] = WindowSma::mean_of(step2(b), d2);
  }
  for (; b + 2 <= end; b += 2) {
    const double c0 = step2(b), c1 = step2(b + 1);
    means_two(o + (b - i), c0, c1, d2);
  }
  if (b < end) o[b - i] = WindowSma::mean_of(step2(b), d2);
  t.one.w = s1;
  t.two.w = s2;
  t.two.at.base = base;
  t.next1 = next1;
  t.next2 = next2;
  return t;
}

}  // namespace

TARVO_CLONES
std::optional<std::vector<double>> sma_of_sma(std::span<const double> x, std::size_t n1, std::size_t n2) {
  const std::size_t len = x.size();
  PlainSma one{Values{x}, len, n1, n1};
  const std::size_t first1 = n1 == 0 ? len : one.first();
  if (n2 == 0 || first1 >= len || len - first1 < n2) return std::nullopt;
  const std::size_t first2 = first1 + (n2 - 1);
  // Room for the second's window, the rows ahead of it and a block, and as
  // much again or a few thousand rows more, so that the rows move down
  // seldom.
  const std::size_t held = n2 + kAhead + kOutputBlock, room = held + std::max<std::size_t>(held, 4096);
  std::vector<double> buffer(room);
  WindowSma two{WindowValues{buffer.data(), first1}, len, n2, n2};
  // A clean first average has a value on every row from its first on.
  two.lead = first1;
  one.fresh(first1);
  buffer[0] = one.mean();
  std::size_t next1 = first1 + n1;
  // Up to kAhead rows past the second's first row, the first walks alone.
  const std::size_t alone = std::min(first2 + 1 + kAhead, len);
  for (std::size_t b = first1 + 1; b < alone; ++b) {
    if (b == next1) {
      one.anchor(b);
      next1 += n1;
    } else {
      one.slide(b);
    }
    buffer[b - first1] = one.mean();
  }
  two.fresh(first2);
  TwoSmas t{one, two, buffer.data(), room, next1, first2 + n2};
  std::vector<double> out = by_blocks(len, first2, [&](double* o, std::size_t i, std::size_t m) {
    std::size_t k = 0;
    if (i == first2) o[k++] = t.two.mean();
    t = sma_of_sma_steps(t, i + k, o + k, m - k);
  });
  if (!t.one.clean() || !t.two.clean()) return std::nullopt;
  return out;
}

namespace {

// The steps of a seeded average over m bars from its value f; each bar's
// value into o. The value after the last.
[[gnu::noinline]] TARVO_CLONES double ema_steps(double f, const double* x, double* o, std::size_t m, double a) {
  for (std::size_t k = 0; k < m; ++k) o[k] = f = ema_step(f, x[k], a);
  return f;
}
[[gnu::noinline]] TARVO_CLONES double wilder_steps(double f, const double* x, double* o, std::size_t m, double a,
                                                   double b) {
  for (std::size_t k = 0; k < m; ++k) o[k] = f = wilder_step(f, x[k], a, b);
  return f;
}

}  // namespace

TARVO_CLONES
std::vector<double> sma_seeded(std::span<const double> x, std::size_t n, StepRule rule) {
  const auto seed = seed_of(x, n);
  if (!seed) return nan_vector(x.size());
  // The seed, then the rule's step on every later value, block by block.
  const std::size_t at = seed->at;
  const double* v = x.data();
  double f = seed->mean;
  return by_blocks(x.size(), at, [&](double* o, std::size_t i, std::size_t m) {
    std::size_t k = 0;
    if (i == at) o[k++] = f;
    f = rule.form == StepRule::Form::Ema ? ema_steps(f, v + i + k, o + k, m - k, rule.a)
                                         : wilder_steps(f, v + i + k, o + k, m - k, rule.a, rule.b);
  });
}

TARVO_CLONES
SmaPush sma_push_end(std::span<const double> x, std::size_t n) {
  if (n == 0) return SmaPush{n};
  return SmaPush::end(x.size(), n, [x](std::size_t k) { return x[k]; });
}

}  // namespace tarvo::kernels
