/*
 * Builds the directive exception classes lazily and turns TarvoError values into Python errors
 * that use them. Each getter returns the class in its own cell, or has make_class fill that cell.
 * The two derived getters ask for the base class first, so it exists before either subclass does.
 * The error functions at the end form a chain: directive_err picks out syntax errors, value_err
 * the column and value errors, and host::pyerr takes what is left.
 */
#include "python/exceptions.hpp"

#include "python/host/once.hpp"

namespace tarvo::python {
namespace {

host::Once directive_error_cell;
host::Once directive_syntax_error_cell;
host::Once directive_value_error_cell;

// `base` arrives as a result, so a failure to make the parent class returns here before the cell
// is touched.
host::PyResult<PyObject*> make_class(host::Once& cell, const char* name, const char* doc,
                                     host::PyResult<PyObject*> base) {
  PyObject* parent = TRY(std::move(base));
  return cell.get_or_init([&]() -> host::PyResult<host::Ref> {
    PyObject* cls = PyErr_NewExceptionWithDoc(name, doc, parent, nullptr);
    if (!cls) return host::internal("Failed to initialize new exception type.");
    // The call above returns a new reference, which the Ref takes over without another increment.
    return host::Ref::steal(cls);
  });
}

}  // namespace

host::PyResult<PyObject*> directive_error_type() {
  if (PyObject* c = directive_error_cell.get()) return c;
  // With ValueError at the root, `except ValueError` in Python catches all three classes.
  return make_class(directive_error_cell, "tarvo_native.DirectiveError", "Base class for tarvo directive errors.",
                    PyExc_ValueError);
}

host::PyResult<PyObject*> directive_syntax_error_type() {
  // Checked before the call below, whose last argument would otherwise look up the base class on
  // every use.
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

namespace {

// The classes as PyErr names them: nullptr with the error raised when one cannot be made.
PyObject* raised(host::PyResult<PyObject*> cls) {
  if (!cls) return std::move(cls).error().raise();
  return *cls;
}
PyObject* syntax_class() { return raised(directive_syntax_error_type()); }
PyObject* value_class() { return raised(directive_value_error_type()); }

}  // namespace

host::PyErr value_err(TarvoError e) {
  switch (e.kind) {
    // Here the text is just the column's name: `close` becomes `column "close" not found`.
    case ErrorKind::ColumnNotFound: return host::PyErr(value_class, fmt::format("column \"{}\" not found", e.text));
    case ErrorKind::InvalidValue: return host::PyErr(value_class, std::move(e.text));
    default: return host::pyerr(std::move(e));
  }
}

host::PyErr directive_err(TarvoError e) {
  // Tested before delegating, since value_err has no case for Syntax and would pass it on to
  // host::pyerr.
  if (e.kind == ErrorKind::Syntax) return host::PyErr(syntax_class, std::move(e.text));
  return value_err(std::move(e));
}

}  // namespace tarvo::python
