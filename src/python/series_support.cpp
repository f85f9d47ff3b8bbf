/*
 * Turns columns and Python keys into byte masks, and lists the row positions of a resolved slice.
 * bool_mask_key tries a key as a Series, then as a NumPy array, then as a plain sequence; an empty
 * optional means the key is no mask, which callers must keep apart from an error. Bool Series keys
 * pass through bool_mask_vec, which refuses missing cells before to_bool_vec reads the stored
 * bytes without their validity.
 */
#include "python/series_support.hpp"

#include <cstring>

#include "python/host/numpy.hpp"
#include "python/series.hpp"

namespace tarvo::python::series_support {

using core::Column;
using host::Exc;
using host::PyResult;
using host::Ref;

std::vector<uint8_t> to_bool_vec(const Column& column) {
  if (const auto* b = std::get_if<Column::Bool>(&column.data)) return {b->values.begin(), b->values.end()};
  const std::vector<double> f = column.to_f64_vec();
  std::vector<uint8_t> out(f.size());
  for (size_t i = 0; i < f.size(); ++i) out[i] = f[i] != 0.0;  // NaN != 0.0 holds
  return out;
}

PyResult<std::vector<uint8_t>> bool_mask_vec(const Column& column) {
  if (column.dtype() == core::DType::Bool && column.null_count() > 0)
    return host::err(Exc::ValueError,
                     "boolean mask/condition contains tarvo.NA; an unknown signal is not treated as False \u2014 fill "
                     "or drop the NA before masking");
  return to_bool_vec(column);
}

namespace {

bool is_bool_item(PyObject* o) {
  if (PyBool_Check(o)) return true;
  // The NumPy scalar type is called numpy.bool_ in 1.x and numpy.bool in 2.x, so both names are
  // accepted.
  std::string_view tn = Py_TYPE(o)->tp_name;
  return tn == "numpy.bool" || tn == "numpy.bool_";
}

bool is_ndarray(PyObject* o) {
  // Walking the base types lets subclasses of ndarray match too.
  for (PyTypeObject* t = Py_TYPE(o); t; t = t->tp_base)
    if (std::string_view(t->tp_name) == "numpy.ndarray") return true;
  return false;
}

}  // namespace

PyResult<std::optional<std::vector<uint8_t>>> bool_mask_key(PyObject* key) {
  if (SeriesObj* s = as_series(key)) {
    if (auto g = s->try_borrow()) {
      if (s->state.column.dtype() != core::DType::Bool) return std::nullopt;
      return TRY(bool_mask_vec(s->state.column));
    }
  }
  if (is_ndarray(key)) {
    TRY(host::numpy_api());
    auto* a = reinterpret_cast<PyArrayObject*>(key);
    if (PyArray_NDIM(a) == 1 && PyArray_TYPE(a) == NPY_BOOL) {
      if ((!PyArray_ISCONTIGUOUS(a) && !PyArray_ISFORTRAN(a)) || (PyArray_SIZE(a) > 0 && !PyArray_DATA(a)))
        return host::err(Exc::TypeError, "The given array is not contiguous");
      const auto* p = static_cast<const uint8_t*>(PyArray_DATA(a));
      std::vector<uint8_t> mask(static_cast<size_t>(PyArray_SIZE(a)));
      for (size_t i = 0; i < mask.size(); ++i) mask[i] = p[i] != 0;
      return mask;
    }
  }
  // A str is a sequence as well, so it is ruled out by type before its items are looked at.
  if (PyUnicode_Check(key) || !PySequence_Check(key)) return std::nullopt;
  Ref seq = Ref::steal(PySequence_Fast(key, ""));
  if (!seq) {
    // Failing to read the key as a sequence only means it is no mask, so the Python error must not
    // stay set.
    PyErr_Clear();
    return std::nullopt;
  }
  std::vector<uint8_t> mask;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
    Ref item = Ref::borrow(PySequence_Fast_GET_ITEM(seq.get(), i));
    if (!is_bool_item(item.get())) return std::nullopt;
    const int t = PyObject_IsTrue(item.get());
    if (t < 0) return host::python_error();
    mask.push_back(static_cast<uint8_t>(t));
  }
  // An empty sequence has no item to show that it holds bools, so it is not claimed as a mask.
  if (mask.empty()) return std::nullopt;
  return mask;
}

std::vector<size_t> strided(int64_t start, int64_t stop, int64_t step) {
  std::vector<size_t> out;
  if (step == 0) return out;
  // The direction of the test follows the sign of the step: 5, -1, -2 gives 5, 3, 1, and a stop of
  // -1 lets a downward walk reach row 0. A step that would overflow int64 ends the walk instead of
  // wrapping.
  for (int64_t i = start; step > 0 ? i < stop : i > stop;) {
    out.push_back(static_cast<size_t>(i));
    if (__builtin_add_overflow(i, step, &i)) break;
  }
  return out;
}

}  // namespace tarvo::python::series_support
