/*
 * Turns timestamp texts into nanosecond instants, trying the cheapest reading first: the word
 * compare against the previous day, then a byte-by-byte ISO parse, then the general parser. The
 * first two give a wall clock, which read() shifts to UTC according to the kind of zone. Each call
 * may refresh the cached day or offset stretch that later calls rely on, so one reader must not
 * serve several threads at once.
 */
#include "io/date_text.hpp"

#include <cstring>
#include <limits>

#include "core/column.hpp"
#include "core/datetime.hpp"
#include "core/datetime_civil.hpp"
#include "core/text.hpp"

namespace tarvo::io {
namespace {

constexpr int64_t kNsPerSec = 1'000'000'000;
// Offsets of a zone differ by less than a day, so an instant two days inside
// a stretch of one offset is the only reading of its wall clock.
constexpr int64_t kRunMargin = 2 * 86'400;

// A byte below '0' wraps to a large unsigned value, so one compare checks both bounds.
inline bool digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline int64_t two(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

}  // namespace

bool DateReader::common_form(std::string_view t, int64_t& wall, int64_t& frac) {
  const size_t n = t.size();
  if (n < 10) return false;
  const char* p = t.data();
  if (!(digit(p[0]) && digit(p[1]) && digit(p[2]) && digit(p[3]) && p[4] == '-' && digit(p[5]) && digit(p[6]) &&
        p[7] == '-' && digit(p[8]) && digit(p[9])))
    return false;
  int64_t secs = 0;
  frac = 0;
  if (n > 10) {
    if (n < 16 || (p[10] != ' ' && p[10] != 'T') || !digit(p[11]) || !digit(p[12]) || p[13] != ':' ||
        !digit(p[14]) || !digit(p[15]))
      return false;
    const int64_t h = two(p + 11), mi = two(p + 14);
    int64_t s = 0;
    if (n > 16) {
      if (n < 19 || p[16] != ':' || !digit(p[17]) || !digit(p[18])) return false;
      s = two(p + 17);
      if (n > 19) {
        // A full stop and one to nine digits.
        if (p[19] != '.' || n == 20 || n > 29) return false;
        int64_t f = 0;
        for (size_t i = 20; i < n; ++i) {
          if (!digit(p[i])) return false;
          f = f * 10 + (p[i] - '0');
        }
        // Scales the fraction to nanoseconds: ".25" has two digits, so 25 is multiplied by ten
        // seven times, giving 250000000.
        for (size_t k = n - 20; k < 9; ++k) f *= 10;
        frac = f;
      }
    }
    if (h > 23 || mi > 59 || s > 59) return false;
    secs = h * 3600 + mi * 60 + s;
  }
  uint64_t head;
  uint16_t tail;
  std::memcpy(&head, p, 8);
  std::memcpy(&tail, p + 8, 2);
  if (!have_day_ || head != day_head_ || tail != day_tail_) {
    const int64_t y = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + two(p + 2);
    const auto m = static_cast<uint32_t>(two(p + 5)), d = static_cast<uint32_t>(two(p + 8));
    // These years lie well inside the range of int64 nanoseconds, so the multiplication in read()
    // cannot overflow. The cache is filled only after this check, so a hit needs no new one.
    if (y < 1700 || y > 2200 || !core::civil::valid_date(y, m, d)) return false;
    days_ = core::civil::days_from_civil(y, m, d);
    day_head_ = head;
    day_tail_ = tail;
    have_day_ = true;
  }
  wall = days_ * 86'400 + secs;
  return true;
}

std::optional<int64_t> DateReader::general(std::string_view text) {
  const auto ns = core::datetime::parse_ns_in_tz(text, tz_);
  if (ns && tz_.kind == core::Tz::Named) {
    const auto run = core::Tz::offset_run_at(tz_, core::civil::floor_div(*ns, kNsPerSec));
    constexpr int64_t kFar = std::numeric_limits<int64_t>::max() / 4;
    offset_ = run.offset;
    // A stretch of four days or less becomes empty here, which sends the following cells back to
    // this method.
    run_lo_ = (run.begin ? *run.begin : -kFar) + kRunMargin;
    run_hi_ = (run.end ? *run.end : kFar) - kRunMargin;
  }
  return ns;
}

std::optional<int64_t> DateReader::read(std::string_view text) {
  std::string_view t = text;
  if (!t.empty()) {
    const auto a = static_cast<unsigned char>(t.front()), b = static_cast<unsigned char>(t.back());
    if (!(a > 0x20 && a < 0x80 && b > 0x20 && b < 0x80)) t = text::trim_white_space(t);
  }
  int64_t wall = 0, frac = 0;
  if (!same_day_seconds(t, wall) && !common_form(t, wall, frac)) return general(t);
  switch (tz_.kind) {
    case core::Tz::Naive:
    case core::Tz::Utc: return wall * kNsPerSec + frac;
    case core::Tz::Fixed: return (wall - tz_.offset) * kNsPerSec + frac;
    default: {
      // The offset comes from an earlier cell, so this instant is a guess that holds only inside
      // the shrunk stretch. Elsewhere general() parses the text again and moves the stretch.
      const int64_t at = wall - offset_;
      if (at >= run_lo_ && at < run_hi_) return at * kNsPerSec + frac;
      return general(t);
    }
  }
}

}  // namespace tarvo::io
