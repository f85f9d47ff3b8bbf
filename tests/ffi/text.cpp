#include <cstring>

#include "core/text.hpp"
#include "ffi.hpp"

// Writes the shortest plain text of v into out (NUL-terminated); returns its length.
TARVO_FFI size_t tarvo_ffi_format_f64(double v, char* out, size_t cap) {
  auto s = tarvo::text::format_f64(v);
  size_t n = s.size() < cap ? s.size() : cap - 1;
  std::memcpy(out, s.data(), n);
  out[n] = 0;
  return s.size();
}
