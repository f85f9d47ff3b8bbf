// Row: one frame row read by column name, as a dict or as a float array.
#include <cstring>

#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/frame_row.hpp"
#include "python/host/numpy.hpp"

namespace tarvo::python {


// The frame must hold exactly one row: the readers below take position 0 without checking, and
// `to_numpy` flattens whatever is there.
PyResult<Ref> PyRow::make(core::DataFrame row) { return host::create<PyRow>(cls::Row, PyRow{std::move(row)}); }

namespace {

// row[key]: a NumPy scalar for numeric and bool cells; str, Timestamp or NA otherwise.
PyResult<Ref> get_item(RowObj& self, PyObject* key) {
  std::string_view name = TRY(host::to_str(key, "key"));
  // An unknown column name ends the lookup with the error `column` returns.
  const core::Column* column = TRY(self.state.frame.column(name));
  return convert::np_scalar_to_py(*column, 0);
}

PyResult<Ref> name(RowObj& self) { return convert::label_to_py(self.state.frame.index(), 0); }

constexpr Sig kToDict{"to_dict", Borrow::Shared};
PyResult<Ref> to_dict(RowObj& self) {
  const auto& f = self.state.frame;
  // Owned by a Ref, so an early return in the loop releases the half-filled dict.
  Ref out = TRY(host::new_ref(PyDict_New()));
  for (size_t i = 0; i < f.width(); ++i) {
    Ref key = TRY(host::py_str(f.names()[i]));
    Ref value = TRY(convert::scalar_to_py(f.columns()[i], 0));
    // PyDict_SetItem takes its own references, so `key` and `value` may let go of theirs at the
    // end of each turn.
    if (PyDict_SetItem(out.get(), key.get(), value.get()) < 0) return host::python_error();
  }
  return out;
}

constexpr Sig kToNumpy{"to_numpy", Borrow::Shared};
PyResult<Ref> to_numpy(RowObj& self) {
  const auto& f = self.state.frame;
  // All columns are checked before any conversion. Only str and datetime are refused, so bool
  // columns pass as well.
  for (const auto& c : f.columns()) {
    const core::DType d = c.dtype();
    if (d == core::DType::Str || d == core::DType::Datetime)
      return host::err(Exc::TypeError, "a numeric operation is not supported on a {} column", core::dtype_name(d));
  }
  const auto values = f.to_row_major_f64();
  // The NumPy C API table has to be loaded before the first PyArray call below.
  TRY(host::numpy_api());
  npy_intp dims[1] = {static_cast<npy_intp>(values.data.size())};
  // The new array is uninitialised; the copy below fills it completely because its length comes
  // from the same buffer. An empty buffer skips the copy, as its data pointer may be null.
  Ref a = TRY(host::new_ref(PyArray_SimpleNew(1, dims, NPY_FLOAT64)));
  if (!values.data.empty())
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(a.get())), values.data.data(),
                values.data.size() * sizeof(double));
  return a;
}

const host::Block block(cls::Row, [](host::BlockDef& b) {
  b.state<PyRow>();
  b.slot<get_item, Borrow::Shared>(Py_mp_subscript);
  b.getter<name, Borrow::Shared>("name");
  b.method<to_dict, kToDict>("The row as a dict of plain Python values (a missing cell is `tarvo.NA`).");
  b.method<to_numpy, kToNumpy>("The row's values as a float64 array (missing cells NaN); numeric rows only.");
});

}  // namespace
}  // namespace tarvo::python
