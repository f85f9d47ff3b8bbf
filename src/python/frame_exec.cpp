// DataFrame.exec: one directive evaluated over every physical row into a
// NumPy array, by the evaluator every cached read uses, switched to read the
// frame as it stands and keep no state: no column is added, no cached record
// is read, written or refreshed, and a stale frame is evaluated as it is.
#include <memory>
#include <vector>

#include "core/vector_pool.hpp"
#include "directive/exec_resume.hpp"
#include "directive/parser.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/exceptions.hpp"
#include "python/frame.hpp"
#include "python/host/numpy.hpp"

namespace tarvo::python {
namespace {

using core::Column;

// A large array's vector goes back to the pool, as a column's would, so the
// next large result starts on pages already in place.
template <class T>
void free_vector(PyObject* capsule) {
  core::recycle_vector(static_cast<std::vector<T>*>(PyCapsule_GetPointer(capsule, nullptr)));
}

// The values of a buffer this evaluation alone holds become the array's
// memory; anything shared with the frame (or foreign) is copied.
template <class T>
PyResult<Ref> values_array(const Column& column, core::Buffer<T>& values, int typenum) {
  if (!values.is_unique() || values.size() == 0) return convert::column_values_to_numpy(column);
  TRY(host::numpy_api());
  auto owned = std::make_unique<std::vector<T>>(std::move(values.make_mut()));
  npy_intp dims[1] = {static_cast<npy_intp>(owned->size())};
  Ref array = TRY(host::new_ref(PyArray_SimpleNewFromData(1, dims, typenum, owned->data())));
  Ref capsule = TRY(host::new_ref(PyCapsule_New(owned.get(), nullptr, free_vector<T>)));
  owned.release();
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), capsule.release()) < 0)
    return host::python_error();
  return array;
}

// float64, and int64 or bool without missing cells, as their own values;
// every other result (missing cells included) as to_numpy exports it.
PyResult<Ref> result_array(Column column) {
  if (auto* f = std::get_if<Column::F64>(&column.data)) return values_array(column, f->values, NPY_FLOAT64);
  if (auto* i = std::get_if<Column::I64>(&column.data); i && !i->validity.present())
    return values_array(column, i->values, NPY_INT64);
  if (auto* b = std::get_if<Column::Bool>(&column.data); b && !b->validity.present())
    return values_array(column, b->values, NPY_BOOL);
  return convert::column_to_numpy(column);
}

constexpr Sig kExec{"exec", Borrow::Shared, Arg<std::string_view>{"directive"}};
PyResult<Ref> exec(FrameObj& self, std::string_view directive) {
  auto tree = directive::parse(directive);
  if (!tree) return std::unexpected(directive_err(std::move(tree).error()));
  auto column = directive::exec_resume::evaluate_as_stands(self.state.frame, directive);
  if (!column) return std::unexpected(value_err(std::move(column).error()));
  return result_array(std::move(*column));
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<exec, kExec>(
      "Evaluate an indicator directive and return its values as a NumPy array.\n"
      "\n"
      "A pure, stateless evaluation: the directive is parsed and computed and the frame is left untouched (no\n"
      "column is created, and no cache is read or written). For a cached, incrementally refreshed result use\n"
      "`df[directive]` (a Series) or `df[directive].to_numpy()`.\n"
      "\n"
      "directive: str, e.g. 'macd', 'boll.upper:20', 'close > open'.\n"
      "\n"
      "    df.exec('ma:5')   # NumPy array of SMA(5); the frame is not modified\n"
      "\n"
      "Returns a NumPy array with one value per row the frame holds.");
});

}  // namespace
}  // namespace tarvo::python
