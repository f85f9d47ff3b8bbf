// The refresh of directive trees: composed directives, operands the
// command never reads, rows cut from the front (window positions and the
// Hilbert bar parity), the forming row of a time frame, and the errors of
// writing a refresh.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compute/table_calls.hpp"
#include "resume_fixture.hpp"

namespace tarvo::directive::testing {
namespace {

using test::same_value;

// Equal as the batch gives them, bit for bit.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, size_t from, const std::string& at) {
  ASSERT_EQ(got.size(), want.size()) << at;
  for (size_t i = from; i < got.size(); ++i)
    if (!same_value(got[i], want[i])) {
      ADD_FAILURE() << at << ": bar " << i << " got " << got[i] << " want " << want[i];
      return;
    }
}

std::vector<double> batch_of(const std::string& text, const DataFrame& f) {
  return values_of(oracle::execute(f, *tree_of(text)).value());
}

std::string canonical(const std::string& text) { return stringify::stringify(*tree_of(text)); }

// Composed directives, and the ones whose seam value used to agree by
// chance: every refresh equals the batch over all bars.
TEST(RefreshTree, TailsEqualTheBatchAfterEveryAppend) {
  const char* texts[] = {"ma:5@(ema:10)", "rsi:14 - rsi:28", "close >< ma:5", "(ema:12 > ema:26) & (rsi:14 < 70)",
                         "ema:10@(ma:5)", "ma:20", "close // ma:10@tr", "-(obv) + 2 * ad", "sar * 1", "sar > close",
                         "nvi > 1000", "ad > 0", "close - ema:20", "ema:10@(rsi:14)", "ma:20@(close - open)",
                         "ma:5@close,x", "kama:10@(close * 2)", "~(close > open) | (volume > 5000)",
                         "close \\\\ ema:5", "ht_dcperiod@(close + 1)"};
  const Bars bars = test::random_bars(220, 0, 31);
  for (const char* text : texts) {
    const std::string name = canonical(text);
    DataFrame f = cached(bars, 100, text);
    size_t at = 100;
    for (size_t k : {1, 2, 7, 1, 3, 20, 1, 50}) {
      append_and_refresh(f, bars, at, at + k);
      at += k;
      expect_close(values_of(*f.column(name).value()), batch_of(text, frame_of(bars, 0, at)), 0,
                   std::string(text) + " at " + std::to_string(at));
    }
  }
}

// A written operand the command never reads is never evaluated, by the
// first evaluation or by any refresh.
TEST(RefreshTree, AnOperandTheCommandNeverReadsStaysUnevaluated) {
  const Bars bars = test::random_bars(40, 0, 3);
  DataFrame f = cached(bars, 20, "ma:5@close,x");
  for (size_t at = 20; at < 40; ++at) append_and_refresh(f, bars, at, at + 1);
  EXPECT_FALSE(f.has_stale_computed());
  expect_close(values_of(*f.column(canonical("ma:5@close,x")).value()), batch_of("ma:5", frame_of(bars, 0, 40)), 0,
               "ma:5@close,x");
}

// A written operand is evaluated afresh: a stale cached column of the same
// directive is never its input.
TEST(RefreshTree, OperandsNeverReadAStaleCachedColumn) {
  const Bars bars = test::random_bars(80, 0, 37);
  DataFrame f = cached(bars, 60, "ema:10");
  const std::string name = canonical("ma:5@(ema:10)");
  auto made = exec_resume::materialize(f, name, 14, false).value();
  ASSERT_TRUE(f.set_column(name, std::move(made.column)).has_value());
  f.set_computed(name, std::move(made.record));
  ASSERT_TRUE(f.append(frame_of(bars, 60, 64)).has_value());
  exec_resume::Refresher r(f, false);
  // Only the outer record is refreshed; "ema:10" stays stale.
  exec_resume::Evaluation fresh;
  ASSERT_TRUE(r.refresh(*f.edit_record(name), fresh).value());
  ASSERT_TRUE(exec_resume::apply_refresh_at(f, *f.column_pos(name), fresh, f.edit_record(name)));
  EXPECT_TRUE(f.has_stale_computed());
  expect_close(values_of(*f.column(name).value()), batch_of("ma:5@(ema:10)", frame_of(bars, 0, 64)), 0, name);
}

// After the frame drops rows from its front (as a windowed frame trims,
// keeping as few rows as the lookback, once its records kept the rows they
// read again), window positions stay counted from
// the first bar ever seen, the Hilbert lines keep the parity of their bars,
// and every other kernel resumes whatever the cut: even when the rows kept
// are fewer than its resume reads back.
TEST(RefreshTree, FrontCutsOfAnyLength) {
  const Bars bars = test::random_bars(260, 0, 47);
  const char* texts[] = {"maxindex:10", "minindex:7", "minmaxindex.max:12", "ht_dcperiod", "ht_sine",
                         "ht_trendline", "ht_trendmode", "mama.fama", "ema:12", "macd.signal", "rsi:14", "atr:14",
                         "adx:14", "kama:10", "sar", "close - ema:20", "ema:10@(rsi:14)", "obv", "stochrsi.d"};
  for (Storage storage : {Storage::F64, Storage::F32}) {
    for (const char* text : texts) {
      const std::string name = canonical(text);
      const uint64_t lookback = lookback::lookback(*tree_of(text)).value();
      const auto want = batch_of(text, frame_of(bars, 0, 260, storage));
      for (size_t cut : {size_t{1}, size_t{36}, size_t{37}, size_t{80}, size_t{85}, 150 - static_cast<size_t>(lookback)}) {
        const std::string at = std::string(text) + " cut " + std::to_string(cut) + (storage == Storage::F32 ? " f32" : "");
        DataFrame f = cached(bars, 150, text, storage);
        exec_resume::keep_frame_rows(f);
        f = f.slice(cut, 150);
        ASSERT_TRUE(f.is_computed(name)) << at;
        ASSERT_EQ(f.computed_record(name)->origin, cut) << at;
        append_and_refresh(f, bars, 150, 151, storage);
        append_and_refresh(f, bars, 151, 260, storage);
        const auto got = values_of(*f.column(name).value());
        for (size_t i = 150 - cut; i < got.size(); ++i)
          if (!same_value(got[i], want[i + cut])) {
            ADD_FAILURE() << at << ": bar " << i + cut << " got " << got[i] << " want " << want[i + cut];
            break;
          }
      }
    }
  }
}

// A record whose state is gone is computed anew from the frame's first row,
// its positions counted from there (origin 0).
TEST(RefreshTree, ARecomputeFromTheFirstRowCountsFromIt) {
  const Bars bars = test::random_bars(150, 0, 53);
  const std::string text = "maxindex:10";
  DataFrame f = cached(bars, 100, text).slice(37, 100);
  ASSERT_EQ(f.computed_record(text)->origin, 37u);
  append_and_refresh(f, bars, 100, 110);
  EXPECT_EQ(f.computed_record(text)->origin, 37u);
  f.edit_record(text)->rows = 0;
  f.edit_record(text)->state.reset();
  append_and_refresh(f, bars, 110, 111);
  EXPECT_EQ(f.computed_record(text)->origin, 0u);
  append_and_refresh(f, bars, 111, 130);
  expect_close(values_of(*f.column(text).value()), batch_of(text, frame_of(bars, 37, 130)), 0, "recomputed");
}

// A state is opaque: a kernel that keeps trailing slots of its own still
// resumes from it.
TEST(RefreshTree, AStateWithTrailingSlotsResumes) {
  const Bars bars = test::random_bars(90, 0, 5);
  DataFrame f = cached(bars, 60, "ema:10");
  f.edit_record("ema:10")->state->nodes.back().carry.push_back(42.0);
  append_and_refresh(f, bars, 60, 90);
  expect_close(values_of(*f.column("ema:10").value()), batch_of("ema:10", frame_of(bars, 0, 90)), 0, "ema:10");
}

// A time-framed frame folds bars into its last row: the states stand before
// it, so a fold sends each record back one row and the refresh computes the
// row again from there; a new row moves the states on.
TEST(RefreshTree, AFoldIntoTheFormingRowRecomputesThatRowOnly) {
  const Bars bars = test::random_bars(120, 0, 61);
  const char* texts[] = {"ema:12", "obv", "rsi:14", "sar", "close - ema:20", "close >< ma:5", "maxindex:10"};
  for (const char* text : texts) {
    const std::string name = canonical(text);
    DataFrame f = cached(bars, 80, text, Storage::F64, /*hold_last=*/true);
    EXPECT_EQ(f.computed_record(name)->state->held, 1u) << text;
    Bars edited = bars;
    for (size_t i = 80; i < 120; ++i) {
      // The bar opens a row, then a second bar folds into it (close last,
      // volume summed).
      EXPECT_TRUE(f.append(frame_of(bars, i, i + 1)).has_value());
      refresh_all(f, true);
      const double close = bars[3][i] + 0.25, volume = 100.0;
      const std::vector<Column> bar{Column::f64({close}), Column::f64({volume})};
      const core::FoldEntry plan[] = {{3, 0, core::FoldEntry::Last}, {4, 1, core::FoldEntry::Sum}};
      ASSERT_TRUE(f.fold_forming_row(i, bar, plan).has_value());
      ASSERT_EQ(f.computed_record(name)->rows, i) << text;
      edited[3][i] = close;
      edited[4][i] += volume;
      if (i % 3 != 0) refresh_all(f, true);  // and sometimes no read before the next bar
    }
    refresh_all(f, true);
    expect_close(values_of(*f.column(name).value()), batch_of(text, frame_of(edited, 0, 120)), 80,
                 std::string(text) + " folded");
  }
}

TEST(ApplyRefresh, ErrorsResetTheRecord) {
  DataFrame f = DataFrame::create({"high", "low", "close", "tr"},
                                  {Column::f64({4, 5}), Column::f64({1, 2}), Column::f64({3, 4}), Column::i64({0, 0})})
                    .value();
  f.set_computed("tr", {"tr", core::dataframe::TreeState{}, 1, 1, 0});
  exec_resume::Refresher r(f, false);
  exec_resume::Evaluation fresh;
  ASSERT_TRUE(r.refresh(*f.edit_record("tr"), fresh).value());
  const auto e = exec_resume::apply_refresh_at(f, 3, fresh, f.edit_record("tr")).error();
  EXPECT_EQ(e.kind, ErrorKind::TypeMismatch);
  EXPECT_EQ(f.computed_record("tr")->rows, 0u);
  EXPECT_FALSE(f.computed_record("tr")->state);
  // A stored text that no longer parses is the parser's error.
  f.set_computed("close +", {"close +", std::nullopt, 0, 1, 0});
  EXPECT_EQ(r.refresh(*f.edit_record("close +"), fresh).error().kind, ErrorKind::Syntax);
  // A record that covers the frame needs nothing.
  f.edit_record("tr")->rows = 2;
  EXPECT_FALSE(r.refresh(*f.edit_record("tr"), fresh).value());
}

}  // namespace
}  // namespace tarvo::directive::testing
