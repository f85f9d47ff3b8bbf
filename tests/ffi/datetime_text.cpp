#include <cstring>
#include <string>

#include "core/datetime.hpp"
#include "ffi.hpp"

using namespace tarvo::core;

namespace {
size_t copy_out(const std::string& s, char* out, size_t cap) {
  size_t n = s.size() < cap ? s.size() : cap - 1;
  std::memcpy(out, s.data(), n);
  out[n] = 0;
  return s.size();
}
}  // namespace

// Instant of `text` in the zone named `tz`; returns 0 when none (or the zone is unknown).
TARVO_FFI int tarvo_ffi_parse_ns_in_tz(const char* text, size_t len, const char* tz, int64_t* out) {
  auto zone = Tz::parse(tz);
  if (!zone) return 0;
  auto ns = datetime::parse_ns_in_tz(std::string_view(text, len), *zone);
  if (!ns) return 0;
  *out = *ns;
  return 1;
}

TARVO_FFI size_t tarvo_ffi_format_ns(int64_t ns, char* out, size_t cap) { return copy_out(datetime::format_ns(ns), out, cap); }

// Writes the text and returns its length, or returns -1 when strftime gives none.
TARVO_FFI long tarvo_ffi_strftime(int64_t ns, const char* tz, const char* pattern, char* out, size_t cap) {
  auto zone = Tz::parse(tz);
  if (!zone) return -1;
  auto s = datetime::strftime(ns, *zone, pattern);
  if (!s) return -1;
  return static_cast<long>(copy_out(*s, out, cap));
}

TARVO_FFI void tarvo_ffi_iso_calendar(int64_t y, uint32_t m, uint32_t d, int64_t* out) {
  auto w = datetime::iso_calendar(y, m, d);
  out[0] = w.year;
  out[1] = w.week;
  out[2] = w.weekday;
}
