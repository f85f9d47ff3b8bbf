#pragma once
// The Arrow PyCapsule interface: capsules that own exported C structures,
// the checks made on capsules handed to us, and the one error wording of
// the Arrow bridge.
//
// A capsule made here owns its structure until a consumer moves it out (the
// consumer clears the structure's release callback); the capsule's
// destructor releases a structure nobody took and frees the memory that
// held it.
#include <string_view>

#include "arrow/abi.hpp"
#include "arrow/error.hpp"
#include "python/host/error.hpp"
#include "python/host/ref.hpp"

namespace tarvo::python::arrow_capsule {

inline constexpr const char* kSchemaName = "arrow_schema";
inline constexpr const char* kArrayName = "arrow_array";
inline constexpr const char* kStreamName = "arrow_array_stream";

// New capsules taking over the filled structure (the source is left
// released). When the capsule cannot be made the structure is released and
// the interpreter's error returned.
host::PyResult<host::Ref> capsule(tarvo::arrow::ArrowSchema& schema);
host::PyResult<host::Ref> capsule(tarvo::arrow::ArrowArray& array);
host::PyResult<host::Ref> capsule(tarvo::arrow::ArrowArrayStream& stream);

// ValueError "Arrow C-Data interface error: {kind prefix}{text}".
std::unexpected<host::PyErr> arrow_err(const tarvo::arrow::ArrowError& e);

// Succeeds when `o` is a capsule named exactly `expected`. Not a capsule:
// TypeError "'{type}' object cannot be converted to 'PyCapsule'"; another
// name: ValueError "expected an Arrow '{expected}' capsule, got {Some("name") or None}".
host::PyResult<void> check_name(PyObject* o, std::string_view expected);

// The structure inside a capsule already checked by check_name.
template <class S>
host::PyResult<S*> pointer(PyObject* capsule, const char* name) {
  void* p = PyCapsule_GetPointer(capsule, name);
  if (!p) return host::python_error();
  return static_cast<S*>(p);
}

}  // namespace tarvo::python::arrow_capsule
