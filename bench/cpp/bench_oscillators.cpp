// RSI, stochastics and KDJ (with the other momentum and oscillator kernels)
// over 10^6 and 10^7 bars; compare the items/s with BM_fresh_output of
// bench_kernels, the cost of the output vector alone.
#include <cmath>
#include <map>
#include <random>
#include <span>
#include <vector>

#include "bench_bars.hpp"

#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/indicators/statistic/windows.hpp"

namespace {

using namespace tarvo::indicators;


// The expressions reach the shared bars through b, whose c, h and l are the close, high and low
// series.
KERNEL(rsi_14, oscillators::rsi(b.c, 14));
KERNEL(cmo_14, oscillators::cmo(b.c, 14));
// Windows 5 and 14 run over the same bars, so the pair shows how far the cost follows the window
// length.
KERNEL(stoch_fastk_5, oscillators::stoch_fastk(b.h, b.l, b.c, 5));
KERNEL(stoch_fastk_14, oscillators::stoch_fastk(b.h, b.l, b.c, 14));
KERNEL(stochf_d_default_sma, oscillators::stochf_d_default_sma(b.h, b.l, b.c));
KERNEL(stoch_d_default_sma, oscillators::stoch_d_default_sma(b.h, b.l, b.c));
KERNEL(stochrsi_fastk_14_5, oscillators::stochrsi_fastk(b.c, 14, 5));
KERNEL(stochrsi_d_default_sma, oscillators::stochrsi_d_default_sma(b.c));
KERNEL(kdj_k_9_3, oscillators::kdj_k(b.h, b.l, b.c, 9, 3, 50.0));
KERNEL(kdj_j_9_3_3, oscillators::kdj_j(b.h, b.l, b.c, 9, 3, 3, 50.0));
KERNEL(willr_14, momentum::willr(b.h, b.l, b.c, 14));
KERNEL(aroonosc_14, momentum::aroonosc(b.h, b.l, 14));
KERNEL(cci_20, momentum::cci(b.h, b.l, b.c, 20));
KERNEL(trix_15, momentum::trix(b.c, 15));
KERNEL(ultosc_7_14_28, momentum::ultosc(b.h, b.l, b.c, 7, 14, 28));
KERNEL(hhv_10, statistic::hhv(b.c, 10));
KERNEL(rci_9, oscillators::rci(b.c, 9));

// The live path: one new bar resumed from a saved state.
void BM_rsi_resume_one_bar(benchmark::State& state) {
  const auto& x = tarvo::bench::bars(1'000'000).c;
  // The state is built once, outside the loop, from all bars but the last; only the resume call is
  // timed.
  const auto st = *oscillators::rsi_final_state(std::span(x).first(x.size() - 1), 14);
  // The full series goes in together with the index of its last bar, 999,999, which is the first
  // one the state has not seen.
  for (auto _ : state) benchmark::DoNotOptimize(oscillators::rsi_resume(x, 14, x.size() - 1, st));
}
BENCHMARK(BM_rsi_resume_one_bar);

void BM_kdj_resume_one_bar(benchmark::State& state) {
  const auto& b = tarvo::bench::bars(1'000'000);
  // Returns a view without the last element and copies nothing, so it relies on the shared bars
  // staying alive.
  const auto cut = [&](const std::vector<double>& v) { return std::span(v).first(v.size() - 1); };
  // Each of the three series is cut to the same length, which keeps high, low and close aligned
  // bar by bar.
  const auto st = *oscillators::kdj_final_state(cut(b.h), cut(b.l), cut(b.c), 9, 3, 3, 50.0, true);
  for (auto _ : state)
    benchmark::DoNotOptimize(oscillators::kdj_resume(b.h, b.l, b.c, 9, 3, 3, 2, b.c.size() - 1, st));
}
BENCHMARK(BM_kdj_resume_one_bar);

void BM_stochrsi_d_resume_one_bar(benchmark::State& state) {
  const auto& x = tarvo::bench::bars(1'000'000).c;
  // The arguments 14, 5, true, 3 are repeated in the resume call, so the state and its
  // continuation describe the same line.
  const auto st = *oscillators::stochrsi_final_state(std::span(x).first(x.size() - 1), 14, 5, true, 3);
  for (auto _ : state)
    benchmark::DoNotOptimize(oscillators::stochrsi_resume(x, 14, 5, true, 3, x.size() - 1, st));
}
BENCHMARK(BM_stochrsi_d_resume_one_bar);

}  // namespace
