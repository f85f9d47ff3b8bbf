// Parameter types shared by many methods: sequences of str, unsigned counts, dicts.
#include "python/convert.hpp"

namespace tarvo::python::convert {

using host::Exc;
using host::PyResult;
using host::Ref;

PyResult<StrList> StrList::from_py(PyObject* o, std::string_view pname) {
  constexpr std::string_view kWhat = "a sequence of str";
  // A str is itself a sequence of one-character strings, so it is ruled out first: "ab" would
  // otherwise pass as "a" and "b".
  if (PyUnicode_Check(o) || !PySequence_Check(o)) return host::arg_type_error(pname, kWhat, o);
  // A list or tuple comes back as itself, anything else as a new list. The items read below are
  // borrowed from `seq`, which has to outlive the loop.
  Ref seq = Ref::steal(PySequence_Fast(o, "not a sequence"));
  if (!seq) {
    // Iterating a sequence can fail in its own code; that error stands.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return host::python_error();
    // The pending TypeError is dropped in favour of one that names the argument.
    PyErr_Clear();
    return host::arg_type_error(pname, kWhat, o);
  }
  StrList out;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  out.items.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(seq.get(), i);
    if (!PyUnicode_Check(item)) return host::arg_type_error(pname, kWhat, item);
    out.items.emplace_back(TRY(host::to_str(item, pname)));
  }
  return out;
}

PyResult<U64> U64::from_py(PyObject* o, std::string_view pname) {
  // A bool passes, being an int in Python: True gives 1.
  if (PyFloat_Check(o) || !(PyLong_Check(o) || PyIndex_Check(o))) return host::arg_type_error(pname, "int", o);
  Ref as_int = Ref::steal(PyNumber_Index(o));
  if (!as_int) return host::python_error();
  int overflow = 0;
  // Out of range, this returns -1 without raising and puts the sign in `overflow`. So 2**63 sets
  // it to 1 and goes on to the unsigned read, while -5 comes back as itself and is refused.
  const long long sign_probe = PyLong_AsLongLongAndOverflow(as_int.get(), &overflow);
  if (overflow < 0 || (overflow == 0 && sign_probe < 0))
    return host::err(Exc::OverflowError, "argument '{}': can't convert negative int to unsigned", pname);
  const unsigned long long v = PyLong_AsUnsignedLongLong(as_int.get());
  // All ones is both the error marker and the valid value 2**64 - 1; only a pending exception
  // tells them apart.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return host::python_error();
    PyErr_Clear();
    return host::err(Exc::OverflowError, "argument '{}': int too large to convert to an unsigned 64-bit integer",
                     pname);
  }
  return U64{static_cast<uint64_t>(v)};
}

PyResult<DictArg> DictArg::from_py(PyObject* o, std::string_view pname) {
  if (!PyDict_Check(o)) return host::arg_type_error(pname, "dict", o);
  return DictArg{o};
}

}  // namespace tarvo::python::convert
