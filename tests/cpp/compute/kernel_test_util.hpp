#pragma once
// Helpers shared by the kernel tests: exact comparison of vectors and random walks.
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "compute/kernels/rolling.hpp"
#include "compute/kernels/walk.hpp"
#include "resume_harness.hpp"

namespace tarvo::test {

using V = std::vector<double>;
inline constexpr double NaN = NAN;

// Equal bit for bit (NaN == NaN), or within tol relative and absolute.
inline void expect_same(const V& got, const V& want, double tol = 0.0) {
  ASSERT_EQ(got.size(), want.size());
  int shown = 0;
  for (size_t i = 0; i < got.size() && shown < 5; ++i)
    if (!same_value(got[i], want[i], tol, tol)) {
      ADD_FAILURE() << "at " << i << ": " << got[i] << " want " << want[i];
      ++shown;
    }
}

inline std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Equal bit for bit, NaN payloads and signed zeros included.
inline void expect_bits(const V& got, const V& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(bits(got[i]), bits(want[i])) << what << ", row " << i << ": " << got[i] << " want " << want[i];
}

// A walk's state after its last row with every row stepped, none settled
// by the walk's own settle(): a walk's final state, however it is taken,
// must be these floats.
template <class W>
std::optional<kernels::ResumeState> stepped_state(W w) {
  const std::size_t len = w.rows();
  if (len <= w.first()) return std::nullopt;
  kernels::walk::Driven<W> d{std::move(w)};
  kernels::walk::settle(d, len);
  return d.state();
}

// The rolling mean and population deviation of n values as the lines built
// on them take their batch: kernels::mean_std_walk's pass, without its
// counts while every value is finite.
inline std::pair<V, V> mean_std_lines(std::span<const double> x, size_t n) {
  V mean(x.size(), NaN), sd(x.size(), NaN);
  kernels::mean_std_each(x, n, [&](size_t i, double m, double s) {
    mean[i] = m;
    sd[i] = s;
  });
  return {std::move(mean), std::move(sd)};
}

// The same from the driver's batch of kernels::MeanStdWalk with its counts,
// read each way.
inline std::pair<V, V> walked_mean_std(std::span<const double> x, size_t n) {
  const auto mean = [](const auto& w) { return w.mean(); };
  const auto sd = [](const auto& w) { return w.deviation(); };
  return {kernels::walk::batch(kernels::mean_std_walk(kernels::Values{x}, mean, x.size(), n, n)),
          kernels::walk::batch(kernels::mean_std_walk(kernels::Values{x}, sd, x.size(), n, n))};
}

// A random walk around 50, with a share of NaN bars.
inline V random_walk(size_t len, uint64_t seed, double nan_share = 0.0) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> d(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  V x(len);
  double v = 50.0;
  for (auto& e : x) {
    v += d(rng);
    e = u(rng) < nan_share ? NaN : v;
  }
  return x;
}

// The values with `lead` NaN in front.
inline V with_leading_nan(const V& x, size_t lead) {
  V y(lead, NaN);
  y.insert(y.end(), x.begin(), x.end());
  return y;
}

inline size_t first_value(const V& x) {
  size_t i = 0;
  while (i < x.size() && std::isnan(x[i])) ++i;
  return i;
}

}  // namespace tarvo::test
