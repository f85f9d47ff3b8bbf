// Module entry point of tarvo_native.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "tarvo_native",
    "The compiled module backing the `tarvo` package.",
    0,
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_tarvo_native() { return PyModule_Create(&module_def); }
