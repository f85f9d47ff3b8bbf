#pragma once
// Owning Python references and a few small conversions every binding file needs.
//
//   Ref r = Ref::steal(PyLong_FromLongLong(5));   // takes over a new reference
//   Ref b = Ref::borrow(obj);                      // adds a reference
//   return r.release();                            // hands it to the interpreter
//
// Borrowed references stay raw `PyObject*`.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>
#include <utility>

namespace tarvo::python::host {

class Ref {
 public:
  Ref() = default;
  Ref(const Ref& o) : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  static Ref steal(PyObject* p) { return Ref(p); }
  static Ref borrow(PyObject* p) {
    Py_XINCREF(p);
    return Ref(p);
  }

  PyObject* get() const { return p_; }
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Ref(PyObject* p) : p_(p) {}
  PyObject* p_ = nullptr;
};

inline Ref none() { return Ref::borrow(Py_None); }
inline Ref boolean(bool b) { return Ref::borrow(b ? Py_True : Py_False); }

// The class name of an object's type without its module part ("int", "DataFrame").
inline std::string_view type_name(PyObject* o) {
  std::string_view n = Py_TYPE(o)->tp_name;
  auto dot = n.rfind('.');
  return dot == std::string_view::npos ? n : n.substr(dot + 1);
}

}  // namespace tarvo::python::host
