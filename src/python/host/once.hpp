#pragma once
// One-time cells: a Python object created on first use under the interpreter
// lock and kept (leaked) for the life of the process, so nothing runs at
// finalisation.
//
//   host::Once numpy_cell;
//   PyResult<PyObject*> numpy() {
//     return numpy_cell.get_or_init([]() -> PyResult<Ref> { ... });
//   }
//
// Never wrap an import in a C++ function-local static: the import can release
// the lock, and another thread would block on the static's guard forever. The
// maker may release the lock too; if the cell was filled meanwhile, the first
// stored value wins and the new object is dropped.
#include <utility>

#include "python/host/error.hpp"

namespace tarvo::python::host {

class Once {
 public:
  constexpr Once() = default;
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  PyObject* get() const { return value_; }  // borrowed; nullptr while empty

  template <class Make>
  PyResult<PyObject*> get_or_init(Make&& make) {
    if (value_) return value_;
    Ref made = TRY(std::forward<Make>(make)());
    if (!value_) value_ = made.release();
    return value_;
  }

 private:
  PyObject* value_ = nullptr;
};

}  // namespace tarvo::python::host
