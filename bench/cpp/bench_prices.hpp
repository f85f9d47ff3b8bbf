#pragma once
// One-series kernel benchmarks: a random walk of prices made once per length,
// and KERNEL(name, expr) timing expr over x at 10^6 and 10^7 bars.
#include <map>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace tarvo::bench {

inline const std::vector<double>& prices(std::size_t len) {
  static std::map<std::size_t, std::vector<double>> cache;
  auto& v = cache[len];
  if (v.empty()) {
    std::mt19937_64 rng(42);
    std::normal_distribution<double> d(0.0, 1.0);
    v.resize(len);
    double p = 100.0;
    for (auto& e : v) e = p += d(rng);
  }
  return v;
}

template <class F>
void run(benchmark::State& state, F f) {
  const auto& x = prices(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto out = f(x);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace tarvo::bench

#define KERNEL(name, expr)                                                               \
  void BM_##name(benchmark::State& state) {                                              \
    ::tarvo::bench::run(state, [](const std::vector<double>& x) { return expr; });       \
  }                                                                                      \
  BENCHMARK(BM_##name)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)
