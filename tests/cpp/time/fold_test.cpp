// Live folding: bars folded one by one, or a few at a time, into a
// time-framed frame give the bars of a bulk cumulation; the fold plan, the
// seeded forming bar, cached directive records, and refused appends that
// leave the frame as it was.
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "time/cumulate.hpp"
#include "time/fold.hpp"
#include "time/time_fixture.hpp"

namespace tarvo::time {
namespace {

using namespace testing;

enum class Start {
  Empty,      // a frame with no rows
  Cumulated,  // a cumulated prefix with its forming bars, as cumulate() leaves it
  Seeded,     // a cumulated prefix without forming bars, as time_frame= builds it
};

struct Live {
  DataFrame frame;
  TfState state;
};

// Folds bars [0, n) into a frame of time frame `tf`: the first `k` in bulk
// for the cumulated starts, the rest in chunks of up to `chunk` rows.
Live fold_feed(const Bars& b, TimeFrame tf, Tz tz, bool text, const AggSpec& spec, Start start, size_t k, size_t chunk,
              uint64_t seed) {
  Live live{b.rows(0, 0, tz, text), TfState{.spec = spec, .time_frame = tf}};
  size_t from = 0;
  if (start != Start::Empty) {
    Cumulator c{.spec = spec, .time_frame = tf};
    EXPECT_TRUE(c.append(b.rows(0, k, tz, text)));
    live.frame = c.frame().value();
    if (start == Start::Cumulated) live.state.forming = c.forming;
    from = k;
  }
  std::mt19937_64 rng(seed);
  while (from < b.size()) {
    const size_t to = std::min(b.size(), from + 1 + rng() % chunk);
    const auto r = fold_append(live.frame, live.state, b.rows(from, to, tz, text));
    EXPECT_TRUE(r) << (r ? "" : r.error().text);
    if (!r) break;
    from = to;
  }
  return live;
}

TEST(FoldAppend, LiveBarsEqualTheBulkCumulation) {
  struct FeedCase {
    const char* zone;
    const char* start;
  };
  const FeedCase feeds[] = {{"naive", "2024-02-28 21:00:00"},
                            {"America/New_York", "2024-03-09 23:00:00"},
                            {"America/New_York", "2024-11-02 23:30:00"}};
  struct Way {
    Start start;
    size_t chunk;
    bool text;  // a str column: kept (first) or written cell by cell (last)
    Agg venue = Agg::First;
  };
  const Way ways[] = {{Start::Empty, 1, false},         {Start::Empty, 5, false},
                      {Start::Cumulated, 1, false},     {Start::Seeded, 1, false},
                      {Start::Empty, 1, true},          {Start::Cumulated, 3, true},
                      {Start::Empty, 1, true, Agg::Last}, {Start::Seeded, 2, true, Agg::Last}};
  const TimeFrame frames[] = {TimeFrame::m1, TimeFrame::m5, TimeFrame::H1, TimeFrame::H2,
                              TimeFrame::D1, TimeFrame::W1, TimeFrame::M1};
  for (const auto& f : feeds) {
    const Tz tz = zone(f.zone);
    const Bars bars = feed(at(f.start), 1200, 11);
    // A prefix that does not end inside a run of re-sent bars: the seeded
    // start only sees the prefix's bar, not its rows.
    size_t k = bars.size() / 3;
    while (bars.ts[k] == bars.ts[k - 1]) ++k;
    for (const TimeFrame tf : frames) {
      for (const auto& w : ways) {
        SCOPED_TRACE(std::string(f.zone) + " " + f.start + " " + std::string(tf.label()) + " start " +
                     std::to_string(int(w.start)) + " chunk " + std::to_string(w.chunk) + (w.text ? " text" : ""));
        AggSpec spec = bar_spec();
        spec.map["venue"] = w.venue;
        const Live live = fold_feed(bars, tf, tz, w.text, spec, w.start, k, w.chunk, 5);
        expect_same_frame(live.frame, ref_cumulate(bars, tf, tz, spec, w.text));
        // Minute bars into 1m frames only ever open periods or re-send.
        if (tf != TimeFrame::m1) {
          ASSERT_TRUE(live.state.plan.has_value());
          EXPECT_EQ(live.state.plan->cells.size(), w.text && w.venue == Agg::Last ? 1u : 0u);
        }
      }
    }
  }
}

DataFrame ohlcv(std::vector<int64_t> ts, std::vector<std::array<double, 5>> rows) {
  std::vector<double> c[5];
  for (const auto& r : rows)
    for (int j = 0; j < 5; ++j) c[j].push_back(r[j]);
  return frame({{"open", Column::f64(c[0])},
                {"high", Column::f64(c[1])},
                {"low", Column::f64(c[2])},
                {"close", Column::f64(c[3])},
                {"volume", Column::f64(c[4])}},
               std::move(ts), Tz::utc());
}

TEST(FoldAppend, FifteenMinuteBarFromMinuteBars) {
  auto t = [](int minute) { return at("2024-03-15 09:00:00") + minute * 60'000'000'000; };
  DataFrame f = ohlcv({}, {});
  TfState st{.spec = AggSpec::with_defaults(), .time_frame = TimeFrame::m15};

  ASSERT_TRUE(fold_append(f, st, ohlcv({t(0)}, {{10, 11, 9, 10.5, 100}})));
  ASSERT_TRUE(fold_append(f, st, ohlcv({t(1), t(2)}, {{10.5, 12, 10, 11, 200}, {11, 11.5, 8, 9, 300}})));
  expect_same_frame(f, ohlcv({t(0)}, {{10, 12, 8, 9, 600}}));

  // A new period adds a row; the forming bars are only its own.
  ASSERT_TRUE(fold_append(f, st, ohlcv({t(15)}, {{20, 21, 19, 20, 50}})));
  expect_same_frame(f, ohlcv({t(0), t(15)}, {{10, 12, 8, 9, 600}, {20, 21, 19, 20, 50}}));
  EXPECT_EQ(labels(*st.forming), std::vector<int64_t>{t(15)});

  // Re-sent: replaces the bar, volume is not counted twice.
  ASSERT_TRUE(fold_append(f, st, ohlcv({t(15)}, {{20, 22, 19, 21, 70}})));
  expect_same_frame(f, ohlcv({t(0), t(15)}, {{10, 12, 8, 9, 600}, {20, 22, 19, 21, 70}}));
  EXPECT_EQ(st.forming->height(), 1u);

  // Two rows with one timestamp in one append: the second replaces the first.
  ASSERT_TRUE(fold_append(f, st, ohlcv({t(16), t(16)}, {{21, 30, 5, 25, 1000}, {21, 23, 18, 22, 5}})));
  expect_same_frame(f, ohlcv({t(0), t(15)}, {{10, 12, 8, 9, 600}, {20, 23, 18, 22, 75}}));
  ASSERT_TRUE(st.plan);
  EXPECT_EQ(st.plan->entries.size(), 5u);

  // Nothing to append changes nothing.
  ASSERT_TRUE(fold_append(f, st, ohlcv({}, {})));
  EXPECT_EQ(f.height(), 2u);

  // A new column gives the frame a new name list: the next bar rebuilds the
  // plan, and folds the column the bar now carries.
  ASSERT_TRUE(f.set_column("extra", Column::f64({1.0, 2.0})));
  auto bar = ohlcv({t(17)}, {{22, 24, 17, 23, 5}});
  ASSERT_TRUE(bar.set_column("extra", Column::f64({3.0})));
  ASSERT_TRUE(fold_append(f, st, bar));
  EXPECT_EQ(st.plan->target_names, f.shared_names());
  EXPECT_EQ(f64_at(f, "extra", 1), 3.0);
  EXPECT_EQ(f64_at(f, "high", 1), 24.0);
  EXPECT_EQ(f64_at(f, "volume", 1), 80.0);

  // Without forming bars, a bar of the last row's period folds into that
  // row, which stands for the period's earlier bars.
  st.forming.reset();
  auto late = ohlcv({t(20)}, {{1, 99, 1, 7, 20}});
  ASSERT_TRUE(late.set_column("extra", Column::f64({4.0})));
  ASSERT_TRUE(fold_append(f, st, late));
  EXPECT_EQ(f.height(), 2u);
  EXPECT_EQ(f64_at(f, "open", 1), 20.0);
  EXPECT_EQ(f64_at(f, "high", 1), 99.0);
  EXPECT_EQ(f64_at(f, "close", 1), 7.0);
  EXPECT_EQ(f64_at(f, "volume", 1), 100.0);
  EXPECT_EQ(labels(*st.forming), (std::vector<int64_t>{t(15), t(20)}));
}

TEST(FoldAppend, PeriodsAndLabelsAreThoseOfTheFramesZone) {
  // Bars arrive on a UTC index; the frame's days are New York days.
  const Tz ny = zone("America/New_York");
  DataFrame f = frame({{"close", Column::f64({})}}, {}, ny);
  TfState st{.spec = AggSpec::with_defaults(), .time_frame = TimeFrame::D1};
  const std::vector<int64_t> ts = {at("2024-03-15 03:00:00"), at("2024-03-15 05:00:00"), at("2024-03-16 03:59:00")};
  ASSERT_TRUE(fold_append(f, st, frame({{"close", Column::f64({1, 2, 3})}}, ts, Tz::utc())));
  EXPECT_EQ(labels(f), (std::vector<int64_t>{at("2024-03-14 00:00:00-04:00"), at("2024-03-15 00:00:00-04:00")}));
  EXPECT_EQ(f.index().as_datetime()->tz, ny);
  EXPECT_EQ(st.forming->index().as_datetime()->tz, ny);
  EXPECT_EQ(f64_at(f, "close", 1), 3.0);
}

TEST(FoldAppend, InPlaceFoldsReopenCachedDirectiveColumns) {
  auto t = [](int minute) { return at("2024-03-15 09:00:00") + minute * 60'000'000'000; };
  DataFrame f = ohlcv({t(0)}, {{10, 11, 9, 10.5, 100}});
  ASSERT_TRUE(f.set_column("ma:2", Column::f64({10.5})));
  const core::ComputedMeta rec{"ma:2", std::vector<double>{1.0, 2.0}, 2, 1, 0};
  f.set_computed("ma:2", rec);
  TfState st{.spec = AggSpec::with_defaults(), .time_frame = TimeFrame::m5};
  // The first bar opens a period: a new row, the record one row short with
  // its state kept.
  ASSERT_TRUE(fold_append(f, st, ohlcv({t(5)}, {{11, 12, 10, 11, 10}})));
  ASSERT_TRUE(f.computed().find("ma:2"));
  EXPECT_EQ(*f.computed().find("ma:2"), rec);
  EXPECT_TRUE(std::isnan(f64_at(f, "ma:2", 1)));
  // A bar of that period is folded in place: a record short of the forming
  // row stays as it is; one covering it goes back to it when its state
  // stands before it, else it is recomputed whole.
  ASSERT_TRUE(fold_append(f, st, ohlcv({t(6)}, {{11, 13, 10, 12, 10}})));
  EXPECT_EQ(*f.computed().find("ma:2"), rec);
  core::ComputedMeta held = rec;
  held.rows = 2;
  held.state->held = 1;
  f.set_computed("ma:2", held);
  ASSERT_TRUE(fold_append(f, st, ohlcv({t(7)}, {{11, 13, 10, 12, 10}})));
  EXPECT_EQ(f.computed().find("ma:2")->rows, 1u);
  EXPECT_EQ(f.computed().find("ma:2")->state->held, 0u);
  EXPECT_EQ(f.computed().find("ma:2")->state->nodes, rec.state->nodes);
  f.edit_record("ma:2")->rows = 2;
  ASSERT_TRUE(fold_append(f, st, ohlcv({t(8)}, {{11, 13, 10, 12, 10}})));
  EXPECT_EQ(f.computed().find("ma:2")->rows, 0u);
  EXPECT_FALSE(f.computed().find("ma:2")->state);
  // The seeded forming bar never carries the directive column.
  st.forming.reset();
  ASSERT_TRUE(fold_append(f, st, ohlcv({t(9)}, {{11, 13, 10, 12, 10}})));
  EXPECT_EQ(st.forming->names(), (std::vector<std::string>{"open", "high", "low", "close", "volume"}));
  EXPECT_TRUE(f.computed().find("ma:2"));
}

// Bars that carry the frame's cached directive column (taken from a frame
// that computed the same directive) are folded without it: its record stays,
// stale over every row the fold touched, and the forming bars never hold it.
TEST(FoldAppend, BarsCarryingACachedColumnLeaveItStaleOverTheFoldedRows) {
  auto t = [](int minute) { return at("2024-03-15 09:00:00") + minute * 60'000'000'000; };
  struct Case {
    const char* what;
    std::vector<int> minutes;  // one append per minute
    size_t height;             // rows after the appends
  };
  const Case cases[] = {{"same period", {1, 2}, 1},
                        {"next period", {5}, 2},
                        {"same period, then the next", {1, 6}, 2},
                        {"re-sent forming bar", {1, 1}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataFrame f = ohlcv({t(0)}, {{10, 11, 9, 10.5, 100}});
    ASSERT_TRUE(f.set_column("ma:2", Column::f64({10.5})));
    f.set_computed("ma:2", core::ComputedMeta{"ma:2", std::vector<double>{1.0, 2.0}, 2, 1, 0});
    TfState st{.spec = AggSpec::with_defaults(), .time_frame = TimeFrame::m5};
    for (int m : c.minutes) {
      DataFrame bar = ohlcv({t(m)}, {{11, 13, 10, 12, 10}});
      ASSERT_TRUE(bar.set_column("ma:2", Column::f64({99.0})));
      const auto r = fold_append(f, st, bar);
      ASSERT_TRUE(r) << r.error().text;
      ASSERT_TRUE(f.computed().find("ma:2"));
      EXPECT_LT(f.computed().find("ma:2")->rows, f.height());
      EXPECT_FALSE(st.forming->column_pos("ma:2"));
      for (size_t row = 0; row < f.height(); ++row) EXPECT_NE(f64_at(f, "ma:2", row), 99.0);
    }
    EXPECT_EQ(f.height(), c.height);
  }
}

TEST(FoldAppend, RefusedAppendsLeaveFrameAndStateAsTheyWere) {
  auto t = [](int minute) { return at("2024-03-15 09:00:00") + minute * 60'000'000'000; };
  auto bars = [&](std::vector<int> minutes) {
    std::vector<int64_t> ts;
    std::vector<std::array<double, 5>> rows;
    for (int m : minutes) {
      ts.push_back(m == -1 ? kNaT : t(m));
      rows.push_back({1, 2, 0.5, 1.5, 10});
    }
    return ohlcv(ts, rows);
  };
  auto with = [](DataFrame df, const char* name, Column c) {
    EXPECT_TRUE(df.set_column(name, std::move(c)));
    return df;
  };
  const char* nat =
      "cannot append a NaT-timestamped bar to a time_frame DataFrame; a missing instant has no period (drop it or "
      "supply a real timestamp)";
  const char* order =
      "cannot append an out-of-order bar to a time_frame DataFrame (its timestamp precedes the forming period's "
      "latest bar); handle late / re-ordered feed data before folding so the OHLCV stays monotonic";
  AggSpec sum_stamp = AggSpec::with_defaults();
  sum_stamp.map["stamp"] = Agg::Sum;
  AggSpec max_flag = AggSpec::with_defaults();
  max_flag.map["flag"] = Agg::Max;

  struct Case {
    const char* what;
    DataFrame frame;  // built from bars at 09:00 and 09:16 (m15), then `incoming` is folded
    AggSpec spec;
    DataFrame incoming;
    TarvoError error;
  };
  const Case cases[] = {
      {"range index", bars({}), AggSpec::with_defaults(), DataFrame::create({"close"}, {Column::f64({1})}).value(),
       TarvoError::invalid_value("append to a time_frame DataFrame requires a DatetimeIndex")},
      {"NaT in a later row", bars({}), AggSpec::with_defaults(), bars({17, -1}), TarvoError::invalid_value(nat)},
      {"out of order in the rows", bars({}), AggSpec::with_defaults(), bars({17, 20, 19}),
       TarvoError::invalid_value(order)},
      {"before the forming bars", bars({}), AggSpec::with_defaults(), bars({15}), TarvoError::invalid_value(order)},
      {"another dtype", bars({}), AggSpec::with_defaults(),
       with(bars({17, 40}), "volume", Column::i64({1, 2})),
       TarvoError::type_mismatch("cannot append a int64 column onto a float64 column")},
      {"sum of a datetime", with(bars({}), "stamp", Column::datetime({})), sum_stamp,
       with(bars({17}), "stamp", Column::datetime({t(1)})),
       TarvoError::type_mismatch("cannot sum a datetime64[ns] column")},
      {"max of a bool", with(bars({}), "flag", Column::bool_({})), max_flag,
       with(bars({20, 40}), "flag", Column::bool_({1, 0})), TarvoError::type_mismatch("cannot max a bool column")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataFrame f = c.frame;
    TfState st{.spec = c.spec, .time_frame = TimeFrame::m15};
    // The setup's bars lack the extra columns, which stay missing.
    const DataFrame first = bars({0, 16});
    ASSERT_TRUE(fold_append(f, st, first)) << "the setup folds";
    ASSERT_TRUE(fold_append(f, st, first.slice(1, 2))) << "a re-sent bar";
    const DataFrame before = f.clone();
    const TfState state_before = st.clone();
    const auto r = fold_append(f, st, c.incoming);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    expect_same_frame(f, before);
    EXPECT_EQ(f.computed(), before.computed());
    ASSERT_EQ(st.forming.has_value(), state_before.forming.has_value());
    if (st.forming) expect_same_frame(*st.forming, *state_before.forming);
    ASSERT_EQ(st.plan.has_value(), state_before.plan.has_value());
    if (st.plan) {
      EXPECT_EQ(st.plan->source_names, state_before.plan->source_names);
    }
  }

  // A bar whose day begins before the earliest instant has no label.
  DataFrame f = bars({});
  TfState st{.spec = AggSpec::with_defaults(), .time_frame = TimeFrame::D1};
  const auto r = fold_append(f, st, ohlcv({INT64_MIN + 1}, {{1, 1, 1, 1, 1}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidValue);
  EXPECT_EQ(f.height(), 0u);
  EXPECT_FALSE(st.forming);
}

TEST(FoldPlan, ValidWhileNamesDtypesAndSourceHold) {
  const DataFrame f = ohlcv({at("2024-03-15 09:00:00")}, {{1, 2, 0, 1, 5}});
  const DataFrame bar = f.clone();
  auto plan = build_fold_plan(f, bar, AggSpec::with_defaults());
  ASSERT_TRUE(plan);
  using core::FoldEntry;
  const std::vector<uint8_t> ops = {FoldEntry::Keep, FoldEntry::Max, FoldEntry::Min, FoldEntry::Last, FoldEntry::Sum};
  ASSERT_EQ(plan->entries.size(), ops.size());
  for (size_t j = 0; j < ops.size(); ++j) EXPECT_EQ(plan->entries[j].op, ops[j]);
  EXPECT_TRUE(plan_is_valid(*plan, f, bar));
  // A copy of the frame shares the name list, so the plan fits it too.
  EXPECT_TRUE(plan_is_valid(*plan, f.clone(), bar));
  // Another dtype in a column, another source schema, or another name list.
  DataFrame g = f.clone();
  ASSERT_TRUE(g.set_column("volume", Column::i64({5})));
  EXPECT_FALSE(plan_is_valid(*plan, g, bar));
  EXPECT_FALSE(plan_is_valid(*plan, f, bar.select(std::vector<std::string>{"close", "open"}).value()));
  EXPECT_FALSE(plan_is_valid(*plan, ohlcv({at("2024-03-15 09:00:00")}, {{1, 2, 0, 1, 5}}), bar));
  // Bool and str columns take the bar's cell (last) or keep theirs (first);
  // one the bar lacks has no entry. A bar's bool column to fold with max
  // gives no plan: aggregating words the error.
  DataFrame h = f.clone();
  ASSERT_TRUE(h.set_column("flag", Column::bool_({1})));
  ASSERT_TRUE(h.set_column("tag", Column::str_with({"a"}, {})));
  ASSERT_TRUE(h.set_column("note", Column::str_with({"n"}, {})));
  DataFrame tagged = bar.clone();
  ASSERT_TRUE(tagged.set_column("tag", Column::str_with({"b"}, {})));
  ASSERT_TRUE(tagged.set_column("flag", Column::bool_({0})));
  AggSpec spec = AggSpec::with_defaults();
  spec.map["tag"] = Agg::First;
  auto mixed = build_fold_plan(h, tagged, spec);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->entries.size(), 5u);
  ASSERT_EQ(mixed->cells.size(), 1u);
  EXPECT_EQ(mixed->cells[0].target, 5u);
  EXPECT_EQ(mixed->cells[0].source, 6u);
  spec.map["flag"] = Agg::Max;
  EXPECT_FALSE(build_fold_plan(h, tagged, spec));
  EXPECT_TRUE(build_fold_plan(h, bar, spec));
}

}  // namespace
}  // namespace tarvo::time
