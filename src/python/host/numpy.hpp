#pragma once
// NumPy's C API, set up by the first call that needs an array, never at
// import: importing tarvo_native must not import NumPy.
//
//   TRY(host::numpy_api());
//   PyObject* arr = PyArray_SimpleNew(1, dims, NPY_FLOAT64);
#include "python/host/error.hpp"

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#define NPY_TARGET_VERSION NPY_2_0_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL tarvo_numpy_api
#ifndef TARVO_NUMPY_DEFINE_API
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

namespace tarvo::python::host {

PyResult<void> numpy_api();

}  // namespace tarvo::python::host
