#pragma once
// The module's three exception classes, each created on first use and kept
// for the life of the process. Borrowed references.
#include "python/host/error.hpp"

namespace tarvo::python {

host::PyResult<PyObject*> directive_error_type();         // base: ValueError
host::PyResult<PyObject*> directive_syntax_error_type();  // base: DirectiveError
host::PyResult<PyObject*> directive_value_error_type();   // base: DirectiveError

}  // namespace tarvo::python
