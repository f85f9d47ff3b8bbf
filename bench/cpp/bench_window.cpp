// Rolling-statistics kernels over 10^6 rows of a random walk with NaN, read
// as ns per row (1 / items_per_second):
// - the window extremum beside the indicator kernels' own rolling maximum on
//   the same NaN-free walk (target: within 1.2x);
// - every kernel at windows 20 and 250 (target: the same cost at both, but
//   for median, quantile and rank; 20 takes the exact two-pass path of the
//   moment kernels, 250 their running moments);
// - expanding moments over 10^5 and 10^6 rows (target: linear, the same ns
//   per row);
// - the two ways of keeping a sorted window (buffer against order-statistic
//   tree) across window lengths, to place the switch between them.
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "compute/kernels/rolling.hpp"
#include "compute/window/detail.hpp"
#include "compute/window/window.hpp"

namespace w = tarvo::window;

static std::vector<double> make_walk(size_t n, bool with_nan) {
  std::mt19937_64 rng(1);
  std::normal_distribution<double> step(0.0, 1.0);
  std::vector<double> x(n);
  double p = 100.0;
  for (auto& e : x) {
    p += step(rng);
    const bool gap = rng() % 50 == 0;
    e = (with_nan && gap) ? NAN : std::round(p * 100.0) / 100.0;
  }
  return x;
}

static const std::vector<double>& walk() {
  static const std::vector<double> v = make_walk(1'000'000, true);
  return v;
}

static const std::vector<double>& clean_walk() {
  static const std::vector<double> v = make_walk(1'000'000, false);
  return v;
}

static std::vector<bool> present_flags() {
  std::vector<bool> f;
  for (double v : walk()) f.push_back(!std::isnan(v));
  return f;
}

#define WINDOW_BENCH(name, data, call)                                  \
  static void BM_##name(benchmark::State& state) {                      \
    const auto& x = data();                                             \
    const size_t win = static_cast<size_t>(state.range(0));             \
    for (auto _ : state) benchmark::DoNotOptimize(call);                \
    state.SetItemsProcessed(state.iterations() * x.size());             \
  }                                                                     \
  BENCHMARK(BM_##name)->Arg(20)->Arg(250)->Unit(benchmark::kMillisecond)

// The extremum and the indicator kernels' rolling maximum on the same data.
WINDOW_BENCH(rolling_max_kernel_clean, clean_walk, tarvo::kernels::rolling_max(x, win));
WINDOW_BENCH(extremum_max_clean, clean_walk, w::extremum(x, win, 1, false));
WINDOW_BENCH(rolling_max_kernel_nan, walk, tarvo::kernels::rolling_max(x, win));
WINDOW_BENCH(extremum_max_nan, walk, w::extremum(x, win, 1, false));
WINDOW_BENCH(extremum_min_nan, walk, w::extremum(x, win, 1, true));

WINDOW_BENCH(sum, walk, w::sum(x, win, 1));
WINDOW_BENCH(mean, walk, w::mean(x, win, 1));
WINDOW_BENCH(count, walk, w::count(x, win, 1, false));
WINDOW_BENCH(var, walk, w::var(x, win, 1, 1));
WINDOW_BENCH(std, walk, w::std(x, win, 1, 1));
WINDOW_BENCH(sem, walk, w::sem(x, win, 1, 1));
WINDOW_BENCH(skew, walk, w::skew(x, win, 1));
WINDOW_BENCH(kurt, walk, w::kurt(x, win, 1));
WINDOW_BENCH(cov, walk, w::cov(x, x, win, 1, 1));
WINDOW_BENCH(corr, walk, w::corr(x, x, win, 1));
WINDOW_BENCH(median, walk, w::median(x, win, 1));
WINDOW_BENCH(rank, walk, w::rank(x, win, 1, w::RankMethod::Average, true, false));
WINDOW_BENCH(mode, walk, w::mode(x, win, 1));
WINDOW_BENCH(nunique, walk, w::nunique(x, win, 1));

static void BM_edge_first(benchmark::State& state) {
  static const std::vector<bool> flags = present_flags();
  auto valid = std::make_unique<bool[]>(flags.size());
  for (size_t i = 0; i < flags.size(); ++i) valid[i] = flags[i];
  const std::span<const bool> vs(valid.get(), flags.size());
  const size_t win = static_cast<size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(w::edge_positions(vs, win, 1, false));
  state.SetItemsProcessed(state.iterations() * flags.size());
}
BENCHMARK(BM_edge_first)->Arg(20)->Arg(250)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Expanding moments: the argument is the number of rows (10^5 and 10^6).
#define EXPANDING_BENCH(name, call)                                     \
  static void BM_expanding_##name(benchmark::State& state) {            \
    const auto& all = walk();                                           \
    const w::Values x(all.data(), static_cast<size_t>(state.range(0))); \
    const size_t win = w::kExpanding;                                   \
    for (auto _ : state) benchmark::DoNotOptimize(call);                \
    state.SetItemsProcessed(state.iterations() * x.size());             \
  }                                                                     \
  BENCHMARK(BM_expanding_##name)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)

EXPANDING_BENCH(std, w::std(x, win, 1, 1));
EXPANDING_BENCH(skew, w::skew(x, win, 1));
EXPANDING_BENCH(kurt, w::kurt(x, win, 1));
EXPANDING_BENCH(corr, w::corr(x, x, win, 1));
EXPANDING_BENCH(count, w::count(x, win, 1, false));
EXPANDING_BENCH(nunique, w::nunique(x, win, 1));
EXPANDING_BENCH(mode, w::mode(x, win, 1));

static void BM_ewm_cov(benchmark::State& state) {
  const auto& x = walk();
  for (auto _ : state) benchmark::DoNotOptimize(w::ewm_cov(x, x, 0.1, true, false, false, 1));
  state.SetItemsProcessed(state.iterations() * x.size());
}
BENCHMARK(BM_ewm_cov)->Unit(benchmark::kMillisecond);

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
