// Composite indicators of both groups over 10^6 and 10^7 bars, and the live
// path of the stateful ones (one new bar resumed from a saved state).
#include <cmath>
#include <map>
#include <random>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "compute/indicators/group_a/group_a.hpp"
#include "compute/indicators/group_b/group_b.hpp"

namespace {

using namespace tarvo::indicators;

struct Ohlcv {
  std::vector<double> open, high, low, close, volume;
};

// Random-walk bars, made once per length.
const Ohlcv& bars(std::size_t len) {
  static std::map<std::size_t, Ohlcv> cache;
  auto& b = cache[len];
  if (b.close.empty()) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> d(0.0, 1.0);
    std::uniform_real_distribution<double> u(1000.0, 10000.0);
    double p = 100.0;
    for (std::size_t i = 0; i < len; ++i) {
      const double open = p + 0.3 * d(rng);
      p += d(rng);
      b.open.push_back(open);
      b.close.push_back(p);
      b.high.push_back(std::fmax(open, p) + std::fabs(d(rng)) * 0.5);
      b.low.push_back(std::fmin(open, p) - std::fabs(d(rng)) * 0.5);
      b.volume.push_back(std::round(u(rng)));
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

#define KERNEL(name, expr)                                   \
  void BM_##name(benchmark::State& state) {                  \
    run(state, [](const Ohlcv& b) { return expr; });         \
  }                                                          \
  BENCHMARK(BM_##name)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)

// First group.
KERNEL(efi_13, group_a::efi(b.close, b.volume, 13));
KERNEL(mass_index_25, group_a::mass_index(b.high, b.low, 25));
KERNEL(nvi, group_a::volume_index(b.close, b.volume, true));
KERNEL(pvt, group_a::pvt(b.close, b.volume));
KERNEL(tsi_25_13, group_a::tsi(b.close, 25, 13));
KERNEL(cmf_20, group_a::cmf(b.high, b.low, b.close, b.volume, 20));
KERNEL(dpo_20, group_a::dpo(b.close, 20));
KERNEL(emv_14, group_a::emv(b.high, b.low, b.volume, 14));
KERNEL(kst, group_a::kst(b.close));
KERNEL(psy_12, group_a::psy(b.close, 12));
KERNEL(chop_14, group_a::chop(b.high, b.low, b.close, 14));
KERNEL(crsi_3_2_100, group_a::crsi(b.close, 3, 2, 100));
// Second group, stateful.
KERNEL(supertrend_10_3, group_b::supertrend(b.high, b.low, b.close, 10, 3.0, false));
KERNEL(keltner_upper_20_10, group_b::keltner_band(b.close, b.high, b.low, 20, 10, 2.0, true));
KERNEL(kcw_20_10, group_b::kcw(b.close, b.high, b.low, 20, 10, 2.0));
KERNEL(asi, group_b::asi(b.open, b.high, b.low, b.close, 3.0));
KERNEL(wad, group_b::wad(b.high, b.low, b.close));
// Second group, stateless.
KERNEL(pivot_points_r1, group_b::pivot_points(b.high, b.low, b.close, 1));
KERNEL(cdp_ah, group_b::cdp(b.high, b.low, b.close, 1));
KERNEL(mike_weakr_12, group_b::mike(b.high, b.low, b.close, 12, 0));
KERNEL(relative_vigor_10, group_b::relative_vigor(b.open, b.high, b.low, b.close, 10));
KERNEL(relative_vigor_signal_10, group_b::relative_vigor_signal(b.open, b.high, b.low, b.close, 10));
KERNEL(stoch_momentum_10_3, group_b::stoch_momentum(b.high, b.low, b.close, 10, 3));
KERNEL(stoch_momentum_signal_10_3_3, group_b::stoch_momentum_signal(b.high, b.low, b.close, 10, 3, 3));
KERNEL(ttm_squeeze_on_20, group_b::ttm_squeeze_on(b.high, b.low, b.close, 20, 2.0, 1.5));
KERNEL(ttm_squeeze_momentum_20, group_b::ttm_squeeze_momentum(b.high, b.low, b.close, 20));
KERNEL(coppock_10_14_11, group_b::coppock(b.close, 10, 14, 11));
KERNEL(vr_26, group_b::vr(b.close, b.volume, 26));
KERNEL(wvad_24, group_b::wvad(b.open, b.high, b.low, b.close, b.volume, 24));
KERNEL(brar_ar_26, group_b::brar_ar(b.open, b.high, b.low, 26));
KERNEL(brar_br_26, group_b::brar_br(b.high, b.low, b.close, 26));
KERNEL(vortex_plus_14, group_b::vortex(b.high, b.low, b.close, 14, true));
KERNEL(dkx, group_b::dkx(b.open, b.high, b.low, b.close));
KERNEL(dkx_ma_10, group_b::dkx_ma(b.open, b.high, b.low, b.close, 10));
KERNEL(ichimoku_senkou_a, group_b::ichimoku(b.high, b.low, b.close, 9, 26, 52, 2));
KERNEL(ichimoku_senkou_b, group_b::ichimoku(b.high, b.low, b.close, 9, 26, 52, 3));

// The live path: one new bar of a 10^6-bar series resumed from a saved state.
std::span<const double> all_but_last(const std::vector<double>& v) { return std::span(v).first(v.size() - 1); }

#define RESUME(name, final_expr, resume_expr)                                     \
  void BM_##name##_resume_one_bar(benchmark::State& state) {                      \
    const auto& b = bars(1'000'000);                                              \
    const std::size_t k = b.close.size() - 1;                                     \
    const auto cut = [&](const std::vector<double>& v) { return all_but_last(v); }; \
    const auto st = *(final_expr);                                                \
    for (auto _ : state) benchmark::DoNotOptimize(resume_expr);                   \
  }                                                                               \
  BENCHMARK(BM_##name##_resume_one_bar)

RESUME(efi, group_a::efi_final_state(cut(b.close), cut(b.volume), 13),
       group_a::efi_resume(b.close, b.volume, 13, k, st));
RESUME(mass_index, group_a::mass_index_final_state(cut(b.high), cut(b.low), 25),
       group_a::mass_index_resume(b.high, b.low, 25, k, st));
RESUME(tsi, group_a::tsi_final_state(cut(b.close), 25, 13), group_a::tsi_resume(b.close, 25, 13, k, st));
RESUME(supertrend, group_b::supertrend_final_state(cut(b.high), cut(b.low), cut(b.close), 10, 3.0),
       group_b::supertrend_resume(b.high, b.low, b.close, 10, 3.0, false, k, st));
RESUME(keltner, group_b::keltner_band_final_state(cut(b.close), cut(b.high), cut(b.low), 20, 10),
       group_b::keltner_band_resume(b.close, b.high, b.low, 20, 10, 2.0, true, k, st));
RESUME(asi, group_b::asi_final_state(cut(b.open), cut(b.high), cut(b.low), cut(b.close), 3.0),
       group_b::asi_resume(b.open, b.high, b.low, b.close, 3.0, k, st));

}  // namespace
