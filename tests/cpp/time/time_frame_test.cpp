// Time frames: codes and labels, text resolution, the coarsening rule and
// the periods of instants in naive, UTC, fixed and named zones.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "time/time_fixture.hpp"

namespace tarvo::time {
namespace {

using namespace testing;

TEST(TimeFrame, CodesLabelsAndLengths) {
  struct Row {
    const char* label;
    const char* constant;
    int64_t seconds;  // 0: calendar
  };
  const Row rows[] = {{"1s", "s1", 1},         {"1m", "m1", 60},        {"3m", "m3", 180},
                      {"5m", "m5", 300},       {"15m", "m15", 900},     {"30m", "m30", 1800},
                      {"1h", "H1", 3600},      {"2h", "H2", 7200},      {"4h", "H4", 14400},
                      {"6h", "H6", 21600},     {"8h", "H8", 28800},     {"12h", "H12", 43200},
                      {"1d", "D1", 86400},     {"3d", "D3", 259200},    {"1w", "W1", 604800},
                      {"1M", "M1", 0},         {"1y", "Y1", 0}};
  const auto all = all_time_frames();
  ASSERT_EQ(all.size(), std::size(rows));
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(rows[i].label);
    EXPECT_EQ(all[i].code, i);
    EXPECT_EQ(all[i].label(), rows[i].label);
    EXPECT_EQ(all[i].constant_name(), rows[i].constant);
    EXPECT_EQ(all[i].seconds().value_or(0), rows[i].seconds);
    EXPECT_EQ(TimeFrame::from_code(uint8_t(i)), all[i]);
    // Every label reads back as its own frame.
    EXPECT_EQ(resolve_time_frame(all[i].label()), all[i]);
  }
  EXPECT_FALSE(TimeFrame::from_code(17));
}

TEST(TimeFrame, ResolveAcceptsExactSpellingsOnly) {
  const std::pair<const char*, TimeFrame> good[] = {
      {"1s", TimeFrame::s1},   {"1S", TimeFrame::s1},   {"1m", TimeFrame::m1},   {"15m", TimeFrame::m15},
      {"1h", TimeFrame::H1},   {"1H", TimeFrame::H1},   {"12H", TimeFrame::H12}, {"12h", TimeFrame::H12},
      {"1d", TimeFrame::D1},   {"3D", TimeFrame::D3},   {"1W", TimeFrame::W1},   {"1M", TimeFrame::M1},
      {"1y", TimeFrame::Y1},   {"1Y", TimeFrame::Y1}};
  for (const auto& [text, tf] : good) EXPECT_EQ(resolve_time_frame(text), tf) << text;

  // The month takes only "M" and minutes only "m"; no trimming, no other
  // numbers or units.
  const char* bad[] = {"15M", "30M", "3M", "1Mo", "5min", " 5m", "5m ", "", "m5", "2d", "60m", "1", "1mo", "01m"};
  for (const char* text : bad) {
    const auto r = resolve_time_frame(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidValue);
    EXPECT_EQ(r.error().text, "\"" + std::string(text) + "\" is an invalid time frame");
  }
  EXPECT_EQ(time_frame_type_error(),
            TarvoError::type_mismatch("time_frame must be a TimeFrame or a label string like '5m'"));
}

TEST(TimeFrame, CanCoarsenMatrix) {
  // Row: from; column: to, in code order s1 m1 m3 m5 m15 m30 H1 H2 H4 H6 H8
  // H12 D1 D3 W1 M1 Y1.
  const char* matrix[] = {
      "xxxxxxxxxxxxxxxxx",  // s1
      ".xxxxxxxxxxxxxxxx",  // m1
      "..x.xxxxxxxxxxxxx",  // m3: not into m5
      "...xxxxxxxxxxxxxx",  // m5
      "....xxxxxxxxxxxxx",  // m15
      ".....xxxxxxxxxxxx",  // m30
      "......xxxxxxxxxxx",  // H1
      ".......xxxxxxxxxx",  // H2
      "........x.xxxxxxx",  // H4: not into H6
      ".........x.xxxxxx",  // H6: not into H8
      "..........x.xxxxx",  // H8: not into H12
      "...........xxxxxx",  // H12
      "............xxxxx",  // D1
      ".............x...",  // D3: only itself
      "..............x..",  // W1: only itself
      "...............xx",  // M1: itself and Y1
      "................x",  // Y1
  };
  const auto all = all_time_frames();
  for (const auto from : all)
    for (const auto to : all)
      EXPECT_EQ(TimeFrame::can_coarsen(from, to), matrix[from.code][to.code] == 'x')
          << from.label() << " -> " << to.label();
}

struct PeriodCase {
  TimeFrame tf;
  const char* zone;
  const char* instant;  // an offset gives the instant; none reads as UTC
  const char* start;
  const char* end;
};

TEST(TimeFrame, PeriodsAcrossZonesAndDaylightSaving) {
  const PeriodCase cases[] = {
      // UTC and naive: buckets restart every hour and day.
      {TimeFrame::m15, "UTC", "2024-03-15 10:47:30", "2024-03-15 10:45:00", "2024-03-15 11:00:00"},
      {TimeFrame::H4, "UTC", "2024-03-15 10:47:30", "2024-03-15 08:00:00", "2024-03-15 12:00:00"},
      {TimeFrame::m3, "naive", "2024-03-15 10:47:30", "2024-03-15 10:45:00", "2024-03-15 10:48:00"},
      {TimeFrame::s1, "naive", "2024-03-15 10:47:30.5", "2024-03-15 10:47:30", "2024-03-15 10:47:31"},
      {TimeFrame::H8, "UTC", "2024-03-15 23:59:59", "2024-03-15 16:00:00", "2024-03-16 00:00:00"},
      {TimeFrame::m1, "UTC", "1969-12-31 23:59:59.5", "1969-12-31 23:59:00", "1970-01-01 00:00:00"},
      // 3-day buckets from 1970-01-01, weeks from Monday, calendar months.
      {TimeFrame::D3, "UTC", "1970-01-03 12:00:00", "1970-01-01 00:00:00", "1970-01-04 00:00:00"},
      {TimeFrame::D3, "UTC", "1970-01-05 00:00:00", "1970-01-04 00:00:00", "1970-01-07 00:00:00"},
      {TimeFrame::D3, "UTC", "1969-12-31 00:00:00", "1969-12-29 00:00:00", "1970-01-01 00:00:00"},
      {TimeFrame::W1, "UTC", "1970-01-04 23:00:00", "1969-12-29 00:00:00", "1970-01-05 00:00:00"},
      {TimeFrame::W1, "UTC", "1970-01-05 00:00:00", "1970-01-05 00:00:00", "1970-01-12 00:00:00"},
      {TimeFrame::W1, "UTC", "2024-01-10 12:00:00", "2024-01-08 00:00:00", "2024-01-15 00:00:00"},
      {TimeFrame::M1, "UTC", "2024-02-29 23:59:59", "2024-02-01 00:00:00", "2024-03-01 00:00:00"},
      {TimeFrame::M1, "UTC", "2023-12-31 12:00:00", "2023-12-01 00:00:00", "2024-01-01 00:00:00"},
      {TimeFrame::Y1, "UTC", "2024-07-01 00:00:00", "2024-01-01 00:00:00", "2025-01-01 00:00:00"},
      // A fixed offset: local hours and days.
      {TimeFrame::H1, "+05:30", "2024-03-15 10:47:00+05:30", "2024-03-15 10:00:00+05:30",
       "2024-03-15 11:00:00+05:30"},
      {TimeFrame::D1, "-08:00", "2024-03-15 23:30:00-08:00", "2024-03-15 00:00:00-08:00",
       "2024-03-16 00:00:00-08:00"},
      // New York, spring forward (02:00 EST -> 03:00 EDT): a 23-hour day,
      // and a bucket whose start does not exist begins when the clock
      // comes back into it.
      {TimeFrame::D1, "America/New_York", "2024-03-10 12:00:00-04:00", "2024-03-10 00:00:00-05:00",
       "2024-03-11 00:00:00-04:00"},
      {TimeFrame::H1, "America/New_York", "2024-03-10 01:30:00-05:00", "2024-03-10 01:00:00-05:00",
       "2024-03-10 03:00:00-04:00"},
      {TimeFrame::H1, "America/New_York", "2024-03-10 03:10:00-04:00", "2024-03-10 03:00:00-04:00",
       "2024-03-10 04:00:00-04:00"},
      {TimeFrame::H2, "America/New_York", "2024-03-10 03:30:00-04:00", "2024-03-10 03:00:00-04:00",
       "2024-03-10 04:00:00-04:00"},
      // New York, fall back (02:00 EDT -> 01:00 EST): each pass of the
      // repeated hour is its own 1h period, and so is each pass of a
      // smaller bucket inside it; a day or a 2h bucket holding it is one
      // longer period.
      {TimeFrame::H1, "America/New_York", "2024-11-03 01:30:00-04:00", "2024-11-03 01:00:00-04:00",
       "2024-11-03 01:00:00-05:00"},
      {TimeFrame::H1, "America/New_York", "2024-11-03 01:30:00-05:00", "2024-11-03 01:00:00-05:00",
       "2024-11-03 02:00:00-05:00"},
      {TimeFrame::m15, "America/New_York", "2024-11-03 01:50:00-04:00", "2024-11-03 01:45:00-04:00",
       "2024-11-03 01:00:00-05:00"},
      {TimeFrame::m15, "America/New_York", "2024-11-03 01:05:00-05:00", "2024-11-03 01:00:00-05:00",
       "2024-11-03 01:15:00-05:00"},
      {TimeFrame::H2, "America/New_York", "2024-11-03 01:30:00-05:00", "2024-11-03 00:00:00-04:00",
       "2024-11-03 02:00:00-05:00"},
      {TimeFrame::D1, "America/New_York", "2024-11-03 23:00:00-05:00", "2024-11-03 00:00:00-04:00",
       "2024-11-04 00:00:00-05:00"},
      {TimeFrame::D1, "America/New_York", "2024-11-03 01:30:00-04:00", "2024-11-03 00:00:00-04:00",
       "2024-11-04 00:00:00-05:00"},
      {TimeFrame::M1, "America/New_York", "2024-11-15 00:00:00-05:00", "2024-11-01 00:00:00-04:00",
       "2024-12-01 00:00:00-05:00"},
      // Berlin repeats 02:00-03:00: two 1h periods, one 2h period.
      {TimeFrame::H1, "Europe/Berlin", "2024-10-27 02:30:00+02:00", "2024-10-27 02:00:00+02:00",
       "2024-10-27 02:00:00+01:00"},
      {TimeFrame::H1, "Europe/Berlin", "2024-10-27 02:30:00+01:00", "2024-10-27 02:00:00+01:00",
       "2024-10-27 03:00:00+01:00"},
      {TimeFrame::H2, "Europe/Berlin", "2024-10-27 02:30:00+01:00", "2024-10-27 02:00:00+02:00",
       "2024-10-27 04:00:00+01:00"},
      // Havana repeats its first hour (01:00 CDT -> 00:00 CST): one day;
      // Beirut skips its midnight (00:00 -> 01:00): the day begins at 01:00.
      {TimeFrame::D1, "America/Havana", "2024-11-03 12:00:00-05:00", "2024-11-03 00:00:00-04:00",
       "2024-11-04 00:00:00-05:00"},
      {TimeFrame::H1, "America/Havana", "2024-11-03 00:30:00-05:00", "2024-11-03 00:00:00-05:00",
       "2024-11-03 01:00:00-05:00"},
      {TimeFrame::D1, "Asia/Beirut", "2024-03-31 12:00:00+03:00", "2024-03-31 01:00:00+03:00",
       "2024-04-01 00:00:00+03:00"},
      // Santiago repeats its last hour (24:00 -> 23:00): still one day.
      {TimeFrame::D1, "America/Santiago", "2024-04-06 23:30:00-04:00", "2024-04-06 00:00:00-03:00",
       "2024-04-07 00:00:00-04:00"},
      // Troll turns back two hours (03:00 -> 01:00): the 2h buckets
      // interleave, and every pass is its own period.
      {TimeFrame::H2, "Antarctica/Troll", "2024-10-27 02:30:00+02:00", "2024-10-27 02:00:00+02:00",
       "2024-10-27 01:00:00+00:00"},
      {TimeFrame::H2, "Antarctica/Troll", "2024-10-27 01:30:00+00:00", "2024-10-27 01:00:00+00:00",
       "2024-10-27 02:00:00+00:00"},
  };
  for (const auto& c : cases) {
    const Tz tz = zone(c.zone);
    const int64_t t = at(c.instant);
    const Period p = TimeFrame::period_of(c.tf, t, tz);
    SCOPED_TRACE(std::string(c.tf.label()) + " " + c.zone + " " + c.instant);
    EXPECT_EQ(p.start, at(c.start)) << show(p.start, tz);
    EXPECT_EQ(p.end, at(c.end)) << show(p.end, tz);
    EXPECT_EQ(TimeFrame::unify_tz(c.tf, t, tz), p.start);
  }
}

TEST(TimeFrame, KeysCompareInstantsInTheirZone) {
  const Tz utc = Tz::utc();
  // Same bucket, different buckets (m15 bucket 3 of the hour).
  EXPECT_EQ(TimeFrame::unify_tz(TimeFrame::m15, at("2024-03-15 10:47:30"), utc),
            TimeFrame::unify_tz(TimeFrame::m15, at("2024-03-15 10:45:00"), utc));
  EXPECT_NE(TimeFrame::unify_tz(TimeFrame::m15, at("2024-03-15 10:47:30"), utc),
            TimeFrame::unify_tz(TimeFrame::m15, at("2024-03-15 10:44:59.999"), utc));
  // One instant, two local dates.
  const int64_t t = at("2024-03-15 23:30:00");
  EXPECT_NE(TimeFrame::unify_tz(TimeFrame::D1, t, utc), TimeFrame::unify_tz(TimeFrame::D1, t, zone("Asia/Tokyo")));
  EXPECT_EQ(TimeFrame::unify_tz(TimeFrame::D1, t, zone("Asia/Tokyo")),
            TimeFrame::unify_tz(TimeFrame::D1, at("2024-03-16 01:00:00"), zone("Asia/Tokyo")));
}

// Every minute of a span that holds both changes of daylight saving: the
// periods tile the time line in order, each instant lies in its period, the
// period's first instant is in the same wall-clock bucket as the instant,
// and the boundaries agree with the plain minute-grid rule.
TEST(TimeFrame, PeriodsTileTheTimeLine) {
  struct Span {
    const char* zone;
    const char* from;
    const char* to;
  };
  const Span spans[] = {{"America/New_York", "2024-03-09 20:00:00", "2024-03-11 04:00:00"},
                        {"America/New_York", "2024-11-02 20:00:00", "2024-11-04 04:00:00"},
                        {"Europe/Berlin", "2024-10-26 20:00:00", "2024-10-27 06:00:00"},
                        {"Antarctica/Troll", "2024-10-26 20:00:00", "2024-10-27 06:00:00"},
                        {"America/Santiago", "2024-04-06 00:00:00", "2024-04-07 12:00:00"},
                        {"Asia/Beirut", "2024-03-30 12:00:00", "2024-03-31 12:00:00"},
                        {"UTC", "2023-12-31 20:00:00", "2024-01-01 04:00:00"}};
  constexpr int64_t kMinute = 60'000'000'000;
  for (const auto& sp : spans) {
    const Tz tz = zone(sp.zone);
    for (const TimeFrame tf : all_time_frames()) {
      SCOPED_TRACE(std::string(sp.zone) + " " + std::string(tf.label()));
      PeriodFinder finder(tf, tz);
      Period prev{0, 0};
      for (int64_t t = at(sp.from); t < at(sp.to); t += kMinute) {
        const Period p = TimeFrame::period_of(tf, t, tz);
        ASSERT_TRUE(p.contains(t)) << show(t, tz) << " not in [" << show(p.start, tz) << ", " << show(p.end, tz) << ")";
        ASSERT_EQ(finder.at(t), p) << "the cached walk agrees";
        ASSERT_EQ(TimeFrame::period_of(tf, p.start, tz), p) << "the first instant is in its own period";
        ASSERT_EQ(ref_bucket(tf, wall_secs(p.start, tz)).w0, ref_bucket(tf, wall_secs(t, tz)).w0)
            << "label " << show(p.start, tz) << " of " << show(t, tz);
        if (t > at(sp.from)) {
          const bool fresh = p != prev;
          ASSERT_EQ(fresh, ref_boundary(tf, tz, t)) << show(t, tz);
          // Periods meet, but second periods between the minutes are not seen.
          if (fresh && tf.code != TimeFrame::s1) {
            ASSERT_EQ(prev.end, p.start) << "periods meet";
          }
          if (fresh) {
            ASSERT_LE(prev.end, p.start);
          }
        }
        prev = p;
      }
    }
  }
}

TEST(TimeFrame, PeriodsAtTheEdgesOfTheRange) {
  // A period that begins before the earliest instant has no start; one that
  // ends after the latest ends at the largest value.
  const int64_t lowest = INT64_MIN + 1;
  const Period early = TimeFrame::period_of(TimeFrame::Y1, lowest, Tz::utc());
  EXPECT_EQ(early.start, Period::kNoStart);
  EXPECT_TRUE(early.contains(lowest));
  const Period late = TimeFrame::period_of(TimeFrame::Y1, INT64_MAX, zone("America/New_York"));
  EXPECT_EQ(late.end, INT64_MAX);
  EXPECT_EQ(late.start, at("2262-01-01 00:00:00-05:00"));
  EXPECT_EQ(TimeFrame::period_of(TimeFrame::s1, INT64_MAX, Tz::utc()).start, INT64_MAX / 1'000'000'000 * 1'000'000'000);
}

}  // namespace
}  // namespace tarvo::time
