#pragma once
// Pending Python errors and the result type of every binding function.
//
// A binding function returns `PyResult<T>`; the error side is a `PyErr`, an
// exception class plus message that becomes a Python exception only when the
// trampoline raises it. Core `Result`s convert on their own through `pyerr`,
// so core calls read like:
//
//   PyResult<Ref> head(FrameObj& self, int64_t n) {
//     if (n < 0) return err(Exc::ValueError, "n must be >= 0, got {}", n);
//     auto frame = TRY(self.state.frame.head(n)); // TarvoError -> KeyError/TypeError/ValueError
//     ...
//   }
//
// After a failed C-API call that set a Python error, `return python_error();`
// passes the interpreter's own exception up unchanged. A module's own
// exception classes are named by a getter: `PyErr(my_error_type, "text")`.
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
  MemoryError,
  Custom,  // a class of the module's own, named by a ClassFn
  // An invariant broke: RuntimeError with the text; when a Python exception is
  // pending at raise time the text becomes "{text}: {Type}: {str(exc)}" and the
  // pending exception is chained as __cause__.
  Internal,
};

class PyErr {
 public:
  // A module-defined exception class: a borrowed reference, or nullptr with
  // the interpreter's error set when the class cannot be made.
  using ClassFn = PyObject* (*)();

  PyErr(Exc cls, std::string message) : cls_(cls), message_(std::move(message)) {}
  PyErr(ClassFn custom, std::string message) : cls_(Exc::Custom), custom_(custom), message_(std::move(message)) {}
  // Core errors map through `pyerr`.
  PyErr(TarvoError e);  // NOLINT(google-explicit-constructor): lets TRY pass core errors up

  Exc cls() const { return cls_; }
  const std::string& message() const { return message_; }

  // Sets the Python exception; always returns nullptr for `return raise(...)`.
  PyObject* raise() &&;

 private:
  Exc cls_;
  ClassFn custom_ = nullptr;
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

// Raises the C++ exception being handled as a Python one: std::bad_alloc as
// MemoryError, anything else as RuntimeError "internal error: {what}". Call
// only inside a catch block; returns nullptr.
PyObject* raise_cpp_exception() noexcept;

}  // namespace tarvo::python::host
