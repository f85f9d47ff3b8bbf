/*
 * Builds repeatable price rows from a seed and hands them out twice: as a frame for the evaluator,
 * and as plain spans over the same values for computing expected results. Each open starts from
 * the previous close, and high and low are then set around both. The integer, bool and float
 * columns are derived from those rows, so tests can compare them with their float64 sources.
 */
#pragma once
// A frame of bars for evaluator tests: open, high, low, close and volume
// all differ (a random walk with its own ranges and volumes), plus a column
// of periods and columns of the other dtypes.
#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/column.hpp"
#include "core/dataframe.hpp"

namespace tarvo::directive::testing {

// The spans own nothing; they view values held by the frame's columns and must not outlive them.
struct Bars {
  core::DataFrame frame;
  std::span<const double> o, h, l, c, v, p;
};

inline Bars bars(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> step(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> o(n), h(n), l(n), c(n), v(n), p(n);
  std::vector<int64_t> vi(n), when(n);
  std::vector<uint8_t> up(n);
  std::vector<float> f32(n);
  std::vector<std::string> names(n);
  double last = 100.0;
  for (size_t i = 0; i < n; ++i) {
    o[i] = last + 0.3 * step(rng);
    c[i] = o[i] + step(rng);
    // Keeps low <= open, close <= high in every row.
    h[i] = std::max(o[i], c[i]) + 0.8 * unit(rng);
    l[i] = std::min(o[i], c[i]) - 0.8 * unit(rng);
    // Whole numbers from 1000 to 5000, so the int64 copy below is exact.
    v[i] = std::round(1000.0 + 4000.0 * unit(rng));
    // Runs through 2..30, each once in 29 rows, since 7 and 29 share no factor; row 5 gives 2 + 35
    // % 29 = 8.
    p[i] = static_cast<double>(2 + (i * 7) % 29);
    last = c[i];
    vi[i] = static_cast<int64_t>(v[i]);
    when[i] = static_cast<int64_t>(i) * 60'000'000'000;
    up[i] = c[i] > o[i];
    f32[i] = static_cast<float>(c[i]);
    names[i] = "r" + std::to_string(i);
  }
  auto frame = core::DataFrame::create(
                   {"open", "high", "low", "close", "volume", "periods", "vol_i", "up", "f32", "name", "when"},
                   {core::Column::f64(o), core::Column::f64(h), core::Column::f64(l), core::Column::f64(c),
                    core::Column::f64(v), core::Column::f64(p), core::Column::i64(vi), core::Column::bool_(up),
                    core::Column::f32(f32), core::Column::str_with(names, {}), core::Column::datetime(when)})
                   .value();
  // Works for float64 columns only, as std::get throws on another dtype. It reads the frame, not
  // the local vectors, which end with this function.
  auto view = [&](std::string_view name) {
    return std::get<core::Column::F64>(frame.column(name).value()->data).values.view();
  };
  Bars b{frame, {}, {}, {}, {}, {}, {}};
  b.o = view("open");
  b.h = view("high");
  b.l = view("low");
  b.c = view("close");
  b.v = view("volume");
  b.p = view("periods");
  return b;
}

}  // namespace tarvo::directive::testing
