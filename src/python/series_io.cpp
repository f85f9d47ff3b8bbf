// A series' values out: NumPy arrays (always a fresh copy), Python lists,
// dicts and label/value pairs, and value equality.
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/series.hpp"

namespace tarvo::python {
namespace {


// arr[mask] = value
PyResult<Ref> fill_at(Ref array, PyObject* mask, PyObject* value) {
  // The array is changed in place, so it must be one the caller owns outright. If the assignment
  // raises, the array is released on return and the Python exception is passed on.
  if (PyObject_SetItem(array.get(), mask, value) < 0) return host::python_error();
  return array;
}

constexpr Sig kToNumpy{"to_numpy", Borrow::Shared, Arg<std::optional<std::string_view>>{"dtype"},
                       Arg<std::optional<PyObject*>>{"na_value"}};
PyResult<Ref> to_numpy(SeriesObj& self, std::optional<std::string_view> dtype, std::optional<PyObject*> na_value) {
  const core::Column& c = self.state.column;
  // With no missing cells there is nothing to fill, so `na_value` then only decides which cast is
  // used: the checked one without it, a plain astype with it.
  if (!na_value || c.null_count() == 0) {
    Ref out = TRY(convert::column_to_numpy(c));
    if (!dtype) return out;
    if (!na_value) return convert::astype_checked(std::move(out), c, *dtype);
    // The text is passed with its length because a string_view need not end in a null byte.
    return host::new_ref(
        PyObject_CallMethod(out.get(), "astype", "s#", dtype->data(), static_cast<Py_ssize_t>(dtype->size())));
  }
  Ref mask = TRY(convert::missing_mask(c));
  if (!dtype) return fill_at(TRY(convert::column_to_numpy(c)), mask.get(), *na_value);
  // The stored values in their own dtype, so integers never pass through double.
  Ref raw = TRY(fill_at(TRY(convert::column_values_to_numpy(c)), mask.get(), *na_value));
  // The fill comes before the cast, so what stands in a missing cell is never cast. An int64
  // column 1, missing, 3 with na_value 0 and dtype "float64" becomes 1, 0, 3 and then 1.0, 0.0,
  // 3.0.
  return host::new_ref(
      PyObject_CallMethod(raw.get(), "astype", "s#", dtype->data(), static_cast<Py_ssize_t>(dtype->size())));
}

constexpr Sig kArray{"__array__", Borrow::Shared, Arg<std::optional<PyObject*>>{"dtype"},
                     Arg<std::optional<bool>>{"copy"}};
PyResult<Ref> array(SeriesObj& self, std::optional<PyObject*> dtype, std::optional<bool> copy) {
  // Only an explicit copy=False is refused, since the result is a fresh array; True, None and an
  // omitted argument all proceed.
  if (copy && !*copy)
    return host::err(Exc::ValueError,
                     "tarvo cannot return a zero-copy NumPy array (to_numpy copies); pass copy=True/None, or use "
                     "__dlpack__ / to_arrow for a borrowed view");
  Ref out = TRY(convert::column_to_numpy(self.state.column));
  if (!dtype) return out;
  // `dtype` may be any object, and its str() supplies the name: np.dtype("float32") gives
  // "float32". `text` must stay alive while `name` is in use.
  Ref text = TRY(host::new_ref(PyObject_Str(*dtype)));
  std::string_view name = TRY(host::to_str(text.get(), "dtype"));
  return convert::astype_checked(std::move(out), self.state.column, name);
}

// One Python object per row, from `make(i)`, into a new list.
template <class Make>
PyResult<Ref> list_of(size_t n, Make&& make) {
  Ref out = TRY(host::new_ref(PyList_New(static_cast<Py_ssize_t>(n))));
  // PyList_SET_ITEM takes over the reference, hence the release. If `make` fails midway, the list
  // is dropped with its remaining slots still null, which list deallocation allows.
  for (size_t i = 0; i < n; ++i) PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), TRY(make(i)).release());
  return out;
}

constexpr Sig kToList{"to_list", Borrow::Shared};
PyResult<Ref> to_list(SeriesObj& self) {
  const PySeries& s = self.state;
  return list_of(s.len(), [&](size_t i) { return convert::scalar_to_py(s.column, i); });
}

constexpr Sig kItems{"items", Borrow::Shared};
PyResult<Ref> items(SeriesObj& self) {
  const PySeries& s = self.state;
  return list_of(s.len(), [&](size_t i) -> PyResult<Ref> {
    Ref label = TRY(convert::label_to_py(*s.index, i));
    Ref value = TRY(convert::scalar_to_py(s.column, i));
    // PyTuple_Pack takes its own references, so `label` and `value` can release theirs as usual.
    return host::new_ref(PyTuple_Pack(2, label.get(), value.get()));
  });
}

constexpr Sig kToDict{"to_dict", Borrow::Shared};
PyResult<Ref> to_dict(SeriesObj& self) {
  const PySeries& s = self.state;
  Ref out = TRY(host::new_ref(PyDict_New()));
  for (size_t i = 0; i < s.len(); ++i) {
    Ref label = TRY(convert::label_to_py(*s.index, i));
    Ref value = TRY(convert::scalar_to_py(s.column, i));
    // A repeated label overwrites the earlier value: labels a, b, a with values 1, 2, 3 give a: 3
    // and b: 2. The dict adds its own references, so both Refs still release theirs.
    if (PyDict_SetItem(out.get(), label.get(), value.get()) < 0) return host::python_error();
  }
  return out;
}

constexpr Sig kEquals{"equals", Borrow::Shared, Arg<SeriesArg>{"other"}};
PyResult<Ref> equals(SeriesObj& self, SeriesArg other) {
  auto g = TRY(other.obj->borrow());
  // Only the columns are compared; two series with different names or indexes can still be equal.
  return host::boolean(self.state.column.equals(other.obj->state.column));
}

const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.method<to_numpy, kToNumpy>(
      "The values as a typed NumPy array (a fresh copy; pandas `Series.to_numpy`). `dtype` casts; an integer\n"
      "`dtype` over missing values raises unless `na_value` is given, which fills each missing cell (the values\n"
      "stay exact for an explicit dtype).");
  b.method<array, kArray>(
      "NumPy array protocol, so NumPy functions (e.g. `np.isnan`) work on a Series directly; a requested\n"
      "`dtype` is honoured by a cast.");
  b.method<to_list, kToList>("");
  b.method<items, kItems>("`[(label, value), ...]` (pandas `items()`, materialised).");
  b.method<to_dict, kToDict>("`{label: value}` (pandas `to_dict`); a missing value is `tarvo.NA`.");
  b.method<equals, kEquals>("pandas-style equality: **same dtype** and value-equal (NaN equals NaN).");
});

}  // namespace
}  // namespace tarvo::python
