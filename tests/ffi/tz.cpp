#include <cstring>
#include <string>
#include <string_view>

#include "core/tz.hpp"
#include "ffi.hpp"

using tarvo::core::Tz;

namespace {

bool parse(const char* name, Tz& tz) {
  auto r = Tz::parse(name);
  if (!r) return false;
  tz = *r;
  return true;
}

}  // namespace

// The zone names, one per line, into out; returns the length needed.
TARVO_FFI size_t tarvo_ffi_tz_names(char* out, size_t cap) {
  std::string all;
  for (std::string_view n : tarvo::core::zone_names()) {
    all.append(n);
    all.push_back('\n');
  }
  if (all.size() < cap) std::memcpy(out, all.data(), all.size() + 1);
  return all.size() + 1;
}

// Offsets in seconds of `n` instants in zone `name`; false when the zone is unknown.
TARVO_FFI bool tarvo_ffi_tz_offsets(const char* name, const int64_t* ns, size_t n, int32_t* out) {
  Tz tz;
  if (!parse(name, tz)) return false;
  for (size_t i = 0; i < n; ++i) out[i] = Tz::offset_secs_at(tz, ns[i]);
  return true;
}

// Wall-clock fields (6 per instant) of `n` instants in zone `name`.
TARVO_FFI bool tarvo_ffi_tz_civil(const char* name, const int64_t* ns, size_t n, int64_t* out) {
  Tz tz;
  if (!parse(name, tz)) return false;
  for (size_t i = 0; i < n; ++i) {
    const auto p = Tz::civil_parts(tz, ns[i]);
    const int64_t f[6] = {p.year, p.month, p.day, p.hour, p.minute, p.second};
    std::memcpy(out + 6 * i, f, sizeof f);
  }
  return true;
}

// Instants of `n` wall clocks (6 fields each) in zone `name`; found[i] is 0
// where the reading does not exist or is ambiguous.
TARVO_FFI bool tarvo_ffi_tz_wall_to_utc(const char* name, const int64_t* fields, size_t n, int64_t* out,
                                        uint8_t* found) {
  Tz tz;
  if (!parse(name, tz)) return false;
  for (size_t i = 0; i < n; ++i) {
    const int64_t* f = fields + 6 * i;
    const auto r = Tz::wall_to_utc_ns(tz, static_cast<int32_t>(f[0]), static_cast<uint32_t>(f[1]),
                                      static_cast<uint32_t>(f[2]), static_cast<uint32_t>(f[3]),
                                      static_cast<uint32_t>(f[4]), static_cast<uint32_t>(f[5]));
    found[i] = r.has_value();
    out[i] = r.value_or(0);
  }
  return true;
}
