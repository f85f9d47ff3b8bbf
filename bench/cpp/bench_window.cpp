// Rolling-statistics kernels over 10^6 rows of a random walk with NaN, and
// the two ways of keeping a sorted window (buffer against order-statistic
// tree) across window lengths, to place the switch between them.
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "compute/window/detail.hpp"
#include "compute/window/window.hpp"

namespace w = tarvo::window;

static const std::vector<double>& walk() {
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(1);
    std::normal_distribution<double> step(0.0, 1.0);
    std::vector<double> x(1'000'000);
    double p = 100.0;
    for (auto& e : x) {
      p += step(rng);
      e = (rng() % 50 == 0) ? NAN : std::round(p * 100.0) / 100.0;
    }
    return x;
  }();
  return v;
}

#define WINDOW_BENCH(name, call)                                        \
  static void BM_##name(benchmark::State& state) {                      \
    const auto& x = walk();                                             \
    const size_t win = static_cast<size_t>(state.range(0));             \
    for (auto _ : state) benchmark::DoNotOptimize(call);                \
    state.SetItemsProcessed(state.iterations() * x.size());             \
  }                                                                     \
  BENCHMARK(BM_##name)->Arg(20)->Arg(250)->Unit(benchmark::kMillisecond)

WINDOW_BENCH(sum, w::sum(x, win, 1));
WINDOW_BENCH(mean, w::mean(x, win, 1));
WINDOW_BENCH(var, w::var(x, win, 1, 1));
WINDOW_BENCH(skew, w::skew(x, win, 1));
WINDOW_BENCH(extremum, w::extremum(x, win, 1, true));
WINDOW_BENCH(median, w::median(x, win, 1));
WINDOW_BENCH(rank, w::rank(x, win, 1, "average", true, false));
WINDOW_BENCH(mode, w::mode(x, win, 1));
WINDOW_BENCH(nunique, w::nunique(x, win, 1));
WINDOW_BENCH(corr, w::corr(x, x, win, 1));
WINDOW_BENCH(ewm_cov, w::ewm_cov(x, x, 0.1, true, false, false, 1));

static void BM_median_path(benchmark::State& state) {
  const auto& x = walk();
  const size_t win = static_cast<size_t>(state.range(0));
  const auto path = state.range(1) ? w::detail::SortedPath::Tree : w::detail::SortedPath::Buffer;
  for (auto _ : state) benchmark::DoNotOptimize(w::detail::sorted_window(x, win, 1, {}, path));
  state.SetItemsProcessed(state.iterations() * x.size());
}
BENCHMARK(BM_median_path)
    ->ArgsProduct({{64, 256, 1024, 4096, 16384}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
