#include "core/tz.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <mutex>

#include <absl/time/civil_time.h>
#include <absl/time/time.h>

#include "core/datetime_civil.hpp"
#include "core/text.hpp"

namespace tarvo::core {

namespace {

// Generated at configure time from the zone database's own list.
constexpr std::string_view kZoneNames[] = {
#include "core/tz_names.inc"
};
constexpr size_t kZoneCount = std::size(kZoneNames);
static_assert(kZoneCount <= 65536);

constexpr int64_t kNsPerSec = 1'000'000'000;

// Loaded zones, one slot per name. A zone is loaded only after its name was
// found in the list, so user text never reaches the file system as a path.
struct ZoneCache {
  std::array<absl::TimeZone, kZoneCount> zones{};
  std::array<std::atomic<uint8_t>, kZoneCount> state{};  // 0 unknown, 1 loaded, 2 failed
  std::mutex mu;
};

ZoneCache& cache() {
  static ZoneCache* c = new ZoneCache();  // never destroyed: used until exit
  return *c;
}

const absl::TimeZone* load_zone(uint16_t zone) {
  if (zone >= kZoneCount) return nullptr;
  ZoneCache& c = cache();
  uint8_t s = c.state[zone].load(std::memory_order_acquire);
  if (s == 0) {
    std::lock_guard lock(c.mu);
    s = c.state[zone].load(std::memory_order_relaxed);
    if (s == 0) {
      absl::TimeZone tz;
      const bool ok = absl::LoadTimeZone(std::string(kZoneNames[zone]), &tz);
      if (ok) c.zones[zone] = tz;
      s = ok ? 1 : 2;
      c.state[zone].store(s, std::memory_order_release);
    }
  }
  return s == 1 ? &c.zones[zone] : nullptr;
}

// A zone number built directly and not loadable reads as UTC; `parse`
// never produces one.
absl::TimeZone zone_or_utc(uint16_t zone) {
  const absl::TimeZone* z = load_zone(zone);
  return z ? *z : absl::UTCTimeZone();
}

// A non-empty run of ASCII digits; its value saturates above `cap`.
std::optional<uint32_t> digits_value(std::string_view s, uint32_t cap) {
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = std::min<uint32_t>(v * 10 + uint32_t(ch - '0'), cap + 1);
  }
  return v;
}

// The offset in seconds of "+HH:MM"-style text, or none when the text is
// not an offset (it is then looked up as a name).
std::optional<int32_t> parse_offset(std::string_view t) {
  const int32_t sign = t[0] == '-' ? -1 : 1;
  const std::string_view r = t.substr(1);
  std::string_view hs, ms;
  if (const size_t colon = r.find(':'); colon != std::string_view::npos) {
    hs = r.substr(0, colon);
    ms = r.substr(colon + 1);
  } else if (r.size() == 1 || r.size() == 2) {
    hs = r;
    ms = "0";
  } else if (r.size() == 4) {
    hs = r.substr(0, 2);
    ms = r.substr(2);
  } else {
    return std::nullopt;
  }
  const auto h = digits_value(hs, 23);
  const auto m = digits_value(ms, 59);
  if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
  return sign * int32_t(*h * 3600 + *m * 60);
}

bool ascii_iequals_utc(std::string_view s) {
  if (s.size() != 3) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  return lower(s[0]) == 'u' && lower(s[1]) == 't' && lower(s[2]) == 'c';
}

// Whole seconds of an instant in the zone's wall clock, without wrapping.
int64_t local_secs(Tz tz, int64_t ns) {
  const int64_t secs = civil::floor_div(ns, kNsPerSec);
  return secs + Tz::offset_secs_at(tz, ns);
}

}  // namespace

std::span<const std::string_view> zone_names() { return {kZoneNames, kZoneCount}; }

std::optional<uint16_t> find_zone(std::string_view name) {
  const auto* end = kZoneNames + kZoneCount;
  const auto* it = std::lower_bound(kZoneNames, end, name);
  if (it == end || *it != name) return std::nullopt;
  return static_cast<uint16_t>(it - kZoneNames);
}

Result<Tz> Tz::parse(std::string_view text) {
  const std::string_view t = text::trim_white_space(text);
  if (ascii_iequals_utc(t) || t == "Z") return Tz::utc();
  if (t.empty())
    return fail(ErrorKind::InvalidValue,
                "empty timezone \u2014 pass an IANA name, an offset like \"+08:00\", or \"UTC\"");
  if (t[0] == '+' || t[0] == '-') {
    if (const auto off = parse_offset(t)) return *off == 0 ? Tz::utc() : Tz::fixed(*off);
  }
  // A listed zone whose data cannot be loaded is as unknown as an unlisted
  // one: offsets computed from UTC instead would be silently wrong.
  if (const auto zone = find_zone(t); zone && load_zone(*zone)) return Tz::named(*zone);
  return fail(ErrorKind::InvalidValue, "unknown timezone {}", text::quote_debug(t));
}

std::string Tz::name(Tz tz) {
  switch (tz.kind) {
    case Naive: return "naive";
    case Utc: return "UTC";
    case Fixed: {
      const int64_t off = tz.offset;
      const int64_t a = off < 0 ? -off : off;
      return fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
    }
    default: return tz.zone < kZoneCount ? std::string(kZoneNames[tz.zone]) : std::string();
  }
}

int32_t Tz::offset_secs_at(Tz tz, int64_t ns) {
  switch (tz.kind) {
    case Fixed: return tz.offset;
    case Named: {
      const absl::Time t = absl::FromUnixSeconds(civil::floor_div(ns, kNsPerSec));
      return zone_or_utc(tz.zone).At(t).offset;
    }
    default: return 0;
  }
}

Tz::OffsetRun Tz::offset_run_at(Tz tz, int64_t secs) {
  if (tz.kind != Named) return {tz.kind == Fixed ? tz.offset : 0, std::nullopt, std::nullopt};
  const absl::TimeZone z = zone_or_utc(tz.zone);
  const absl::Time t = absl::FromUnixSeconds(secs);
  OffsetRun run{z.At(t).offset, std::nullopt, std::nullopt};
  // The database's transitions are strictly before or after the instant
  // asked about; a transition at `secs` itself begins this stretch.
  absl::TimeZone::CivilTransition tr;
  if (z.PrevTransition(t + absl::Seconds(1), &tr)) run.begin = absl::ToUnixSeconds(z.At(tr.to).trans);
  if (z.NextTransition(t, &tr)) run.end = absl::ToUnixSeconds(z.At(tr.to).trans);
  return run;
}

bool Tz::is_dst_at(Tz tz, int64_t ns) {
  if (tz.kind != Named) return false;
  return zone_or_utc(tz.zone).At(absl::FromUnixSeconds(civil::floor_div(ns, kNsPerSec))).is_dst;
}

CivilParts Tz::civil_parts(Tz tz, int64_t ns) {
  const int64_t secs = local_secs(tz, ns);
  const int64_t days = civil::floor_div(secs, 86400);
  const auto sod = static_cast<uint32_t>(secs - days * 86400);
  const civil::Date d = civil::civil_from_days(days);
  return {d.year, d.month, d.day, sod / 3600, (sod / 60) % 60, sod % 60};
}

std::optional<int64_t> Tz::wall_to_utc_ns(Tz tz, int32_t year, uint32_t month, uint32_t day, uint32_t hour,
                                          uint32_t minute, uint32_t second) {
  if (!civil::valid_date(year, month, day)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const int64_t wall = civil::days_from_civil(year, month, day) * 86400 + int64_t(hour) * 3600 +
                       int64_t(minute) * 60 + int64_t(second);
  int64_t secs = wall;
  if (tz.kind == Fixed) {
    secs = wall - tz.offset;
  } else if (tz.kind == Named) {
    const absl::TimeZone z = zone_or_utc(tz.zone);
    const absl::TimeZone::TimeInfo ti =
        z.At(absl::CivilSecond(year, int(month), int(day), int(hour), int(minute), int(second)));
    if (ti.kind != absl::TimeZone::TimeInfo::UNIQUE) return std::nullopt;
    secs = absl::ToUnixSeconds(ti.pre);
  }
  int64_t out = 0;
  if (__builtin_mul_overflow(secs, kNsPerSec, &out)) return std::nullopt;
  if (out == std::numeric_limits<int64_t>::min()) return std::nullopt;  // NaT is not an instant
  return out;
}

}  // namespace tarvo::core
