#include <cstring>
#include <string>

#include "core/column/cast.hpp"
#include "ffi.hpp"

using namespace tarvo::core;

// Casts a one-row str column holding `text` to dtype code `to` (float64 0 or
// int64 3). Returns 1 with the value in *f or *i, 0 for a missing result,
// -1 for an error (its message copied into err).
TARVO_FFI int tarvo_ffi_cast_text(const char* text, size_t len, int to, double* f, int64_t* i, char* err, size_t cap) {
  const Column c = Column::str_with({std::string(text, len)}, {});
  auto r = c.cast(static_cast<DType>(to));
  if (!r) {
    const std::string& m = r.error().text;
    const size_t n = m.size() < cap ? m.size() : cap - 1;
    std::memcpy(err, m.data(), n);
    err[n] = 0;
    return -1;
  }
  if (!r->is_valid(0)) return 0;
  if (auto* x = std::get_if<Column::F64>(&r->data)) *f = x->values[0];
  if (auto* x = std::get_if<Column::I64>(&r->data)) *i = x->values[0];
  return 1;
}
