// Entry point of tarvo_native: the only exported symbol.
#include "python/host/module.hpp"
#include "python/lib.hpp"

namespace {

// The method table is null because init_module adds the functions, which also enters them in
// `__all__`.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "tarvo_native",
    "The compiled module backing the `tarvo` package.",
    0,
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Static storage keeps the slot between calls, so a repeated import finds the stored module.
tarvo::python::host::ModuleSlot module_slot;

}  // namespace

PyMODINIT_FUNC PyInit_tarvo_native() {
  return tarvo::python::host::start_module(module_slot, module_def, tarvo::python::init_module);
}
