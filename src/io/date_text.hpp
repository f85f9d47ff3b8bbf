#pragma once
// Instants of a column of timestamp texts, read one cell after the other.
// Gives exactly what core::datetime::parse_ns_in_tz gives for every text,
// but reads the common ISO forms (YYYY-MM-DD, then a blank or T and HH:MM or
// HH:MM:SS with up to nine fraction digits) in one pass without the general
// matcher, reusing the day of the previous cell and, in a named zone, the
// stretch of one UTC offset the previous instant fell in.
//
//   DateReader r(tz);
//   for (auto t : cells) if (auto ns = r.read(t)) ...; else /* no instant */;
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/tz.hpp"

namespace tarvo::io {

class DateReader {
 public:
  explicit DateReader(core::Tz tz) : tz_(tz) {}

  // The instant of the text (white space around it is ignored); none where
  // the general reader gives none.
  std::optional<int64_t> read(std::string_view text);

  // The common case alone, inline: a text of the previous cell's day in the
  // form YYYY-MM-DD HH:MM:SS, in a stretch of the zone with one reading.
  // False leaves the text to read().
  [[gnu::always_inline]] bool quick(std::string_view t, int64_t& ns) const {
    int64_t wall;
    if (!same_day_seconds(t, wall)) return false;
    switch (tz_.kind) {
      case core::Tz::Naive:
      case core::Tz::Utc: ns = wall * 1'000'000'000; return true;
      case core::Tz::Fixed: ns = (wall - tz_.offset) * 1'000'000'000; return true;
      default: {
        const int64_t at = wall - offset_;
        if (at < run_lo_ || at >= run_hi_) return false;
        ns = at * 1'000'000'000;
        return true;
      }
    }
  }

 private:
  // The text's wall clock in seconds since 1970-01-01 (as if UTC) and its
  // nanoseconds, when the text is one of the common forms with fields in
  // range (seconds below 60, years 1700 to 2200); false sends the text to
  // the general reader.
  bool common_form(std::string_view t, int64_t& wall, int64_t& frac);
  // YYYY-MM-DD HH:MM:SS on the day of the previous cell, read as one word.
  [[gnu::always_inline]] bool same_day_seconds(std::string_view t, int64_t& wall) const {
    if (t.size() != 19 || !have_day_ || (t[10] != ' ' && t[10] != 'T')) return false;
    uint64_t head, clock;
    uint16_t tail;
    std::memcpy(&head, t.data(), 8);
    std::memcpy(&tail, t.data() + 8, 2);
    if (head != day_head_ || tail != day_tail_) return false;
    // HH:MM:SS as one word: digits become 0 to 9 and the colons 0.
    std::memcpy(&clock, t.data() + 11, 8);
    const uint64_t x = clock ^ 0x30303A30303A3030ull;
    if ((((x & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | x) & 0x8080808080808080ull) return false;
    if (x & 0x0000FF0000FF0000ull) return false;
    // Each pair of digits as one number in the byte of its first digit.
    const uint64_t pairs = x * 10 + (x >> 8);
    const int64_t h = static_cast<int64_t>(pairs & 0xFF), m = static_cast<int64_t>((pairs >> 24) & 0xFF),
                  sec = static_cast<int64_t>((pairs >> 48) & 0xFF);
    if (h > 23 || m > 59 || sec > 59) return false;
    wall = days_ * 86'400 + h * 3600 + m * 60 + sec;
    return true;
  }

  std::optional<int64_t> general(std::string_view text);

  core::Tz tz_;
  // The date of the previous cell in the common form: its ten bytes and days.
  uint64_t day_head_ = 0;
  uint16_t day_tail_ = 0;
  int64_t days_ = 0;
  bool have_day_ = false;
  // A named zone: the stretch of instants [lo, hi) in seconds over which
  // `offset_` holds, shrunk by two days at both ends so that a wall clock
  // whose instant lands inside has no other reading.
  int64_t run_lo_ = 1;
  int64_t run_hi_ = 0;
  int32_t offset_ = 0;
};

}  // namespace tarvo::io
