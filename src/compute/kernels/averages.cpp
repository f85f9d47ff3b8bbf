#include "compute/kernels/averages.hpp"

#include <bit>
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

// The two walks of sma_of_sma between blocks. The first walks a stretch
// ahead of the second, its sums into the buffer the second reads, divided
// there into means a stretch at a time (several to an instruction), so that
// the second reads only rows already divided. The buffer holds the
// second's window and the rows ahead of it; when it is full, those rows move
// down to its front.
struct TwoSmas {
  PlainSma one;
  WindowSma two;
  double* buffer;
  std::size_t room;          // the buffer's size
  std::size_t next1, next2;  // each walk's next anchor
  std::size_t divided;       // the first's rows below it are means
};

// The rows the first walks ahead of the second: two stretches, so that the
// sums of one stretch are divided while the next is formed.
constexpr std::size_t kAhead = 2 * kStretch;

using Pair = double __attribute__((vector_size(16)));

// Two sums at p divided by d, in one instruction.
inline void divide_two(double* p, double d) {
  Pair q;
  std::memcpy(&q, p, sizeof q);
  q /= d;
  std::memcpy(p, &q, sizeof q);
}

// The second walk over rows i .. i + m - 1, its sums into o (divided out
// stretch by stretch), and the first over the rows kAhead after them. In one
// loop the two chains of additions overlap, and no division is left in it.
// Built for the baseline alone: its AVX2 build ran slower.
[[gnu::noinline]] TwoSmas sma_of_sma_steps(TwoSmas t, std::size_t i, double* o, std::size_t m) {
  const std::size_t n1 = t.one.n, n2 = t.two.n, len = t.one.len;
  const double d1 = static_cast<double>(n1), d2 = static_cast<double>(n2);
  double* const buffer = t.buffer;
  const Values at1 = t.one.at;
  auto s1 = t.one.w;
  auto s2 = t.two.w;
  std::size_t next1 = t.next1, next2 = t.next2, base = t.two.at.base, divided = t.divided;
  in_stretches(
      m,
      [&](std::size_t from, std::size_t count) {
        const std::size_t b0 = i + from, to = b0 + count;
        // The rows the first walk still has beside these.
        const std::size_t both = b0 + kAhead >= len ? b0 : std::min(to, len - kAhead);
        if (both + kAhead > base + t.room) {
          // The second's window and the rows ahead of it to the front.
          const std::size_t keep = b0 - n2;
          std::copy(buffer + (keep - base), buffer + (b0 + kAhead - base), buffer);
          base = keep;
        }
        const WindowValues at2{buffer, base};
        double* const ahead = buffer + (b0 + kAhead - base);
        // The first's sums formed before this stretch, divided two at a
        // time beside its steps, so that the divisions overlap the chains.
        double* const sums = buffer + (divided - base);
        const std::size_t pairs = std::min(both - b0, std::min(b0 + kAhead, len) - divided) & ~std::size_t{1};
        auto step = [&](std::size_t b) __attribute__((always_inline)) {
          const std::size_t r = b + kAhead;
          if (r == next1) {
            s1.anchor(r, n1, at1);
            next1 += n1;
          } else {
            s1.slide(r, n1, at1);
          }
          ahead[b - b0] = s1.sum;
          if (b == next2) {
            s2.anchor(b, n2, at2);
            next2 += n2;
          } else {
            s2.slide(b, n2, at2);
          }
          o[b - i] = s2.sum;
        };
        std::size_t b = b0;
        for (const std::size_t paired = b0 + pairs; b < paired; b += 2) {
          divide_two(sums + (b - b0), d1);
          step(b);
          step(b + 1);
        }
        for (; b < both; ++b) step(b);
        for (; b < to; ++b) {
          if (b == next2) {
            s2.anchor(b, n2, at2);
            next2 += n2;
          } else {
            s2.slide(b, n2, at2);
          }
          o[b - i] = s2.sum;
        }
        // The rows the next stretch reads, where this one divided fewer.
        divided += pairs;
        for (const std::size_t need = std::min(to + kStretch, len); divided < need; ++divided)
          buffer[divided - base] = PlainSma::mean_of(buffer[divided - base], d1);
      },
      [&](std::size_t from, std::size_t count) { WindowSma::means(o + from, count, d2); });
  t.one.w = s1;
  t.two.w = s2;
  t.two.at.base = base;
  t.next1 = next1;
  t.next2 = next2;
  t.divided = divided;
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
  // Room for the second's window, the rows ahead of it and a stretch, and
  // as much again or a few thousand rows more, so that the rows move down
  // seldom.
  const std::size_t held = n2 + kAhead + kStretch, room = held + std::max<std::size_t>(held, 4096);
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
  TwoSmas t{one, two, buffer.data(), room, next1, first2 + n2, alone};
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
