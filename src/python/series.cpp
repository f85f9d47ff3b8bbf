// The series record's shared helpers.
#include "python/series.hpp"

#include "python/classes.hpp"

namespace tarvo::python {


// Builds Python Series objects from a column, name and index, and recognises them when they come
// back as arguments.
PyResult<Ref> PySeries::with_column(core::Column out) const { return make(std::move(out), name, index); }

PyResult<Ref> PySeries::make(core::Column column, std::optional<std::string> name,
                             core::dataframe::Shared<core::Index> index) {
  // Built in place: each part moves once.
  return host::create<PySeries>(cls::Series, std::move(column), std::move(name), std::move(index));
}

PyResult<Ref> PySeries::wrap(PySeries record) { return host::create<PySeries>(cls::Series, std::move(record)); }

SeriesObj* as_series(PyObject* o) { return host::cast<PySeries>(cls::Series, o); }

PyResult<SeriesArg> SeriesArg::from_py(PyObject* o, std::string_view pname) {
  SeriesObj* s = as_series(o);
  // as_series gives null for other types, so a returned SeriesArg holds a non-null pointer. It
  // takes no reference, so the caller must keep the object alive.
  if (!s) return host::arg_type_error(pname, "Series", o);
  return SeriesArg{s};
}

}  // namespace tarvo::python
