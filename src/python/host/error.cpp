/*
 * Turns C++ failures into the interpreter's pending exception. pyerr() maps a TarvoError to an
 * exception class and message, PyErr::raise() sets it, and internal errors keep an exception
 * already pending as their cause. The raising functions return nullptr, which a C entry point can
 * pass on as its own result.
 */
#include "python/host/error.hpp"

#include <exception>
#include <new>
#include <string_view>

namespace tarvo::python::host {
namespace {

// Returns a borrowed reference; a kind without a case here becomes RuntimeError.
PyObject* builtin_class(Exc cls) {
  switch (cls) {
    case Exc::KeyError: return PyExc_KeyError;
    case Exc::ValueError: return PyExc_ValueError;
    case Exc::TypeError: return PyExc_TypeError;
    case Exc::IndexError: return PyExc_IndexError;
    case Exc::OverflowError: return PyExc_OverflowError;
    case Exc::BufferError: return PyExc_BufferError;
    case Exc::AttributeError: return PyExc_AttributeError;
    case Exc::ImportError: return PyExc_ImportError;
    case Exc::SystemError: return PyExc_SystemError;
    case Exc::NotImplementedError: return PyExc_NotImplementedError;
    case Exc::MemoryError: return PyExc_MemoryError;
    default: return PyExc_RuntimeError;
  }
}

// RuntimeError(text), or RuntimeError("{text}: {Type}: {str(exc)}") caused by
// the exception the interpreter holds.
PyObject* raise_internal(const std::string& text) {
  if (!PyErr_Occurred()) {
    PyErr_SetString(PyExc_RuntimeError, text.c_str());
    return nullptr;
  }
  PyObject *type, *value, *tb;
  // Fetching clears the indicator and hands over three references. Normalizing makes `value` a
  // real instance, which can then carry the traceback and serve as a cause.
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb) PyException_SetTraceback(value, tb);
  Ref cause = Ref::steal(value);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  std::string shown = "<unprintable>";
  if (Ref s = Ref::steal(PyObject_Str(cause.get()))) {
    Py_ssize_t n = 0;
    if (const char* u = PyUnicode_AsUTF8AndSize(s.get(), &n)) shown.assign(u, static_cast<size_t>(n));
  }
  // str() or the UTF-8 conversion may have failed, leaving "<unprintable>" and a new exception
  // that must not be pending during the calls below.
  PyErr_Clear();
  std::string msg = fmt::format("{}: {}: {}", text, type_name(cause.get()), shown);
  Ref exc = Ref::steal(PyObject_CallFunction(PyExc_RuntimeError, "s#", msg.data(), static_cast<Py_ssize_t>(msg.size())));
  if (!exc) return nullptr;
  // PyException_SetCause steals the reference, hence release().
  PyException_SetCause(exc.get(), cause.release());
  PyErr_SetObject(PyExc_RuntimeError, exc.get());
  return nullptr;
}

}  // namespace

PyErr::PyErr(TarvoError e) : PyErr(pyerr(std::move(e))) {}

PyObject* PyErr::raise() && {
  PyObject* cls = nullptr;
  switch (cls_) {
    case Exc::Current:
      // Returning nullptr with nothing pending would break the C API's contract, so an exception
      // is supplied.
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
      return nullptr;
    case Exc::Internal: return raise_internal(message_);
    case Exc::Custom:
      cls = custom_();
      if (!cls) return nullptr;
      break;
    default: cls = builtin_class(cls_);
  }
  Ref msg = Ref::steal(PyUnicode_FromStringAndSize(message_.data(), static_cast<Py_ssize_t>(message_.size())));
  // The pending decoding error becomes the cause of the RuntimeError.
  if (!msg) return raise_internal("message is not valid UTF-8");
  message_.clear();
  PyErr_SetObject(cls, msg.get());
  return nullptr;
}

PyErr pyerr(TarvoError e) {
  switch (e.kind) {
    case ErrorKind::ColumnNotFound: return PyErr(Exc::KeyError, fmt::format("column \"{}\" not found", e.text));
    case ErrorKind::TypeMismatch: return PyErr(Exc::TypeError, std::move(e.text));
    case ErrorKind::Internal: return PyErr(Exc::Internal, std::move(e.text));
    default: return PyErr(Exc::ValueError, std::move(e.text));
  }
}

// Call only from within a catch block: the bare `throw` rethrows the exception being handled, and
// terminates if there is none.
PyObject* raise_cpp_exception() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    try {
      return raise_internal(fmt::format("internal error: {}", e.what()));
    } catch (...) {
      // Formatting the message can itself throw, and an exception leaving this noexcept function
      // would end the process.
      return PyErr_NoMemory();
    }
  } catch (...) {
    try {
      return raise_internal("internal error: unknown C++ exception");
    } catch (...) {
      return PyErr_NoMemory();
    }
  }
}

}  // namespace tarvo::python::host
