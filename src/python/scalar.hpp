#pragma once
// Scalars shown to Python: the NA singleton (and the Timestamp record).
#include "python/host/error.hpp"

namespace tarvo::python::scalar {

// A new reference to the `NA` singleton, created on first use.
host::PyResult<host::Ref> na();
// Whether `o` is the singleton itself (identity; never by value).
bool is_na(PyObject* o);

}  // namespace tarvo::python::scalar
