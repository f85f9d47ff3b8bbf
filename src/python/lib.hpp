#pragma once
// Module start-up of tarvo_native.
#include "python/host/error.hpp"

namespace tarvo::python {

// Fills a fresh module object with every public name, in the fixed order of
// `__all__`; stops at the first error.
host::PyResult<void> init_module(PyObject* module);

}  // namespace tarvo::python
