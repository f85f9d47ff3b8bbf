// The stochastic RSI's first read alone, asked for its states along the
// rows: each must be its line's final state over the rows before it, bit for
// bit, on every way the run forms the line (%D at its default arguments in
// one pass over the RSI, %D over %K formed in full, %K), and the values and
// final state must not change with the request.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compute/indicators/families.hpp"
#include "compute/indicators/sweeps.hpp"
#include "run_checks.hpp"
#include "table_calls.hpp"

namespace tarvo::test {
namespace {

TEST(StochRsiStatesAlong, EachIsTheFinalStateThereOnEveryPath) {
  const indicators::SweepRow* row = indicators::sweep_row("stochrsi");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->alone, nullptr);
  struct Case {
    const char* line;
    std::uint64_t rsi_n, fastk, fastd, type;
    int variant;  // random_bars': 0 clean, 1 missing in front, 2 missing inside
    bool hands_out;
    // A row whose close, and the one before's, are missing besides (0:
    // none): just before a near row, the line is NaN where a state stands.
    std::size_t missing = 0;
  };
  const Case cases[] = {
      {"d", 14, 5, 3, 0, 0, true},   // the default %D's one pass
      {"d", 14, 5, 3, 0, 1, true},   // the same, its rows counted from the first present one
      {"d", 14, 5, 3, 0, 2, true},   // a missing close: %K formed in full
      {"d", 9, 4, 3, 0, 0, true},    // a simple average over %K formed in full
      {"d", 10, 7, 4, 2, 3, true},   // a weighted one
      {"d", 3, 30, 20, 2, 0, true},  // windows longer than the RSI's period
      {"d", 5, 1, 1, 0, 0, true},    // no RSI value kept, an average of one
      {"d", 14, 5, 3, 1, 0, true},   // an exponential one, settled from its line
      {"d", 6, 3, 9, 1, 2, true},    // the same seeded late, past missing closes
      {"d", 14, 5, 3, 6, 0, true},   // KAMA, from its line's value and last anchor's window
      {"d", 6, 3, 9, 6, 1, true},
      {"d", 14, 5, 3, 6, 0, true, 1110},  // its line NaN where states stand: stepped on
      {"d", 6, 3, 9, 6, 2, true, 1498},
      {"d", 14, 5, 3, 3, 0, true},   // DEMA, from the stages its run keeps
      {"d", 6, 3, 9, 4, 2, true},    // TEMA, seeded past missing closes
      {"d", 14, 5, 3, 7, 1, true},   // MAMA, from its walk's state its run keeps
      {"d", 9, 4, 5, 8, 0, true},    // T3
      {"d", 14, 5, 3, 5, 0, true},   // a triangular one, from its walk its run keeps
      {"d", 6, 3, 9, 5, 1, true},
      {"d", 9, 4, 30, 5, 2, true},   // its first window longer than the spacing
      {"d", 5, 1, 1, 5, 2, true},    // of one: its walk keeps one first average
      {"k", 14, 5, 3, 0, 0, true},
      {"k", 6, 1, 3, 0, 1, true},
      {"k", 2, 40, 3, 0, 2, true},
  };
  for (const Case& k : cases) {
    const indicators::Indicator* e = indicators::find_indicator("stochrsi", k.line);
    ASSERT_NE(e, nullptr);
    const std::vector<Arg> args{u(k.rsi_n), u(k.fastk), u(k.fastd), u(k.type)};
    Bars b = random_bars(1500, k.variant, 90 + k.rsi_n * 3 + k.fastk);
    if (k.missing) b[3][k.missing] = b[3][k.missing - 1] = NAN;
    const auto in = entry_inputs(*e, b);
    const auto s = spans(in);
    const Call call{*e, s, args};
    const std::string where = detail::cat("stochrsi.", k.line, " ", k.rsi_n, ",", k.fastk, ",", k.fastd, ",", k.type,
                                          " variant ", k.variant);
    const kernels::StatesAlong along = asked_along(*row, call, b, k.hands_out, where);
    if (along.kept().empty()) continue;
    // The first state stands within the spacing of the first row the line
    // has one after: twice the one asked, as the line spreads its states.
    const std::size_t first = first_state_row(*e, s, args);
    EXPECT_LE(along.kept().front().first, first + 2 * 40) << where;
    EXPECT_GE(expect_states_along(along, *e, s, args, where), 1499u) << where;
    // None declined: each stands within the spacing of the one before.
    for (std::size_t j = 1; j < along.size(); ++j) EXPECT_LE(along.row(j), along.row(j - 1) + 2 * 40) << where;
  }
}

}  // namespace
}  // namespace tarvo::test
