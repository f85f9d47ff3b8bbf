// Indicator kernels over 10^6 and 10^7 bars; read the items/s figures
// against BM_memcpy (bench_memcpy) over arrays of the same length, and
// against BM_fresh_output, the cost of the output vector alone (at 10^7 bars
// its first touch of fresh pages dominates).
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "bench_bars.hpp"

#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/trend/macd.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"

namespace {

using namespace tarvo;


// The floor of any kernel that returns a fresh output: allocate and fill it.
KERNEL(fresh_output, std::vector<double>(x.size(), NAN));
KERNEL(sma_20, kernels::sma(x, 20));
KERNEL(ema_20, indicators::ma::ema(x, 20));
KERNEL(smma_14, indicators::ma::smma(x, 14));
KERNEL(rolling_max_20, kernels::rolling_max(x, 20));
KERNEL(rolling_max_1000, kernels::rolling_max(x, 1000));
KERNEL(rolling_min_20, kernels::rolling_min(x, 20));
KERNEL(rolling_mean_std_20, kernels::rolling_mean_std(x, 20));
KERNEL(macd_12_26, indicators::trend::macd(x, 12, 26));
KERNEL(macd_signal_12_26_9, indicators::trend::macd_signal(x, 12, 26, 9));
KERNEL(wma_20, indicators::ma::wma(x, 20));
KERNEL(hma_20, indicators::ma::hma(x, 20));
KERNEL(alma_9, indicators::ma::alma(x, 9, 0.85, 6.0));
KERNEL(vwma_20, indicators::ma::vwma(x, x, 20));
KERNEL(bbi, indicators::ma::bbi(x, 3, 6, 12, 24));
KERNEL(dema_20, indicators::ma::dema(x, 20));
KERNEL(tema_20, indicators::ma::tema(x, 20));
KERNEL(t3_5, indicators::ma::t3(x, 5, 0.7));
KERNEL(trima_20, indicators::ma::trima(x, 20));
KERNEL(kama_10, indicators::ma::kama(x, 10));

// The live path: one new bar resumed from a saved state.
void BM_ema_resume_one_bar(benchmark::State& state) {
  const auto& x = tarvo::bench::bars(1'000'000).c;
  const auto st = *indicators::ma::ema_final_state(std::span(x).first(x.size() - 1), 20);
  for (auto _ : state) {
    auto r = indicators::ma::ema_resume(x, 20, x.size() - 1, st);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ema_resume_one_bar);

}  // namespace
