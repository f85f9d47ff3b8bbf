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

 private:
  // The text's wall clock in seconds since 1970-01-01 (as if UTC) and its
  // nanoseconds, when the text is one of the common forms with fields in
  // range (seconds below 60, years 1700 to 2200); false sends the text to
  // the general reader.
  bool common_form(std::string_view t, int64_t& wall, int64_t& frac);
  // YYYY-MM-DD HH:MM:SS on the day of the previous cell, read as one word.
  bool same_day_seconds(std::string_view t, int64_t& wall) const;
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
