/*
 * Maps each command to the functions that can compute its lines together, singly or as a
 * remainder. A slot left null means there is no such sweep, and sweeps.cpp chooses by the slots
 * that are set: alone for a line by itself, or combined where there is none; rest for the lines
 * not yet current; then wide before combined for all lines, a step that solo bars. The templates
 * narrow, sweep and rest bring functions of other shapes to the slots' signatures. states_along
 * counts only beside an alone sweep, and both it and swept_along are asked per Call, since the
 * answer may turn on the arguments.
 */
#pragma once
// Every command's sweeps (families.hpp), one row per command: the functions,
// declared by the files that keep them, and the rows. The table holds each
// row's command to be one of its commands, and no command to have two rows,
// when it compiles (table.cpp); sweep_row finds a row by its command
// (sweeps.cpp).
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "compute/indicators/families.hpp"
#include "compute/indicators/line_runs.hpp"

namespace tarvo::indicators {

// A wide sweep over c's own inputs alone: the lines that read other inputs
// are left out.
template <WideSweepFn Wide>
std::vector<LineRun> narrow(const Call& c) {
  // Columns that c's entry does not read stay as DefaultColumns makes them. From donchian's lower
  // line only Low is filled; from its main line, High and Low.
  DefaultColumns cols;
  // Both sizes bound k, so a Call holding fewer series than its entry names is not read past its
  // end. An input after Volume in the enum is passed over and not used as an index.
  for (std::size_t k = 0; k < c.entry.inputs.size() && k < c.inputs.size(); ++k)
    if (c.entry.inputs[k] <= Input::Volume) cols.by_input[static_cast<std::size_t>(c.entry.inputs[k])] = c.inputs[k];
  return Wide(c, cols);
}

// One line of a multi-line command alone (alone_sweeps.cpp), where the
// command's combined sweep costs more than that line: own_forms is the entry's
// batch and final state, for the lines whose final state reads only the last
// rows.
std::vector<LineRun> own_forms(const Call& c);
// The row is solo with no rest, so first_read_sweeps runs this for a line read by itself and
// returns no lines once siblings are current. At the default period of 20 the table's lookbacks
// are 2 * 19 = 38 for the momentum line and 20 for the on line.
std::vector<LineRun> ttm_squeeze_alone(const Call& c);
// The k line has no m2, so init is argument 2 there but argument 3 on d and j: the index to read
// depends on c.entry.line.
std::vector<LineRun> kdj_alone(const Call& c);
// supertrend is a pair, so first_read_sweeps comes here only when it has no sibling columns; with
// columns and nothing current it sweeps both lines through combined.
std::vector<LineRun> supertrend_alone(const Call& c);
std::vector<LineRun> stochf_alone(const Call& c);
// Asked per Call and not per command: in the table stochf's d line is a walk with a final state,
// while its k line has a batch alone.
bool stochf_hands_out(const Call& c);
std::vector<LineRun> stoch_alone(const Call& c);
bool stoch_hands_out(const Call& c);
// Both dma lines use the table's macdext kernels with average type 0. At the defaults 10, 50 and
// 10 the lookbacks are 49 for the main line and 50 + 10 - 2 = 58 for ama.
std::vector<LineRun> dma_alone(const Call& c);
std::vector<LineRun> stochrsi_alone(const Call& c);
bool stochrsi_hands_out(const Call& c);
std::vector<LineRun> stoch_momentum_alone(const Call& c);
// stoch_momentum is not a pair, so states_out does not reach this; sweep_hands_out_states does,
// passing on its caller's current lines unchanged. The same goes for the four below.
bool stoch_momentum_swept_along(const Call& c, std::span<const CurrentLine> current);
bool stoch_swept_along(const Call& c, std::span<const CurrentLine> current);
bool stochf_swept_along(const Call& c, std::span<const CurrentLine> current);
bool stochrsi_swept_along(const Call& c, std::span<const CurrentLine> current);
bool dma_swept_along(const Call& c, std::span<const CurrentLine> current);

// The multi-line commands whose lines read different inputs (families.cpp).
namespace families {
// A Call for macd's main line has two arguments, so c.n(2) gives 0 there and not a signal period.
// With 12, 26 and 9 the lookbacks are 25 for the main line and 26 + 9 - 2 = 33 for histogram and
// signal.
std::vector<LineRun> macd_sweep(const Call& c, const DefaultColumns& cols);
// The periods 12 and 26 are not arguments here: the signal period is argument 0 of the histogram
// and signal lines, and the main line has none. A signal period of 9 gives a lookback of 9 + 24 =
// 33, the same as macd's.
std::vector<LineRun> macdfix_sweep(const Call& c, const DefaultColumns& cols);
// The alone sweep of both macd and macdfix, so an argument's place depends on the command: the
// signal period is argument 2 in macd and argument 0 in macdfix.
std::vector<LineRun> macd_alone(const Call& c);
bool macd_swept_along(const Call& c, std::span<const CurrentLine> current);
bool macdext_swept_along(const Call& c, std::span<const CurrentLine> current);
// first_read_sweeps calls a rest sweep with at least one line current. No row of kFamilies is
// solo, so where a rest sweep returns no lines the wide sweep computes the command instead.
std::vector<LineRun> macd_rest(const Call& c, const DefaultColumns& cols, std::span<const CurrentLine> current);
std::vector<LineRun> macdfix_rest(const Call& c, const DefaultColumns& cols, std::span<const CurrentLine> current);
// The main entry has the period alone. A band's multiplier is argument 1, which c.f(1) gives as 0
// from a main-line Call.
std::vector<LineRun> boll_sweep(const Call& c, const DefaultColumns& cols);
std::vector<LineRun> boll_rest(const Call& c, const DefaultColumns& cols, std::span<const CurrentLine> current);
// With no alone or rest in the row, a single line takes this sweep narrowed. From the main line
// that sets Close only, from a band High and Low only, which decides the lines it can reach.
std::vector<LineRun> accbands_sweep(const Call& c, const DefaultColumns& cols);
std::vector<LineRun> donchian_sweep(const Call& c, const DefaultColumns& cols);
std::vector<LineRun> donchian_rest(const Call& c, const DefaultColumns& cols, std::span<const CurrentLine> current);
// The average types sit between the periods: fast period 0, its type 1, slow period 2, its type 3.
// Histogram and signal add the signal period and type as 4 and 5.
std::vector<LineRun> macdext_sweep(const Call& c, const DefaultColumns& cols);
std::vector<LineRun> macdext_alone(const Call& c);
bool macdext_hands_out(const Call& c);
// The states_along of macdext_alone: states_out answers Asked only where this is true, so the two
// must agree for each Call. The average types are arguments here, unlike in macd, whose row
// answers always.
bool macdext_alone_hands_out(const Call& c);
std::vector<LineRun> macdext_rest(const Call& c, const DefaultColumns& cols, std::span<const CurrentLine> current);
std::vector<LineRun> keltner_sweep(const Call& c, const DefaultColumns& cols);
// A wide function in the alone slot, put there through narrow, so it sees only the inputs of the
// line asked for: Close for the main line, High, Low and Close for a band.
std::vector<LineRun> keltner_alone_wide(const Call& c, const DefaultColumns& cols);
// The row names this, narrowed, as alone as well as combined. states_out answers Asked only for a
// row with an alone sweep, so without that entry its states_along would go unread.
std::vector<LineRun> minmaxindex_sweep(const Call& c, const DefaultColumns& cols);
}  // namespace families

// The multi-line commands whose lines read c's own inputs
// (families_more.cpp): a Fill writes the lines of a Family from their shared
// core, false where it cannot serve them.
namespace families_more {
// Only references to Family are passed in this header, so the declaration is enough and its
// members stay out of view of the includers.
class Family;
using Fill = bool (*)(Family&);
// Every line of c's command (c's own only, `alone`), or none.
std::vector<LineRun> filled(const Call& c, Fill fill, bool alone);
// The lines `current` does not hold: the current ones' values and states
// stand for what they would compute.
std::vector<LineRun> filled_rest(const Call& c, std::span<const CurrentLine> current, Fill fill);

// F is a template argument, so each fill gets a function of its own with the signature a row's
// slot takes, and the row carries no further data.
template <Fill F, bool Alone = false>
std::vector<LineRun> sweep(const Call& c) {
  return filled(c, F, Alone);
}
// The columns are unnamed because these lines read c's own inputs; the parameter stays so that the
// signature matches the rest sweeps of families.
template <Fill F>
std::vector<LineRun> rest(const Call& c, const DefaultColumns&, std::span<const CurrentLine> current) {
  return filled_rest(c, current, F);
}

// The k line takes the slowd arguments too, though its lookback does not read them, so both lines
// share one layout: 0 is fastk, 1 and 2 slowk, 3 and 4 slowd.
bool stoch(Family& f);
bool stoch_rest(Family& f);
bool stochf(Family& f);
// stochf is solo, so when its rest sweep yields no lines first_read_sweeps returns none and does
// not go on to combined.
bool stochf_rest(Family& f);
bool stochrsi(Family& f);
bool stochrsi_rest(Family& f);
// mama has no alone sweep, so even a line asked for by itself runs this one, and states_out
// answers InLines. ht_phasor is set up the same way.
bool mama(Family& f);
bool mama_rest(Family& f);
bool ht_sine(Family& f);
// Serves two slots: alone, with Alone set to true, and rest. In a pair the line asked for and the
// line not yet current are each a single line.
bool ht_sine_alone(Family& f);
bool ht_phasor(Family& f);
bool ht_phasor_rest(Family& f);
bool kdj(Family& f);
bool kdj_rest(Family& f);
bool supertrend(Family& f);
bool supertrend_rest(Family& f);
// The table keeps one state for both lines, the signal's stage in it. At the defaults 10, 3 and 3
// the lookbacks are 9 + 2 * 2 = 13 for the index and 15 for the signal.
bool stoch_momentum(Family& f);
// Shares its name with the function outside this namespace that takes a Call; the row's alone slot
// names that outer one.
bool stoch_momentum_alone(Family& f);
bool stoch_momentum_rest(Family& f);
bool dma(Family& f);
bool dma_rest(Family& f);
// The main line has no parameters. The ma line's period is argument 0, which a main-line Call
// gives as 0.
bool dkx(Family& f);
bool dkx_rest(Family& f);
bool vortex(Family& f);
// The fill of both combined and rest. The lines start far apart: with 9, 26 and 52 the lookbacks
// are chikou 0, tenkan 8, kijun 25, senkou_a 51 and senkou_b 77.
bool ichimoku(Family& f);
// At the default period of 10 the lookbacks are 12 for the main line and 15 for the signal.
bool relative_vigor(Family& f);
bool relative_vigor_rest(Family& f);
bool ttm_squeeze(Family& f);
// Solo with no alone or rest: a line by itself takes this whole sweep as its own, and
// first_read_sweeps returns nothing once siblings are current. The same holds for cdp.
bool pivot_points(Family& f);
bool cdp(Family& f);
// Neither solo nor given a rest sweep, so with one of its six lines current the whole sweep still
// runs.
bool mike(Family& f);
}  // namespace families_more

// The multi-line commands whose lines read different inputs: each has a
// wide sweep.
inline constexpr SweepRow kFamilies[] = {
    {.command = "macd",
     .combined = narrow<families::macd_sweep>,
     .wide = families::macd_sweep,
     .alone = families::macd_alone,
     .rest = families::macd_rest,
     .states_along = always,
     .swept_along = families::macd_swept_along},
    {.command = "macdfix",
     .combined = narrow<families::macdfix_sweep>,
     .wide = families::macdfix_sweep,
     .alone = families::macd_alone,
     .rest = families::macdfix_rest,
     .states_along = always,
     .swept_along = families::macd_swept_along},
    {.command = "boll",
     .combined = narrow<families::boll_sweep>,
     .wide = families::boll_sweep,
     .alone = own_forms,
     .rest = families::boll_rest},
    {.command = "accbands", .combined = narrow<families::accbands_sweep>, .wide = families::accbands_sweep},
    {.command = "donchian",
     .combined = narrow<families::donchian_sweep>,
     .wide = families::donchian_sweep,
     .rest = families::donchian_rest},
    {.command = "macdext",
     .combined = narrow<families::macdext_sweep>,
     .wide = families::macdext_sweep,
     .alone = families::macdext_alone,
     .rest = families::macdext_rest,
     .states_along = families::macdext_alone_hands_out,
     .swept_along = families::macdext_swept_along},
    {.command = "keltner",
     .combined = narrow<families::keltner_sweep>,
     .wide = families::keltner_sweep,
     .alone = narrow<families::keltner_alone_wide>,
     .states_along = always,
     .swept_along = always},
    {.command = "minmaxindex",
     .combined = narrow<families::minmaxindex_sweep>,
     .wide = families::minmaxindex_sweep,
     .alone = narrow<families::minmaxindex_sweep>,
     .states_along = always,
     .swept_along = always},
};

// The multi-line commands whose lines read c's own inputs.
inline constexpr SweepRow kMoreFamilies[] = {
    {.command = "stoch",
     .combined = families_more::sweep<families_more::stoch>,
     .alone = stoch_alone,
     .rest = families_more::rest<families_more::stoch_rest>,
     .states_along = stoch_hands_out,
     .swept_along = stoch_swept_along},
    {.command = "stochf",
     .combined = families_more::sweep<families_more::stochf>,
     .alone = stochf_alone,
     .solo = true,
     .rest = families_more::rest<families_more::stochf_rest>,
     .states_along = stochf_hands_out,
     .swept_along = stochf_swept_along},
    {.command = "stochrsi",
     .combined = families_more::sweep<families_more::stochrsi>,
     .alone = stochrsi_alone,
     .rest = families_more::rest<families_more::stochrsi_rest>,
     .states_along = stochrsi_hands_out,
     .swept_along = stochrsi_swept_along},
    {.command = "mama",
     .combined = families_more::sweep<families_more::mama>,
     .rest = families_more::rest<families_more::mama_rest>,
     .pair = true,
     .swept_along = always},
    {.command = "ht_sine",
     .combined = families_more::sweep<families_more::ht_sine>,
     .alone = families_more::sweep<families_more::ht_sine_alone, true>,
     .rest = families_more::rest<families_more::ht_sine_alone>,
     .pair = true,
     .states_along = always,
     .swept_along = always},
    {.command = "ht_phasor",
     .combined = families_more::sweep<families_more::ht_phasor>,
     .rest = families_more::rest<families_more::ht_phasor_rest>,
     .pair = true,
     .swept_along = always},
    {.command = "kdj",
     .combined = families_more::sweep<families_more::kdj>,
     .alone = kdj_alone,
     .rest = families_more::rest<families_more::kdj_rest>,
     .states_along = always,
     .swept_along = always},
    {.command = "supertrend",
     .combined = families_more::sweep<families_more::supertrend>,
     .alone = supertrend_alone,
     .rest = families_more::rest<families_more::supertrend_rest>,
     .pair = true,
     .states_along = always,
     .swept_along = always},
    {.command = "stoch_momentum",
     .combined = families_more::sweep<families_more::stoch_momentum>,
     .alone = stoch_momentum_alone,
     .rest = families_more::rest<families_more::stoch_momentum_rest>,
     .states_along = always,
     .swept_along = stoch_momentum_swept_along},
    {.command = "dma",
     .combined = families_more::sweep<families_more::dma>,
     .alone = dma_alone,
     .rest = families_more::rest<families_more::dma_rest>,
     .states_along = always,
     .swept_along = dma_swept_along},
    {.command = "dkx",
     .combined = families_more::sweep<families_more::dkx>,
     .alone = own_forms,
     .rest = families_more::rest<families_more::dkx_rest>},
    {.command = "vortex", .combined = families_more::sweep<families_more::vortex>, .alone = own_forms, .solo = true},
    {.command = "ichimoku",
     .combined = families_more::sweep<families_more::ichimoku>,
     .rest = families_more::rest<families_more::ichimoku>},
    {.command = "relative_vigor",
     .combined = families_more::sweep<families_more::relative_vigor>,
     .alone = own_forms,
     .rest = families_more::rest<families_more::relative_vigor_rest>},
    {.command = "ttm_squeeze",
     .combined = families_more::sweep<families_more::ttm_squeeze>,
     .alone = ttm_squeeze_alone,
     .solo = true},
    {.command = "pivot_points", .combined = families_more::sweep<families_more::pivot_points>, .solo = true},
    {.command = "cdp", .combined = families_more::sweep<families_more::cdp>, .solo = true},
    {.command = "mike", .combined = families_more::sweep<families_more::mike>},
};

// The single lines: each its `alone` sweep only, the line's run.
inline constexpr SweepRow kLineSweeps[] = {
    {.command = "ema", .alone = ma_runs::ema_run, .states_along = always},
    {.command = "smma", .alone = ma_runs::smma_run, .states_along = always},
    {.command = "ma", .alone = ma_runs::ma_run, .states_along = ma_runs::ma_hands_out},
    {.command = "dema", .alone = ma_runs::dema_run, .states_along = always},
    {.command = "trima", .alone = ma_runs::trima_run},
    {.command = "hma", .alone = ma_runs::hma_run},
    {.command = "tema", .alone = ma_runs::tema_run, .states_along = always},
    {.command = "t3", .alone = ma_runs::t3_run, .states_along = always},
    {.command = "trix", .alone = ma_runs::trix_run, .states_along = always},
    {.command = "atr", .alone = ma_runs::atr_run, .states_along = always},
    {.command = "natr", .alone = ma_runs::natr_run, .states_along = always},
    {.command = "kcw", .alone = ma_runs::kcw_run, .states_along = always},
    {.command = "obv", .alone = ma_runs::obv_run, .states_along = always},
    {.command = "ad", .alone = ma_runs::ad_run, .states_along = always},
    {.command = "apo", .alone = ma_runs::apo_run, .states_along = ma_runs::price_oscillator_hands_out},
    {.command = "ppo", .alone = ma_runs::ppo_run, .states_along = ma_runs::price_oscillator_hands_out},
    {.command = "pvt", .alone = ma_runs::pvt_run, .states_along = always},
    {.command = "nvi", .alone = ma_runs::nvi_run, .states_along = always},
    {.command = "pvi", .alone = ma_runs::pvi_run, .states_along = always},
    {.command = "efi", .alone = ma_runs::efi_run, .states_along = always},
    {.command = "adosc", .alone = ma_runs::adosc_run, .states_along = always},
    {.command = "kama", .alone = ma_runs::kama_run, .states_along = always},
    {.command = "mavp", .alone = ma_runs::mavp_run, .states_along = ma_runs::mavp_hands_out},
    {.command = "tsi", .alone = ma_runs::tsi_run, .states_along = always},
    {.command = "coppock", .alone = ma_runs::coppock_run},
    {.command = "mass_index", .alone = ma_runs::mass_index_run, .states_along = always},
    {.command = "rsi", .alone = oscillator_runs::rsi_run, .states_along = always},
    {.command = "cmo", .alone = oscillator_runs::cmo_run, .states_along = always},
    {.command = "dpo", .alone = oscillator_runs::dpo_run},
    {.command = "crsi", .alone = oscillator_runs::crsi_run, .states_along = always},
    {.command = "maxindex", .alone = oscillator_runs::maxindex_run, .states_along = always},
    {.command = "minindex", .alone = oscillator_runs::minindex_run, .states_along = always},
    {.command = "aroon", .alone = oscillator_runs::aroon_run, .states_along = always},
    {.command = "aroonosc", .alone = oscillator_runs::aroonosc_run, .states_along = always},
    {.command = "willr", .alone = oscillator_runs::willr_run},
    {.command = "skew", .alone = oscillator_runs::skew_run, .states_along = oscillator_runs::moments_hand_out},
    {.command = "kurt", .alone = oscillator_runs::kurt_run, .states_along = oscillator_runs::moments_hand_out},
    {.command = "sem", .alone = oscillator_runs::sem_run, .states_along = oscillator_runs::moments_hand_out},
    {.command = "sar", .alone = trend_runs::sar_run, .states_along = always},
    {.command = "sarext", .alone = trend_runs::sarext_run, .states_along = always},
    {.command = "wad", .alone = trend_runs::wad_run, .states_along = always},
    {.command = "asi", .alone = trend_runs::asi_run, .states_along = always},
    {.command = "plus_dm", .alone = trend_runs::plus_dm_run, .states_along = always},
    {.command = "minus_dm", .alone = trend_runs::minus_dm_run, .states_along = always},
    {.command = "plus_di", .alone = trend_runs::plus_di_run, .states_along = always},
    {.command = "minus_di", .alone = trend_runs::minus_di_run, .states_along = always},
    {.command = "dx", .alone = trend_runs::dx_run, .states_along = always},
    {.command = "adx", .alone = trend_runs::adx_run, .states_along = always},
    {.command = "adxr", .alone = trend_runs::adxr_run, .states_along = always},
    {.command = "ht_dcperiod", .alone = cycle_runs::ht_dcperiod_run, .states_along = always},
    {.command = "ht_dcphase", .alone = cycle_runs::ht_dcphase_run, .states_along = always},
    {.command = "ht_trendline", .alone = cycle_runs::ht_trendline_run, .states_along = always},
    {.command = "ht_trendmode", .alone = cycle_runs::ht_trendmode_run, .states_along = always},
    {.command = "style", .alone = candle_runs::pattern_run, .states_along = candle_runs::hands_out},
};

// The lookup in sweeps.cpp and the compile-time checks in table.cpp both walk these lists, so rows
// in a list left out here are neither found nor checked. The order of the lists does not affect
// the lookup, which sorts the rows. The size is written out, so a fourth list needs it raised.
inline constexpr std::array<std::span<const SweepRow>, 3> kSweepLists{kFamilies, kMoreFamilies, kLineSweeps};

}  // namespace tarvo::indicators
