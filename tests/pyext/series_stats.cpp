// Reaches the shared series helpers that no Python method shows directly:
// cell keys in both forms, comparison scalars as columns, several quantiles
// from one selection, and a series under a named index.
#include <memory>

#include "core/dtype.hpp"
#include "hosttest.hpp"
#include "python/coerce.hpp"
#include "python/convert.hpp"
#include "python/series.hpp"
#include "python/series_keys.hpp"
#include "python/series_ops.hpp"
#include "python/series_reduce.hpp"

namespace tarvo::python::hosttest {
namespace {

using host::Arg;
using host::PyResult;
using host::Ref;
using host::Sig;

// Each cell's text key, None where missing.
constexpr Sig kCellKeys{"cell_keys", Arg<SeriesArg>{"s"}};
PyResult<Ref> cell_keys(SeriesArg s) {
  const core::Column& c = s.obj->state.column;
  Ref out = TRY(host::new_ref(PyList_New(0)));
  for (size_t i = 0; i < c.len(); ++i) {
    auto key = series::cell_key(c, i);
    Ref item = key ? TRY(host::py_str(*key)) : host::none();
    if (PyList_Append(out.get(), item.get()) < 0) return host::python_error();
  }
  return out;
}

// For every pair of cells (a[i], b[j]): whether the text keys are equal and
// whether the typed keys are, as a list of (i, j, text, typed).
constexpr Sig kKeyAgreement{"key_agreement", Arg<SeriesArg>{"a"}, Arg<SeriesArg>{"b"}};
PyResult<Ref> key_agreement(SeriesArg a, SeriesArg b) {
  const core::Column &x = a.obj->state.column, &y = b.obj->state.column;
  Ref out = TRY(host::new_ref(PyList_New(0)));
  for (size_t i = 0; i < x.len(); ++i)
    for (size_t j = 0; j < y.len(); ++j) {
      const bool text = series::cell_key(x, i) == series::cell_key(y, j);
      const bool typed = series::typed_cell_key(x, i) == series::typed_cell_key(y, j);
      Ref t = TRY(host::new_ref(Py_BuildValue("(nnOO)", static_cast<Py_ssize_t>(i), static_cast<Py_ssize_t>(j),
                                              text ? Py_True : Py_False, typed ? Py_True : Py_False)));
      if (PyList_Append(out.get(), t.get()) < 0) return host::python_error();
    }
  return out;
}

// cmp_scalar_col(value, dtype, n) as a list of Python values.
constexpr Sig kCmpScalarCol{"cmp_scalar_col", Arg<PyObject*>{"value"}, Arg<std::string_view>{"dtype"},
                            Arg<int64_t>{"n"}};
PyResult<Ref> cmp_scalar_col(PyObject* value, std::string_view dtype, int64_t n) {
  const core::DType d = TRY(coerce::parse_dtype(dtype));
  core::Column c = TRY(series_support::cmp_scalar_col(value, d, static_cast<size_t>(n)));
  Ref out = TRY(host::new_ref(PyList_New(0)));
  for (size_t i = 0; i < c.len(); ++i) {
    Ref item = TRY(convert::scalar_to_py(c, i));
    if (PyList_Append(out.get(), item.get()) < 0) return host::python_error();
  }
  return Ref::steal(Py_BuildValue("(sO)", std::string(core::dtype_name(c.dtype())).c_str(), out.get()));
}

// quantiles_f64(s, qs) for a list of q.
constexpr Sig kQuantiles{"quantiles", Arg<SeriesArg>{"s"}, Arg<PyObject*>{"qs"}};
PyResult<Ref> quantiles(SeriesArg s, PyObject* qs) {
  std::vector<double> q;
  Ref seq = TRY(host::new_ref(PySequence_Fast(qs, "qs must be a sequence")));
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i)
    q.push_back(TRY(host::to_f64(PySequence_Fast_GET_ITEM(seq.get(), i), "qs")));
  std::vector<double> r = TRY(series_reduce::quantiles_f64(s.obj->state.column, q));
  Ref out = TRY(host::new_ref(PyList_New(0)));
  for (double v : r) {
    Ref item = TRY(host::py_float(v));
    if (PyList_Append(out.get(), item.get()) < 0) return host::python_error();
  }
  return out;
}

// The series under a copy of its index named `name`.
constexpr Sig kWithIndexName{"with_index_name", Arg<SeriesArg>{"s"}, Arg<std::string_view>{"name"}};
PyResult<Ref> with_index_name(SeriesArg s, std::string_view name) {
  const PySeries& p = s.obj->state;
  auto index = std::make_shared<core::Index>(*p.index);
  index->name = std::string(name);
  return PySeries::make(p.column, p.name, std::move(index));
}

const host::Block block(Functions, [](host::BlockDef& b) {
  b.function<cell_keys, kCellKeys>("Each cell's text key, None where missing.");
  b.function<key_agreement, kKeyAgreement>("Text and typed key equality for every pair of cells.");
  b.function<cmp_scalar_col, kCmpScalarCol>("A comparison scalar as a column of n rows: (dtype, values).");
  b.function<quantiles, kQuantiles>("Several quantiles of a series from one selection.");
  b.function<with_index_name, kWithIndexName>("The series under a named copy of its index.");
});

}  // namespace
}  // namespace tarvo::python::hosttest
