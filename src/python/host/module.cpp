/*
 * Creates the extension module once and fills its public namespace. start_module claims the slot
 * for one interpreter, lets `init` populate a new module and caches it only on success; `init` can
 * add its names through add_public and add_function.
 */
#include "python/host/module.hpp"

namespace tarvo::python::host {

PyObject* start_module(ModuleSlot& slot, PyModuleDef& def, PyResult<void> (*init)(PyObject*)) {
  int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id == -1) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "could not read the interpreter ID");
    return nullptr;
  }
  int64_t expected = -1;
  // A failed exchange loads the stored ID into `expected`: with 0 stored, interpreter 0 passes
  // again, while interpreter 1 gets the ImportError.
  if (!slot.interpreter.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_Format(PyExc_ImportError, "%s does not support sub-interpreters", def.m_name);
    return nullptr;
  }
  if (slot.module) return Py_NewRef(slot.module);
  try {
    Ref m = Ref::steal(PyModule_Create2(&def, 1013));
    if (!m) return nullptr;
    if (auto r = init(m.get()); !r) return std::move(r).error().raise();
    // The slot takes a reference of its own. After a failed `init` it stays empty, so the next
    // import starts with a new module.
    slot.module = Py_NewRef(m.get());
    return m.release();
  } catch (...) {
    return raise_cpp_exception();
  }
}

PyResult<void> add_public(PyObject* module, const char* name, PyObject* value) {
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  PyObject* all = PyDict_GetItemString(dict, "__all__");
  if (!all) {
    Ref list = Ref::steal(PyList_New(0));
    if (!list || PyDict_SetItemString(dict, "__all__", list.get()) < 0) return python_error();
    // The dict now holds the list, so this borrowed pointer stays valid after `list` goes out of
    // scope.
    all = list.get();
  }
  Ref key = Ref::steal(PyUnicode_FromString(name));
  if (!key || PyDict_SetItem(dict, key.get(), value) < 0 || PyList_Append(all, key.get()) < 0) return python_error();
  return {};
}

PyResult<void> add_function(PyObject* module, const PyMethodDef& def) {
  PyObject* name = PyModule_GetNameObject(module);
  if (!name) return python_error();
  Ref modname = Ref::steal(name);
  Ref fn = Ref::steal(PyCFunction_NewEx(new PyMethodDef(def), module, modname.get()));
  if (!fn) return python_error();
  return add_public(module, def.ml_name, fn.get());
}

}  // namespace tarvo::python::host
