#include "core/datetime.hpp"

#include <ctime>
#include <limits>
#include <memory>
#include <vector>

#include "core/column.hpp"
#include "core/datetime_civil.hpp"
#include "core/text.hpp"

namespace tarvo::core::datetime {
namespace {

constexpr int64_t kNsPerSec = 1'000'000'000;
constexpr int64_t kSecsPerDay = 86'400;
// Years beyond this never make an instant; the bound keeps day arithmetic
// far from overflow. Wall clocks and dates read from text are held to the
// tighter bound, so their seconds since the epoch fit easily in int64.
constexpr int64_t kMaxYear = 1'000'000'000'000;
constexpr int64_t kMaxWallYear = 1'000'000;
// Whole seconds of the instants nearest the ends of the nanosecond range.
constexpr int64_t kMaxNsSecs = std::numeric_limits<int64_t>::max() / kNsPerSec;

constexpr std::string_view kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kWeekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---------------------------------------------------------------------------
// Pattern items, read one at a time straight from the pattern text.

struct Item {
  enum Kind : uint8_t { Literal, Space, Conv };
  Kind kind = Literal;
  char conv = 0;
  char pad = 0;         // 0 the directive's own, '-' none, '_' spaces, '0' zeros
  uint8_t colons = 0;   // %:z, %::z, %:::z
  bool hash = false;    // %#z
  bool dot = false;     // %.f, %.3f, %.6f, %.9f
  uint8_t width = 0;    // 3, 6 or 9 for the fixed-width fractions
  bool numeric = false; // a number field: white space before it is skipped when reading
  std::string_view text;  // Literal and Space
};

constexpr std::string_view kNumericSpecs = "YCyGgmdewuUWVjqHkIlMSs";
constexpr std::string_view kOtherSpecs = "bhBaAPpfDxFvRTXrctn%Zz+";

bool is_numeric_conv(char c) { return c != 0 && kNumericSpecs.find(c) != std::string_view::npos; }
bool is_fraction_width(char c) { return c == '3' || c == '6' || c == '9'; }

enum class Next { Item, End, Invalid };

Next next_item(std::string_view p, size_t& pos, Item& it) {
  if (pos >= p.size()) return Next::End;
  it = Item{};
  if (p[pos] != '%') {
    if (const size_t ws = text::white_space_prefix(p.substr(pos))) {
      it.kind = Item::Space;
      it.text = p.substr(pos, ws);
      pos += ws;
      return Next::Item;
    }
    size_t end = pos + 1;
    while (end < p.size() && p[end] != '%' && text::white_space_prefix(p.substr(end)) == 0) ++end;
    it.text = p.substr(pos, end - pos);
    pos = end;
    return Next::Item;
  }
  ++pos;
  auto at = [&](size_t k) -> char { return pos + k < p.size() ? p[pos + k] : '\0'; };
  const char c = at(0);
  it.kind = Item::Conv;
  size_t used = 1;
  if (c == '-' || c == '_' || c == '0') {
    if (!is_numeric_conv(at(1))) return Next::Invalid;
    it.pad = c;
    it.conv = at(1);
    used = 2;
  } else if (c == '#') {
    if (at(1) != 'z') return Next::Invalid;
    it.hash = true;
    it.conv = 'z';
    used = 2;
  } else if (c == ':') {
    uint8_t n = 0;
    while (n < 3 && at(n) == ':') ++n;
    if (at(n) != 'z') return Next::Invalid;
    it.colons = n;
    it.conv = 'z';
    used = n + 1u;
  } else if (c == '.') {
    it.dot = true;
    it.conv = 'f';
    if (at(1) == 'f') {
      used = 2;
    } else if (is_fraction_width(at(1)) && at(2) == 'f') {
      it.width = static_cast<uint8_t>(at(1) - '0');
      used = 3;
    } else {
      return Next::Invalid;
    }
  } else if (is_fraction_width(c) && at(1) == 'f') {
    it.width = static_cast<uint8_t>(c - '0');
    it.conv = 'f';
    used = 2;
  } else if (c != 0 && (is_numeric_conv(c) || kOtherSpecs.find(c) != std::string_view::npos)) {
    it.conv = c;
  } else {
    return Next::Invalid;
  }
  pos += used;
  it.numeric = is_numeric_conv(it.conv);
  return Next::Item;
}

// Hands every item of the pattern to `on` in order; false for an invalid
// pattern or as soon as `on` refuses an item. Formatting and matching are
// both walks of this one reader.
template <class F>
bool for_each_item(std::string_view pattern, F&& on) {
  size_t pos = 0;
  Item it;
  for (;;) {
    switch (next_item(pattern, pos, it)) {
      case Next::End: return true;
      case Next::Invalid: return false;
      case Next::Item: break;
    }
    if (!on(it)) return false;
  }
}

// The directives that stand for a pattern of others.
std::string_view expansion(char conv) {
  switch (conv) {
    case 'D': case 'x': return "%m/%d/%y";
    case 'F': return "%Y-%m-%d";
    case 'v': return "%e-%b-%Y";
    case 'R': return "%H:%M";
    case 'T': case 'X': return "%H:%M:%S";
    case 'r': return "%I:%M:%S %p";
    case 'c': return "%a %b %e %H:%M:%S %Y";
    default: return {};
  }
}

// ---------------------------------------------------------------------------
// Writing.

// The shortest exact sub-second text: nothing, or a full stop and 3, 6 or
// 9 digits.
char* put_fraction(char* w, uint32_t sub) {
  if (sub == 0) return w;
  *w++ = '.';
  if (sub % 1'000'000 == 0) return put_digits(w, sub / 1'000'000, 3);
  if (sub % 1'000 == 0) return put_digits(w, sub / 1'000, 6);
  return put_digits(w, sub, 9);
}

uint32_t sub_second(int64_t ns) { return static_cast<uint32_t>(civil::floor_mod(ns, kNsPerSec)); }

std::string wall_text(const CivilParts& p, uint32_t sub) {
  char buf[64];
  char* w = buf;
  if (p.year < 0) *w++ = '-';
  w = put_digits(w, p.year < 0 ? uint64_t(0) - uint64_t(p.year) : uint64_t(p.year), p.year < 0 ? 3 : 4);
  *w++ = '-';
  w = put_digits(w, p.month, 2);
  *w++ = '-';
  w = put_digits(w, p.day, 2);
  *w++ = ' ';
  w = put_digits(w, p.hour, 2);
  *w++ = ':';
  w = put_digits(w, p.minute, 2);
  *w++ = ':';
  w = put_digits(w, p.second, 2);
  w = put_fraction(w, sub);
  return std::string(buf, w);
}

// The wall clock that strftime formats, with the fields derived from it.
struct Clock {
  int64_t ns;
  CivilParts p;
  uint32_t wday;  // Sunday 0
  uint32_t yday;  // 1-based
  IsoWeekDate iso;
};

Clock make_clock(int64_t ns, Tz tz) {
  Clock c{ns, civil_parts_tz(ns, tz), 0, 0, {}};
  const int64_t days = civil::days_from_civil(c.p.year, c.p.month, c.p.day);
  c.wday = static_cast<uint32_t>(civil::floor_mod(days + 4, 7));  // 1970-01-01 was a Thursday
  c.yday = static_cast<uint32_t>(days - civil::days_from_civil(c.p.year, 1, 1) + 1);
  c.iso = iso_calendar(c.p.year, c.p.month, c.p.day);
  return c;
}

void put_number(std::string& out, int64_t v, char pad, int width, char own_pad) {
  const char fill = pad == 0 ? own_pad : pad == '-' ? '\0' : pad == '_' ? ' ' : '0';
  const bool neg = v < 0;
  char digits[24];
  char* end = put_digits(digits, neg ? uint64_t(0) - uint64_t(v) : uint64_t(v), 1);
  const int len = static_cast<int>(end - digits) + (neg ? 1 : 0);
  const int fill_n = fill && len < width ? width - len : 0;
  if (fill == ' ') out.append(size_t(fill_n), ' ');
  if (neg) out.push_back('-');
  if (fill == '0') out.append(size_t(fill_n), '0');
  out.append(digits, end);
}

bool format_items(std::string& out, std::string_view pattern, const Clock& c);

bool format_conv(std::string& out, const Item& it, const Clock& c) {
  const CivilParts& p = c.p;
  const uint32_t h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
  auto num = [&](int64_t v, int width, char own_pad = '0') {
    put_number(out, v, it.pad, width, own_pad);
    return true;
  };
  switch (it.conv) {
    case 'Y': return num(p.year, 4);
    case 'C': return num(civil::floor_div(p.year, 100), 2);
    case 'y': return num(civil::floor_mod(p.year, 100), 2);
    case 'G': return num(c.iso.year, 4);
    case 'g': return num(civil::floor_mod(c.iso.year, 100), 2);
    case 'm': return num(p.month, 2);
    case 'd': return num(p.day, 2);
    case 'e': return num(p.day, 2, ' ');
    case 'w': return num(c.wday, 1);
    case 'u': return num(c.iso.weekday, 1);
    case 'U': return num((c.yday - 1 + 7 - c.wday) / 7, 2);
    case 'W': return num((c.yday - 1 + 7 - (c.wday + 6) % 7) / 7, 2);
    case 'V': return num(c.iso.week, 2);
    case 'j': return num(c.yday, 3);
    case 'q': return num((p.month - 1) / 3 + 1, 1);
    case 'H': return num(p.hour, 2);
    case 'k': return num(p.hour, 2, ' ');
    case 'I': return num(h12, 2);
    case 'l': return num(h12, 2, ' ');
    case 'M': return num(p.minute, 2);
    case 'S': return num(p.second, 2);
    case 's': return num(civil::floor_div(c.ns, kNsPerSec), 1);
    case 'b': case 'h': out += kMonths[p.month - 1].substr(0, 3); return true;
    case 'B': out += kMonths[p.month - 1]; return true;
    case 'a': out += kWeekdays[c.wday].substr(0, 3); return true;
    case 'A': out += kWeekdays[c.wday]; return true;
    case 'P': out += p.hour < 12 ? "am" : "pm"; return true;
    case 'p': out += p.hour < 12 ? "AM" : "PM"; return true;
    case 'f': {
      const uint32_t sub = sub_second(c.ns);
      char buf[16];
      char* w = buf;
      if (it.dot && it.width == 0) {
        w = put_fraction(w, sub);
      } else {
        if (it.dot) *w++ = '.';
        const int width = it.width ? it.width : 9;
        uint32_t scaled = sub;
        for (int k = width; k < 9; ++k) scaled /= 10;
        w = put_digits(w, scaled, width);
      }
      out.append(buf, w);
      return true;
    }
    case 't': out.push_back('\t'); return true;
    case 'n': out.push_back('\n'); return true;
    case '%': out.push_back('%'); return true;
    case 'Z': case 'z': case '+': return false;  // a bare wall clock has no offset or zone name
    default: return format_items(out, expansion(it.conv), c);
  }
}

bool format_items(std::string& out, std::string_view pattern, const Clock& c) {
  return for_each_item(pattern, [&](const Item& it) {
    if (it.kind == Item::Conv) return format_conv(out, it, c);
    out += it.text;
    return true;
  });
}

// ---------------------------------------------------------------------------
// Reading.

struct Reader {
  std::string_view s;
  size_t i = 0;

  bool done() const { return i >= s.size(); }
  bool next_is(char c) const { return i < s.size() && s[i] == c; }
  bool lit(char c) {
    if (!next_is(c)) return false;
    ++i;
    return true;
  }
  void skip_ws() {
    // Most fields start on a digit or a letter: no call for them.
    if (i < s.size()) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80 && c != ' ' && (c < 0x09 || c > 0x0D)) return;
    }
    i += text::white_space_prefix(s.substr(i));
  }
  // One to `max` digits.
  bool digits(size_t max, int64_t& v) {
    const size_t start = i;
    v = 0;
    while (i < s.size() && i - start < max && is_digit(s[i])) v = v * 10 + (s[i++] - '0');
    return i > start;
  }
  // Exactly `n` digits.
  bool fixed_digits(size_t n, int64_t& v) {
    const size_t start = i;
    if (!digits(n, v) || i - start != n) return false;
    return true;
  }
  // A signed number of any length; false when it passes `cap`.
  bool signed_number(int64_t cap, int64_t& v) {
    const bool neg = next_is('-');
    if (neg || next_is('+')) ++i;
    const size_t start = i;
    v = 0;
    while (i < s.size() && is_digit(s[i])) {
      const int64_t d = s[i++] - '0';
      if (v > (cap - d) / 10) return false;  // checked before it can overflow
      v = v * 10 + d;
    }
    if (i == start) return false;
    if (neg) v = -v;
    return true;
  }
  // YYYY-MM-DD with exactly these digit counts.
  bool strict_date(int64_t& y, int64_t& m, int64_t& d) {
    return fixed_digits(4, y) && lit('-') && fixed_digits(2, m) && lit('-') && fixed_digits(2, d);
  }
  // A full stop and one or more digits: the first nine as nanoseconds,
  // further digits dropped. Absent (no full stop) reads as 0.
  bool optional_fraction(int64_t& ns) {
    ns = 0;
    if (!next_is('.')) return true;
    ++i;
    const size_t start = i;
    while (i < s.size() && is_digit(s[i])) {
      if (i - start < 9) ns = ns * 10 + (s[i] - '0');
      ++i;
    }
    for (size_t k = i - start; k < 9; ++k) ns *= 10;
    return i > start;
  }
  // A case-insensitive English name: its first three letters, optionally
  // followed by the rest of the full name. Gives the name's position.
  bool name(const std::string_view* names, size_t count, int64_t& which) {
    auto eq = [&](std::string_view part, size_t at) {
      if (at + part.size() > s.size()) return false;
      for (size_t k = 0; k < part.size(); ++k)
        if ((s[at + k] | 0x20) != (part[k] | 0x20)) return false;
      return true;
    };
    for (size_t n = 0; n < count; ++n) {
      if (!eq(names[n].substr(0, 3), i)) continue;
      i += 3;
      if (eq(names[n].substr(3), i)) i += names[n].size() - 3;
      which = static_cast<int64_t>(n);
      return true;
    }
    return false;
  }
  // A sign, two-digit hours, an optional colon or white space, two-digit
  // minutes (00-59), after a colon optionally a colon and two-digit seconds;
  // white space before it is skipped.
  bool offset(int64_t& secs, bool minutes_optional) {
    skip_ws();
    if (!next_is('+') && !next_is('-')) return false;
    const bool neg = s[i++] == '-';
    int64_t h = 0, m = 0;
    if (!fixed_digits(2, h)) return false;
    const size_t before_sep = i;
    const bool colon = next_is(':');
    if (colon) ++i;
    else skip_ws();
    if (!fixed_digits(2, m)) {
      if (!minutes_optional) return false;
      i = before_sep;
      m = 0;
    }
    // Seconds after a second colon: local mean time, as isoformat writes it.
    int64_t sec = 0;
    if (colon && next_is(':')) {
      const size_t before_secs = i++;
      if (!fixed_digits(2, sec) || sec > 59) {
        i = before_secs;
        sec = 0;
      }
    }
    if (h > 23 || m > 59) return false;  // an offset is less than a day
    secs = (h * 3600 + m * 60 + sec) * (neg ? -1 : 1);
    return true;
  }
};

bool set_field(Fields& f, uint32_t bit, int64_t& field, int64_t v) {
  if ((f.has & bit) && field != v) return false;
  f.has |= bit;
  field = v;
  return true;
}

bool match_items(Reader& r, std::string_view pattern, Fields& f);

bool match_conv(Reader& r, const Item& it, Fields& f) {
  int64_t v = 0, ignored = 0;
  if (it.numeric) r.skip_ws();
  auto num = [&](size_t max, uint32_t bit, int64_t& field) { return r.digits(max, v) && set_field(f, bit, field, v); };
  switch (it.conv) {
    case 'Y': return r.next_is('+') || r.next_is('-') ? r.signed_number(kMaxYear, v) && set_field(f, Fields::kYear, f.year, v)
                                                       : num(4, Fields::kYear, f.year);
    case 'C': return num(2, Fields::kCentury, f.century);
    case 'y': return num(2, Fields::kYear2, f.year2);
    case 'm': return num(2, Fields::kMonth, f.month);
    case 'd': case 'e': return num(2, Fields::kDay, f.day);
    case 'j': return num(3, Fields::kOrdinal, f.ordinal);
    case 'H': case 'k': return num(2, Fields::kHour, f.hour);
    case 'I': case 'l': return num(2, Fields::kHour12, f.hour12);
    case 'M': return num(2, Fields::kMinute, f.minute);
    case 'S': return num(2, Fields::kSecond, f.second);
    case 's': return r.signed_number(std::numeric_limits<int64_t>::max() / 10, v) && set_field(f, Fields::kEpoch, f.epoch, v);
    // Week-based and weekday fields are read but do not make the date.
    case 'G': return r.next_is('+') || r.next_is('-') ? r.signed_number(kMaxYear, v) : r.digits(4, v);
    case 'g': case 'U': case 'W': case 'V': return r.digits(2, v);
    case 'w': case 'u': case 'q': return r.digits(1, v);
    case 'a': case 'A': return r.name(kWeekdays, 7, ignored);
    case 'b': case 'h': case 'B': return r.name(kMonths, 12, v) && set_field(f, Fields::kMonth, f.month, v + 1);
    case 'P': case 'p': {
      if (r.i + 2 > r.s.size()) return false;
      const char a = static_cast<char>(r.s[r.i] | 0x20), m = static_cast<char>(r.s[r.i + 1] | 0x20);
      if ((a != 'a' && a != 'p') || m != 'm') return false;
      r.i += 2;
      return set_field(f, Fields::kPm, f.pm, a == 'p');
    }
    case 'f': {
      if (it.dot) return r.optional_fraction(v) && set_field(f, Fields::kNanos, f.nanos, v);
      const size_t width = it.width ? it.width : 9;
      const size_t start = r.i;
      if (!r.digits(width, v) || (it.width && r.i - start != width)) return false;
      for (size_t k = r.i - start; k < 9; ++k) v *= 10;
      return set_field(f, Fields::kNanos, f.nanos, v);
    }
    case 'z': return r.offset(v, it.hash) && set_field(f, Fields::kOffset, f.offset_secs, v);
    case 't': case 'n': r.skip_ws(); return true;
    case '%': if (!r.next_is('%')) return false; ++r.i; return true;
    case 'Z': case '+': return false;
    default: return match_items(r, expansion(it.conv), f);
  }
}

bool match_items(Reader& r, std::string_view pattern, Fields& f) {
  return for_each_item(pattern, [&](const Item& it) {
    switch (it.kind) {
      case Item::Space: r.skip_ws(); return true;
      case Item::Literal:
        if (!r.s.substr(r.i).starts_with(it.text)) return false;
        r.i += it.text.size();
        return true;
      case Item::Conv: return match_conv(r, it, f);
    }
    return false;
  });
}

// ---------------------------------------------------------------------------
// Instants from fields.

std::optional<int64_t> checked_ns(int64_t secs, int64_t frac) {
  // Near the lower end the whole second alone is out of range while the
  // instant with its fraction is not.
  if (secs < 0 && frac > 0) {
    secs += 1;
    frac -= kNsPerSec;
  }
  int64_t ns = 0;
  if (__builtin_mul_overflow(secs, kNsPerSec, &ns) || __builtin_add_overflow(ns, frac, &ns)) return std::nullopt;
  if (ns == kNaT) return std::nullopt;  // NaT is not an instant
  return ns;
}

struct Wall {
  int64_t year, month, day, hour, minute, second, frac;
};

bool valid_wall(const Wall& w) {
  return w.year >= -kMaxWallYear && w.year <= kMaxWallYear && w.month >= 1 && w.month <= 12 && w.day >= 1 &&
         civil::valid_date(w.year, uint32_t(w.month), uint32_t(w.day)) && w.hour >= 0 && w.hour <= 23 &&
         w.minute >= 0 && w.minute <= 59 && w.second >= 0 && w.second <= 60;
}

int64_t wall_secs(const Wall& w) {
  return civil::days_from_civil(w.year, uint32_t(w.month), uint32_t(w.day)) * kSecsPerDay + w.hour * 3600 +
         w.minute * 60 + w.second;
}

const ParsedNs kNoMatch{ParseStatus::NoMatch, 0};
const ParsedNs kOutOfRange{ParseStatus::OutOfRange, 0};

ParsedNs in_range(std::optional<int64_t> ns) { return ns ? ParsedNs{ParseStatus::Ok, *ns} : kOutOfRange; }

// The instant of a wall clock at a fixed UTC offset; second 60 is the
// first second of the next minute.
ParsedNs instant_at_offset(const Wall& w, int64_t offset_secs) {
  if (!valid_wall(w)) return kNoMatch;
  return in_range(checked_ns(wall_secs(w) - offset_secs, w.frac));
}

// The instant of a wall clock in a zone; no match in a gap or fold.
ParsedNs instant_in_zone(const Wall& w, Tz tz) {
  if (!valid_wall(w)) return kNoMatch;
  if (tz.kind != Tz::Named) return instant_at_offset(w, tz.kind == Tz::Fixed ? tz.offset : 0);
  const bool leap = w.second == 60;
  const auto base = Tz::wall_to_utc_ns(tz, int32_t(w.year), uint32_t(w.month), uint32_t(w.day), uint32_t(w.hour),
                                       uint32_t(w.minute), uint32_t(leap ? 59 : w.second));
  if (!base) {
    // A gap or a fold, unless the instant at the zone's offset there is
    // beyond the range (the zone is then read at the nearest end).
    const int64_t secs = wall_secs(w);
    const int64_t probe = secs >= 0 ? (secs > kMaxNsSecs ? kMaxNsSecs : secs) : (secs < -kMaxNsSecs ? -kMaxNsSecs : secs);
    const int64_t at = secs - Tz::offset_secs_at(tz, probe * kNsPerSec);
    return checked_ns(at, w.frac) ? kNoMatch : kOutOfRange;
  }
  int64_t ns = *base;
  if (__builtin_add_overflow(ns, (leap ? kNsPerSec : 0) + w.frac, &ns) || ns == kNaT) return kOutOfRange;
  return {ParseStatus::Ok, ns};
}

Wall wall_of(const Fields& f) { return {f.year, f.month, f.day, f.hour, f.minute, f.second, f.nanos}; }

// Strict RFC 3339: YYYY-MM-DD, T or t or a space, HH:MM:SS, an optional
// fraction, then Z, z or +HH:MM. The outer optional is the match; the inner
// one the instant (none when out of range).
struct Matched {
  ParsedNs ns;
  int32_t offset_secs;
};

std::optional<Matched> rfc3339(std::string_view t) {
  Reader r{t};
  Wall w{};
  if (!r.strict_date(w.year, w.month, w.day)) return std::nullopt;
  if (!r.lit('T') && !r.lit('t') && !r.lit(' ')) return std::nullopt;
  if (!r.fixed_digits(2, w.hour) || !r.lit(':') || !r.fixed_digits(2, w.minute) || !r.lit(':') ||
      !r.fixed_digits(2, w.second) || !r.optional_fraction(w.frac))
    return std::nullopt;
  int64_t offset = 0;
  if (!r.lit('Z') && !r.lit('z')) {
    if (!r.next_is('+') && !r.next_is('-')) return std::nullopt;
    const bool neg = t[r.i++] == '-';
    int64_t h = 0, m = 0;
    if (!r.fixed_digits(2, h) || !r.lit(':') || !r.fixed_digits(2, m) || h > 23 || m > 59) return std::nullopt;
    offset = (h * 3600 + m * 60) * (neg ? -1 : 1);
  }
  if (!r.done() || !valid_wall(w)) return std::nullopt;
  return Matched{instant_at_offset(w, offset), static_cast<int32_t>(offset)};
}

constexpr std::string_view kOffsetForms[] = {"%Y-%m-%d %H:%M:%S%.f%:z", "%Y-%m-%d %H:%M:%S%.f%z",
                                             "%Y-%m-%dT%H:%M:%S%.f%z"};
constexpr std::string_view kWallForms[] = {"%Y-%m-%d %H:%M:%S%.f", "%Y-%m-%dT%H:%M:%S%.f", "%Y/%m/%d %H:%M:%S%.f",
                                           "%Y-%m-%d %H:%M",       "%Y-%m-%dT%H:%M",       "%Y/%m/%d %H:%M"};
constexpr std::string_view kDateForms[] = {"%Y-%m-%d", "%Y/%m/%d"};
constexpr std::string_view kTimeForms[] = {"%H:%M:%S", "%H:%M"};

// RFC 3339 or an explicit-offset form, on trimmed text.
std::optional<Matched> offset_forms(std::string_view t) {
  if (auto m = rfc3339(t)) return m;
  for (std::string_view form : kOffsetForms) {
    if (auto f = match_pattern(t, form)) return Matched{instant_at_offset(wall_of(*f), f->offset_secs), int32_t(f->offset_secs)};
  }
  return std::nullopt;
}

// The common strict forms, read in one pass: YYYY-MM-DD alone, or with a
// blank or T and HH:MM, HH:MM:SS or HH:MM:SS.fraction. Such a text has no
// offset, so the general forms would read it as this wall clock too; any
// other text (none here) goes to them.
// Filled in place: this runs once per text of a column, and copying the
// record out through an optional costs as much as the reading.
bool common_wall_form(std::string_view t, Wall& w) {
  Reader r{t};
  w = Wall{};
  if (!r.strict_date(w.year, w.month, w.day)) return false;
  if (r.done()) return true;
  if ((!r.lit(' ') && !r.lit('T')) || !r.fixed_digits(2, w.hour) || !r.lit(':') || !r.fixed_digits(2, w.minute))
    return false;
  if (r.done()) return true;
  return r.lit(':') && r.fixed_digits(2, w.second) && r.optional_fraction(w.frac) && r.done();
}

std::optional<int64_t> now_ns() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return std::nullopt;
  return checked_ns(ts.tv_sec, ts.tv_nsec);
}

}  // namespace

// ---------------------------------------------------------------------------

ParsedNs parse_ns_checked(std::string_view text, Tz tz) {
  const std::string_view t = text::trim_white_space(text);
  if (Wall w; common_wall_form(t, w)) return instant_in_zone(w, tz);
  // A text with its own offset is decided here: the later forms cannot
  // match it, so an out-of-range instant is decided here too.
  if (auto m = offset_forms(t)) {
    ParsedNs r = m->ns;
    r.offset_secs = m->offset_secs;
    return r;
  }
  for (std::string_view form : kWallForms)
    if (auto f = match_pattern(t, form)) return instant_in_zone(wall_of(*f), tz);
  for (std::string_view form : kDateForms)
    if (auto f = match_pattern(t, form)) return instant_in_zone({f->year, f->month, f->day, 0, 0, 0, 0}, tz);
  for (std::string_view form : kTimeForms) {
    auto f = match_pattern(t, form);
    if (!f) continue;
    const auto now = now_ns();
    if (!now) return kNoMatch;
    const CivilParts today = civil_parts_tz(*now, tz);
    // A leap second without a date is read as second 59.
    return instant_in_zone({today.year, today.month, today.day, f->hour, f->minute, f->second == 60 ? 59 : f->second, 0}, tz);
  }
  return kNoMatch;
}

std::optional<int64_t> parse_ns_in_tz(std::string_view text, Tz tz) {
  const ParsedNs r = parse_ns_checked(text, tz);
  if (r.status != ParseStatus::Ok) return std::nullopt;
  return r.ns;
}

std::optional<OffsetInstant> parse_offset_instant(std::string_view text) {
  const auto m = offset_forms(text::trim_white_space(text));
  if (!m || m->ns.status != ParseStatus::Ok) return std::nullopt;
  return OffsetInstant{m->ns.ns, m->offset_secs};
}

std::string format_ns(int64_t ns) {
  if (ns == kNaT) return "NaT";
  return wall_text(Tz::civil_parts(Tz::utc(), ns), sub_second(ns));
}

std::string format_ns_tz(int64_t ns, Tz tz) {
  if (ns == kNaT) return "NaT";
  return wall_text(civil_parts_tz(ns, tz), sub_second(ns));
}

CivilParts civil_parts_tz(int64_t ns, Tz tz) {
  return Tz::civil_parts(tz.kind == Tz::Fixed || tz.kind == Tz::Named ? tz : Tz::utc(), ns);
}

IsoWeekDate iso_calendar(int64_t year, uint32_t month, uint32_t day) {
  if (year < -kMaxYear || year > kMaxYear || !civil::valid_date(year, month, day)) {
    year = 1970;
    month = 1;
    day = 1;
  }
  const int64_t days = civil::days_from_civil(year, month, day);
  const auto weekday = static_cast<uint32_t>(civil::floor_mod(days + 3, 7) + 1);  // Monday 1
  // The week belongs to the year of its Thursday.
  const int64_t thursday = days - (weekday - 1) + 3;
  const int64_t iso_year = civil::civil_from_days(thursday).year;
  const int64_t first = civil::days_from_civil(iso_year, 1, 1);
  return {iso_year, static_cast<uint32_t>((thursday - first) / 7 + 1), weekday};
}

std::optional<std::string> strftime(int64_t ns, Tz tz, std::string_view pattern) {
  if (ns == kNaT) return std::string("NaT");
  const Clock c = make_clock(ns, tz);
  std::string out;
  out.reserve(pattern.size() + 16);
  if (!format_items(out, pattern, c)) return std::nullopt;
  return out;
}

std::optional<int64_t> Fields::days_since_epoch() const {
  int64_t y = 0;
  if (has & kYear) y = year;
  else if (has & kYear2) y = (has & kCentury) ? century * 100 + year2 : (year2 < 70 ? 2000 : 1900) + year2;
  else return std::nullopt;
  if (y < -kMaxWallYear || y > kMaxWallYear) return std::nullopt;
  if ((has & kMonth) && (has & kDay)) {
    if (month < 1 || month > 12 || day < 1 || !civil::valid_date(y, uint32_t(month), uint32_t(day)))
      return std::nullopt;
    return civil::days_from_civil(y, uint32_t(month), uint32_t(day));
  }
  if (has & kOrdinal) {
    if (ordinal < 1 || ordinal > (civil::is_leap(y) ? 366 : 365)) return std::nullopt;
    return civil::days_from_civil(y, 1, 1) + ordinal - 1;
  }
  return std::nullopt;
}

std::optional<Fields::TimeOfDay> Fields::time_of_day() const {
  int64_t h = 0;
  if (has & kHour) {
    h = hour;
  } else if ((has & kHour12) && (has & kPm)) {
    if (hour12 < 1 || hour12 > 12) return std::nullopt;
    h = hour12 % 12 + (pm ? 12 : 0);
  } else {
    return std::nullopt;
  }
  if (!(has & kMinute)) return std::nullopt;
  const int64_t s = (has & kSecond) ? second : 0;
  if (h > 23 || minute > 59 || s > 60) return std::nullopt;
  return TimeOfDay{h * 3600 + minute * 60 + s, (has & kNanos) ? nanos : 0};
}

std::optional<Fields> match_pattern(std::string_view text, std::string_view pattern) {
  Reader r{text};
  Fields f;
  if (!match_items(r, pattern, f) || !r.done()) return std::nullopt;
  return f;
}

// The items of a pattern in reading order, the directives that stand for
// other patterns replaced by their items. The views point into `text` or
// into the static expansions, so the record is never copied or moved.
namespace {

// One item of a compiled pattern. A plain number field (at most `digits`
// digits into `field`) is read in the loop itself; the rest by match_conv.
struct Step {
  Item item;
  int64_t Fields::*field = nullptr;
  uint32_t bit = 0;
  uint8_t digits = 0;
};

Step step_of(const Item& it) {
  Step s{it};
  if (it.kind != Item::Conv) return s;
  auto number = [&](int64_t Fields::*field, uint32_t bit, uint8_t digits) {
    s.field = field;
    s.bit = bit;
    s.digits = digits;
  };
  switch (it.conv) {
    case 'Y': number(&Fields::year, Fields::kYear, 4); break;  // a signed year goes to match_conv
    case 'C': number(&Fields::century, Fields::kCentury, 2); break;
    case 'y': number(&Fields::year2, Fields::kYear2, 2); break;
    case 'm': number(&Fields::month, Fields::kMonth, 2); break;
    case 'd': case 'e': number(&Fields::day, Fields::kDay, 2); break;
    case 'j': number(&Fields::ordinal, Fields::kOrdinal, 3); break;
    case 'H': case 'k': number(&Fields::hour, Fields::kHour, 2); break;
    case 'I': case 'l': number(&Fields::hour12, Fields::kHour12, 2); break;
    case 'M': number(&Fields::minute, Fields::kMinute, 2); break;
    case 'S': number(&Fields::second, Fields::kSecond, 2); break;
    default: break;
  }
  return s;
}

bool flatten(std::string_view pattern, std::vector<Step>& out) {
  return for_each_item(pattern, [&](const Item& it) {
    if (it.kind == Item::Conv && !expansion(it.conv).empty()) return flatten(expansion(it.conv), out);
    out.push_back(step_of(it));
    return true;
  });
}

}  // namespace

// The steps in reading order, the directives that stand for other patterns
// replaced by their items. The views point into `text` or into the static
// expansions, so the record is never copied or moved.
struct Pattern::Steps {
  std::string text;
  std::vector<Step> steps;
  bool valid = false;
};

Pattern::Pattern(std::string_view pattern) {
  auto steps = std::make_shared<Steps>();
  steps->text = std::string(pattern);
  steps->valid = flatten(steps->text, steps->steps);
  steps_ = std::move(steps);
}

bool Pattern::match(std::string_view text, Fields& f) const {
  f.has = 0;
  if (!steps_->valid) return false;
  // The position and the field bits live in registers here; only the rare
  // directives read through a Reader, handed both and giving them back.
  const char* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
  uint32_t has = 0;
  auto skip_ws = [&] {
    if (i < n) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80 && c != ' ' && (c < 0x09 || c > 0x0D)) return;
    }
    i += text::white_space_prefix(text.substr(i));
  };
  for (const Step& step : steps_->steps) {
    const Item& it = step.item;
    switch (it.kind) {
      case Item::Space: skip_ws(); break;
      case Item::Literal:
        // Mostly one separator character: no call for it.
        if (n - i < it.text.size()) return false;
        for (const char c : it.text)
          if (s[i++] != c) return false;
        break;
      case Item::Conv:
        if (step.field) {
          skip_ws();
          if (i >= n || (s[i] != '+' && s[i] != '-')) {
            const size_t start = i;
            int64_t v = 0;
            if (step.digits == 2 && n - i >= 2 && is_digit(s[i]) && is_digit(s[i + 1])) {
              // The common zero-padded fields, without a loop whose exit is hard to predict.
              v = (s[i] - '0') * 10 + (s[i + 1] - '0');
              i += 2;
            } else if (step.digits == 4 && n - i >= 4 && is_digit(s[i]) && is_digit(s[i + 1]) && is_digit(s[i + 2]) &&
                       is_digit(s[i + 3])) {
              v = (s[i] - '0') * 1000 + (s[i + 1] - '0') * 100 + (s[i + 2] - '0') * 10 + (s[i + 3] - '0');
              i += 4;
            } else {
              while (i < n && i - start < step.digits && is_digit(s[i])) v = v * 10 + (s[i++] - '0');
            }
            if (i == start || ((has & step.bit) && f.*step.field != v)) return false;
            has |= step.bit;
            f.*step.field = v;
            break;
          }
        }
        Reader r{text, i};
        f.has = has;
        if (!match_conv(r, it, f)) return false;
        has = f.has;
        i = r.i;
        break;
    }
  }
  f.has = has;
  return i >= n;
}

std::optional<Fields> Pattern::match(std::string_view text) const {
  Fields f;
  if (!match(text, f)) return std::nullopt;
  return f;
}

char* put_digits(char* w, uint64_t v, int width) {
  char tmp[20];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  for (int k = n; k < width; ++k) *w++ = '0';
  while (n) *w++ = tmp[--n];
  return w;
}

}  // namespace tarvo::core::datetime
