#include "python/exceptions.hpp"

#include "python/host/once.hpp"

namespace tarvo::python {
namespace {

host::Once directive_error_cell;
host::Once directive_syntax_error_cell;
host::Once directive_value_error_cell;

host::PyResult<PyObject*> make_class(host::Once& cell, const char* name, const char* doc,
                                     host::PyResult<PyObject*> base) {
  if (!base) return std::unexpected(std::move(base).error());
  return cell.get_or_init([&]() -> host::PyResult<host::Ref> {
    PyObject* cls = PyErr_NewExceptionWithDoc(name, doc, *base, nullptr);
    if (!cls) return host::internal("Failed to initialize new exception type.");
    return host::Ref::steal(cls);
  });
}

}  // namespace

host::PyResult<PyObject*> directive_error_type() {
  if (PyObject* c = directive_error_cell.get()) return c;
  return make_class(directive_error_cell, "tarvo_native.DirectiveError", "Base class for tarvo directive errors.",
                    PyExc_ValueError);
}

host::PyResult<PyObject*> directive_syntax_error_type() {
  if (PyObject* c = directive_syntax_error_cell.get()) return c;
  return make_class(directive_syntax_error_cell, "tarvo_native.DirectiveSyntaxError",
                    "A directive string could not be parsed (with line / column).", directive_error_type());
}

host::PyResult<PyObject*> directive_value_error_type() {
  if (PyObject* c = directive_value_error_cell.get()) return c;
  return make_class(directive_value_error_cell, "tarvo_native.DirectiveValueError",
                    "A directive has an unknown command / sub-command or an invalid argument.",
                    directive_error_type());
}

}  // namespace tarvo::python
