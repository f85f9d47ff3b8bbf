// Composite indicators of both groups over 10^6 and 10^7 bars, and the live
// path of the stateful ones (one new bar resumed from a saved state).
#include <cmath>
#include <map>
#include <random>
#include <span>
#include <vector>

#include "bench_bars.hpp"

#include "compute/indicators/volume/flow.hpp"
#include "compute/indicators/trend/trend.hpp"

namespace {

using namespace tarvo::indicators;


// First group.
KERNEL(efi_13, group_a::efi(b.c, b.v, 13));
KERNEL(mass_index_25, group_a::mass_index(b.h, b.l, 25));
KERNEL(nvi, group_a::volume_index(b.c, b.v, true));
KERNEL(pvt, group_a::pvt(b.c, b.v));
KERNEL(tsi_25_13, group_a::tsi(b.c, 25, 13));
KERNEL(cmf_20, group_a::cmf(b.h, b.l, b.c, b.v, 20));
KERNEL(dpo_20, group_a::dpo(b.c, 20));
KERNEL(emv_14, group_a::emv(b.h, b.l, b.v, 14));
KERNEL(kst, group_a::kst(b.c));
KERNEL(psy_12, group_a::psy(b.c, 12));
KERNEL(chop_14, group_a::chop(b.h, b.l, b.c, 14));
KERNEL(crsi_3_2_100, group_a::crsi(b.c, 3, 2, 100));
// Second group, stateful.
KERNEL(supertrend_10_3, group_b::supertrend(b.h, b.l, b.c, 10, 3.0, false));
KERNEL(keltner_upper_20_10, group_b::keltner_band(b.c, b.h, b.l, 20, 10, 2.0, true));
KERNEL(kcw_20_10, group_b::kcw(b.c, b.h, b.l, 20, 10, 2.0));
KERNEL(asi, group_b::asi(b.o, b.h, b.l, b.c, 3.0));
KERNEL(wad, group_b::wad(b.h, b.l, b.c));
// Second group, stateless.
KERNEL(pivot_points_r1, group_b::pivot_points(b.h, b.l, b.c, 1));
KERNEL(cdp_ah, group_b::cdp(b.h, b.l, b.c, 1));
KERNEL(mike_weakr_12, group_b::mike(b.h, b.l, b.c, 12, 0));
KERNEL(relative_vigor_10, group_b::relative_vigor(b.o, b.h, b.l, b.c, 10));
KERNEL(relative_vigor_signal_10, group_b::relative_vigor_signal(b.o, b.h, b.l, b.c, 10));
KERNEL(stoch_momentum_10_3, group_b::stoch_momentum(b.h, b.l, b.c, 10, 3));
KERNEL(stoch_momentum_signal_10_3_3, group_b::stoch_momentum_signal(b.h, b.l, b.c, 10, 3, 3));
KERNEL(ttm_squeeze_on_20, group_b::ttm_squeeze_on(b.h, b.l, b.c, 20, 2.0, 1.5));
KERNEL(ttm_squeeze_momentum_20, group_b::ttm_squeeze_momentum(b.h, b.l, b.c, 20));
KERNEL(coppock_10_14_11, group_b::coppock(b.c, 10, 14, 11));
KERNEL(vr_26, group_b::vr(b.c, b.v, 26));
KERNEL(wvad_24, group_b::wvad(b.o, b.h, b.l, b.c, b.v, 24));
KERNEL(brar_ar_26, group_b::brar_ar(b.o, b.h, b.l, 26));
KERNEL(brar_br_26, group_b::brar_br(b.h, b.l, b.c, 26));
KERNEL(vortex_plus_14, group_b::vortex(b.h, b.l, b.c, 14, true));
KERNEL(dkx, group_b::dkx(b.o, b.h, b.l, b.c));
KERNEL(dkx_ma_10, group_b::dkx_ma(b.o, b.h, b.l, b.c, 10));
KERNEL(ichimoku_senkou_a, group_b::ichimoku(b.h, b.l, b.c, 9, 26, 52, 2));
KERNEL(ichimoku_senkou_b, group_b::ichimoku(b.h, b.l, b.c, 9, 26, 52, 3));

// The live path: one new bar of a 10^6-bar series resumed from a saved state.
std::span<const double> all_but_last(const std::vector<double>& v) { return std::span(v).first(v.size() - 1); }

#define RESUME(name, final_expr, resume_expr)                                     \
  void BM_##name##_resume_one_bar(benchmark::State& state) {                      \
    const auto& b = tarvo::bench::bars(1'000'000);                                            \
    const std::size_t k = b.c.size() - 1;                                 \
    const auto cut = [&](const std::vector<double>& v) { return all_but_last(v); }; \
    const auto st = *(final_expr);                                                \
    for (auto _ : state) benchmark::DoNotOptimize(resume_expr);                   \
  }                                                                               \
  BENCHMARK(BM_##name##_resume_one_bar)

RESUME(efi, group_a::efi_final_state(cut(b.c), cut(b.v), 13),
       group_a::efi_resume(b.c, b.v, 13, k, st));
RESUME(mass_index, group_a::mass_index_final_state(cut(b.h), cut(b.l), 25),
       group_a::mass_index_resume(b.h, b.l, 25, k, st));
RESUME(tsi, group_a::tsi_final_state(cut(b.c), 25, 13), group_a::tsi_resume(b.c, 25, 13, k, st));
RESUME(supertrend, group_b::supertrend_final_state(cut(b.h), cut(b.l), cut(b.c), 10, 3.0),
       group_b::supertrend_resume(b.h, b.l, b.c, 10, 3.0, false, k, st));
RESUME(keltner, group_b::keltner_band_final_state(cut(b.c), cut(b.h), cut(b.l), 20, 10),
       group_b::keltner_band_resume(b.c, b.h, b.l, 20, 10, 2.0, true, k, st));
RESUME(asi, group_b::asi_final_state(cut(b.o), cut(b.h), cut(b.l), cut(b.c), 3.0),
       group_b::asi_resume(b.o, b.h, b.l, b.c, 3.0, k, st));

}  // namespace
