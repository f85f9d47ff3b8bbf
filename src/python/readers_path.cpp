/*
 * Turns a Python path argument into the bytes the file system takes, by way of os.fspath and then
 * the file system encoding.
 */
#include "python/readers_path.hpp"

namespace tarvo::python {

using host::PyResult;
using host::Ref;

PyResult<PathArg> PathArg::from_py(PyObject* o, std::string_view pname) {
  if (!PyUnicode_Check(o) && !PyObject_HasAttrString(o, "__fspath__"))
    return host::arg_type_error(pname, "str or os.PathLike", o);
  Ref path = Ref::steal(PyOS_FSPath(o));
  if (!path) return host::python_error();
  // PyOS_FSPath also lets an `__fspath__` return bytes, so the result needs its own type check.
  if (!PyUnicode_Check(path.get())) return host::arg_type_error(pname, "a str path", path.get());
  Ref encoded = Ref::steal(PyUnicode_EncodeFSDefault(path.get()));
  if (!encoded) return host::python_error();
  const char* p = PyBytes_AS_STRING(encoded.get());
  return PathArg{std::vector<char>(p, p + PyBytes_GET_SIZE(encoded.get()))};
}

}  // namespace tarvo::python
