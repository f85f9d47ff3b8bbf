// Cumulation of one-minute bars into 5-minute and daily bars in one pass,
// and the live fold of one bar into a time-framed frame of 10^3 and 10^6
// rows (the cost must not grow with the frame).
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/dataframe.hpp"
#include "time/cumulate.hpp"
#include "time/fold.hpp"

namespace {

using tarvo::core::Column;
using tarvo::core::DataFrame;
using tarvo::core::Index;
using tarvo::core::Tz;
using tarvo::time::AggSpec;
using tarvo::time::Cumulator;
using tarvo::time::TfState;
using tarvo::time::TimeFrame;

constexpr int64_t kMinute = 60'000'000'000;
constexpr int64_t kStart = 1'704'067'200'000'000'000;  // 2024-01-01 00:00 UTC

// n one-minute OHLCV bars from `start`, every `step` minutes.
DataFrame minute_bars(size_t n, int64_t start, int64_t step, Tz tz, uint64_t seed = 42) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> d(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> o(n), h(n), l(n), c(n), v(n);
  std::vector<int64_t> ts(n);
  double p = 1000.0;
  for (size_t i = 0; i < n; ++i) {
    o[i] = p;
    p += d(rng);
    c[i] = p;
    h[i] = std::max(o[i], c[i]) + u(rng);
    l[i] = std::min(o[i], c[i]) - u(rng);
    v[i] = 1000.0 * u(rng);
    ts[i] = start + int64_t(i) * step * kMinute;
  }
  Index ix = Index::datetime(std::move(ts), tz);
  ix.name = "time";
  return DataFrame::create({"open", "high", "low", "close", "volume"},
                           {Column::f64(o), Column::f64(h), Column::f64(l), Column::f64(c), Column::f64(v)},
                           std::move(ix))
      .value();
}

const DataFrame& million(Tz tz) {
  static std::map<uint16_t, DataFrame> cache;
  auto it = cache.find(tz.kind);
  if (it == cache.end()) it = cache.emplace(tz.kind, minute_bars(1'000'000, kStart, 1, tz)).first;
  return it->second;
}

void cumulate(benchmark::State& state, TimeFrame tf, Tz tz) {
  const DataFrame& bars = million(tz);
  for (auto _ : state) {
    Cumulator c{.spec = AggSpec::with_defaults(), .time_frame = tf};
    if (!c.append(bars)) state.SkipWithError("append failed");
    auto out = std::move(c).into_frame();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}

void BM_Cumulate5m(benchmark::State& s) { cumulate(s, TimeFrame::m5, Tz::naive()); }
void BM_Cumulate1d(benchmark::State& s) { cumulate(s, TimeFrame::D1, Tz::naive()); }
void BM_Cumulate5mNewYork(benchmark::State& s) { cumulate(s, TimeFrame::m5, Tz::parse("America/New_York").value()); }
void BM_Cumulate1dNewYork(benchmark::State& s) { cumulate(s, TimeFrame::D1, Tz::parse("America/New_York").value()); }
BENCHMARK(BM_Cumulate5m)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cumulate1d)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cumulate5mNewYork)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cumulate1dNewYork)->Unit(benchmark::kMillisecond);

// One one-minute bar folded per iteration into a 5-minute frame of
// range(0) rows: four of five bars fold into the forming row, the fifth
// opens a row. Bars are made in batches outside the timing; the frame is
// put back to its size once it has grown by a tenth (at least 1000 rows),
// so the growth of its columns is paid as it is in a live loop.
void BM_FoldOneBar(benchmark::State& state) {
  const size_t rows = static_cast<size_t>(state.range(0));
  const Tz tz = Tz::parse("America/New_York").value();
  const DataFrame coarse = minute_bars(rows, kStart, 5, tz, 7);
  const int64_t first = kStart + int64_t(rows) * 5 * kMinute;
  const size_t limit = rows + std::max<size_t>(rows / 10, 1000);
  constexpr size_t kBatch = 4096;

  DataFrame frame;
  TfState tf;
  std::vector<DataFrame> bars;
  int64_t next = first;
  size_t i = kBatch;
  bool fresh = true;
  for (auto _ : state) {
    if (i == kBatch) {
      state.PauseTiming();
      if (fresh || frame.height() >= limit) {
        frame = coarse.slice(0, rows);  // owns its rows
        tf = TfState{.spec = AggSpec::with_defaults(), .time_frame = TimeFrame::m5};
        next = first;
        fresh = false;
      }
      const DataFrame batch = minute_bars(kBatch, next, 1, tz, uint64_t(next));
      bars.clear();
      for (size_t k = 0; k < kBatch; ++k) bars.push_back(batch.slice(k, k + 1));
      next += int64_t(kBatch) * kMinute;
      i = 0;
      state.ResumeTiming();
    }
    if (!tarvo::time::fold_append(frame, tf, bars[i++])) state.SkipWithError("fold failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FoldOneBar)->Arg(1'000)->Arg(1'000'000);

}  // namespace
