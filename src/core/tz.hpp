#pragma once
// The time-zone value: naive, UTC, a fixed offset or a named zone of the
// IANA database. An 8-byte value copied into every datetime index and
// timestamp; a named zone is the position of its name in the database's
// sorted list, so nothing here owns memory.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tarvo::core {

struct CivilParts {
  int64_t year;
  uint32_t month;
  uint32_t day;
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
  bool operator==(const CivilParts&) const = default;
};

struct Tz {
  enum Kind : uint16_t { Naive = 0, Utc = 1, Fixed = 2, Named = 3 };

  uint16_t kind = Naive;
  uint16_t zone = 0;     // Named: position in zone_names()
  int32_t offset = 0;    // Fixed: seconds east of UTC

  static constexpr Tz naive() { return {}; }
  static constexpr Tz utc() { return {Utc, 0, 0}; }
  static constexpr Tz fixed(int32_t secs) { return {Fixed, 0, secs}; }
  static constexpr Tz named(uint16_t zone) { return {Named, zone, 0}; }

  bool is_naive() const { return kind == Naive; }
  // Same kind, and the same seconds or zone where the kind has one.
  bool operator==(const Tz& o) const {
    if (kind != o.kind) return false;
    return kind == Fixed ? offset == o.offset : kind == Named ? zone == o.zone : true;
  }

  // "utc", "Z", "+05:30", "-0800", "+8" or an exact database name.
  static Result<Tz> parse(std::string_view text);
  static std::string name(Tz tz);
  // Total UTC offset in effect at floor(ns / 1e9).
  static int32_t offset_secs_at(Tz tz, int64_t ns);
  // Whether the named zone observes daylight-saving time at the instant.
  static bool is_dst_at(Tz tz, int64_t ns);
  // The stretch of whole seconds around `secs` over which the zone keeps one
  // UTC offset: [begin, end), either side absent when unbounded. Naive, UTC
  // and fixed zones are one stretch. A named zone may also end a stretch
  // where only its daylight flag or abbreviation changes.
  struct OffsetRun {
    int32_t offset;
    std::optional<int64_t> begin;
    std::optional<int64_t> end;
  };
  static OffsetRun offset_run_at(Tz tz, int64_t secs);
  // Wall-clock fields of a real instant (not NaT), sub-second part dropped.
  static CivilParts civil_parts(Tz tz, int64_t ns);
  // The instant of a wall-clock reading; none for an invalid date or time,
  // a reading in a gap or in a fold, or one outside the nanosecond range.
  static std::optional<int64_t> wall_to_utc_ns(Tz tz, int32_t year, uint32_t month, uint32_t day,
                                               uint32_t hour, uint32_t minute, uint32_t second);
};
static_assert(sizeof(Tz) == 8);

// The database's zone and link names, sorted bytewise.
std::span<const std::string_view> zone_names();
std::optional<uint16_t> find_zone(std::string_view name);

}  // namespace tarvo::core
