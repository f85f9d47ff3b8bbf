// RSI, stochastics and KDJ (with the other momentum and oscillator kernels)
// over 10^6 and 10^7 bars; compare the items/s with BM_fresh_output of
// bench_kernels, the cost of the output vector alone.
#include <cmath>
#include <map>
#include <random>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/stochastic/stochastic.hpp"

namespace {

using namespace tarvo::indicators;

// Parallel arrays with one entry per bar; bars() fills them so that low <= close <= high at every
// index.
struct Hlc {
  std::vector<double> high, low, close;
};

// Random-walk bars, made once per length.
const Hlc& bars(std::size_t len) {
  // References into a std::map stay valid when other lengths are inserted later, so the returned
  // reference can be held for the rest of the run.
  static std::map<std::size_t, Hlc> cache;
  // A first request inserts an empty entry, and the empty close vector is what marks it as not yet
  // built.
  auto& b = cache[len];
  if (b.close.empty()) {
    // The generator is seeded afresh for each length, so a shorter series equals the start of a
    // longer one.
    std::mt19937_64 rng(7);
    std::normal_distribution<double> d(0.0, 1.0);
    double p = 100.0;
    for (std::size_t i = 0; i < len; ++i) {
      const double prev = p;
      p += d(rng);
      b.close.push_back(p);
      // The range always encloses the move from prev to p: with prev 100, p 101 and draws 0.4 and
      // -0.6, high is 101.2 and low is 99.7.
      b.high.push_back(std::fmax(prev, p) + std::fabs(d(rng)) * 0.5);
      b.low.push_back(std::fmin(prev, p) - std::fabs(d(rng)) * 0.5);
    }
  }
  return b;
}

template <class F>
void run(benchmark::State& state, F f) {
  // Fetched before the timed loop, so building the bars is not measured.
  const auto& b = bars(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The result is created and destroyed in each iteration, so allocating and freeing it count
    // towards the time.
    auto out = f(b);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The expression is pasted into a lambda without captures whose parameter is b, so it must reach
// the series through that name.
#define KERNEL(name, expr)                                          \
  void BM_##name(benchmark::State& state) {                         \
    run(state, [](const Hlc& b) { return expr; });                  \
  }                                                                 \
  BENCHMARK(BM_##name)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)

KERNEL(rsi_14, oscillators::rsi(b.close, 14));
KERNEL(cmo_14, oscillators::cmo(b.close, 14));
KERNEL(stoch_fastk_5, stochastic::stoch_fastk(b.high, b.low, b.close, 5));
KERNEL(stoch_fastk_14, stochastic::stoch_fastk(b.high, b.low, b.close, 14));
KERNEL(stochf_d_default_sma, stochastic::stochf_d_default_sma(b.high, b.low, b.close));
KERNEL(stoch_d_default_sma, stochastic::stoch_d_default_sma(b.high, b.low, b.close));
KERNEL(stochrsi_fastk_14_5, stochastic::stochrsi_fastk(b.close, 14, 5));
KERNEL(stochrsi_d_default_sma, stochastic::stochrsi_d_default_sma(b.close));
KERNEL(kdj_k_9_3, oscillators::kdj_k(b.high, b.low, b.close, 9, 3, 50.0));
KERNEL(kdj_j_9_3_3, oscillators::kdj_j(b.high, b.low, b.close, 9, 3, 3, 50.0));
KERNEL(willr_14, momentum::willr(b.high, b.low, b.close, 14));
KERNEL(aroonosc_14, momentum::aroonosc(b.high, b.low, 14));
KERNEL(cci_20, momentum::cci(b.high, b.low, b.close, 20));
KERNEL(trix_15, momentum::trix(b.close, 15));
KERNEL(ultosc_7_14_28, momentum::ultosc(b.high, b.low, b.close, 7, 14, 28));
KERNEL(hhv_10, oscillators::hhv(b.close, 10));
KERNEL(rci_9, oscillators::rci(b.close, 9));

// The live path: one new bar resumed from a saved state.
void BM_rsi_resume_one_bar(benchmark::State& state) {
  const auto& x = bars(1'000'000).close;
  // The state covers indices 0 to 999,998, which leaves index 999,999 as the one bar to resume.
  const auto st = *oscillators::rsi_final_state(std::span(x).first(x.size() - 1), 14);
  for (auto _ : state) benchmark::DoNotOptimize(oscillators::rsi_resume(x, 14, x.size() - 1, st));
}
BENCHMARK(BM_rsi_resume_one_bar);

void BM_kdj_resume_one_bar(benchmark::State& state) {
  const auto& b = bars(1'000'000);
  const auto cut = [&](const std::vector<double>& v) { return std::span(v).first(v.size() - 1); };
  // Periods 9, 3, 3 must match those of the resume call, which continues from this state.
  const auto st = *oscillators::kdj_final_state(cut(b.high), cut(b.low), cut(b.close), 9, 3, 3, 50.0, true);
  for (auto _ : state)
    benchmark::DoNotOptimize(oscillators::kdj_resume(b.high, b.low, b.close, 9, 3, 3, 2, b.close.size() - 1, st));
}
BENCHMARK(BM_kdj_resume_one_bar);

void BM_stochrsi_d_resume_one_bar(benchmark::State& state) {
  const auto& x = bars(1'000'000).close;
  const auto st = *oscillators::stochrsi_final_state(std::span(x).first(x.size() - 1), 14, 5, true, 3);
  // Since st is const, each iteration repeats the same step instead of moving on.
  for (auto _ : state)
    benchmark::DoNotOptimize(oscillators::stochrsi_resume(x, 14, 5, true, 3, x.size() - 1, st));
}
BENCHMARK(BM_stochrsi_d_resume_one_bar);

}  // namespace
