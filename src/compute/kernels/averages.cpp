#include "compute/kernels/averages.hpp"

#include <bit>
#include <cmath>
#include <tuple>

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

// Row k of a series whose last rows stand in a ring of a power-of-two size.
struct RingValues {
  const double* v;
  std::size_t mask;
  double operator()(std::size_t k) const { return v[k & mask]; }
};
using RingSma = SmaWalkOf<RingValues, false>;

// Both walks over rows i .. i + m - 1, the first's means into the ring the
// second reads, the second's into o (divided out stretch by stretch); each
// walk's next anchor moved on. The two sums are separate chains, so their
// steps overlap. Built for the baseline alone: its AVX2 build ran a quarter
// slower.
[[gnu::noinline]] std::pair<PlainSma, RingSma> sma_of_sma_steps(PlainSma one, RingSma two, double* ring,
                                                                std::size_t (&anchor)[2], std::size_t i, double* o,
                                                                std::size_t m) {
  const std::size_t n1 = one.n, n2 = two.n, mask = two.at.mask;
  const double d1 = static_cast<double>(n1), d2 = static_cast<double>(n2);
  auto s1 = one.w;
  auto s2 = two.w;
  std::size_t next1 = anchor[0], next2 = anchor[1];
  in_stretches(
      m,
      [&](std::size_t from, std::size_t len) {
        for (std::size_t b = i + from, to = i + from + len; b < to; ++b) {
          if (b == next1) {
            s1.anchor(b, n1, one.at);
            next1 += n1;
          } else {
            s1.slide(b, n1, one.at);
          }
          ring[b & mask] = PlainSma::mean_of(s1.sum, d1);
          if (b == next2) {
            s2.anchor(b, n2, two.at);
            next2 += n2;
          } else {
            s2.slide(b, n2, two.at);
          }
          o[b - i] = s2.sum;
        }
      },
      [&](std::size_t from, std::size_t len) { RingSma::means(o + from, len, d2); });
  anchor[0] = next1;
  anchor[1] = next2;
  one.w = s1;
  two.w = s2;
  return {one, two};
}

}  // namespace

TARVO_CLONES
std::optional<std::vector<double>> sma_of_sma(std::span<const double> x, std::size_t n1, std::size_t n2) {
  const std::size_t len = x.size();
  PlainSma one{Values{x}, len, n1, n1};
  const std::size_t first1 = n1 == 0 ? len : one.first();
  if (n2 == 0 || first1 >= len || len - first1 < n2) return std::nullopt;
  // The second average's rows: its window reads back n2 rows of the first's.
  const std::size_t size = std::bit_ceil(n2 + 1), first2 = first1 + (n2 - 1);
  std::vector<double> ring(size);
  RingSma two{RingValues{ring.data(), size - 1}, len, n2, n2};
  // A clean first average has a value on every row from its first on.
  two.lead = first1;
  one.fresh(first1);
  ring[first1 & (size - 1)] = one.mean();
  std::size_t anchor[2] = {first1 + n1, first2 + n2};
  // Up to the second's first row the first walks alone.
  for (std::size_t b = first1 + 1; b <= first2; ++b) {
    if (b == anchor[0]) {
      one.anchor(b);
      anchor[0] += n1;
    } else {
      one.slide(b);
    }
    ring[b & (size - 1)] = one.mean();
  }
  two.fresh(first2);
  std::vector<double> out = by_blocks(len, first2, [&](double* o, std::size_t i, std::size_t m) {
    std::size_t k = 0;
    if (i == first2) o[k++] = two.mean();
    std::tie(one, two) = sma_of_sma_steps(one, two, ring.data(), anchor, i + k, o + k, m - k);
  });
  if (!one.clean() || !two.clean()) return std::nullopt;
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
