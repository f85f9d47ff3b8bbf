#pragma once
// Timestamp text: instants (int64 nanoseconds since the epoch, NaT the
// minimum) read from text and written as text, their civil fields, the ISO
// week date and strftime.
//
// One pattern engine reads and writes strftime-style patterns: the fixed
// patterns of `parse_ns_in_tz`, `strftime` and user patterns (`match_pattern`)
// all go through it. Nothing here allocates while reading text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/tz.hpp"

namespace tarvo::core::datetime {

// An instant from text. A text with its own offset (or "Z") gives that
// instant whatever `tz` is; any other accepted text is a wall clock in `tz`.
// None when nothing matches, when the wall clock is in a gap or a fold of
// `tz`, or when the instant is out of range.
std::optional<int64_t> parse_ns_in_tz(std::string_view text, Tz tz);

// The same reading, telling apart a text that gives no instant (no form
// matches, or its wall clock is in a gap or a fold of `tz`) from one whose
// instant lies outside the datetime64[ns] range or on NaT.
enum class ParseStatus : uint8_t { Ok, NoMatch, OutOfRange };
struct ParsedNs {
  ParseStatus status;
  int64_t ns;  // the instant when Ok
  // The text's own UTC offset when it carried one (RFC 3339 or an
  // explicit-offset form; "Z" is 0), whatever the status.
  std::optional<int32_t> offset_secs = std::nullopt;
};
ParsedNs parse_ns_checked(std::string_view text, Tz tz);

// The instant and the offset of a text that carries its own UTC offset
// (RFC 3339 or one of the explicit-offset forms); none for any other text.
struct OffsetInstant {
  int64_t ns;
  int32_t offset_secs;
  bool operator==(const OffsetInstant&) const = default;
};
std::optional<OffsetInstant> parse_offset_instant(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" plus the shortest exact fraction (none, 3, 6 or 9
// digits) of the UTC (or naive) wall clock; "NaT" for NaT.
std::string format_ns(int64_t ns);
// Writes `v` in decimal at `w`, zero-padded to at least `width` digits;
// returns the end of what it wrote (at most 20 characters).
char* put_digits(char* w, uint64_t v, int width);
// The same layout on the wall clock of `tz`, without an offset suffix.
std::string format_ns_tz(int64_t ns, Tz tz);

// Wall-clock fields of the instant in `tz` (UTC for naive and UTC).
CivilParts civil_parts_tz(int64_t ns, Tz tz);

struct IsoWeekDate {
  int64_t year;
  uint32_t week;     // 1..53
  uint32_t weekday;  // Monday 1 .. Sunday 7
  bool operator==(const IsoWeekDate&) const = default;
};
// An impossible date (or a year beyond +-10^12) is read as 1970-01-01.
IsoWeekDate iso_calendar(int64_t year, uint32_t month, uint32_t day);

// The wall clock of the instant in `tz` written by the pattern; "NaT" for
// NaT; none for an invalid pattern or one that needs an offset or a zone
// name (%Z, %z and its forms, %+).
std::optional<std::string> strftime(int64_t ns, Tz tz, std::string_view pattern);

// The fields a user pattern read from a text. A field is meaningful only
// when its bit is in `has`.
struct Fields {
  enum : uint32_t {
    kYear = 1u << 0,      // %Y, %G
    kCentury = 1u << 1,   // %C
    kYear2 = 1u << 2,     // %y, %g
    kMonth = 1u << 3,     // %m, %b, %B
    kDay = 1u << 4,       // %d, %e
    kOrdinal = 1u << 5,   // %j
    kHour = 1u << 6,      // %H, %k
    kHour12 = 1u << 7,    // %I, %l
    kPm = 1u << 8,        // %p, %P
    kMinute = 1u << 9,    // %M
    kSecond = 1u << 10,   // %S
    kNanos = 1u << 11,    // %f and its forms
    kOffset = 1u << 12,   // %z and its forms
    kEpoch = 1u << 13,    // %s
  };
  uint32_t has = 0;
  int64_t year = 0, century = 0, year2 = 0, month = 0, day = 0, ordinal = 0;
  int64_t hour = 0, hour12 = 0, pm = 0, minute = 0, second = 0, nanos = 0, offset_secs = 0, epoch = 0;

  // Days since 1970-01-01 of the civil date: the year from %Y, or %C with
  // %y, or %y alone (69 and below in the 2000s); month and day, or the day
  // of the year. None when incomplete, impossible or beyond +-10^6 years.
  std::optional<int64_t> days_since_epoch() const;
  // Seconds since midnight plus nanoseconds: an hour (%H, or %I with %p)
  // and a minute are needed, the second and the fraction default to zero;
  // second 60 is second 59 plus one. None when incomplete or out of range.
  struct TimeOfDay {
    int64_t secs;
    int64_t nanos;
  };
  std::optional<TimeOfDay> time_of_day() const;
  bool has_time_field() const { return has & (kHour | kHour12 | kPm | kMinute | kSecond | kNanos); }
};

// Matches the whole text against a strftime-style pattern; none when the
// pattern is invalid, a directive cannot be read, a field is given twice
// with different values, or text is left over.
std::optional<Fields> match_pattern(std::string_view text, std::string_view pattern);

// A pattern read once and matched against many texts: `match` gives what
// `match_pattern` gives for the same text and pattern. A pattern that is
// invalid, or holds a directive that cannot be read, matches nothing.
class Pattern {
 public:
  explicit Pattern(std::string_view pattern);
  std::optional<Fields> match(std::string_view text) const;
  // The same into `out`, for a loop over many texts: only `out.has` is
  // reset, so a field keeps an earlier value unless its bit is set again.
  bool match(std::string_view text, Fields& out) const;

  struct Steps;

 private:
  std::shared_ptr<const Steps> steps_;
};

}  // namespace tarvo::core::datetime
