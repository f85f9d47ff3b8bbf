// Every period-taking kernel of the averages, trend, volume, momentum,
// directional, oscillator and stochastic families, fed periods near the top
// of size_t: the directive binder accepts any integer of at least 1, so a
// period + 1 or a sum of periods must never wrap into a read past the input.
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/momentum/momentum.hpp"
#include "compute/indicators/oscillators/oscillators.hpp"
#include "compute/indicators/oscillators/stochastic.hpp"
#include "compute/indicators/oscillators/walks.hpp"
#include "compute/indicators/statistic/windows.hpp"
#include "compute/indicators/trend/directional.hpp"
#include "compute/indicators/trend/macd.hpp"
#include "compute/indicators/volatility/volatility.hpp"
#include "compute/indicators/volume/volume.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/rolling.hpp"
#include "compute/kernels/walk.hpp"
#include "kernel_test_util.hpp"

namespace tarvo::indicators {
namespace {

namespace walk = tarvo::kernels::walk;

using kernels::ResumeState;
using test::V;

// One table entry: a label for failure traces and an adapter that gives kernels with different
// argument lists a single signature.
struct Row {
  std::string name;
  // The order h, l, c, v, n is fixed by the call in the test loop. Each lambda names only the
  // series it needs and leaves the others unnamed, so swapping two arguments here would still
  // compile and would feed the wrong series to the kernels.
  std::function<V(const V& h, const V& l, const V& c, const V& v, std::size_t n)> run;
};

TEST(HugePeriod, NoKernelReadsPastItsInput) {
  // Twelve bars are far fewer than any n used below, so no window of length n can ever fill.
  const V h = test::random_walk(12, 1), c = test::random_walk(12, 2), v(12, 1000.0);
  V l = h;
  // Lowering a copy of h by 1.5 keeps every low below its high. The close comes from a separate
  // walk, so nothing ties it to the range between l and h.
  for (auto& x : l) x -= 1.5;
  // It fits within twelve bars, so in kernels with several periods only the huge one is out of
  // range, and sums of the two get exercised: SIZE_MAX + 3 wraps to 2.
  const std::size_t m = 3;  // a small companion period
  // A new kernel is covered by adding a row that passes n in the period slot under test. Where
  // several slots matter, either n fills more than one, as in bbi, or there is a row per slot, as
  // in the two macd rows. The label is only for the trace: "atr" runs natr.
  const std::vector<Row> rows = {
      {"sma", [](auto&, auto&, auto& c, auto&, auto n) { return kernels::sma(c, n); }},
      {"rolling_max", [](auto&, auto&, auto& c, auto&, auto n) { return kernels::rolling_max(c, n); }},
      {"mean_std_walk", [](auto&, auto&, auto& c, auto&, auto n) { return test::mean_std_lines(c, n).second; }},
      {"MeanStdWalk", [](auto&, auto&, auto& c, auto&, auto n) { return test::walked_mean_std(c, n).second; }},
      {"ema", [](auto&, auto&, auto& c, auto&, auto n) { return ma::ema(c, n); }},
      {"wma", [](auto&, auto&, auto& c, auto&, auto n) { return ma::wma(c, n); }},
      {"hma", [](auto&, auto&, auto& c, auto&, auto n) { return ma::hma(c, n); }},
      {"alma", [](auto&, auto&, auto& c, auto&, auto n) { return ma::alma(c, n, 0.85, 6.0); }},
      {"vwma", [](auto&, auto&, auto& c, auto& v, auto n) { return ma::vwma(c, v, n); }},
      {"bbi", [m](auto&, auto&, auto& c, auto&, auto n) { return ma::bbi(c, m, n, m, n); }},
      {"tema", [](auto&, auto&, auto& c, auto&, auto n) { return ma::tema(c, n); }},
      {"t3", [](auto&, auto&, auto& c, auto&, auto n) { return ma::t3(c, n, 0.7); }},
      {"trima", [](auto&, auto&, auto& c, auto&, auto n) { return ma::trima(c, n); }},
      {"kama", [](auto&, auto&, auto& c, auto&, auto n) { return ma::kama(c, n); }},
      {"kama_final_state",
       [](auto&, auto&, auto& c, auto&, auto n) { return ma::kama_final_state(c, n).value_or(V{}); }},
      {"macd fast", [m](auto&, auto&, auto& c, auto&, auto n) { return trend::macd_histogram(c, n, m, m); }},
      {"macd signal", [m](auto&, auto&, auto& c, auto&, auto n) { return trend::macd_histogram(c, m, m, n); }},
      {"atr", [](auto& h, auto& l, auto& c, auto&, auto n) { return volatility::natr(h, l, c, n); }},
      {"adosc", [m](auto& h, auto& l, auto& c, auto& v, auto n) { return volume::adosc(h, l, c, v, n, m); }},
      {"roc", [](auto&, auto&, auto& c, auto&, auto n) { return momentum::roc(c, n); }},
      {"willr", [](auto& h, auto& l, auto& c, auto&, auto n) { return momentum::willr(h, l, c, n); }},
      {"cci", [](auto& h, auto& l, auto& c, auto&, auto n) { return momentum::cci(h, l, c, n); }},
      {"imi", [](auto& h, auto&, auto& c, auto&, auto n) { return momentum::imi(h, c, n); }},
      {"mfi", [](auto& h, auto& l, auto& c, auto& v, auto n) { return momentum::mfi(h, l, c, v, n); }},
      {"aroonosc", [](auto& h, auto& l, auto&, auto&, auto n) { return momentum::aroonosc(h, l, n); }},
      {"trix", [](auto&, auto&, auto& c, auto&, auto n) { return momentum::trix(c, n); }},
      {"ultosc", [m](auto& h, auto& l, auto& c, auto&, auto n) { return momentum::ultosc(h, l, c, m, n, m); }},
      {"adxr", [](auto& h, auto& l, auto& c, auto&, auto n) { return trend::adxr(h, l, c, n); }},
      {"plus_di", [](auto& h, auto& l, auto& c, auto&, auto n) { return trend::plus_di(h, l, c, n); }},
      {"rsi", [](auto&, auto&, auto& c, auto&, auto n) { return oscillators::rsi(c, n); }},
      {"cmo", [](auto&, auto&, auto& c, auto&, auto n) { return oscillators::cmo(c, n); }},
      {"cog", [](auto&, auto&, auto& c, auto&, auto n) { return oscillators::cog(c, n); }},
      {"hhv", [](auto&, auto&, auto& c, auto&, auto n) { return statistic::hhv(c, n); }},
      {"rci", [](auto&, auto&, auto& c, auto&, auto n) { return oscillators::rci(c, n); }},
      {"pivot", [m](auto&, auto&, auto& c, auto&, auto n) { return statistic::pivot(c, n, m, true); }},
      {"midprice", [](auto& h, auto& l, auto&, auto&, auto n) { return statistic::midprice(h, l, n); }},
      {"kdj_j", [m](auto& h, auto& l, auto& c, auto&, auto n) { return oscillators::kdj_j(h, l, c, n, m, m, 50.0); }},
      {"stoch_fastk", [](auto& h, auto& l, auto& c, auto&, auto n) { return oscillators::stoch_fastk(h, l, c, n); }},
      {"stochrsi_fastk", [m](auto&, auto&, auto& c, auto&, auto n) { return oscillators::stochrsi_fastk(c, m, n); }},
      {"stochrsi_final_state",
       [m](auto&, auto&, auto& c, auto&, auto n) {
         // n fills two period slots here, so sums of two huge periods are exercised too. A
         // declined state becomes an empty vector, which passes the size check below.
         return oscillators::stochrsi_final_state(c, m, n, true, n).value_or(V{});
       }},
  };
  // Each value targets a different overflow. SIZE_MAX + 1 and (SIZE_MAX - 1) + 2 wrap to 0,
  // doubling SIZE_MAX / 2 + 1 gives 0, and tripling SIZE_MAX / 3 + 1 gives 2. A wrapped result
  // that small would look like a period that fits in twelve bars.
  for (const std::size_t n : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX / 2 + 1, SIZE_MAX / 3 + 1})
    for (const auto& r : rows) {
      // The trace lasts for one iteration, so a failure names its own kernel and period.
      SCOPED_TRACE(r.name + " n " + std::to_string(n));
      const V out = r.run(h, l, c, v, n);
      // Only the length is compared, because kernels may answer with an empty line or a
      // full-length one. The expectation is non-fatal, so the remaining rows still run after a
      // failure.
      EXPECT_LE(out.size(), h.size());
    }
}

// Complements the table above, where value_or hides whether a state was returned. Here the
// optional results themselves must be empty.
TEST(HugePeriod, StatesAndResumesDecline) {
  const V c = test::random_walk(12, 3);
  // With fastd 2, 3 and 4, the sum (n - 1) + (fastd - 1) lands on both sides of the wrap. For
  // SIZE_MAX it gives SIZE_MAX, 0 and 1; for SIZE_MAX - 1 it gives SIZE_MAX - 1, SIZE_MAX and 0.
  // Fastd 2 is thus the case without a wrap, and must decline as well.
  for (const std::size_t n : {SIZE_MAX, SIZE_MAX - 1}) {
    SCOPED_TRACE(n);
    // A state is supplied, so the refusal has to come from the period and not from having nothing
    // to continue.
    EXPECT_FALSE(walk::resume(ma::KamaWalk{c, n, 0}, 5, 0, ResumeState{1.0, 1.0}));
    // (fastk - 1) + (fastd - 1) must not wrap to a short tail: the batch
    // line has no value, so there is no state to resume from.
    for (const std::size_t fastd : {std::size_t{2}, std::size_t{3}, std::size_t{4}})
      EXPECT_FALSE(oscillators::stochrsi_final_state(c, 3, n, true, fastd)) << fastd;
    // The same huge period goes straight through the walk, with no fastd involved, so the refusal
    // cannot depend on the sum checked above.
    EXPECT_FALSE(walk::final_state(oscillators::stochrsi_k_walk(c, 3, n)));
  }
}

}  // namespace
}  // namespace tarvo::indicators
