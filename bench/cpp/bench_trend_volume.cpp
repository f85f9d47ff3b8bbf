// Parabolic SAR, true range and ATR, volume accumulation, directional
// movement, price transforms and window tools over 10^6 and 10^7 bars of
// random OHLCV; compare items/s with BM_fresh_output of bench_kernels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "bench_bars.hpp"

#include "compute/indicators/candles/candles.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/statistic/runs.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/transform/transform.hpp"
#include "compute/indicators/trend/directional.hpp"
#include "compute/indicators/trend/sar.hpp"
#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/volume/volume.hpp"

namespace {

using namespace tarvo::indicators;


KERNEL(sar, trend::sar(b.h, b.l, 0.02, 0.2));
KERNEL(sarext, trend::sarext(b.h, b.l, 0, 0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2));
KERNEL(tr, volatility::tr(b.h, b.l, b.c));
// Same inputs and period as natr_14 below, so the two figures can be compared directly.
KERNEL(atr_14, volatility::atr(b.h, b.l, b.c, 14));
KERNEL(natr_14, volatility::natr(b.h, b.l, b.c, 14));
KERNEL(ad, volume::ad(b.h, b.l, b.c, b.v));
KERNEL(adosc_3_10, volume::adosc(b.h, b.l, b.c, b.v, 3, 10));
KERNEL(obv, volume::obv(b.c, b.v));
KERNEL(iii, volume::iii(b.h, b.l, b.c, b.v));
KERNEL(plus_dm_14, trend::plus_dm(b.h, b.l, 14));
// The four kernels from here to adxr share their inputs and period, so differences in time come
// from the kernels themselves.
KERNEL(plus_di_14, trend::plus_di(b.h, b.l, b.c, 14));
KERNEL(dx_14, trend::dx(b.h, b.l, b.c, 14));
KERNEL(adx_14, trend::adx(b.h, b.l, b.c, 14));
KERNEL(adxr_14, trend::adxr(b.h, b.l, b.c, 14));
KERNEL(avgprice, transform::avgprice(b.o, b.h, b.l, b.c));
KERNEL(wclprice, transform::wclprice(b.h, b.l, b.c));
KERNEL(sum_20, statistic::sum(b.c, 20));
// Paired with the window of 1000 below to show whether the time grows with the window.
KERNEL(maxindex_20, statistic::maxindex(b.c, 20));
KERNEL(maxindex_1000, statistic::maxindex(b.c, 1000));
KERNEL(style, candles::style(true, b.o, b.c));
KERNEL(change_2, momentum::change(b.c, 2));
// Reads b.up instead of a price series.
KERNEL(repeat_3, statistic::repeat(b.up, 3));
KERNEL(increase_3, statistic::increase(b.c, 3, 1));

// The live path: one new bar resumed from a saved state.
void BM_adx_resume_one_bar(benchmark::State& state) {
  const auto& b = tarvo::bench::bars(1'000'000);
  // Serves both as the count of bars before the last one and as the last one's index, here
  // 999,999.
  const std::size_t k = b.c.size() - 1;
  // The views end just before bar k, so the state holds nothing of the bar that the loop adds.
  const auto st = *trend::adx_final_state(std::span(b.h).first(k), std::span(b.l).first(k),
                                                std::span(b.c).first(k), 14);
  for (auto _ : state) {
    // Starts from the same const state each time, so every iteration computes bar k again.
    auto r = trend::adx_resume(b.h, b.l, b.c, 14, k, st);
    benchmark::DoNotOptimize(r);
  }
  // One bar per iteration, so items/s reads as resumed bars per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_adx_resume_one_bar);

}  // namespace
