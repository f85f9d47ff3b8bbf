/*
 * Pins the conversions between text, nanosecond instants and calendar fields. Expected instants
 * are mostly built by utc() from calendar fields, so the tables can be read as dates and not as
 * raw counts. Parsing is checked for its value, for the reason it fails, and for the offset a text
 * carries. Formatting is checked against fixed texts and then by reading its output back. The last
 * tests cover patterns in both directions, strftime for writing and match_pattern for reading,
 * where an unusable pattern gives an empty result.
 */
#include "core/datetime.hpp"

#include <ctime>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "core/column.hpp"
#include "core/datetime_civil.hpp"

namespace tarvo::core::datetime {
namespace {

constexpr int64_t kSec = 1'000'000'000;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Sums whole seconds first, then scales to nanoseconds and adds the fraction, so a fraction always
// counts forward from its second, also before 1970. Nothing is range-checked: callers must keep to
// dates whose nanosecond count fits in int64.
int64_t utc(int64_t y, uint32_t mo, uint32_t d, int64_t h = 0, int64_t mi = 0, int64_t s = 0, int64_t frac = 0) {
  return (civil::days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s) * kSec + frac;
}

// The result is dereferenced unchecked, so the name must be one that Tz::parse accepts.
Tz zone(const char* name) { return *Tz::parse(name); }

// An empty want means that the text must be refused in that zone.
struct ParseCase {
  const char* text;
  const char* tz;
  std::optional<int64_t> want;
};

// A zone argument is subtracted from the wall clock: midnight on 5 January at +05:30 is 18:30 UTC
// on the 4th. An offset in the text replaces that argument, so 10:30 at +05:30 gives 05:00 UTC
// even when New York is passed. Offsets with seconds work alike: midnight at -01:00:30 is 3630
// seconds after the epoch.
TEST(ParseNsInTz, AcceptedFormsAndRefusals) {
  const std::optional<int64_t> none;
  // Month, day and hour may have one digit, but an offset hour needs two, and an offset needs
  // seconds in the time before it. Fraction digits beyond the ninth are cut, not rounded. At the
  // lower edge ...145224193 is the first instant accepted, since one nanosecond less is the value
  // reserved for NaT.
  const ParseCase cases[] = {
      // dates alone are midnight in the zone
      {"2024-01-05", "UTC", utc(2024, 1, 5)},
      {"2024/01/05", "UTC", utc(2024, 1, 5)},
      {"2024-01-05", "+05:30", utc(2024, 1, 4, 18, 30)},
      {"05/01/2024", "UTC", none},
      // wall clocks
      {"2024-01-05 10:30", "UTC", utc(2024, 1, 5, 10, 30)},
      {"2024-01-05T10:30:00.5", "UTC", utc(2024, 1, 5, 10, 30, 0, 500'000'000)},
      {"2024/01/05 10:30:07.25", "UTC", utc(2024, 1, 5, 10, 30, 7, 250'000'000)},
      {"2024-01-05T10:30", "UTC", utc(2024, 1, 5, 10, 30)},
      {"2024/01/05 10:30", "UTC", utc(2024, 1, 5, 10, 30)},
      {"2024-1-5 9:05", "UTC", utc(2024, 1, 5, 9, 5)},
      {"2024-01-05    10:30", "UTC", utc(2024, 1, 5, 10, 30)},
      {"2024-01-05 10:30:00.123456789999", "UTC", utc(2024, 1, 5, 10, 30, 0, 123'456'789)},
      {"2024-01-05 10:30:00.", "UTC", none},
      {"2024-07-01 12:00", "Europe/Berlin", utc(2024, 7, 1, 10)},
      {"1970-01-01 05:30", "+05:30", 0},
      {"+2024-01-05", "UTC", utc(2024, 1, 5)},
      // explicit offsets win over the zone argument
      {"2024-01-05 10:30:00Z", "Asia/Tokyo", utc(2024, 1, 5, 10, 30)},
      {"2024-01-05t10:30:00z", "Asia/Tokyo", utc(2024, 1, 5, 10, 30)},
      {"2024-01-05T10:30:00+05:30", "America/New_York", utc(2024, 1, 5, 5)},
      {"2024-01-05T10:30:00.75-01:00", "UTC", utc(2024, 1, 5, 11, 30, 0, 750'000'000)},
      {"2024-01-05T10:30:00+0530", "UTC", utc(2024, 1, 5, 5)},
      {"2024-01-05 10:30:00 +05:30", "UTC", utc(2024, 1, 5, 5)},
      {"2024-01-05 10:30:00+05 30", "UTC", utc(2024, 1, 5, 5)},
      {"2024-01-05 10:30:00+05:60", "UTC", none},
      {"2024-01-05 10:30:00+5:30", "UTC", none},
      // gaps and folds of a named zone, not of UTC
      {"2024-03-10 02:30:00", "America/New_York", none},
      {"2024-11-03 01:30:00", "America/New_York", none},
      {"2024-09-08", "America/Santiago", none},  // midnight falls in the gap
      {"2024-09-09", "America/Santiago", utc(2024, 9, 9, 3)},
      {"2024-03-10 02:30:00", "UTC", utc(2024, 3, 10, 2, 30)},
      // white space around the text only
      {"  2024-01-05 10:30\t\n", "UTC", utc(2024, 1, 5, 10, 30)},
      {"\xc2\xa0" "2024-01-05\xe3\x80\x80", "UTC", utc(2024, 1, 5)},
      {"2024-01-05 10:30Z", "UTC", none},
      {"2024-01-05 10:30:00 x", "UTC", none},
      {"", "UTC", none},
      {"   ", "UTC", none},
      {"abc", "UTC", none},
      // impossible fields
      {"2024-13-01", "UTC", none},
      {"2023-02-29", "UTC", none},
      {"2024-01-05 24:00", "UTC", none},
      {"2024-01-05 10:60", "UTC", none},
      {"2024-01-05 10:30:61", "UTC", none},
      // second 60 is the first second of the next minute
      {"2024-01-05 23:59:60", "UTC", utc(2024, 1, 6)},
      {"2016-12-31T23:59:60.5Z", "UTC", utc(2017, 1, 1, 0, 0, 0, 500'000'000)},
      {"2024-01-05 23:59:60", "Europe/Berlin", utc(2024, 1, 5, 23)},
      // the edges of the range; NaT itself is not an instant
      {"2262-04-11 23:47:16.854775807", "UTC", kMax},
      {"2262-04-11 23:47:16.854775808", "UTC", none},
      {"2262-04-11T23:47:16.854775808Z", "UTC", none},
      {"1677-09-21 00:12:43.145224193", "UTC", kNaT + 1},
      {"1677-09-21 00:12:43.145224192", "UTC", none},
      {"1677-09-21 00:12:43.145224192+00:00", "UTC", none},
      {"2300-01-01", "UTC", none},
      {"24-01-05", "UTC", none},
      {"99999999999999999999999-01-05", "UTC", none},
      {"-99999999999999999999999-01-05", "UTC", none},
      {"+999999999999-12-31 23:59:59", "UTC", none},
      {"-999999999999-01-01T00:00:00+01:00", "UTC", none},
      {"+999999999999-12-31", "Europe/Berlin", none},
      {"10:30:00.5", "UTC", none},
      // offsets with seconds (local mean time, as isoformat writes them)
      {"1970-01-01T00:09:21+00:09:21", "UTC", 0},
      {"1970-01-01 00:00:00-01:00:30", "Europe/Berlin", int64_t{3630} * 1'000'000'000},
      {"1970-01-01T00:00:00+00:09:60", "UTC", none},
  };
  for (const auto& c : cases) {
    // Text and zone are printed because the same text appears under several zones with different
    // outcomes.
    EXPECT_EQ(parse_ns_in_tz(c.text, zone(c.tz)), c.want) << c.text << " in " << c.tz;
  }
}

// Why a text gives no instant: no form (or a gap or fold) against an
// instant beyond the nanosecond range or on NaT.
TEST(ParseNsChecked, TellsOutOfRangeFromNoMatch) {
  // The year 2300 is a readable date whose instant does not fit, so it is OutOfRange, while the
  // twelve-digit year already fails as NoMatch. The range applies to the instant and not to the
  // wall clock: 2262-04-12 01:00 at +05:00 is 20:00 UTC on the 11th, before the limit, and
  // therefore Ok.
  const struct {
    const char* text;
    const char* tz;
    ParseStatus want;
  } cases[] = {
      {"2024-01-05 10:30", "America/New_York", ParseStatus::Ok},
      {"abc", "UTC", ParseStatus::NoMatch},
      {"2023-02-29", "UTC", ParseStatus::NoMatch},
      {"2024-03-10 02:30:00", "America/New_York", ParseStatus::NoMatch},
      {"2024-11-03 01:30:00", "America/New_York", ParseStatus::NoMatch},
      {"2024-01-05 10:30:00+05:60", "UTC", ParseStatus::NoMatch},
      {"99999999999999999999999-01-05", "UTC", ParseStatus::NoMatch},
      {"2262-04-11 23:47:16.854775808", "UTC", ParseStatus::OutOfRange},
      {"2262-04-11T23:47:16.854775808Z", "America/New_York", ParseStatus::OutOfRange},
      {"1677-09-21 00:12:43.145224192", "UTC", ParseStatus::OutOfRange},
      {"1677-09-21 00:12:43.145224192+00:00", "UTC", ParseStatus::OutOfRange},
      {"2300-01-01", "UTC", ParseStatus::OutOfRange},
      {"2300-01-01", "Europe/Berlin", ParseStatus::OutOfRange},
      {"2300-07-01 12:00", "America/New_York", ParseStatus::OutOfRange},
      {"1600-01-01", "Asia/Tokyo", ParseStatus::OutOfRange},
      {"2262-04-12 01:00", "+05:00", ParseStatus::Ok},
      {"+999999999999-12-31", "Europe/Berlin", ParseStatus::NoMatch},
  };
  for (const auto& c : cases) {
    const ParsedNs got = parse_ns_checked(c.text, zone(c.tz));
    EXPECT_EQ(got.status, c.want) << c.text << " in " << c.tz;
    // Ties the two entry points together: ns is compared only under Ok, and both other statuses
    // must appear as an empty result from parse_ns_in_tz.
    if (got.status == ParseStatus::Ok) EXPECT_EQ(parse_ns_in_tz(c.text, zone(c.tz)), got.ns) << c.text;
    else EXPECT_EQ(parse_ns_in_tz(c.text, zone(c.tz)), std::nullopt) << c.text;
  }
}

// Today's date is read when the call runs; a midnight between the reads
// below is allowed for.
TEST(ParseNsInTz, TimeAloneIsToday) {
  // The second field is the distance from midnight; 10:30 is 10 * 3600 + 30 * 60 = 37800.
  const struct {
    const char* text;
    int64_t secs_of_day;
  } cases[] = {{"10:30", 37800}, {"10:30:15", 37815}, {" 7:05:60 ", 25559}};
  // For part of each day these two zones have different dates, so "today" must be taken in the
  // zone passed and not in UTC.
  for (const char* name : {"UTC", "Asia/Kolkata"}) {
    const Tz tz = zone(name);
    for (const auto& c : cases) {
      // Midnight of the current date in tz: the clock is read, turned into that zone's calendar
      // date and parsed back as a date alone.
      auto today = [&] {
        const CivilParts p = civil_parts_tz(int64_t(std::time(nullptr)) * kSec, tz);
        return parse_ns_in_tz(fmt::format("{:04}-{:02}-{:02}", p.year, p.month, p.day), tz);
      };
      // The order matters: the call under test must lie between the two reads, so that its date
      // equals one of them even if midnight passes in between.
      const auto before = today();
      const auto got = parse_ns_in_tz(c.text, tz);
      const auto after = today();
      ASSERT_TRUE(got && before && after) << c.text;
      // Taking the time of day off again leaves that day's midnight. This plain subtraction holds
      // because neither zone has daylight saving shifts.
      const int64_t want = *got - c.secs_of_day * kSec;
      EXPECT_TRUE(want == *before || want == *after) << c.text << " in " << name;
    }
  }
}

TEST(ParseOffsetInstant, GivesTheTextsOwnOffset) {
  // Two facts come back: the instant in UTC and the offset as written, in seconds, so +05:30 gives
  // 05:00 UTC and 19800.
  EXPECT_EQ(parse_offset_instant("2024-01-05T10:30:00+05:30"), (OffsetInstant{utc(2024, 1, 5, 5), 19800}));
  EXPECT_EQ(parse_offset_instant(" 2024-01-05 10:30:00Z "), (OffsetInstant{utc(2024, 1, 5, 10, 30), 0}));
  EXPECT_EQ(parse_offset_instant("2024-01-05 10:30:00 -0800"), (OffsetInstant{utc(2024, 1, 5, 18, 30), -28800}));
  // Without an offset in the text there is no zone to fall back on, so the result is empty. The
  // next text has one, but its instant is out of range.
  EXPECT_EQ(parse_offset_instant("2024-01-05 10:30:00"), std::nullopt);
  EXPECT_EQ(parse_offset_instant("2300-01-05 10:30:00Z"), std::nullopt);
}

TEST(FormatNs, ShortestExactFraction) {
  // The fraction has 0, 3, 6 or 9 digits, the fewest that lose nothing: 10,000 ns needs six and
  // prints as .000010. Instants before the epoch are floored to their second, so -1 shows as
  // 23:59:59.999999999 of the day before.
  const struct {
    int64_t ns;
    const char* want;
  } cases[] = {
      {0, "1970-01-01 00:00:00"},
      {1'500'000'000, "1970-01-01 00:00:01.500"},
      {1'000, "1970-01-01 00:00:00.000001"},
      {1'000'001, "1970-01-01 00:00:00.001000001"},
      {-1, "1969-12-31 23:59:59.999999999"},
      {-1'000'000'000, "1969-12-31 23:59:59"},
      {utc(2024, 2, 29, 23, 59, 59, 10'000), "2024-02-29 23:59:59.000010"},
      {kMax, "2262-04-11 23:47:16.854775807"},
      {kNaT + 1, "1677-09-21 00:12:43.145224193"},
      {kNaT, "NaT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_ns(c.ns), c.want) << c.ns;
    // Naive and UTC must print alike, with no zone suffix in either.
    EXPECT_EQ(format_ns_tz(c.ns, Tz::naive()), c.want) << c.ns;
    EXPECT_EQ(format_ns_tz(c.ns, Tz::utc()), c.want) << c.ns;
  }
}

TEST(FormatNs, WallClockOfAZone) {
  EXPECT_EQ(format_ns_tz(0, zone("+05:30")), "1970-01-01 05:30:00");
  EXPECT_EQ(format_ns_tz(utc(2024, 7, 1, 10, 0, 0, 5'000'000), zone("Europe/Berlin")), "2024-07-01 12:00:00.005");
  // The shift moves the whole second and leaves the fraction alone: 23:59:59 becomes 22:59:59.
  EXPECT_EQ(format_ns_tz(-1, zone("-01:00")), "1969-12-31 22:59:59.999999999");
  EXPECT_EQ(format_ns_tz(kNaT, zone("Asia/Tokyo")), "NaT");
}

// Every instant written reads back as itself, in UTC and in a zone (where
// its wall clock is not repeated).
TEST(FormatNs, ReadsBackExactly) {
  // The fixed seed yields the same sequence on each run, so a failure can be reproduced.
  std::mt19937_64 rng(11);
  const Tz berlin = zone("Europe/Berlin");
  for (int i = 0; i < 20000; ++i) {
    int64_t ns = static_cast<int64_t>(rng());
    // The remainder has the sign of ns, so subtracting it moves toward zero and cannot overflow.
    if (i % 3 == 0) ns -= ns % 1'000'000;  // millisecond and whole-second forms too
    if (i % 5 == 0) ns -= ns % kSec;
    // NaT is written as the word "NaT", which is not an instant to read back.
    if (ns == kNaT) continue;
    ASSERT_EQ(parse_ns_in_tz(format_ns(ns), Tz::utc()), ns) << format_ns(ns);
    const auto back = parse_ns_in_tz(format_ns_tz(ns, berlin), berlin);
    // An empty result is tolerated here, since a wall clock in the repeated autumn hour is
    // refused. The UTC check above has no such exception.
    if (back) {
      ASSERT_EQ(*back, ns) << format_ns_tz(ns, berlin);
    }
  }
}

// A naive zone reads the instant as UTC does. Fractions are floored away, so 999,999,999 ns does
// not round up to the next second, and -1 falls in the last second of 1969.
TEST(CivilPartsTz, NaiveAndUtcReadTheInstant) {
  const int64_t ns = utc(2024, 3, 5, 14, 7, 9, 999'999'999);
  EXPECT_EQ(civil_parts_tz(ns, Tz::naive()), (CivilParts{2024, 3, 5, 14, 7, 9}));
  EXPECT_EQ(civil_parts_tz(ns, zone("UTC")), (CivilParts{2024, 3, 5, 14, 7, 9}));
  EXPECT_EQ(civil_parts_tz(ns, zone("Asia/Kolkata")), (CivilParts{2024, 3, 5, 19, 37, 9}));
  EXPECT_EQ(civil_parts_tz(-1, Tz::naive()), (CivilParts{1969, 12, 31, 23, 59, 59}));
}

// The ISO year can differ from the calendar year at both ends: Sunday 2021-01-03 still belongs to
// week 53 of 2020, and Monday 2024-12-30 already to week 1 of 2025. Impossible dates, and a year
// of 2^62, give the week date of 1970-01-01, which is a Thursday: {1970, 1, 4}.
TEST(IsoCalendar, WeekDates) {
  const struct {
    int64_t y;
    uint32_t m, d;
    IsoWeekDate want;
  } cases[] = {
      {2021, 1, 3, {2020, 53, 7}},  {2024, 12, 30, {2025, 1, 1}}, {2020, 12, 31, {2020, 53, 4}},
      {2024, 1, 1, {2024, 1, 1}},   {2027, 1, 1, {2026, 53, 5}},  {2026, 12, 12, {2026, 50, 6}},
      {2021, 2, 30, {1970, 1, 4}},  {2021, 13, 1, {1970, 1, 4}},  {int64_t(1) << 62, 1, 1, {1970, 1, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(iso_calendar(c.y, c.m, c.d), c.want) << c.y << "-" << c.m << "-" << c.d;
}

TEST(Strftime, Directives) {
  // Tuesday 2024-03-05 14:07:09.123456789 UTC
  const int64_t ns = utc(2024, 3, 5, 14, 7, 9, 123'456'789);
  // Fixed-width fractions are cut: .123456789 under %.6f gives .123456, and %6f the same digits
  // without the point. The flags -, _ and 0 override a directive's own padding, so %e gives " 5",
  // %-d gives "5" and %0e gives "05". %U and %W differ (09 and 10) because their weeks start on
  // Sunday and Monday. Literal text, including multi-byte characters, passes through unchanged.
  const struct {
    const char* pattern;
    const char* want;
  } cases[] = {
      {"", ""},
      {"%Y-%m-%d %H:%M:%S", "2024-03-05 14:07:09"},
      {"%Y-%m-%d %H:%M:%S%.3f", "2024-03-05 14:07:09.123"},
      {"%f|%.f|%.3f|%.6f|%.9f|%3f|%6f|%9f", "123456789|.123456789|.123|.123456|.123456789|123|123456|123456789"},
      {"%C %y %G %g %V %u %w %j %U %W %q", "20 24 2024 24 10 2 2 065 09 10 1"},
      {"%b %h %B %a %A", "Mar Mar March Tue Tuesday"},
      {"%e|%-d|%_m|%0e|%-j|%_H|%k|%l|%I|%p %P", " 5|5| 3|05|65|14|14| 2|02|PM pm"},
      {"%s", "1709647629"},
      {"%D|%x|%F|%v|%R|%T|%X", "03/05/24|03/05/24|2024-03-05| 5-Mar-2024|14:07|14:07:09|14:07:09"},
      {"%r|%c", "02:07:09 PM|Tue Mar  5 14:07:09 2024"},
      {"a%tb%nc%%d", "a\tb\nc%d"},
      {"day  %d\xc3\xa9!", "day  05\xc3\xa9!"},
  };
  for (const auto& c : cases) EXPECT_EQ(strftime(ns, Tz::utc(), c.pattern), c.want) << c.pattern;
}

TEST(Strftime, WallClockOfTheZone) {
  const int64_t ns = utc(2024, 1, 1, 3, 0, 0, 500'000'000);  // Sunday 22:00 the day before in New York
  const Tz ny = zone("America/New_York");
  EXPECT_EQ(strftime(ns, ny, "%Y-%m-%d %H:%M:%S%.f %a %I%p"), "2023-12-31 22:00:00.500 Sun 10PM");
  // The calendar fields follow the local date, still 31 December 2023. That Sunday opens week 53
  // under %U but closes week 52 under %W and %V.
  EXPECT_EQ(strftime(ns, ny, "%j %U %W %V %G"), "365 53 52 52 2023");
  // %s is the instant's own epoch seconds, floored, whatever the zone
  EXPECT_EQ(strftime(ns, ny, "%s"), "1704078000");
  // One nanosecond before the epoch floors to second -1, leaving a fraction of 999999999.
  EXPECT_EQ(strftime(-1, Tz::utc(), "%s %f"), "-1 999999999");
  // Midnight is hour 0 on the 24-hour clock, padded with a space by %k, but 12 am on the 12-hour
  // clock.
  EXPECT_EQ(strftime(0, Tz::naive(), "%k|%l|%I|%P"), " 0|12|12|am");
  // NaT is answered before the pattern matters: "%Q" is refused for an ordinary instant in the
  // next test.
  EXPECT_EQ(strftime(kNaT, ny, "%Q"), "NaT");
}

TEST(Strftime, InvalidOrUnformattablePatterns) {
  // One bad directive voids the whole result, as the last pattern shows: there is no partial
  // output. Zone directives are refused even though a zone is passed, while match_pattern does
  // read %z.
  for (const char* p : {"%Q", "%", "abc%", "%-b", "%_a", "%0f", "%#d", "%:a", "%.2f", "%4f", "%E", "%-",
                        "%z", "%Z", "%:z", "%::z", "%:::z", "%::::z", "%#z", "%+", "ok %Y then %z"}) {
    EXPECT_EQ(strftime(0, Tz::utc(), p), std::nullopt) << p;
  }
}

TEST(MatchPattern, FieldsOfUserPatterns) {
  // Matching only collects fields. Whether they form a real date or time is decided later by
  // days_since_epoch and time_of_day.
  auto f = match_pattern("2024-03-05 13", "%Y-%m-%d %H");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->days_since_epoch(), civil::days_from_civil(2024, 3, 5));
  EXPECT_TRUE(f->has_time_field());
  EXPECT_EQ(f->time_of_day(), std::nullopt);  // an hour without minutes

  f = match_pattern("05/03/2024 01:07 pm", "%d/%m/%Y %I:%M %p");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->time_of_day());
  // The 12-hour value and the pm marker are combined here: 1 pm is hour 13.
  EXPECT_EQ(f->time_of_day()->secs, 13 * 3600 + 7 * 60);

  f = match_pattern("2024-03-05 10:00 +0200", "%Y-%m-%d %H:%M %z");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->offset_secs, 7200);
  f = match_pattern("2024-03-05 10:00 -00:09:21", "%Y-%m-%d %H:%M %z");
  ASSERT_TRUE(f);
  // The minus sign covers all parts of the offset: -(9 * 60 + 21) = -561.
  EXPECT_EQ(f->offset_secs, -561);

  // Names match regardless of case, as the lower-case "march" shows.
  f = match_pattern("Tuesday, march 5, 2024 10:00:00.25", "%A, %B %d, %Y %T%.f");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->days_since_epoch(), civil::days_from_civil(2024, 3, 5));
  EXPECT_EQ(f->time_of_day()->nanos, 250'000'000);

  // A year and a day of the year are enough for a date: day 65 of the leap year 2024 is 31 + 29 +
  // 5, so 5 March.
  EXPECT_EQ(match_pattern("2024-065", "%Y-%j")->days_since_epoch(), civil::days_from_civil(2024, 3, 5));
  EXPECT_EQ(match_pattern("69", "%y")->days_since_epoch(), std::nullopt);  // no month and day
  // Two-digit years turn at 70: 69 is read as 2069 and 70 as 1970.
  EXPECT_EQ(match_pattern("01/02/69", "%D")->days_since_epoch(), civil::days_from_civil(2069, 1, 2));
  EXPECT_EQ(match_pattern("01/02/70", "%D")->days_since_epoch(), civil::days_from_civil(1970, 1, 2));
  // The text matches the pattern, and only the date is refused, since February has no 30th. The
  // twelve-digit year below also matches but gives no day count.
  EXPECT_EQ(match_pattern("2024-02-30", "%F")->days_since_epoch(), std::nullopt);
  EXPECT_EQ(match_pattern("+999999999999-01-01", "%F")->days_since_epoch(), std::nullopt);

  EXPECT_EQ(match_pattern("2024-03-05 ", "%Y-%m-%d"), std::nullopt);  // text left over
  EXPECT_EQ(match_pattern("2024 2025", "%Y %Y"), std::nullopt);       // one field, two values
  EXPECT_TRUE(match_pattern("2024 2024", "%Y %Y"));
  EXPECT_EQ(match_pattern("2024", "%Q"), std::nullopt);
  EXPECT_EQ(match_pattern("UTC", "%Z"), std::nullopt);
  // A literal percent sign sets no field, so this is a match with an empty record, not a refusal.
  EXPECT_EQ(match_pattern("100%", "100%%")->has, 0u);

  // Long digit runs are refused before the accumulator could overflow.
  EXPECT_EQ(match_pattern("-922337203685477580", "%s")->epoch, -922337203685477580);
  // The limit is the int64 maximum divided by ten, 922337203685477580. The first text is one above
  // it and is refused although it would itself fit in int64.
  for (const char* t : {"922337203685477581", "9223372036854775808", "99999999999999999999", "-9223372036854775809"})
    EXPECT_EQ(match_pattern(t, "%s"), std::nullopt) << t;
  // One digit more than the year that matched above, and now the match itself fails.
  EXPECT_EQ(match_pattern("+1000000000001-01-01", "%F"), std::nullopt);
}

}  // namespace
}  // namespace tarvo::core::datetime
