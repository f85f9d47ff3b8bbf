#pragma once
// The module's three exception classes, each created on first use and kept
// for the life of the process, and the error rules of the directive entry
// points that raise them.
#include "python/host/error.hpp"

namespace tarvo::python {

// Borrowed references.
host::PyResult<PyObject*> directive_error_type();         // base: ValueError
host::PyResult<PyObject*> directive_syntax_error_type();  // base: DirectiveError
host::PyResult<PyObject*> directive_value_error_type();   // base: DirectiveError

// At directive entry points: a missing column or an invalid value becomes
// DirectiveValueError, the rest goes through host::pyerr.
host::PyErr value_err(TarvoError e);
// The whole rule of a directive entry point: syntax errors become
// DirectiveSyntaxError, everything else goes through value_err.
host::PyErr directive_err(TarvoError e);

}  // namespace tarvo::python
