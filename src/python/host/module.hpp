#pragma once
// Single-phase module start-up: one interpreter per process, one module
// object per process (a re-import returns the same object).
//
//   PyMODINIT_FUNC PyInit_name() { return host::start_module(slot, def, init_module); }
#include <atomic>
#include <cstdint>

#include "python/host/error.hpp"

namespace tarvo::python::host {

struct ModuleSlot {
  std::atomic<int64_t> interpreter{-1};  // the first importing interpreter's ID
  PyObject* module = nullptr;            // kept for the life of the process
};

PyObject* start_module(ModuleSlot& slot, PyModuleDef& def, PyResult<void> (*init)(PyObject*));

// Adds `value` to the module as `name` and appends `name` to its `__all__`.
PyResult<void> add_public(PyObject* module, const char* name, PyObject* value);

// Adds a module function built from `def` (copied; the function object keeps
// a pointer to its definition for its lifetime) through add_public.
PyResult<void> add_function(PyObject* module, const PyMethodDef& def);

}  // namespace tarvo::python::host
