#include "python/arrow.hpp"

#include <cstring>
#include <memory>
#include <string>

#include "core/text.hpp"

namespace tarvo::python::arrow_capsule {

using host::PyResult;
using host::Ref;
using namespace tarvo::arrow;

namespace {

// Releases the structure unless a consumer took it, then frees its memory.
// Runs whenever the capsule dies, possibly while an exception is being
// raised: the pending error is kept.
template <class S>
void destroy(PyObject* cap) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // Read under whatever name the capsule carries now.
  auto* s = static_cast<S*>(PyCapsule_GetPointer(cap, PyCapsule_GetName(cap)));
  if (s) {
    if (s->release) s->release(s);
    delete s;
  }
  PyErr_Clear();
  PyErr_Restore(type, value, tb);
}

template <class S>
PyResult<Ref> wrap(S& source, const char* name) {
  auto held = std::make_unique<S>(source);
  std::memset(&source, 0, sizeof source);
  PyObject* cap = PyCapsule_New(held.get(), name, destroy<S>);
  if (!cap) {
    if (held->release) held->release(held.get());
    return host::python_error();
  }
  held.release();
  return Ref::steal(cap);
}

}  // namespace

PyResult<Ref> capsule(ArrowSchema& schema) { return wrap(schema, kSchemaName); }
PyResult<Ref> capsule(ArrowArray& array) { return wrap(array, kArrayName); }
PyResult<Ref> capsule(ArrowArrayStream& stream) { return wrap(stream, kStreamName); }

std::unexpected<host::PyErr> arrow_err(const ArrowError& e) {
  return host::err(host::Exc::ValueError, "Arrow C-Data interface error: {}", e.describe());
}

PyResult<void> check_name(PyObject* o, std::string_view expected) {
  if (!PyCapsule_CheckExact(o))
    return host::err(host::Exc::TypeError, "'{}' object cannot be converted to 'PyCapsule'", host::type_name(o));
  const char* name = PyCapsule_GetName(o);
  if (!name && PyErr_Occurred()) return host::python_error();
  if (name && std::string_view(name) == expected) return {};
  std::string got = name ? "Some(" + tarvo::text::quote_debug(name) + ")" : std::string("None");
  return host::err(host::Exc::ValueError, "expected an Arrow '{}' capsule, got {}", expected, got);
}

}  // namespace tarvo::python::arrow_capsule
