// A record refreshed bar after bar with the hint a live loop keeps: where
// the refresh goes on from the record's own node over the frame's columns,
// and where it takes the step's general course (converted inputs, a Hilbert
// line, a composed directive), every refresh equals the batch bit for bit,
// also after the frame's layout moves the columns the hint points at.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "compute/table_calls.hpp"
#include "resume_fixture.hpp"

namespace tarvo::directive::testing {
namespace {

using test::same_value;

// The frame with its columns in another order (the hinted positions move),
// the record of `name` kept.
DataFrame reordered(const DataFrame& f, const std::string& name) {
  std::vector<std::string> names(f.names().rbegin(), f.names().rend());
  DataFrame g = f.select(names).value();
  g.set_computed(name, *f.computed_record(name));
  return g;
}

TEST(RefreshLive, AHintKeptAcrossBarsAndLayoutsGivesTheBatch) {
  struct Case {
    const char* text;
    Storage storage;
  };
  const Case cases[] = {
      {"ma:20", Storage::F64},           // a window line
      {"ema:10", Storage::F64},          // a stateful line
      {"atr:14", Storage::F64},          // three inputs
      {"obv", Storage::F64},             // a name bound as its command
      {"macd.signal", Storage::F64},     // a line of a multi-line command
      {"stochrsi.d", Storage::F64},      // a line that keeps its inputs' rows
      {"ht_trendline", Storage::F64},    // alternates on the bar's parity
      {"ema:10", Storage::Mixed},        // float64 input beside converted ones
      {"atr:14", Storage::Mixed},        // converted inputs
      {"ema:10 - ma:5", Storage::F64},   // composed
  };
  const Bars bars = test::random_bars(320, 0, 41);
  for (const Case& c : cases) {
    const std::string name = stringify::stringify(*tree_of(c.text));
    DataFrame f = cached(bars, 150, c.text, c.storage);
    exec_resume::RefreshHint hint;
    size_t at = 150;
    int round = 0;
    for (size_t k : {1, 1, 2, 1, 1, 30, 1, 1, 5, 1}) {
      ASSERT_TRUE(f.append(frame_of(bars, at, at + k, c.storage)).has_value());
      at += k;
      if (++round % 4 == 0) f = reordered(f, name);
      core::ComputedMeta* rec = f.edit_record(name);
      ASSERT_NE(rec, nullptr) << c.text;
      exec_resume::Refresher r(f, false);
      exec_resume::Evaluation fresh;
      auto stale = r.refresh(*rec, fresh, &hint);
      ASSERT_TRUE(stale.has_value()) << c.text << ": " << stale.error().text;
      ASSERT_TRUE(*stale) << c.text;
      ASSERT_TRUE(exec_resume::apply_refresh_at(f, *f.column_pos(name), fresh, rec).has_value()) << c.text;
      EXPECT_EQ(rec->rows, at) << c.text;
      const auto got = values_of(*f.column(name).value());
      const auto want = values_of(oracle::execute(frame_of(bars, 0, at, c.storage), *tree_of(c.text)).value());
      ASSERT_EQ(got.size(), want.size()) << c.text;
      for (size_t i = 0; i < got.size(); ++i)
        if (!same_value(got[i], want[i])) {
          ADD_FAILURE() << c.text << " at " << at << ": bar " << i << " got " << got[i] << " want " << want[i];
          break;
        }
    }
  }
}

// Every refresh, the live case (the record's own node moved on in place,
// its rows handed out) and the step's general course (evaluate, which never
// takes the live case) going on from a copy of the same state give the same
// rows and leave the same node, bit for bit: one builder makes both.
TEST(RefreshLive, TheLiveCaseLeavesTheNodeOfTheGeneralCourse) {
  const char* const texts[] = {"ma:20", "ema:10", "atr:14", "obv", "macd.signal", "stochrsi.d", "boll.upper",
                               "adx:14", "kdj.j", "willr:14"};
  auto bits = [](const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  };
  const Bars bars = test::random_bars(260, 1, 17);
  for (const char* text : texts) {
    const std::string name = stringify::stringify(*tree_of(text));
    DataFrame f = cached(bars, 150, text);
    const exec_resume::Plan& plan = *exec_resume::plan_of(name).value();
    exec_resume::RefreshHint hint;
    size_t at = 150;
    for (size_t k : {1, 1, 3, 1, 40, 1}) {
      ASSERT_TRUE(f.append(frame_of(bars, at, at + k)).has_value());
      core::ComputedMeta* rec = f.edit_record(name);
      ASSERT_TRUE(rec && rec->state) << text;
      const core::dataframe::TreeState copy = *rec->state;
      exec_resume::Evaluation general;
      ASSERT_TRUE(exec_resume::evaluate(f, plan, &copy, at, rec->origin, false, general).has_value()) << text;
      EXPECT_EQ(general.from, at) << text << ": the general course went on from the state";
      exec_resume::Refresher r(f, false);
      exec_resume::Evaluation live;
      ASSERT_TRUE(r.refresh(*rec, live, &hint).value_or(false)) << text;
      const std::vector<double> live_rows =
          live.rows ? values_of(*live.rows)
                    : std::vector<double>(live.values.begin() + static_cast<std::ptrdiff_t>(live.skip), live.values.end());
      EXPECT_TRUE(bits(live_rows, values_of(*general.rows))) << text << " at " << at;
      ASSERT_EQ(rec->state->nodes.size(), general.state.nodes.size()) << text;
      EXPECT_EQ(rec->state->held, general.state.held) << text;
      for (size_t i = 0; i < general.state.nodes.size(); ++i) {
        EXPECT_TRUE(bits(rec->state->nodes[i].carry, general.state.nodes[i].carry)) << text << " at " << at;
        EXPECT_TRUE(bits(rec->state->nodes[i].tail, general.state.nodes[i].tail)) << text << " at " << at;
      }
      ASSERT_TRUE(exec_resume::apply_refresh_at(f, *f.column_pos(name), live, rec).has_value()) << text;
      at += k;
    }
  }
}

}  // namespace
}  // namespace tarvo::directive::testing
