// Composite indicators of both groups over 10^6 and 10^7 bars, and the live
// path of the stateful ones (one new bar resumed from a saved state).
#include <cmath>
#include <map>
#include <random>
#include <span>
#include <vector>

#include "bench_bars.hpp"

#include "compute/indicators/bands/bands.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/indicators/transform/transform.hpp"
#include "compute/indicators/trend/trend.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volume/flow.hpp"

namespace {

using namespace tarvo::indicators;


// First group.
KERNEL(efi_13, volume::efi(b.c, b.v, 13));
// From here on the number of bars comes from the KERNEL macro, which runs each line at both
// lengths. Kernels at the same length share one cached set of bars, so their times compare on
// equal data.
KERNEL(mass_index_25, volatility::mass_index(b.h, b.l, 25));
KERNEL(nvi, volume::volume_index(b.c, b.v, true));
KERNEL(pvt, volume::pvt(b.c, b.v));
KERNEL(tsi_25_13, momentum::tsi(b.c, 25, 13));
KERNEL(cmf_20, volume::cmf(b.h, b.l, b.c, b.v, 20));
KERNEL(dpo_20, oscillators::dpo(b.c, 20));
KERNEL(emv_14, volume::emv(b.h, b.l, b.v, 14));
KERNEL(kst, momentum::kst(b.c));
KERNEL(psy_12, momentum::psy(b.c, 12));
KERNEL(chop_14, volatility::chop(b.h, b.l, b.c, 14));
KERNEL(crsi_3_2_100, oscillators::crsi(b.c, 3, 2, 100));
// Second group, stateful.
KERNEL(supertrend_10_3, trend::supertrend(b.h, b.l, b.c, 10, 3.0, false));
// The trailing true picks the upper band, as the benchmark's name says. The three numbers before
// it are the two lengths and the multiplier.
KERNEL(keltner_upper_20_10, bands::keltner_band(b.c, b.h, b.l, 20, 10, 2.0, true));
KERNEL(kcw_20_10, bands::kcw(b.c, b.h, b.l, 20, 10, 2.0));
KERNEL(asi, trend::asi(b.o, b.h, b.l, b.c, 3.0));
KERNEL(wad, trend::wad(b.h, b.l, b.c));
// Second group, stateless.
KERNEL(pivot_points_r1, transform::pivot_points(b.h, b.l, b.c, 1));
KERNEL(cdp_ah, transform::cdp(b.h, b.l, b.c, 1));
KERNEL(mike_weakr_12, transform::mike(b.h, b.l, b.c, 12, 0));
KERNEL(relative_vigor_10, momentum::relative_vigor(b.o, b.h, b.l, b.c, 10));
KERNEL(relative_vigor_signal_10, momentum::relative_vigor_signal(b.o, b.h, b.l, b.c, 10));
KERNEL(stoch_momentum_10_3, oscillators::stoch_momentum(b.h, b.l, b.c, 10, 3));
KERNEL(stoch_momentum_signal_10_3_3, oscillators::stoch_momentum_signal(b.h, b.l, b.c, 10, 3, 3));
KERNEL(ttm_squeeze_on_20, bands::ttm_squeeze_on(b.h, b.l, b.c, 20, 2.0, 1.5));
KERNEL(ttm_squeeze_momentum_20, bands::ttm_squeeze_momentum(b.h, b.l, b.c, 20));
KERNEL(coppock_10_14_11, momentum::coppock(b.c, 10, 14, 11));
KERNEL(vr_26, volume::vr(b.c, b.v, 26));
KERNEL(wvad_24, volume::wvad(b.o, b.h, b.l, b.c, b.v, 24));
KERNEL(brar_ar_26, momentum::brar_ar(b.o, b.h, b.l, 26));
KERNEL(brar_br_26, momentum::brar_br(b.h, b.l, b.c, 26));
KERNEL(vortex_plus_14, trend::vortex(b.h, b.l, b.c, 14, true));
KERNEL(dkx, trend::dkx(b.o, b.h, b.l, b.c));
KERNEL(dkx_ma_10, trend::dkx_ma(b.o, b.h, b.l, b.c, 10));
// This call and the next differ only in the last argument, 2 or 3, which selects the line
// returned. The three periods are the same in both.
KERNEL(ichimoku_senkou_a, trend::ichimoku(b.h, b.l, b.c, 9, 26, 52, 2));
KERNEL(ichimoku_senkou_b, trend::ichimoku(b.h, b.l, b.c, 9, 26, 52, 3));

// The live path: one new bar of a 10^6-bar series resumed from a saved state.
std::span<const double> all_but_last(const std::vector<double>& v) { return std::span(v).first(v.size() - 1); }

// The state is computed once, outside the timed loop, over the first 999,999 bars. The resume call
// then gets the full vectors with k = 999,999, the index of the one bar the state has not seen.
// Because st is const and k is fixed, each iteration repeats the same step instead of advancing.
// The expressions are pasted into the function body, so they can use b, k, cut and st by name. The
// dereference requires that final_expr yields a state.
#define RESUME(name, final_expr, resume_expr)                                     \
  void BM_##name##_resume_one_bar(benchmark::State& state) {                      \
    const auto& b = tarvo::bench::bars(1'000'000);                                            \
    const std::size_t k = b.c.size() - 1;                                 \
    const auto cut = [&](const std::vector<double>& v) { return all_but_last(v); }; \
    const auto st = *(final_expr);                                                \
    for (auto _ : state) benchmark::DoNotOptimize(resume_expr);                   \
  }                                                                               \
  BENCHMARK(BM_##name##_resume_one_bar)

// The period 13 has to be the same in both calls, since the state is carried from one to the
// other. Only the state call gets the shortened series.
RESUME(efi, volume::efi_final_state(cut(b.c), cut(b.v), 13),
       volume::efi_resume(b.c, b.v, 13, k, st));
RESUME(mass_index, volatility::mass_index_final_state(cut(b.h), cut(b.l), 25),
       volatility::mass_index_resume(b.h, b.l, 25, k, st));
RESUME(tsi, momentum::tsi_final_state(cut(b.c), 25, 13), momentum::tsi_resume(b.c, 25, 13, k, st));
// The line flag false goes to the resume call only, while period and multiplier go to both.
RESUME(supertrend, trend::supertrend_final_state(cut(b.h), cut(b.l), cut(b.c), 10, 3.0),
       trend::supertrend_resume(b.h, b.l, b.c, 10, 3.0, false, k, st));
// The state call takes the two lengths but neither the multiplier 2.0 nor the side. Those enter
// only when the resumed bar is computed.
RESUME(keltner, bands::keltner_band_final_state(cut(b.c), cut(b.h), cut(b.l), 20, 10),
       bands::keltner_band_resume(b.c, b.h, b.l, 20, 10, 2.0, true, k, st));
// Here the state call needs four series, the open included, and each must be cut to the same
// length so that k is the next bar for all of them.
RESUME(asi, trend::asi_final_state(cut(b.o), cut(b.h), cut(b.l), cut(b.c), 3.0),
       trend::asi_resume(b.o, b.h, b.l, b.c, 3.0, k, st));

}  // namespace
