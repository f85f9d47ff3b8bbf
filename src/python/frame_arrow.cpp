// DataFrame across the Arrow PyCapsule interface: the whole frame out as one
// record batch of a stream, and any stream in as a new frame.
#include <string>
#include <vector>

#include "arrow/ffi.hpp"
#include "python/arrow.hpp"
#include "python/classes.hpp"
#include "python/frame.hpp"

namespace tarvo::python {
namespace {

namespace cap = arrow_capsule;

constexpr Sig kStream{"__arrow_c_stream__", Borrow::Shared, Arg<std::optional<PyObject*>>{"requested_schema"}};
PyResult<Ref> arrow_c_stream(FrameObj& self, std::optional<PyObject*>) {
  TRY(self.state.stale_guard());
  // A windowed frame exports its visible rows only: the slice copies them,
  // so the stream owns those copies.
  core::DataFrame rows = self.state.visible();
  tarvo::arrow::ArrowArrayStream stream{};
  auto made = tarvo::arrow::export_stream(rows.names(), rows.columns(), rows.height(), &stream);
  if (!made) return cap::arrow_err(made.error());
  return cap::capsule(stream);
}

constexpr Sig kToArrow{"to_arrow", Borrow::Shared};
PyResult<Ref> to_arrow(FrameObj& self) {
  Ref pa = TRY(host::new_ref(PyImport_ImportModule("pyarrow")));
  Ref table = TRY(host::new_ref(PyObject_GetAttrString(pa.get(), "table")));
  return host::new_ref(PyObject_CallOneArg(table.get(), self.py()));
}

constexpr Sig kFromArrow{"from_arrow", Arg<PyObject*>{"data"}};
PyResult<Ref> from_arrow(PyObject* data) {
  Ref capsule = TRY(host::new_ref(PyObject_CallMethod(data, "__arrow_c_stream__", nullptr)));
  TRY(cap::check_name(capsule.get(), cap::kStreamName));
  auto* stream = TRY(cap::pointer<tarvo::arrow::ArrowArrayStream>(capsule.get(), cap::kStreamName));
  auto table = tarvo::arrow::table_from_c_stream(stream);
  if (!table) return cap::arrow_err(table.error());
  core::DataFrame frame = TRY(core::DataFrame::create(std::move(table->names), std::move(table->columns)));
  return PyDataFrame::wrap(std::move(frame));
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<arrow_c_stream, kStream>(
      "Arrow PyCapsule stream protocol: exposes the whole frame to Arrow consumers (`pa.table(df)`) as a single\n"
      "zero-copy record batch. `requested_schema` is accepted and ignored: the native dtypes are exported.");
  b.method<to_arrow, kToArrow>("Export as a `pyarrow.Table` (zero-copy where dtypes match). Requires pyarrow.");
  b.static_method<from_arrow, kFromArrow>(
      "Build a DataFrame from any object exposing the Arrow stream protocol (`__arrow_c_stream__`), zero-copy\n"
      "where dtypes match. The result carries a fresh `RangeIndex`.");
});

}  // namespace
}  // namespace tarvo::python
