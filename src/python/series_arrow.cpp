// Series across the Arrow PyCapsule interface: the column out as an array
// (or its type alone), and any array in as a new series.
#include <memory>
#include <optional>
#include <string>

#include "arrow/ffi.hpp"
#include "python/arrow.hpp"
#include "python/classes.hpp"
#include "python/series.hpp"

namespace tarvo::python {
namespace {

namespace cap = arrow_capsule;

// Passes a Series' column to Arrow consumers and builds a Series from an Arrow producer, using
// capsules that wrap the Arrow C structs. Export fills the structs from the column and hands each
// to a capsule; to_arrow lets pyarrow drive that same export. from_arrow calls the producer's
// __arrow_c_array__, checks the pair it gets back, and only then reads the structs.
constexpr Sig kArray{"__arrow_c_array__", Borrow::Shared, Arg<std::optional<PyObject*>>{"requested_schema"}};
PyResult<Ref> arrow_c_array(SeriesObj& self, std::optional<PyObject*>) {
  tarvo::arrow::ArrowArray array{};
  tarvo::arrow::ArrowSchema schema{};
  tarvo::arrow::export_column(self.state.column, &array, &schema);
  // The schema capsule first: should the array's capsule fail, dropping the
  // schema's releases it, and the array is released where it is.
  auto schema_cap = cap::capsule(schema);
  if (!schema_cap) {
    // No capsule owns the array yet, so its release callback has to be run by hand before leaving.
    array.release(&array);
    return std::unexpected(std::move(schema_cap).error());
  }
  Ref array_cap = TRY(cap::capsule(array));
  // The tuple takes its own references, so both local ones can be dropped on return.
  return host::new_ref(PyTuple_Pack(2, schema_cap->get(), array_cap.get()));
}

constexpr Sig kSchema{"__arrow_c_schema__", Borrow::Shared};
PyResult<Ref> arrow_c_schema(SeriesObj& self) {
  tarvo::arrow::ArrowSchema schema{};
  tarvo::arrow::export_dtype_schema(self.state.column.dtype(), &schema);
  return cap::capsule(schema);
}

constexpr Sig kToArrow{"to_arrow", Borrow::Shared};
PyResult<Ref> to_arrow(SeriesObj& self) {
  Ref pa = TRY(host::new_ref(PyImport_ImportModule("pyarrow")));
  Ref array = TRY(host::new_ref(PyObject_GetAttrString(pa.get(), "array")));
  // pyarrow.array finds __arrow_c_array__ on the object and calls back into arrow_c_array.
  return host::new_ref(PyObject_CallOneArg(array.get(), self.py()));
}

constexpr Sig kFromArrow{"from_arrow", Arg<PyObject*>{"data"}, Arg<std::optional<std::string_view>>{"name"}};
PyResult<Ref> from_arrow(PyObject* data, std::optional<std::string_view> name) {
  // Copied before any Python code runs below, and in the owned form that PySeries::make takes.
  std::optional<std::string> owned_name = name ? std::optional<std::string>(*name) : std::nullopt;
  Ref pair = TRY(host::new_ref(PyObject_CallMethod(data, "__arrow_c_array__", nullptr)));
  // The producer may return any object, and the tuple macros below check neither type nor size.
  if (!PyTuple_Check(pair.get()))
    return host::err(Exc::TypeError, "'{}' object cannot be converted to 'PyTuple'", host::type_name(pair.get()));
  if (PyTuple_GET_SIZE(pair.get()) != 2)
    return host::err(Exc::ValueError, "expected tuple of length 2, but got tuple of length {}",
                     PyTuple_GET_SIZE(pair.get()));
  // Both items are borrowed from pair, which must stay alive until the column has been built.
  PyObject* schema_cap = PyTuple_GET_ITEM(pair.get(), 0);
  PyObject* array_cap = PyTuple_GET_ITEM(pair.get(), 1);
  for (PyObject* item : {schema_cap, array_cap})
    if (!PyCapsule_CheckExact(item))
      return host::err(Exc::TypeError, "'{}' object cannot be converted to 'PyCapsule'", host::type_name(item));
  // A capsule holds an untyped pointer, and its name is what tells a schema from an array, so it
  // is checked before the typed reads.
  TRY(cap::check_name(schema_cap, cap::kSchemaName));
  TRY(cap::check_name(array_cap, cap::kArrayName));
  auto* schema = TRY(cap::pointer<tarvo::arrow::ArrowSchema>(schema_cap, cap::kSchemaName));
  auto* array = TRY(cap::pointer<tarvo::arrow::ArrowArray>(array_cap, cap::kArrayName));
  auto column = tarvo::arrow::column_from_c_capsules(array, schema);
  if (!column) return cap::arrow_err(column.error());
  // A Series needs an index as long as its column, so the length is read here, before the column
  // is moved away.
  auto index = std::make_shared<core::Index>(core::Index::range(column->len()));
  return PySeries::make(std::move(*column), std::move(owned_name), std::move(index));
}

const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.method<arrow_c_array, kArray>(
      "Arrow PyCapsule array protocol: lets pyarrow and other libraries consume the series zero-copy\n"
      "(`pa.array(s)`). Returns the (schema, array) capsule pair; `requested_schema` is accepted and ignored.");
  b.method<arrow_c_schema, kSchema>(
      "Arrow PyCapsule schema protocol: a lone `arrow_schema` capsule holding the column's dtype, so consumers\n"
      "can read the type without the data.");
  b.method<to_arrow, kToArrow>("Export as a `pyarrow.Array` (zero-copy where dtypes match). Requires pyarrow.");
  b.static_method<from_arrow, kFromArrow>(
      "Build a Series from any object implementing the Arrow array protocol (`__arrow_c_array__`), zero-copy\n"
      "where the dtypes line up. The result carries a fresh `RangeIndex`, labelled by `name`.");
});

}  // namespace
}  // namespace tarvo::python
