#include "python/frame_index.hpp"

#include <cmath>

#include "python/scalar.hpp"

namespace tarvo::python::frame_index {

bool is_na_like_py(PyObject* o) {
  if (o == Py_None || scalar::is_na(o)) return true;
  if (host::type_name(o) == "NAType") return true;
  if (PyFloat_Check(o)) return std::isnan(PyFloat_AS_DOUBLE(o));
  PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
  if (!nb || !(nb->nb_float || nb->nb_index)) return false;
  const double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return std::isnan(v);
}

}  // namespace tarvo::python::frame_index
