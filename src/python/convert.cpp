/*
 * Turns single column cells, typed scalars and index labels into Python objects, either as plain
 * Python values or as NumPy scalars. The functions visit the variant inside their argument and
 * pick the conversion by the stored type. NumPy results are built as a Python value first and then
 * passed to numpy_scalar, which calls a type from a tuple cached in numpy_types. Missing bool,
 * integer, text and datetime cells come out as the NA object, while a float cell is returned as it
 * is, NaN included. The column functions do not check the position, so callers must pass one
 * within the column.
 */
#include "python/convert.hpp"

#include <cmath>
#include <string_view>

#include "python/host/once.hpp"
#include "python/scalar.hpp"

namespace tarvo::python::convert {
namespace {

using core::Column;
using core::DType;
using host::PyResult;
using host::Ref;

// numpy.float64, float32, bool_, int64, int32, in DType code order.
host::Once numpy_types;

// Returns a borrowed pointer into the cached tuple, which keeps the type alive; callers must not
// release it.
PyResult<PyObject*> numpy_type(DType code) {
  PyObject* types = TRY(numpy_types.get_or_init([]() -> PyResult<Ref> {
    Ref np = Ref::steal(PyImport_ImportModule("numpy"));
    if (!np) return host::internal("import numpy");
    Ref tuple = Ref::steal(PyTuple_New(5));
    if (!tuple) return host::python_error();
    // Read in the order float64, float32, int64, int32, bool_; stored by code.
    constexpr std::pair<const char*, int> kNames[] = {
        {"float64", 0}, {"float32", 1}, {"int64", 3}, {"int32", 4}, {"bool_", 2}};
    for (auto [name, slot] : kNames) {
      // This new reference is handed over to the tuple by PyTuple_SET_ITEM, so it is not released
      // here. On an early return the tuple frees the slots filled so far and skips the null ones.
      PyObject* t = PyObject_GetAttrString(np.get(), name);
      if (!t) return host::internal("numpy scalar type");
      PyTuple_SET_ITEM(tuple.get(), slot, t);
    }
    return tuple;
  }));
  return PyTuple_GET_ITEM(types, static_cast<Py_ssize_t>(code));
}

// Takes the result unopened, so a failed conversion to a Python value passes straight through and
// call sites need no check of their own. `value` holds the object until the NumPy call is done.
PyResult<Ref> box(DType code, PyResult<Ref> made) {
  Ref value = TRY(std::move(made));
  return numpy_scalar(code, value.get());
}

// Usable only for column types that carry a validity; the float and datetime ones mark missing
// cells in the value.
template <class T>
bool present(const T& d, size_t pos) {
  return d.validity.is_valid(pos);
}

}  // namespace

PyResult<Ref> numpy_scalar(DType code, PyObject* value) {
  // Datetime and str have no NumPy scalar type here; never index past the five.
  if (static_cast<uint8_t>(code) > static_cast<uint8_t>(DType::I32))
    return host::internal(fmt::format("internal error: entered unreachable code: no numpy scalar type for {}",
                                      core::dtype_name(code)));
  PyObject* type = TRY(numpy_type(code));
  // Equivalent to calling the type in Python, such as numpy.int64(5): one positional argument and
  // no keywords.
  Ref r = Ref::steal(PyObject_Vectorcall(type, &value, 1, nullptr));
  if (!r) return host::internal("numpy scalar box");
  return r;
}

PyResult<Ref> scalar_to_py(const Column& column, size_t pos) {
  return std::visit(
      [&](const auto& d) -> PyResult<Ref> {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, Column::F64>) {
          return host::py_float(d.values[pos]);
        } else if constexpr (std::is_same_v<T, Column::F32>) {
          // Widening to double is exact, so the float32 nearest to 0.1 shows as
          // 0.10000000149011612.
          return host::py_float(static_cast<double>(d.values[pos]));
        } else if constexpr (std::is_same_v<T, Column::Datetime>) {
          if (d.values[pos] == core::kNaT) return scalar::na();
          // Columns store no time zone, so the timestamp is made without one; label_to_py passes
          // its index's zone instead.
          return scalar::make_timestamp(d.values[pos], std::nullopt);
        } else {
          // Validity has to be asked first, because a missing cell still holds a filler value that
          // would look like real data.
          if (!present(d, pos)) return scalar::na();
          if constexpr (std::is_same_v<T, Column::Bool>) return host::boolean(d.values[pos] != 0);
          if constexpr (std::is_same_v<T, Column::I64>) return host::py_int(d.values[pos]);
          if constexpr (std::is_same_v<T, Column::I32>) return host::py_int(d.values[pos]);
          if constexpr (std::is_same_v<T, Column::Str>) return host::py_str(d.values.get(pos));
        }
      },
      column.data);
}

PyResult<Ref> np_scalar_to_py(const Column& column, size_t pos) {
  return std::visit(
      [&](const auto& d) -> PyResult<Ref> {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, Column::F64>) {
          return box(DType::F64, host::py_float(d.values[pos]));
        } else if constexpr (std::is_same_v<T, Column::F32>) {
          // The detour through double loses nothing, so numpy.float32 gets back the stored value.
          return box(DType::F32, host::py_float(static_cast<double>(d.values[pos])));
        } else if constexpr (std::is_same_v<T, Column::Bool>) {
          if (!present(d, pos)) return scalar::na();
          // Py_True and Py_False already exist, so no temporary object has to be made and box is
          // not needed.
          return numpy_scalar(DType::Bool, d.values[pos] ? Py_True : Py_False);
        } else if constexpr (std::is_same_v<T, Column::I64>) {
          if (!present(d, pos)) return scalar::na();
          return box(DType::I64, host::py_int(d.values[pos]));
        } else if constexpr (std::is_same_v<T, Column::I32>) {
          if (!present(d, pos)) return scalar::na();
          return box(DType::I32, host::py_int(d.values[pos]));
        } else {
          // Datetime and text have no entry among the cached NumPy types, so they come back as
          // plain Python values.
          return scalar_to_py(column, pos);
        }
      },
      column.data);
}

PyResult<Ref> scalar_to_numpy(const core::TypedScalar& value) {
  using S = core::TypedScalar;
  return std::visit(
      [](const auto& v) -> PyResult<Ref> {
        using T = std::decay_t<decltype(v)>;
        // The lambda has no return after the last test, so an alternative added to TypedScalar
        // needs its own line here.
        if constexpr (std::is_same_v<T, S::F64>) return box(DType::F64, host::py_float(v.value));
        if constexpr (std::is_same_v<T, S::F32>) return box(DType::F32, host::py_float(static_cast<double>(v.value)));
        if constexpr (std::is_same_v<T, S::Bool>) return numpy_scalar(DType::Bool, v.value ? Py_True : Py_False);
        if constexpr (std::is_same_v<T, S::I64>) return box(DType::I64, host::py_int(v.value));
        if constexpr (std::is_same_v<T, S::I32>) return box(DType::I32, host::py_int(v.value));
      },
      value.data);
}

PyResult<Ref> label_to_py(const core::Index& index, size_t pos) {
  return std::visit(
      [&](const auto& k) -> PyResult<Ref> {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, core::IndexKind::Range>) {
          // A range index stores no labels: the position is the label, and it is not compared with
          // a length.
          return host::py_uint(pos);
        } else {
          // Callers never pass a position past the end; answer None rather than read beyond.
          if (pos >= k.labels.size()) return host::none();
          if constexpr (std::is_same_v<T, core::IndexKind::I64>) return host::py_int(k.labels[pos]);
          if constexpr (std::is_same_v<T, core::IndexKind::Datetime>) return scalar::make_timestamp(k.labels[pos], k.tz);
          if constexpr (std::is_same_v<T, core::IndexKind::Str>) return host::py_str(k.labels[pos]);
        }
      },
      index.kind.data);
}

}  // namespace tarvo::python::convert
