// A compiled pattern reads every text as the one-off reader does, also when
// one Fields record is reused from text to text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.hpp"

namespace tarvo::core::datetime {
namespace {

// The fields present, and the value of each present field.
std::string shown(const std::optional<Fields>& f) {
  // A refused text must differ from a match that sets no field, which prints "has=0".
  if (!f) return "none";
  std::string out = "has=" + std::to_string(f->has);
  const std::pair<uint32_t, int64_t> parts[] = {
      {Fields::kYear, f->year},       {Fields::kCentury, f->century}, {Fields::kYear2, f->year2},
      {Fields::kMonth, f->month},     {Fields::kDay, f->day},         {Fields::kOrdinal, f->ordinal},
      {Fields::kHour, f->hour},       {Fields::kHour12, f->hour12},   {Fields::kPm, f->pm},
      {Fields::kMinute, f->minute},   {Fields::kSecond, f->second},   {Fields::kNanos, f->nanos},
      {Fields::kOffset, f->offset_secs}, {Fields::kEpoch, f->epoch}};
  // Values whose bit is unset are skipped, so leftovers in a reused record do not count as a
  // difference.
  for (const auto& [bit, v] : parts)
    if (f->has & bit) out += " " + std::to_string(bit) + "=" + std::to_string(v);
  return out;
}

// Unusable patterns such as "%Q" and the lone percent sign in "%Y %" belong here too: both readers
// must refuse the same texts.
const std::vector<std::string_view> kPatterns = {
    "%Y-%m-%d", "%Y-%m-%d %H:%M:%S", "%d/%m/%Y %H:%M", "%Y%m%d%H%M%S", "%F %T%.f", "%Y-%m-%dT%H:%M:%S%z",
    "%Y-%m-%d %H:%M %:z", "%b %e %Y %I:%M %p", "%A, %d %B %Y", "%Y.%j", "%C%y-%m-%d", "%s.%f", "%D", "%c",
    "%-d/%-m/%Y", "%Y-%m-%d %k:%M", "%Q", "%Y %", "%Y-%m-%d %Z", "%d%%", "%H:%M:%S.%3f", "at %H h",
};
// Each text is tried against each pattern, so most pairs do not fit. That is intended, as failed
// matches are what could leave stale fields behind.
const std::vector<std::string_view> kTexts = {
    "2024-03-05", "2024-03-05 10:20:30", "05/03/2024 10:20", "20240305102030", "2024-03-05 10:20:30.5",
    "2024-03-05T10:20:30+0200", "2024-03-05 10:20 -05:30", "Mar  5 2024 01:02 PM", "Tuesday, 05 March 2024",
    "2024.065", "2024-03-05 ", " 2024-03-05", "+2024-03-05", "-0044-03-15", "2024-3-5", "17.25", "03/05/24",
    "Tue Mar  5 10:20:30 2024", "5/3/2024", "2024-03-05  9:05", "", "2024", "10%", "10:20:30.123",
    "at 10 h", "2024-03-05 10:20:30+2400", "2024-13-45", "24-03-05", "2024-03-05 UTC",
};

TEST(CompiledPattern, ReadsAsTheOneOffReader) {
  for (std::string_view p : kPatterns) {
    const Pattern compiled(p);
    // Declared outside the text loop so that each match starts from what the previous text left,
    // including one that failed midway.
    Fields reused;
    for (std::string_view t : kTexts) {
      const auto once = match_pattern(t, p);
      EXPECT_EQ(shown(compiled.match(t)), shown(once)) << p << " | " << t;
      const bool ok = compiled.match(t, reused);
      EXPECT_EQ(ok, once.has_value()) << p << " | " << t;
      // After a failed match the record's contents are unspecified here, so they are compared only
      // on success.
      if (ok) {
        EXPECT_EQ(shown(reused), shown(once)) << p << " | " << t;
        // A date is derived from several fields, so this would expose a stale one that the
        // derivation still reads.
        EXPECT_EQ(reused.days_since_epoch(), once->days_since_epoch()) << p << " | " << t;
      }
    }
  }
}

TEST(CompiledPattern, OffsetsAreLessThanADay) {
  EXPECT_FALSE(Pattern("%H:%M%z").match("10:00+2400"));
  EXPECT_FALSE(Pattern("%H:%M%z").match("10:00-9959"));
  // The sign covers hours and minutes together: -(82800 + 3540) = -86340 seconds, the largest
  // whole-minute offset below a day.
  EXPECT_EQ(Pattern("%H:%M%z").match("10:00-2359")->offset_secs, -(23 * 3600 + 59 * 60));
  // A bad offset refuses the text. It is not dropped in favour of the zone argument.
  EXPECT_EQ(parse_ns_in_tz("2024-01-05 10:30:00+24:00", Tz::utc()), std::nullopt);
  EXPECT_EQ(parse_offset_instant("2024-01-05 10:30:00 +9900"), std::nullopt);
}

}  // namespace
}  // namespace tarvo::core::datetime
