#pragma once
// Shared fixture of the kernel benchmarks: random OHLCV bars made once per
// length, and KERNEL(name, expr), which times `expr` over them at 10^6 and
// 10^7 bars. In `expr`, `b` is the bars and `x` their closes.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

namespace tarvo::bench {

struct Bars {
  std::vector<double> o, h, l, c, v;
  std::vector<std::uint8_t> up;  // close above open
};

inline const Bars& bars(std::size_t len) {
  static std::map<std::size_t, Bars> cache;
  auto& b = cache[len];
  if (b.c.empty()) {
    std::mt19937_64 rng(42);
    std::normal_distribution<double> d(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double p = 1000.0;
    for (std::size_t i = 0; i < len; ++i) {
      const double open = p + 0.3 * d(rng);
      p += d(rng);
      b.o.push_back(open);
      b.c.push_back(p);
      b.h.push_back(std::max(open, p) + u(rng));
      b.l.push_back(std::min(open, p) - u(rng));
      b.v.push_back(1000.0 + 9000.0 * u(rng));
      b.up.push_back(p > open);
    }
  }
  return b;
}

template <class F>
void run(benchmark::State& state, F f) {
  const auto& b = bars(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto out = f(b);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace tarvo::bench

#define KERNEL(name, expr)                                                           \
  void BM_##name(benchmark::State& state) {                                          \
    ::tarvo::bench::run(state, [](const ::tarvo::bench::Bars& b) {                   \
      [[maybe_unused]] const auto& x = b.c;                                          \
      return expr;                                                                   \
    });                                                                              \
  }                                                                                  \
  BENCHMARK(BM_##name)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)
