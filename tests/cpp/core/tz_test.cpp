/*
 * Checks how time zone text becomes a Tz, and how a Tz converts between instants and wall clocks.
 * Instants are int64 nanoseconds since 1970 UTC; wall clocks are civil fields. The tests run from
 * names and parsing, through the offset at an instant, to civil_parts and its inverse
 * wall_to_utc_ns, with the day-count arithmetic checked on its own. Later tests get their named
 * zones from must_parse, so a parsing fault shows up in them too. The zone list test reads the
 * system's tzdata.zi and fails without it.
 */
#include "core/tz.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "core/datetime_civil.hpp"

namespace tarvo::core {
namespace {

constexpr int64_t kSec = 1'000'000'000;
const std::string kEmptyMsg = "empty timezone \u2014 pass an IANA name, an offset like \"+08:00\", or \"UTC\"";

// A failed parse is reported without ending the test: the naive zone stands in for the value, so a
// caller's loop still reaches its remaining cases.
Tz must_parse(std::string_view t) {
  auto r = Tz::parse(t);
  EXPECT_TRUE(r.has_value()) << t;
  return r.value_or(Tz::naive());
}

TEST(TzNames, AreTheDatabaseListSortedBytewise) {
  std::ifstream in("/usr/share/zoneinfo/tzdata.zi");
  ASSERT_TRUE(in);
  std::set<std::string> want;
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::string tag, a, b;
    ls >> tag >> a >> b;
    // A zone line reads Z NAME and a link line reads L TARGET NAME, so a link's own name is the
    // third field. Rule and continuation lines begin differently and add nothing.
    if (tag == "Z") want.insert(a);
    if (tag == "L") want.insert(b);
  }
  const auto names = zone_names();
  // Has to stop the test on a mismatch: the three-iterator std::equal below would run past the end
  // of want if names were longer.
  ASSERT_EQ(names.size(), want.size());
  EXPECT_TRUE(std::equal(names.begin(), names.end(), want.begin()));  // std::set orders bytewise too
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(find_zone(names[i]), i);
  // Files of the folder that are not zone names are not in the list.
  for (auto bad : {"posixrules", "posix/Asia/Tokyo", "right/UTC", "zone.tab", "localtime", "UTC "})
    EXPECT_FALSE(find_zone(bad)) << bad;
}

TEST(TzParse, Utc) {
  // Surrounding Unicode spaces are trimmed along with ASCII ones, and a zero offset in either sign
  // gives the UTC value. The word UTC matches in any case, but a lower-case z is refused in the
  // Errors test.
  for (auto t : {"UTC", "utc", "Utc", "  utc\t", "Z", "\u00a0UTC\u3000", "+00:00", "-00", "+0000", "+0:0"})
    EXPECT_EQ(must_parse(t), Tz::utc()) << t;
}

TEST(TzParse, FixedOffsets) {
  // Minutes are read as a number, not as padded digits: +5:3 is 5 * 3600 + 3 * 60 = 18180. Extra
  // leading zeros in the hours are accepted when a colon marks where they end; without one, three
  // digits such as +005 are refused.
  const struct { const char* text; int32_t secs; } cases[] = {
      {"+08:00", 28800}, {"+0800", 28800}, {"+08", 28800}, {"+8", 28800}, {"+8:0", 28800},
      {"-05:30", -19800}, {"+5:3", 18180}, {"+005:30", 19800}, {"+23:59", 86340}, {"-0130", -5400},
      {"+00000000000000000000000007:00", 25200},
  };
  for (const auto& c : cases) EXPECT_EQ(must_parse(c.text), Tz::fixed(c.secs)) << c.text;
}

TEST(TzParse, Errors) {
  for (auto t : {"", "   ", "\t\r\n", "\u2003"}) EXPECT_EQ(Tz::parse(t).error(), TarvoError::invalid_value(kEmptyMsg));
  // The message quotes the trimmed text with quotes, backslashes and control characters escaped.
  // In the last case the newline survives trimming because the escape character after it is not a
  // space.
  const struct { const char* text; const char* msg; } cases[] = {
      {"+24:00", "unknown timezone \"+24:00\""},
      {"+05:60", "unknown timezone \"+05:60\""},
      {"+005", "unknown timezone \"+005\""},
      {"+123", "unknown timezone \"+123\""},
      {"+05:30:00", "unknown timezone \"+05:30:00\""},
      {"+:30", "unknown timezone \"+:30\""},
      {"+05:", "unknown timezone \"+05:\""},
      {"+", "unknown timezone \"+\""},
      {"+-05:00", "unknown timezone \"+-05:00\""},
      {"+99999999999999999999:00", "unknown timezone \"+99999999999999999999:00\""},
      {"z", "unknown timezone \"z\""},
      {"asia/tokyo", "unknown timezone \"asia/tokyo\""},
      {"  Mars/Base\t", "unknown timezone \"Mars/Base\""},
      {"../../etc/passwd", "unknown timezone \"../../etc/passwd\""},
      {"posixrules", "unknown timezone \"posixrules\""},
      {"a\"b\\c\x01", "unknown timezone \"a\\\"b\\\\c\\u{1}\""},
      {"Asia/Tokyo\n\x1b", "unknown timezone \"Asia/Tokyo\\n\\u{1b}\""},
  };
  for (const auto& c : cases) {
    auto r = Tz::parse(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), TarvoError::invalid_value(c.msg)) << c.text;
  }
}

TEST(TzParse, NamedZonesAreNotUtc) {
  // Zones equivalent to UTC stay Named, and an alias such as US/Eastern keeps the name it was
  // given. The sign inside Etc/GMT+5 does not make it an offset.
  for (auto t : {"Etc/UTC", "UCT", "Zulu", "GMT", "US/Eastern", "Asia/Tokyo", "Etc/GMT+5"}) {
    const Tz tz = must_parse(t);
    EXPECT_EQ(tz.kind, Tz::Named) << t;
    EXPECT_EQ(Tz::name(tz), t);
  }
  EXPECT_EQ(Tz::name(must_parse(" Asia/Tokyo ")), "Asia/Tokyo");
}

TEST(TzName, Kinds) {
  EXPECT_EQ(Tz::name(Tz::naive()), "naive");
  EXPECT_EQ(Tz::name(Tz::utc()), "UTC");
  // The sign comes from the seconds and leftover seconds are dropped, so -59 prints as -00:00. The
  // int32 minimum is 2147483648 seconds below zero: 596523 hours, 14 minutes and 8 seconds. Its
  // magnitude does not fit in int32, so negating it there would overflow.
  const struct { int32_t secs; const char* name; } cases[] = {
      {-19800, "-05:30"}, {0, "+00:00"}, {3661, "+01:01"}, {-59, "-00:00"}, {28800, "+08:00"},
      {360000, "+100:00"}, {std::numeric_limits<int32_t>::min(), "-596523:14"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tz::name(Tz::fixed(c.secs)), c.name) << c.secs;
}

TEST(TzOffsets, NamedZoneFollowsTransitions) {
  const Tz ny = must_parse("America/New_York");
  // 2023-03-12 07:00 UTC is 03:00 EDT; one second before is 01:59:59 EST.
  const int64_t spring = 1678604400;
  EXPECT_EQ(Tz::offset_secs_at(ny, spring * kSec), -14400);
  EXPECT_EQ(Tz::offset_secs_at(ny, spring * kSec - 1), -18000);  // floor to the earlier second
  EXPECT_TRUE(Tz::is_dst_at(ny, spring * kSec));
  EXPECT_FALSE(Tz::is_dst_at(ny, spring * kSec - kSec));
  EXPECT_EQ(Tz::offset_secs_at(must_parse("Asia/Kolkata"), 0), 19800);
  EXPECT_EQ(Tz::offset_secs_at(Tz::fixed(-3600), 0), -3600);
  EXPECT_EQ(Tz::offset_secs_at(Tz::naive(), 5), 0);
  // The far ends of the instant range use the zone's first and last rules.
  const Tz london = must_parse("Europe/London");
  EXPECT_EQ(Tz::offset_secs_at(london, std::numeric_limits<int64_t>::min() + 1), -75);  // local mean time
  EXPECT_EQ(Tz::offset_secs_at(london, std::numeric_limits<int64_t>::max()), 3600);     // April: summer time
}

TEST(TzCivil, Parts) {
  // One nanosecond before the epoch floors to 23:59:59 of the previous day. In the largest fixed
  // offset case the sum of instant and offset exceeds int64 nanoseconds, so the offset has to be
  // added to whole seconds.
  const struct { Tz tz; int64_t ns; CivilParts want; } cases[] = {
      {Tz::utc(), -1, {1969, 12, 31, 23, 59, 59}},
      {Tz::naive(), 0, {1970, 1, 1, 0, 0, 0}},
      {Tz::fixed(19800), 0, {1970, 1, 1, 5, 30, 0}},
      {Tz::fixed(-1), 0, {1969, 12, 31, 23, 59, 59}},
      {Tz::utc(), 951782400 * kSec, {2000, 2, 29, 0, 0, 0}},
      {Tz::utc(), std::numeric_limits<int64_t>::max(), {2262, 4, 11, 23, 47, 16}},
      {Tz::utc(), std::numeric_limits<int64_t>::min() + 1, {1677, 9, 21, 0, 12, 43}},
      {Tz::fixed(std::numeric_limits<int32_t>::max()), std::numeric_limits<int64_t>::max(),
       {2330, 5, 1, 3, 1, 23}},
      {must_parse("America/New_York"), 1699162200 * kSec, {2023, 11, 5, 1, 30, 0}},  // first 01:30
      {must_parse("America/New_York"), 1699165800 * kSec, {2023, 11, 5, 1, 30, 0}},  // second 01:30
  };
  for (const auto& c : cases) EXPECT_EQ(Tz::civil_parts(c.tz, c.ns), c.want) << Tz::name(c.tz) << " " << c.ns;
}

TEST(TzCivil, FloorDivisionAtTheEnds) {
  constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  // The quotient rounds down to -9223372037, and that many whole seconds in nanoseconds lies below
  // the int64 minimum. The remainder therefore cannot be formed as a - q * b without overflow; it
  // is 1000000000 - 854775808 = 145224192.
  EXPECT_EQ(civil::floor_div(lo, kSec), -9223372037);
  EXPECT_EQ(civil::floor_mod(lo, kSec), 145224192);
  EXPECT_EQ(civil::floor_div(hi, kSec), 9223372036);
  EXPECT_EQ(civil::floor_mod(hi, kSec), 854775807);
  EXPECT_EQ(civil::floor_mod(-1, 86400), 86399);
}

TEST(TzCivil, DayCountsRoundTripAndStepOneDay) {
  civil::Date prev = civil::civil_from_days(-800000);
  for (int64_t d = -800000; d <= 800000; ++d) {
    const civil::Date cur = civil::civil_from_days(d);
    ASSERT_TRUE(civil::valid_date(cur.year, cur.month, cur.day)) << d;
    ASSERT_EQ(civil::days_from_civil(cur.year, cur.month, cur.day), d);
    // The round trip alone would pass if both functions shared the same mistake, so each date must
    // also be the calendar successor of the one before. The first day has no predecessor to
    // compare with.
    if (d > -800000) {
      const bool next_day = cur.year == prev.year && cur.month == prev.month && cur.day == prev.day + 1;
      const bool next_month = cur.year == prev.year && cur.month == prev.month + 1 && cur.day == 1 &&
                              prev.day == civil::days_in_month(prev.year, prev.month);
      const bool next_year = cur.year == prev.year + 1 && cur.month == 1 && cur.day == 1 && prev.month == 12 &&
                             prev.day == 31;
      ASSERT_TRUE(next_day || next_month || next_year) << d;
    }
    prev = cur;
  }
}

TEST(TzWall, InvalidFieldsAreRefusedBeforeNormalising) {
  // Second 60 is refused, so a leap second cannot be written. The huge hour would wrap in 32-bit
  // arithmetic if it were multiplied before being checked.
  const struct { int32_t y; uint32_t mo, d, h, mi, s; } cases[] = {
      {2023, 2, 29, 0, 0, 0}, {2023, 0, 1, 0, 0, 0}, {2023, 13, 1, 0, 0, 0}, {2023, 1, 0, 0, 0, 0},
      {2023, 1, 1, 0, 0, 60}, {2023, 1, 1, 24, 0, 0}, {2023, 1, 1, 0, 60, 0}, {1900, 2, 29, 0, 0, 0},
      {2023, 4, 31, 0, 0, 0}, {2023, 1, 1, 4294967295u, 0, 0},
  };
  for (const Tz tz : {Tz::naive(), Tz::utc(), Tz::fixed(3600), must_parse("Europe/Paris")})
    for (const auto& c : cases)
      EXPECT_FALSE(Tz::wall_to_utc_ns(tz, c.y, c.mo, c.d, c.h, c.mi, c.s)) << c.y << "-" << c.mo << "-" << c.d;
  EXPECT_EQ(Tz::wall_to_utc_ns(Tz::utc(), 2000, 2, 29, 0, 0, 0), 951782400 * kSec);
  EXPECT_EQ(Tz::wall_to_utc_ns(Tz::naive(), 1969, 12, 31, 23, 59, 59), -kSec);
  EXPECT_EQ(Tz::wall_to_utc_ns(Tz::fixed(19800), 1970, 1, 1, 5, 30, 0), 0);
}

TEST(TzWall, GapsAndFoldsGiveNone) {
  const Tz ny = must_parse("America/New_York");
  // Spring forward 2023-03-12 02:00 -> 03:00, fall back 2023-11-05 02:00 -> 01:00.
  EXPECT_FALSE(Tz::wall_to_utc_ns(ny, 2023, 3, 12, 2, 30, 0));
  // 02:00:00 is the first reading that does not exist; the valid neighbours below lie 1800 seconds
  // either side of the transition at 1678604400.
  EXPECT_FALSE(Tz::wall_to_utc_ns(ny, 2023, 3, 12, 2, 0, 0));
  EXPECT_EQ(Tz::wall_to_utc_ns(ny, 2023, 3, 12, 1, 30, 0), (1678602600) * kSec);
  EXPECT_EQ(Tz::wall_to_utc_ns(ny, 2023, 3, 12, 3, 30, 0), (1678606200) * kSec);
  EXPECT_FALSE(Tz::wall_to_utc_ns(ny, 2023, 11, 5, 1, 30, 0));
  EXPECT_FALSE(Tz::wall_to_utc_ns(ny, 2023, 11, 5, 1, 0, 0));
  EXPECT_EQ(Tz::wall_to_utc_ns(ny, 2023, 11, 5, 0, 30, 0), (1699158600) * kSec);
  EXPECT_EQ(Tz::wall_to_utc_ns(ny, 2023, 11, 5, 2, 30, 0), (1699169400) * kSec);
  // A round trip through the wall clock for every hour of 2023: only the two
  // instants that read 01:00 on the fall-back night do not come back.
  int folded = 0;
  for (int64_t s = 1672531200; s < 1704067200; s += 3600) {
    const CivilParts p = Tz::civil_parts(ny, s * kSec);
    const auto back = Tz::wall_to_utc_ns(ny, int32_t(p.year), p.month, p.day, p.hour, p.minute, p.second);
    if (!back) {
      ++folded;
      // The extra parentheses keep the commas inside the braces from splitting the macro's
      // arguments.
      EXPECT_EQ(p, (CivilParts{2023, 11, 5, 1, 0, 0}));
    } else {
      EXPECT_EQ(*back, s * kSec);
    }
  }
  EXPECT_EQ(folded, 2);
}

TEST(TzWall, RangeIsCheckedAfterTheOffset) {
  // 2262-04-11 23:47:16 UTC is the last whole second of the range.
  EXPECT_EQ(Tz::wall_to_utc_ns(Tz::utc(), 2262, 4, 11, 23, 47, 16), 9223372036 * kSec);
  EXPECT_FALSE(Tz::wall_to_utc_ns(Tz::utc(), 2262, 4, 11, 23, 47, 17));
  // The same wall clock east of UTC is an earlier instant and fits.
  EXPECT_TRUE(Tz::wall_to_utc_ns(Tz::fixed(3600), 2262, 4, 12, 0, 47, 16));
  // 23:00 at one hour west is midnight UTC on the 12th, past the end of the range.
  EXPECT_FALSE(Tz::wall_to_utc_ns(Tz::fixed(-3600), 2262, 4, 11, 23, 0, 0));
  EXPECT_EQ(Tz::wall_to_utc_ns(Tz::utc(), 1677, 9, 21, 0, 12, 44), -9223372036 * kSec);
  // This second begins below the int64 minimum, so it is refused, although civil_parts reports it
  // for instants in its later part.
  EXPECT_FALSE(Tz::wall_to_utc_ns(Tz::utc(), 1677, 9, 21, 0, 12, 43));
  for (int32_t y : {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    EXPECT_FALSE(Tz::wall_to_utc_ns(Tz::utc(), y, 1, 1, 0, 0, 0));
    EXPECT_FALSE(Tz::wall_to_utc_ns(must_parse("Asia/Tokyo"), y, 1, 1, 0, 0, 0));
  }
}

}  // namespace
}  // namespace tarvo::core
