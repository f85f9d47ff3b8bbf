#pragma once
// Helpers of the frame indexers shared with coercion.
#include "python/host/error.hpp"

namespace tarvo::python::frame_index {

// Whether `o` means "missing": None, the NA singleton, a NaN float, an object
// whose float conversion gives NaN, or any object of a type named "NAType".
// Never raises (a failed float conversion counts as not missing).
bool is_na_like_py(PyObject* o);

}  // namespace tarvo::python::frame_index
