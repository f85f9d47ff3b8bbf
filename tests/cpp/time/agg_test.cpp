// Aggregation specs from cumulators, and the folding of one period's rows
// into one bar: every dtype with missing values, repeated timestamps and
// the bar's label in its zone.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "time/time_fixture.hpp"

namespace tarvo::time {
namespace {

using namespace testing;

// Builds aggregation specs from a column list and cumulator items, then folds small periods into
// one-row frames. kNames is the column list for both spec tests: a cumulator key outside it is an
// error, and "Volume" sits beside "volume" because names match by case. The fold tests pass a
// timestamped frame, an AggSpec and a time frame to aggregate_period, then check the bar's cells,
// label and index. Refused input is checked by its error.
const std::vector<std::string> kNames = {"open", "high", "low", "close", "volume", "Volume", "extra"};

TEST(AggSpec, DefaultsMatchExactNamesAndEveryOtherColumnTakesLast) {
  const auto spec = build_agg_spec_for(std::nullopt, kNames);
  ASSERT_TRUE(spec);
  // A name without a default rule falls back to Last, even one absent from kNames: agg_for answers
  // for a name whether or not such a column exists.
  const std::pair<const char*, Agg> want[] = {{"open", Agg::First}, {"high", Agg::Max},     {"low", Agg::Min},
                                              {"close", Agg::Last}, {"volume", Agg::Sum},   {"Volume", Agg::Last},
                                              {"extra", Agg::Last}, {"not a column", Agg::Last}};
  for (const auto& [name, agg] : want) EXPECT_EQ(spec->agg_for(name), agg) << name;
}

TEST(AggSpec, CumulatorsOverrideInOrderAndTheFirstBadItemIsReported) {
  struct Case {
    std::vector<CumulatorItem> items;
    std::optional<TarvoError> error;
  };
  const Case cases[] = {
      {{{"volume", "max"}, {"Volume", "sum"}, {"extra", "first"}}, std::nullopt},
      {{{"volume", "max"}, {"volume", "min"}}, std::nullopt},  // the later entry wins
      {{{"vol", "sum"}}, TarvoError::invalid_value("cumulators: column \"vol\" does not exist in the frame")},
      {{{"a\"b\n", "sum"}}, TarvoError::invalid_value("cumulators: column \"a\\\"b\\n\" does not exist in the frame")},
      {{{"open", std::nullopt}}, TarvoError::type_mismatch("cumulator values must be aggregator names like 'sum'")},
      {{{"open", "mean"}}, TarvoError::invalid_value("unknown aggregator 'mean'")},
      {{{"open", "Sum"}}, TarvoError::invalid_value("unknown aggregator 'Sum'")},
      // The first failing item decides, whatever is wrong with later ones.
      {{{"open", "avg"}, {"nope", std::nullopt}}, TarvoError::invalid_value("unknown aggregator 'avg'")},
      {{{"nope", "avg"}, {"open", std::nullopt}},
       TarvoError::invalid_value("cumulators: column \"nope\" does not exist in the frame")},
  };
  for (const auto& c : cases) {
    const auto spec = build_agg_spec_for(std::span<const CumulatorItem>(c.items), kNames);
    if (c.error) {
      ASSERT_FALSE(spec);
      EXPECT_EQ(spec.error(), *c.error);
      // Stops here because a refused spec has no value to compare, and a nullopt item would be
      // dereferenced below.
      continue;
    }
    ASSERT_TRUE(spec) << spec.error().text;
    // Replays the items over the defaults in list order. Assigning through the map lets a later
    // duplicate win, so volume given max and then min ends as Min.
    AggSpec want = AggSpec::with_defaults();
    for (const auto& item : c.items) want.map[item.key] = *parse_agg(*item.value);
    EXPECT_EQ(*spec, want);
  }
  // Names of every aggregator read back.
  for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(parse_agg(agg_name(Agg(i))), Agg(i));
}

// One column of four rows at 09:00..09:03 folded with one aggregation.
struct FoldCase {
  const char* what;
  Column column;
  Agg agg;
  std::optional<Column> want;  // one row; none: the error below
  const char* error = "";
};

// A flag of 1 marks a present cell and 0 a missing one. The size is read first because function
// arguments have no fixed order of evaluation: v.size() inside the call could see a vector already
// moved from. The two helpers below do the same.
Column i64_cells(std::vector<int64_t> v, std::vector<uint8_t> ok) {
  const size_t n = v.size();
  return Column::i64_with(std::move(v), core::Validity::from_valid_iter(n, ok));
}
Column bool_cells(std::vector<uint8_t> v, std::vector<uint8_t> ok) {
  const size_t n = v.size();
  return Column::bool_with(std::move(v), core::Validity::from_valid_iter(n, ok));
}
Column i32_cells(std::vector<int32_t> v, std::vector<uint8_t> ok) {
  const size_t n = v.size();
  return Column::i32_with(std::move(v), core::Validity::from_valid_iter(n, ok));
}

TEST(AggregatePeriod, EveryDtypeWithMissingValues) {
  // m is one minute in nanoseconds. Rows from 09:00 to 09:03 lie in one 15-minute period that
  // starts at t0, hence the expected label t0.
  const int64_t t0 = at("2024-03-15 09:00:00"), m = 60'000'000'000;
  const Column no_i64 = i64_cells({0}, {0});
  // First and Last take the cell at their end even when it is missing; Max and Min skip missing
  // cells. A NaN makes a float sum NaN, but a missing integer is left out: 5 + 7 - 3 = 9. Integer
  // sums wrap at the column's own width: 2,000,000,000 twice is 4,000,000,000, and less 2^32 that
  // is -294,967,296. In float32, 16777216 + 1 rounds back to 16777216 both times, so adding 2 ends
  // at 16777218, not 16777220.
  const std::vector<FoldCase> cases = {
      {"f64 first", Column::f64({NAN, 1.5, 3.0, -2.0}), Agg::First, Column::f64({NAN})},
      {"f64 last", Column::f64({1.5, NAN, 3.0, -2.0}), Agg::Last, Column::f64({-2.0})},
      {"f64 max skips NaN", Column::f64({1.5, NAN, 3.0, -2.0}), Agg::Max, Column::f64({3.0})},
      {"f64 min skips NaN", Column::f64({NAN, 1.5, 3.0, -2.0}), Agg::Min, Column::f64({-2.0})},
      {"f64 max of nothing", Column::f64({NAN, NAN, NAN, NAN}), Agg::Max, Column::f64({NAN})},
      {"f64 min of nothing", Column::f64({NAN, NAN, NAN, NAN}), Agg::Min, Column::f64({NAN})},
      {"f64 max tie keeps the first", Column::f64({-0.0, 0.0, -1.0, -2.0}), Agg::Max, Column::f64({-0.0})},
      {"f64 sum in row order", Column::f64({0.1, 0.2, 0.3, 1e16}), Agg::Sum, Column::f64({((0.1 + 0.2) + 0.3) + 1e16})},
      {"f64 sum of negative zeros", Column::f64({-0.0, -0.0, -0.0, -0.0}), Agg::Sum, Column::f64({-0.0})},
      {"f64 sum with NaN", Column::f64({1.0, NAN, 2.0, 3.0}), Agg::Sum, Column::f64({NAN})},
      {"f32 max", Column::f32({1.5f, NAN, 3.0f, -2.0f}), Agg::Max, Column::f32({3.0f})},
      {"f32 min", Column::f32({1.5f, NAN, 3.0f, -2.0f}), Agg::Min, Column::f32({-2.0f})},
      // Rounded to float32 at every step, as the in-place fold is.
      {"f32 sum", Column::f32({16777216.0f, 1.0f, 1.0f, 2.0f}), Agg::Sum, Column::f32({16777218.0f})},
      {"i64 first missing", i64_cells({7, 1, 2, 3}, {0, 1, 1, 1}), Agg::First, i64_cells({7}, {0})},
      {"i64 max skips missing", i64_cells({5, 100, 7, -3}, {1, 0, 1, 1}), Agg::Max, i64_cells({7}, {1})},
      {"i64 min skips missing", i64_cells({5, -100, 7, -3}, {1, 0, 1, 1}), Agg::Min, i64_cells({-3}, {1})},
      {"i64 sum skips missing", i64_cells({5, 100, 7, -3}, {1, 0, 1, 1}), Agg::Sum, i64_cells({9}, {1})},
      {"i64 sum of nothing", i64_cells({5, 100, 7, -3}, {0, 0, 0, 0}), Agg::Sum, no_i64},
      {"i64 sum wraps", Column::i64({INT64_MAX, 1, 0, 0}), Agg::Sum, Column::i64({INT64_MIN})},
      {"i32 sum wraps in 32 bits", i32_cells({2'000'000'000, 2'000'000'000, 0, 9}, {1, 1, 1, 0}), Agg::Sum,
       i32_cells({-294'967'296}, {1})},
      {"i32 max", i32_cells({4, 9, -1, 8}, {1, 0, 1, 1}), Agg::Max, i32_cells({8}, {1})},
      {"datetime max skips NaT", Column::datetime({t0, kNaT, t0 + m, t0 - m}), Agg::Max, Column::datetime({t0 + m})},
      {"datetime min skips NaT", Column::datetime({t0, kNaT, t0 + m, t0 - m}), Agg::Min, Column::datetime({t0 - m})},
      {"datetime min of nothing", Column::datetime({kNaT, kNaT, kNaT, kNaT}), Agg::Min, Column::datetime({kNaT})},
      {"datetime last", Column::datetime({t0, t0, t0, kNaT}), Agg::Last, Column::datetime({kNaT})},
      {"datetime sum", Column::datetime({t0, t0, t0, t0}), Agg::Sum, std::nullopt,
       "cannot sum a datetime64[ns] column"},
      {"bool first", bool_cells({1, 0, 0, 1}, {0, 1, 1, 1}), Agg::First, bool_cells({0}, {0})},
      {"bool last", Column::bool_({1, 0, 0, 1}), Agg::Last, Column::bool_({1})},
      {"bool max", Column::bool_({1, 0, 0, 1}), Agg::Max, std::nullopt, "cannot max a bool column"},
      {"str last", Column::str_with({"a", "b", "c", "d"}, {}), Agg::Last, Column::str_with({"d"}, {})},
      {"str min", Column::str_with({"a", "b", "c", "d"}, {}), Agg::Min, std::nullopt, "cannot min a str column"},
      {"str sum", Column::str_with({"a", "b", "c", "d"}, {}), Agg::Sum, std::nullopt, "cannot sum a str column"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DataFrame period = frame({{"x", c.column}}, {t0, t0 + m, t0 + 2 * m, t0 + 3 * m}, Tz::utc());
    AggSpec spec;
    // The spec's map stays empty, so column x has no entry of its own and takes this default.
    spec.default_ = c.agg;
    const auto bar = aggregate_period(period, spec, TimeFrame::m15);
    if (!c.want) {
      ASSERT_FALSE(bar);
      EXPECT_EQ(bar.error(), TarvoError::type_mismatch(c.error));
      continue;
    }
    ASSERT_TRUE(bar) << bar.error().text;
    expect_same_frame(*bar, frame({{"x", *c.want}}, {t0}, Tz::utc()));
  }
}

TEST(AggregatePeriod, LongRunsOfFloatsTakeTheirExtremesAsOnePassDoes) {
  // Few distinct values, zeros of both signs first: ties are common, and a
  // tie between -0.0 and 0.0 keeps the earlier one.
  const double vals[] = {-0.0, 0.0, 1.0, -1.0, NAN, INFINITY, -INFINITY, 2.5};
  const int64_t t0 = at("2024-03-15 09:00:00"), s = 1'000'000'000;
  std::mt19937_64 rng(3);
  for (int trial = 0; trial < 400; ++trial) {
    // A run has 1 to 60 rows drawn from the first 2 to 8 entries of vals. With 2 it holds nothing
    // but zeros of both signs; NaN can appear from 5 upward.
    const size_t n = 1 + rng() % 60, kinds = 2 + rng() % 7;
    std::vector<double> v(n);
    std::vector<float> f(n);
    std::vector<int64_t> ts(n);
    for (size_t i = 0; i < n; ++i) {
      v[i] = vals[rng() % kinds];
      // Each value in vals fits float32 exactly, so the cast loses nothing and one expected value
      // can serve both columns.
      f[i] = static_cast<float>(v[i]);
      // Rows one second apart end at 09:00:59 at the latest, so a run stays inside one hour, and
      // distinct timestamps keep any row from being replaced.
      ts[i] = t0 + static_cast<int64_t>(i) * s;
    }
    for (const Agg agg : {Agg::Max, Agg::Min}) {
      SCOPED_TRACE(std::to_string(trial) + (agg == Agg::Max ? " max" : " min"));
      // Starts at the infinity that any other number beats. A run of nothing but NaN would leave
      // it in place, which is why any is tracked and want is set to NaN afterwards.
      double want = agg == Agg::Max ? -INFINITY : INFINITY;
      bool any = false;
      for (const double x : v) {
        any |= x == x;
        // A comparison with NaN is false, which skips it. The comparison is strict and treats -0.0
        // and 0.0 as equal, so the zero met first stays.
        if (agg == Agg::Max ? x > want : x < want) want = x;
      }
      if (!any) want = NAN;
      AggSpec spec;
      spec.default_ = agg;
      const auto bar = aggregate_period(frame({{"x", Column::f64(v)}, {"y", Column::f32(f)}}, ts, Tz::utc()), spec,
                                        TimeFrame::H1);
      ASSERT_TRUE(bar) << bar.error().text;
      expect_same_frame(*bar, frame({{"x", Column::f64({want})}, {"y", Column::f32({static_cast<float>(want)})}},
                                    {t0}, Tz::utc()));
    }
  }
}

TEST(AggregatePeriod, ARepeatedTimestampReplacesTheRowBefore) {
  const int64_t t0 = at("2024-03-15 09:00:00"), m = 60'000'000'000;
  // The rows lie at 09:01, 09:01, 09:02, 09:02 and 09:03. If the earlier row of a pair still
  // counted, open would be 1 instead of 2 and volume 150 instead of 110. The label is 09:00
  // although no row lies there.
  const DataFrame period =
      frame({{"open", Column::f64({1, 2, 3, 4, 5})}, {"volume", Column::f64({10, 20, 30, 40, 50})},
             {"close", Column::f64({1, 2, 3, 4, 5})}},
            {t0 + m, t0 + m, t0 + 2 * m, t0 + 2 * m, t0 + 3 * m}, Tz::utc());
  const auto bar = aggregate_period(period, AggSpec::with_defaults(), TimeFrame::m15);
  ASSERT_TRUE(bar);
  // Only rows 1, 3 and 4 take part, for every column.
  expect_same_frame(*bar, frame({{"open", Column::f64({2})}, {"volume", Column::f64({20 + 40 + 50})},
                                 {"close", Column::f64({5})}},
                                {t0}, Tz::utc()));
}

TEST(AggregatePeriod, TheLabelIsThePeriodsFirstInstantInTheIndexZone) {
  struct Case {
    TimeFrame tf;
    const char* zone;
    const char* first_row;
    const char* label;
  };
  // The first row is a Wednesday and its week is labelled Monday. Three-day groups count from
  // 1970-01-01, so 5 January, day 4, falls in the group starting on day 3, 4 January. Beirut's
  // clocks skip from 00:00 to 01:00 on that date, so its day starts at 01:00. In New York's
  // repeated hour the two offsets name different instants and need different labels.
  const Case cases[] = {
      {TimeFrame::W1, "America/New_York", "2024-01-10 15:00:00-05:00", "2024-01-08 00:00:00-05:00"},
      {TimeFrame::D3, "UTC", "1970-01-05 10:00:00", "1970-01-04 00:00:00"},
      {TimeFrame::D1, "Asia/Beirut", "2024-03-31 09:00:00+03:00", "2024-03-31 01:00:00+03:00"},
      {TimeFrame::H1, "America/New_York", "2024-11-03 01:20:00-05:00", "2024-11-03 01:00:00-05:00"},
      {TimeFrame::H1, "America/New_York", "2024-11-03 01:20:00-04:00", "2024-11-03 01:00:00-04:00"},
      {TimeFrame::M1, "+09:00", "2024-03-01 05:00:00+09:00", "2024-03-01 00:00:00+09:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_row);
    const Tz tz = zone(c.zone);
    const int64_t t = at(c.first_row);
    const DataFrame period = frame({{"close", Column::f64({1, 2})}}, {t, t + 60'000'000'000}, tz, "when");
    const auto bar = aggregate_period(period, AggSpec::with_defaults(), c.tf);
    ASSERT_TRUE(bar) << bar.error().text;
    EXPECT_EQ(labels(*bar), std::vector<int64_t>{at(c.label)}) << show(labels(*bar)[0], tz);
    const auto* dt = bar->index().as_datetime();
    EXPECT_EQ(dt->tz, tz);
    EXPECT_EQ(bar->index().name, "when");
  }
}

TEST(AggregatePeriod, RefusesWhatHasNoPeriod) {
  auto r = aggregate_period(DataFrame::create({"x"}, {Column::f64({1})}).value(), AggSpec::with_defaults(),
                            TimeFrame::m1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), TarvoError::invalid_value("cumulation period must have a DatetimeIndex"));

  // The day of the earliest instant begins before it: no label exists.
  r = aggregate_period(frame({{"x", Column::f64({1})}}, {INT64_MIN + 1}, Tz::utc()), AggSpec::with_defaults(),
                       TimeFrame::D1);
  // Midnight of that day lies about 763 seconds before INT64_MIN + 1 nanoseconds, which an int64
  // cannot hold, so the fold has to report it instead of wrapping to a far later date.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidValue);
  EXPECT_EQ(r.error().text,
            "cannot label the 1d bar of 1677-09-21 00:12:43.145224193: its period begins before the earliest "
            "datetime64[ns] instant");
}

}  // namespace
}  // namespace tarvo::time
