// The default repr of a frame, a series and the notebook HTML on 10^3 and
// 10^6 rows: only the ten rows shown are formatted, so the time should not
// follow the row count except for the one decimals pass over each float
// column. Prices with two decimals make that pass run to the end; prices at
// full precision stop it at the first value; a frame without float columns
// has no pass at all. BM_FloatDecimals* set the pass beside the
// format-every-value reading it replaces.
#include <array>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/dataframe.hpp"
#include "io/render.hpp"

namespace {

using tarvo::core::Column;
using tarvo::core::DataFrame;
using tarvo::core::Index;
using namespace tarvo::format;

enum class Prices { TwoDecimals, FullPrecision, None };

DataFrame bars(size_t n, Prices prices) {
  std::mt19937_64 rng(42);
  std::normal_distribution<double> d(0.0, 1.0);
  std::vector<double> o(n), h(n), l(n), c(n);
  std::vector<int64_t> v(n), t(n);
  double p = 1000.0;
  const int64_t t0 = 1'704'187'800'000'000'000;  // 2024-01-02 09:30:00 UTC
  for (size_t i = 0; i < n; ++i) {
    const double open = p + 0.3 * d(rng);
    p += d(rng);
    const double hi = std::max(open, p) + std::fabs(d(rng)), lo = std::min(open, p) - std::fabs(d(rng));
    auto q = [&](double x) { return prices == Prices::TwoDecimals ? std::round(x * 100.0) / 100.0 : x; };
    o[i] = q(open);
    h[i] = q(hi);
    l[i] = q(lo);
    c[i] = q(p);
    v[i] = 1000 + static_cast<int64_t>(i % 9000);
    t[i] = t0 + static_cast<int64_t>(i) * 60'000'000'000;
  }
  std::vector<std::string> names;
  std::vector<Column> cols;
  if (prices != Prices::None) {
    names = {"open", "high", "low", "close"};
    cols = {Column::f64(o), Column::f64(h), Column::f64(l), Column::f64(c)};
  } else {
    names = {"time"};
    cols = {Column::datetime(t)};
  }
  names.push_back("volume");
  cols.push_back(Column::i64(v));
  return *DataFrame::create(names, cols, Index::datetime(t, tarvo::core::Tz::naive()));
}

RenderOptions repr_options(size_t n) {
  RenderOptions o;
  o.truncate = n > 60;
  o.k = 5;
  o.show_dimensions = ShowDimensions::IfTruncated;
  return o;
}

void BM_ReprFrame(benchmark::State& state, Prices prices) {
  const auto n = static_cast<size_t>(state.range(0));
  const DataFrame df = bars(n, prices);
  const std::vector<size_t> cols = all_columns(df);
  const RenderOptions o = repr_options(n);
  for (auto _ : state) benchmark::DoNotOptimize(render_frame(df, cols, o));
}
BENCHMARK_CAPTURE(BM_ReprFrame, two_decimals, Prices::TwoDecimals)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReprFrame, full_precision, Prices::FullPrecision)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReprFrame, no_floats, Prices::None)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_ReprSeries(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const DataFrame df = bars(n, Prices::TwoDecimals);
  const Column& close = df.columns()[3];
  const std::optional<std::string> name = "close";
  for (auto _ : state) {
    benchmark::DoNotOptimize(render_series(close, name, df.index(), "<NA>", std::nullopt, n > 60, 5, true));
  }
}
BENCHMARK(BM_ReprSeries)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_ReprHtml(benchmark::State& state) {
  const DataFrame df = bars(static_cast<size_t>(state.range(0)), Prices::TwoDecimals);
  for (auto _ : state) benchmark::DoNotOptimize(render_frame_html(df));
}
BENCHMARK(BM_ReprHtml)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// A windowed frame of 10^6 physical rows showing its last 10^3.
void BM_ReprWindow(benchmark::State& state) {
  const DataFrame df = bars(1'000'000, Prices::TwoDecimals);
  const std::vector<size_t> cols = all_columns(df);
  const RenderOptions o = repr_options(1000);
  for (auto _ : state) benchmark::DoNotOptimize(render_frame(df, cols, o, {999'000, 1'000'000}));
}
BENCHMARK(BM_ReprWindow)->Unit(benchmark::kMicrosecond);

std::vector<double> two_decimal_prices() {
  const DataFrame df = bars(1'000'000, Prices::TwoDecimals);
  const auto close = std::get<Column::F64>(df.columns()[3].data).values.view();
  return {close.begin(), close.end()};
}

void BM_FloatDecimals(benchmark::State& state) {
  const std::vector<double> v = two_decimal_prices();
  for (auto _ : state) benchmark::DoNotOptimize(float_decimals(v));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_FloatDecimals)->Unit(benchmark::kMillisecond);

// Every value written with six decimals and its trailing zeros counted.
void BM_FloatDecimalsByText(benchmark::State& state) {
  const std::vector<double> v = two_decimal_prices();
  for (auto _ : state) {
    size_t a = 1;
    std::array<char, 400> buf;
    for (double x : v) {
      auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, 6);
      size_t n = 6;
      while (n > 0 && r.ptr[-static_cast<ptrdiff_t>(7 - n)] == '0') --n;
      a = std::max(a, n);
    }
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * v.size()));
}
BENCHMARK(BM_FloatDecimalsByText)->Unit(benchmark::kMillisecond);

}  // namespace
