#pragma once
// Pending Python errors and the result type of every binding function.
//
// A binding function returns `PyResult<T>`; the error side is a `PyErr`, an
// exception-class selector plus message that becomes a Python exception only
// when the trampoline raises it. Core `Result`s convert on their own through
// `pyerr`, so core calls read like:
//
//   PyResult<Ref> head(Obj<FrameState>& self, const Args& a) {
//     auto guard = TRY(self.borrow());            // RuntimeError if mutably borrowed
//     int64_t n = TRY(a.i64(0, 5));               // TypeError naming 'n'
//     if (n < 0) return err(Exc::ValueError, "n must be >= 0, got {}", n);
//     auto frame = TRY(self.state.frame.head(n)); // TarvoError -> KeyError/TypeError/ValueError
//     ...
//   }
//
// After a failed C-API call that set a Python error, `return python_error();`
// passes the interpreter's own exception up unchanged.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/error.hpp"
#include "python/host/ref.hpp"


namespace tarvo::python::host {

enum class Exc : uint8_t {
  Current,  // the interpreter already holds the exception (a Python call failed)
  KeyError,
  ValueError,
  TypeError,
  IndexError,
  OverflowError,
  BufferError,
  AttributeError,
  RuntimeError,
  ImportError,
  SystemError,
  NotImplementedError,
  DirectiveSyntaxError,
  DirectiveValueError,
  // An invariant broke: RuntimeError with the text; when a Python exception is
  // pending at raise time the text becomes "{text}: {Type}: {str(exc)}" and the
  // pending exception is chained as __cause__.
  Internal,
};

class PyErr {
 public:
  PyErr(Exc cls, std::string message) : cls_(cls), message_(std::move(message)) {}
  // Core errors map through `pyerr`.
  PyErr(TarvoError e);  // NOLINT(google-explicit-constructor): lets TRY pass core errors up

  Exc cls() const { return cls_; }
  const std::string& message() const { return message_; }

  // Sets the Python exception; always returns nullptr for `return raise(...)`.
  PyObject* raise() &&;

 private:
  Exc cls_;
  std::string message_;
};

template <class T>
using PyResult = std::expected<T, PyErr>;

template <class... Args>
std::unexpected<PyErr> err(Exc cls, fmt::format_string<Args...> f, Args&&... args) {
  return std::unexpected(PyErr(cls, fmt::format(f, std::forward<Args>(args)...)));
}
inline std::unexpected<PyErr> python_error() { return std::unexpected(PyErr(Exc::Current, {})); }
inline std::unexpected<PyErr> internal(std::string text) {
  return std::unexpected(PyErr(Exc::Internal, std::move(text)));
}

// New Python values, failing with the interpreter's error (MemoryError).
inline PyResult<Ref> new_ref(PyObject* made) {
  if (!made) return python_error();
  return Ref::steal(made);
}
inline PyResult<Ref> py_str(std::string_view s) {
  return new_ref(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
inline PyResult<Ref> py_int(int64_t v) { return new_ref(PyLong_FromLongLong(v)); }
inline PyResult<Ref> py_uint(uint64_t v) { return new_ref(PyLong_FromUnsignedLongLong(v)); }
inline PyResult<Ref> py_float(double v) { return new_ref(PyFloat_FromDouble(v)); }
// A new list of str from any range of string-like items.
template <class Range>
PyResult<Ref> py_str_list(const Range& items) {
  Ref list = TRY(new_ref(PyList_New(0)));
  for (const auto& item : items) {
    Ref s = TRY(py_str(std::string_view(item)));
    if (PyList_Append(list.get(), s.get()) < 0) return python_error();
  }
  return list;
}

// KeyError for a missing column, TypeError for a type mismatch, ValueError
// for the other kinds (RuntimeError for the core's own invariant failures).
PyErr pyerr(TarvoError e);
// At directive entry points: a missing column or an invalid value becomes
// DirectiveValueError, the rest goes through pyerr.
PyErr value_err(TarvoError e);
// The whole rule of a directive entry point: syntax errors become
// DirectiveSyntaxError, everything else goes through value_err.
PyErr directive_err(TarvoError e);

}  // namespace tarvo::python::host
