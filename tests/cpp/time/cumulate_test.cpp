// Bulk cumulation of one-minute bars, against a plain reference computed on
// the minute grid, in naive, UTC and named zones across both changes of
// daylight saving.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "time/cumulate.hpp"
#include "time/time_fixture.hpp"

namespace tarvo::time {
namespace {

using namespace testing;

// Runs generated minute bars through Cumulator and compares its frame with ref_cumulate, computed
// from the same bars, spec and zone. append() takes rows in time order, folds periods that a later
// row has closed into closed, and keeps the raw rows of the open period in forming; frame() joins
// the closed bars with one bar folded from forming. The tests compare one append with many, look
// at the state between appends, and check that a refused append leaves that state alone.
struct FeedCase {
  const char* zone;
  // Written without an offset and read as UTC: 2024-03-09 22:00 is 17:00 in New York, nine hours
  // before the clocks go forward.
  const char* start;
  size_t bars;
};

const FeedCase kFeeds[] = {
    {"naive", "2024-02-28 21:00:00", 2500},
    {"UTC", "2023-12-30 22:00:00", 2500},
    {"America/New_York", "2024-03-09 22:00:00", 2500},   // spring forward
    {"America/New_York", "2024-11-02 22:30:00", 2500},   // fall back
    {"Europe/Berlin", "2024-10-26 23:00:00", 1500},      // fall back, 02:00-03:00 twice
    {"America/Havana", "2024-11-02 23:00:00", 1500},     // midnight hour twice
};

// One append and one read. TRY passes a refused append's error on, so the caller sees a failure of
// either step in one result.
Result<DataFrame> cumulate(const DataFrame& rows, const AggSpec& spec, TimeFrame tf) {
  Cumulator c{.spec = spec, .time_frame = tf};
  TRY(c.append(rows));
  return c.frame();
}

TEST(Cumulate, MatchesThePlainReferenceForEveryFrame) {
  for (const auto& f : kFeeds) {
    const Tz tz = zone(f.zone);
    const Bars bars = feed(at(f.start), f.bars, f.bars);
    const DataFrame rows = bars.rows(0, bars.size(), tz);
    for (const TimeFrame tf : all_time_frames()) {
      SCOPED_TRACE(std::string(f.zone) + " " + f.start + " " + std::string(tf.label()));
      const auto got = cumulate(rows, bar_spec(), tf);
      ASSERT_TRUE(got) << got.error().text;
      expect_same_frame(*got, ref_cumulate(bars, tf, tz, bar_spec()));
    }
  }
}

TEST(Cumulate, ChunksGiveTheSameBarsAsOneAppend) {
  std::mt19937_64 rng(7);
  for (const auto& f : kFeeds) {
    const Tz tz = zone(f.zone);
    const Bars bars = feed(at(f.start), f.bars, f.bars + 1);
    for (const TimeFrame tf : {TimeFrame::m1, TimeFrame::m15, TimeFrame::H1, TimeFrame::D1, TimeFrame::W1}) {
      SCOPED_TRACE(std::string(f.zone) + " " + std::string(tf.label()));
      Cumulator c{.spec = bar_spec(), .time_frame = tf};
      for (size_t b = 0; b < bars.size();) {
        // Chunks of 1 to 90 rows cut periods at arbitrary points, so a period may close in
        // mid-chunk or stay open over many appends; min() keeps the last chunk inside the feed.
        const size_t e = std::min(bars.size(), b + 1 + rng() % 90);
        ASSERT_TRUE(c.append(bars.rows(b, e, tz)));
        b = e;
      }
      const auto got = c.frame();
      ASSERT_TRUE(got);
      expect_same_frame(*got, ref_cumulate(bars, tf, tz, bar_spec()));
    }
  }
}

TEST(Cumulate, KeepsTheOpenPeriodForming) {
  // 09:00 .. 09:31 into 15 minutes: two closed bars, 09:30 and 09:31 pending.
  Bars bars;
  std::mt19937_64 rng(1);
  for (int i = 0; i <= 31; ++i) bars.push(at("2024-03-15 09:00:00") + i * 60'000'000'000, rng);
  Cumulator c{.spec = bar_spec(), .time_frame = TimeFrame::m15};
  ASSERT_TRUE(c.append(bars.rows(0, bars.size(), Tz::utc())));
  ASSERT_TRUE(c.closed);
  EXPECT_EQ(labels(*c.closed), (std::vector<int64_t>{at("2024-03-15 09:00:00"), at("2024-03-15 09:15:00")}));
  ASSERT_TRUE(c.forming);
  // These are timestamps of raw rows, not bar labels: the open period is folded when frame() reads
  // it, which gives the single 09:30 bar below.
  EXPECT_EQ(labels(*c.forming), (std::vector<int64_t>{at("2024-03-15 09:30:00"), at("2024-03-15 09:31:00")}));
  const auto all = c.frame();
  ASSERT_TRUE(all);
  EXPECT_EQ(labels(*all), (std::vector<int64_t>{at("2024-03-15 09:00:00"), at("2024-03-15 09:15:00"),
                                                at("2024-03-15 09:30:00")}));
  // Reading the frame changes nothing.
  EXPECT_EQ(c.forming->height(), 2u);

  // The repeated hour of a fall-back day gives two 1h bars in order.
  const Tz ny = zone("America/New_York");
  // 150 minutes from 00:30-04:00 run to 02:00-05:00, past both passes of the one o'clock hour.
  const Bars night = feed(at("2024-11-03 00:30:00-04:00"), 150, 3);
  const auto hours = cumulate(night.rows(0, night.size(), ny), bar_spec(), TimeFrame::H1);
  ASSERT_TRUE(hours);
  std::vector<int64_t> one_am;
  for (int64_t l : labels(*hours))
    if (Tz::civil_parts(ny, l).hour == 1) one_am.push_back(l);
  EXPECT_EQ(one_am, (std::vector<int64_t>{at("2024-11-03 01:00:00-04:00"), at("2024-11-03 01:00:00-05:00")}));

  // Nothing appended: an empty frame.
  const auto none = Cumulator{.spec = bar_spec(), .time_frame = TimeFrame::D1}.frame();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->height(), 0u);
  EXPECT_TRUE(none->names().empty());
}

TEST(Cumulate, RefusedAppendsLeaveTheCumulatorAsItWas) {
  const int64_t t0 = at("2024-03-15 09:00:00"), m = 60'000'000'000;
  auto bars = [&](std::vector<int64_t> ts) {
    const size_t n = ts.size();
    return frame({{"close", Column::f64(std::vector<double>(n, 1.0))}}, std::move(ts), Tz::utc());
  };
  const char* nat =
      "cannot cumulate over a DatetimeIndex containing NaT; drop or fill the missing index timestamps first";
  const char* order =
      "cannot cumulate over a non-monotonic DatetimeIndex (bars out of order); sort the input by time first";
  struct Case {
    const char* what;
    DataFrame rows;
    TarvoError error;
  };
  // Some timestamps here would fit on their own: 09:20 extends the pending period and 09:40 opens
  // a new one. The whole append has to be checked before anything is kept, or such rows would stay
  // behind. The last row held is 09:17, so 09:02 comes too early.
  const Case cases[] = {
      {"empty", bars({}), TarvoError::invalid_value("the data frame to be appended is empty")},
      {"range index", DataFrame::create({"close"}, {Column::f64({1.0})}).value(),
       TarvoError::shape("cannot append a non-datetime index to a datetime index")},
      {"NaT", bars({t0 + 20 * m, kNaT}), TarvoError::invalid_value(nat)},
      // NaT is reported even after rows out of order.
      {"NaT after disorder", bars({t0 + 30 * m, t0 + 20 * m, kNaT}), TarvoError::invalid_value(nat)},
      {"out of order", bars({t0 + 30 * m, t0 + 20 * m}), TarvoError::invalid_value(order)},
      {"before the pending rows", bars({t0 + 2 * m}), TarvoError::invalid_value(order)},
      {"another dtype", frame({{"close", Column::i64({1})}}, {t0 + 40 * m}, Tz::utc()),
       TarvoError::type_mismatch("cannot append a int64 column onto a float64 column")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Cumulator cum{.spec = AggSpec::with_defaults(), .time_frame = TimeFrame::m15};
    // Leaves one closed bar, 09:00, and two pending rows, 09:16 and 09:17, so both optionals hold
    // a value when they are dereferenced below.
    ASSERT_TRUE(cum.append(bars({t0, t0 + 16 * m, t0 + 17 * m})));
    const Cumulator before = cum;
    const auto r = cum.append(c.rows);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    expect_same_frame(*cum.closed, *before.closed);
    expect_same_frame(*cum.forming, *before.forming);
  }

  Cumulator fresh{.spec = AggSpec::with_defaults(), .time_frame = TimeFrame::m15};
  // The same kind of frame met a shape error above; a fresh cumulator holds no datetime index to
  // set it against, so the error differs.
  const auto plain = fresh.append(DataFrame::create({"close"}, {Column::f64({1.0})}).value());
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), TarvoError::invalid_value("cumulation target must have a DatetimeIndex"));

  // The day of the earliest instant begins before it: that bar has no
  // label, whether its period closes or stays open.
  const int64_t day = 86'400'000'000'000;
  const int64_t lowest = INT64_MIN + 1;
  // With two rows the second closes the first one's day, so the label is needed during append();
  // with one row the day stays open and the label is not needed until frame(). The test takes the
  // error from either call.
  for (const auto& ts : {std::vector<int64_t>{lowest, lowest + day}, std::vector<int64_t>{lowest}}) {
    Cumulator early{.spec = AggSpec::with_defaults(), .time_frame = TimeFrame::D1};
    std::optional<TarvoError> error;
    if (auto r = early.append(bars(ts)); !r) error = r.error();
    else if (auto f = early.frame(); !f) error = f.error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text,
              "cannot label the 1d bar of 1677-09-21 00:12:43.145224193: its period begins before the earliest "
              "datetime64[ns] instant");
  }

  // A column that cannot be folded fails when a period closes.
  Cumulator cum{.spec = AggSpec::with_defaults(), .time_frame = TimeFrame::m15};
  // The row at 09:20 closes the 09:00 period, so both columns are folded during this append; flag
  // takes Last, which a bool column supports.
  const auto r = cum.append(frame({{"volume", Column::i64({1, 2})}, {"flag", Column::bool_({1, 0})}},
                                  {t0, t0 + 20 * m}, Tz::utc()));
  ASSERT_TRUE(r);  // int64 sums
  AggSpec max_flag = AggSpec::with_defaults();
  max_flag.map["flag"] = Agg::Max;
  Cumulator bad{.spec = max_flag, .time_frame = TimeFrame::m15};
  const auto e = bad.append(frame({{"flag", Column::bool_({1, 0})}}, {t0, t0 + 20 * m}, Tz::utc()));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), TarvoError::type_mismatch("cannot max a bool column"));
  // The failed append was the first one, so no pending rows may remain from it.
  EXPECT_FALSE(bad.forming);
}

}  // namespace
}  // namespace tarvo::time
