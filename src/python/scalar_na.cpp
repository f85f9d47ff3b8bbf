// The NA singleton: the one missing-value marker Python users see.
#include "python/classes.hpp"
#include "python/scalar.hpp"

namespace tarvo::python::scalar {
namespace {

using host::NoState;
using host::Obj;

// Filled by the first na() and then kept, which is what lets is_na() compare pointers.
host::Once na_cell;

PyResult<Ref> repr(Obj<NoState>&) { return host::py_str("<NA>"); }

// Without this slot Python would take NA as true in an `if`.
PyResult<bool> truth(Obj<NoState>&) { return host::err(Exc::TypeError, "boolean value of tarvo.NA is ambiguous"); }

const host::Block block(cls::NAType, [](host::BlockDef& b) {
  b.slot<repr, host::Borrow::None>(Py_tp_repr);
  b.slot<truth, host::Borrow::None>(Py_nb_bool);
});

}  // namespace

PyResult<Ref> na() {
  // The object comes straight from the type's allocator, so no Python constructor is involved.
  PyObject* v = TRY(na_cell.get_or_init([]() -> PyResult<Ref> {
    PyTypeObject* tp = TRY(cls::NAType.type());
    allocfunc alloc = tp->tp_alloc ? tp->tp_alloc : PyType_GenericAlloc;
    PyObject* o = alloc(tp, 0);
    if (!o) {
      if (!PyErr_Occurred()) return host::internal("create tarvo.NA: attempted to fetch exception but none was set");
      return host::internal("create tarvo.NA");
    }
    return Ref::steal(o);
  }));
  // The cell keeps its own reference; the caller gets a new one.
  return Ref::borrow(v);
}

// A null `o` is false before the cell is read.
bool is_na(PyObject* o) { return o && o == na_cell.get(); }

}  // namespace tarvo::python::scalar
