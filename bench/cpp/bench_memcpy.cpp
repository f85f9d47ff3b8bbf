// Baseline: a plain copy of the same arrays the kernels read, so kernel
// figures can be read against memory bandwidth.
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

static void BM_memcpy(benchmark::State& state) {
  std::vector<double> src(state.range(0), 1.0), dst(state.range(0));
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * sizeof(double));
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_memcpy)->Arg(1'000'000)->Arg(10'000'000);
