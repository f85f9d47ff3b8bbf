// The window trend lines: vortex and DKX with their window sums as their
// state, and the Ichimoku lines.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/trend/walks.hpp"
#include "compute/indicators/volume/counted.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/series.hpp"
#include "compute/kernels/seeded.hpp"

namespace tarvo::indicators::trend {
namespace {

using kernels::shift_forward;
using kernels::shortest;
using statistic::extremes;

}  // namespace

namespace {

// The DKX line's first value, at the end of its first window.
constexpr std::size_t kDkxFirst = DkxWalk::n - 1;
constexpr std::size_t kDkxFloats = walk::kFloats<DkxWalk>;

// The walk over every row from the first: its prices in a ring.
DkxWalkOf<true> dkx_ring(Series open, Series high, Series low, Series close) { return {open, high, low, close}; }

// The simple average over n rows of the DKX line's values (values(j), row
// j's value as an array of one), its first value at row n + 18.
template <class Values>
auto dkx_average_walk(Values values, std::size_t rows, std::size_t n) {
  const double nd = static_cast<double>(n);
  return walk::sums_walk<1>(
      std::move(values), [nd](const std::array<kernels::RunningSum, 1>& w) { return w[0].mean(nd); }, rows, n,
      kDkxFirst + n - 1, n);
}
template <class Values>
using DkxAverage = walk::Driven<decltype(dkx_average_walk(std::declval<Values>(), 0, 0))>;

// State of the average: the line's walk, the average's sum and steps, the
// last n values of the line, oldest first.
template <class Ma>
ResumeState dkx_ma_state(const double* line_floats, const Ma& s, const double* last_values, std::size_t n) {
  ResumeState st(kDkxFloats + Ma::kFloats + n);
  st.reserve(st.size() + 1);
  std::copy(line_floats, line_floats + kDkxFloats, st.data());
  s.save(st.data() + kDkxFloats);
  std::copy(last_values, last_values + n, st.data() + kDkxFloats + Ma::kFloats);
  return st;
}

// The average over n rows of the line (its values from row 19 on, as the
// walk forms them) and its state, after the line's walk `line_floats`.
struct DkxOut {
  std::vector<double> ma;
  std::optional<ResumeState> ma_state;
};
DkxOut dkx_average(Series line, std::size_t n, const double* line_floats) {
  const std::size_t len = line.size();
  if (n == 0 || n > len - kDkxFirst) return {kernels::nan_vector(len), std::nullopt};
  auto values = [line](std::size_t j) { return std::array<double, 1>{line[j]}; };
  const auto w = dkx_average_walk(values, len, n);
  // Every value of the line finite: the simple average's own walk (its
  // first window the line's first n values), the same arithmetic with
  // nothing to count.
  DkxOut r{volume::all_finite(line.subspan(kDkxFirst)) ? kernels::sma(line, n) : walk::batch(w), std::nullopt};
  DkxAverage<decltype(values)> s{w};
  walk::settle(s, len);
  r.ma_state = dkx_ma_state(line_floats, s, line.data() + (len - n), n);
  return r;
}

}  // namespace

TARVO_CLONES
std::vector<double> vortex(Series high, Series low, Series close, std::size_t n, bool plus) {
  // The movement chosen once, not per row.
  if (plus) return walk::batch(vortex_walk(high, low, close, n, kPlus));
  return walk::batch(vortex_walk(high, low, close, n, kMinus));
}

TARVO_CLONES
VortexSweep vortex_sweep(Series high, Series low, Series close, std::size_t n) {
  // The true-range sums formed once for both movements, each row by the
  // walk's own step.
  auto w = vortex_pair_walk(high, low, close, n);
  const std::size_t len = w.rows();
  VortexSweep r{kernels::nan_vector(len), kernels::nan_vector(len), std::nullopt, std::nullopt};
  if (n == 0 || n >= len) return r;
  const double nd = static_cast<double>(n);
  walk::Driven<decltype(w)> d{std::move(w)};
  for (std::size_t b = n; b < len; ++b) {
    d.step(b, b);
    r.plus[b] = vortex_value(d.w.s.w[0], d.w.s.w[1], nd);
    r.minus[b] = vortex_value(d.w.s.w[0], d.w.s.w[2], nd);
  }
  // Each line's state is its own walk's: the true-range sum, its movement's
  // sum and the steps (the sums of one walk never mix).
  std::array<double, decltype(d)::kFloats> all;
  d.save(all.data());
  constexpr std::size_t kSum = kernels::RunningSum::kFloats;
  auto line_state = [&](std::size_t k) {
    std::array<double, 2 * kSum + 1> one;
    std::copy_n(all.data(), kSum, one.data());
    std::copy_n(all.data() + k * kSum, kSum, one.data() + kSum);
    one[2 * kSum] = all[3 * kSum];
    return walk::state_of(one);
  };
  r.plus_state = line_state(1);
  r.minus_state = line_state(2);
  return r;
}

TARVO_CLONES
std::vector<double> dkx(Series open, Series high, Series low, Series close) {
  return walk::batch(dkx_ring(open, high, low, close));
}

TARVO_CLONES
std::vector<double> dkx_ma(Series open, Series high, Series low, Series close, std::size_t n) {
  return dkx_sweep(open, high, low, close, n).ma;
}

TARVO_CLONES
DkxSweep dkx_sweep(Series open, Series high, Series low, Series close, std::size_t n) {
  auto [line, line_state] = walk::run(dkx_ring(open, high, low, close));
  DkxSweep out{std::move(line), {}, std::move(line_state), std::nullopt};
  if (!out.line_state) {
    out.ma = kernels::nan_vector(out.line.size());
    return out;
  }
  auto r = dkx_average(out.line, n, out.line_state->data());
  out.ma = std::move(r.ma);
  out.ma_state = std::move(r.ma_state);
  return out;
}

TARVO_CLONES
DkxSweep dkx_ma_of(Series line, std::size_t n, std::span<const double> line_state) {
  DkxSweep out;
  if (line.size() <= kDkxFirst || line_state.size() != kDkxFloats) return out;
  auto r = dkx_average(line, n, line_state.data());
  out.ma = std::move(r.ma);
  out.ma_state = std::move(r.ma_state);
  return out;
}

TARVO_CLONES
std::vector<double> ichimoku(Series high, Series low, Series close, std::size_t tenkan, std::size_t kijun,
                             std::size_t senkou_b, unsigned line) {
  const std::size_t len = shortest({high, low, close});
  auto mid = [&](std::size_t k) {
    auto [hh, ll] = extremes(high, low, len, k);
    for (std::size_t i = 0; i < len; ++i) hh[i] = (hh[i] + ll[i]) * 0.5;
    return std::move(hh);
  };
  switch (line) {
    case 0: return mid(tenkan);
    case 1: return mid(kijun);
    case 2: {
      auto a = mid(tenkan);
      const auto b = mid(kijun);
      for (std::size_t i = 0; i < len; ++i) a[i] = (a[i] + b[i]) * 0.5;
      return shift_forward(a, kijun);
    }
    case 3: return shift_forward(mid(senkou_b), kijun);
    default: return {close.begin(), close.begin() + static_cast<std::ptrdiff_t>(len)};
  }
}

}  // namespace tarvo::indicators::trend
