#pragma once
// The single lines' runs, by the folders of their kernels: ma/runs.cpp (ma,
// momentum, volatility, volume, the Keltner width), oscillators/runs.cpp
// (oscillators, window extreme positions and moments), trend/runs.cpp
// (directional movement, parabolic stops, swing totals), cycle/runs.cpp,
// candles/runs.cpp. Each gives c's line with its state from one pass, bit
// for bit its entry's batch and final state; these commands' sweeps are
// their runs alone (kLineSweeps in sweeps.hpp).
#include <vector>

#include "compute/indicators/families.hpp"

namespace tarvo::indicators {

namespace ma_runs {
std::vector<LineRun> ema_run(const Call& c);
std::vector<LineRun> smma_run(const Call& c);
std::vector<LineRun> ma_run(const Call& c);
bool ma_hands_out(const Call& c);
std::vector<LineRun> dema_run(const Call& c);
std::vector<LineRun> trima_run(const Call& c);
std::vector<LineRun> hma_run(const Call& c);
std::vector<LineRun> tema_run(const Call& c);
std::vector<LineRun> t3_run(const Call& c);
std::vector<LineRun> trix_run(const Call& c);
std::vector<LineRun> atr_run(const Call& c);
std::vector<LineRun> natr_run(const Call& c);
std::vector<LineRun> kcw_run(const Call& c);
std::vector<LineRun> obv_run(const Call& c);
std::vector<LineRun> ad_run(const Call& c);
std::vector<LineRun> apo_run(const Call& c);
std::vector<LineRun> ppo_run(const Call& c);
bool price_oscillator_hands_out(const Call& c);
std::vector<LineRun> pvt_run(const Call& c);
std::vector<LineRun> nvi_run(const Call& c);
std::vector<LineRun> pvi_run(const Call& c);
std::vector<LineRun> efi_run(const Call& c);
std::vector<LineRun> adosc_run(const Call& c);
std::vector<LineRun> kama_run(const Call& c);
std::vector<LineRun> mavp_run(const Call& c);
// Whether its lanes serve the values, and so hand out states along the rows.
bool mavp_hands_out(const Call& c);
std::vector<LineRun> tsi_run(const Call& c);
std::vector<LineRun> coppock_run(const Call& c);
std::vector<LineRun> mass_index_run(const Call& c);
}  // namespace ma_runs

namespace oscillator_runs {
std::vector<LineRun> rsi_run(const Call& c);
std::vector<LineRun> cmo_run(const Call& c);
std::vector<LineRun> dpo_run(const Call& c);
std::vector<LineRun> crsi_run(const Call& c);
std::vector<LineRun> maxindex_run(const Call& c);
std::vector<LineRun> minindex_run(const Call& c);
std::vector<LineRun> aroon_run(const Call& c);
std::vector<LineRun> aroonosc_run(const Call& c);
std::vector<LineRun> willr_run(const Call& c);
std::vector<LineRun> skew_run(const Call& c);
std::vector<LineRun> kurt_run(const Call& c);
std::vector<LineRun> sem_run(const Call& c);
// Whether the window moments hand out their states along the rows.
bool moments_hand_out(const Call& c);
}  // namespace oscillator_runs

namespace trend_runs {
std::vector<LineRun> sar_run(const Call& c);
std::vector<LineRun> sarext_run(const Call& c);
std::vector<LineRun> wad_run(const Call& c);
std::vector<LineRun> asi_run(const Call& c);
std::vector<LineRun> plus_dm_run(const Call& c);
std::vector<LineRun> minus_dm_run(const Call& c);
std::vector<LineRun> plus_di_run(const Call& c);
std::vector<LineRun> minus_di_run(const Call& c);
std::vector<LineRun> dx_run(const Call& c);
std::vector<LineRun> adx_run(const Call& c);
std::vector<LineRun> adxr_run(const Call& c);
}  // namespace trend_runs

namespace cycle_runs {
std::vector<LineRun> ht_dcperiod_run(const Call& c);
std::vector<LineRun> ht_dcphase_run(const Call& c);
std::vector<LineRun> ht_trendline_run(const Call& c);
std::vector<LineRun> ht_trendmode_run(const Call& c);
}  // namespace cycle_runs

namespace candle_runs {
// A candle pattern's line (none for the bar colours, which keep no state).
std::vector<LineRun> pattern_run(const Call& c);
// Whether its run hands out states along the rows: a pattern's does.
bool hands_out(const Call& c);
}  // namespace candle_runs

}  // namespace tarvo::indicators
