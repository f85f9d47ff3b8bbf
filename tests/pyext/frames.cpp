// Reaches the frame and series helpers that no Python method exposes yet:
// the classes of this extension's own copy of the Python layer, rows, held
// borrows, stale records, masks, dtype names and appended bar values.
#include "hosttest.hpp"
#include "python/classes.hpp"
#include "python/coerce.hpp"
#include "python/frame.hpp"
#include "python/frame_row.hpp"
#include "python/series.hpp"
#include "python/series_support.hpp"

namespace tarvo::python::hosttest {
namespace {

using host::Arg;
using host::Exc;
using host::PyResult;
using host::Ref;
using host::Sig;

// Gives a plain pointer and takes no borrow; callers that write take borrow_mut themselves.
PyResult<FrameObj*> frame_of(PyObject* o) {
  FrameObj* f = as_frame(o);
  if (!f) return host::err(Exc::TypeError, "expected this extension's DataFrame");
  return f;
}

// Any non-zero byte becomes True, so {0, 1, 2} gives [False, True, True]. The list takes its own
// references to the two constants.
PyResult<Ref> bytes_list(const std::vector<uint8_t>& v) {
  Ref out = TRY(host::new_ref(PyList_New(0)));
  for (uint8_t b : v)
    if (PyList_Append(out.get(), b ? Py_True : Py_False) < 0) return host::python_error();
  return out;
}

constexpr Sig kFrameClass{"frame_class"};
PyResult<Ref> frame_class() {
  return Ref::borrow(reinterpret_cast<PyObject*>(TRY(cls::DataFrame.type())));
}

// The index counts visible rows, and a negative one is refused instead of counting from the end.
// The slice is half-open: i = 2 takes rows [2, 3).
constexpr Sig kRowAt{"row_at", Arg<PyObject*>{"df"}, Arg<int64_t>{"i"}};
PyResult<Ref> row_at(PyObject* df, int64_t i) {
  FrameObj* f = TRY(frame_of(df));
  core::DataFrame rows = f->state.visible();
  if (i < 0 || static_cast<size_t>(i) >= rows.height()) return host::err(Exc::IndexError, "row out of range");
  return PyRow::make(rows.slice(static_cast<size_t>(i), static_cast<size_t>(i) + 1));
}

// Calls fn(obj) while obj is exclusively borrowed, as a writing method would.
constexpr Sig kHold{"hold", Arg<PyObject*>{"obj"}, Arg<PyObject*>{"fn"}};
PyResult<Ref> hold(PyObject* obj, PyObject* fn) {
  // The guard is declared outside the branches so that it lives through the call below. It is
  // released only after fn has returned, so whatever fn does with obj meets the borrow.
  std::optional<host::BorrowFlag::Guard> g;
  if (FrameObj* f = as_frame(obj)) g.emplace(TRY(f->borrow_mut()));
  else if (SeriesObj* s = as_series(obj)) g.emplace(TRY(s->borrow_mut()));
  else return host::err(Exc::TypeError, "expected a DataFrame or Series");
  return host::new_ref(PyObject_CallOneArg(fn, obj));
}

// A record for column `name` covering one row fewer than the frame: stale.
constexpr Sig kMarkStale{"mark_stale", Arg<PyObject*>{"df"}, Arg<std::string_view>{"name"}};
PyResult<Ref> mark_stale(PyObject* df, std::string_view name) {
  FrameObj* f = TRY(frame_of(df));
  auto g = TRY(f->borrow_mut());
  const size_t h = f->state.frame.height();
  // Ten rows give a record that covers 9. An empty frame keeps 0, since h - 1 would wrap around in
  // size_t.
  f->state.frame.set_computed(std::string(name), core::ComputedMeta{std::string(name), std::nullopt, 0, h ? h - 1 : 0, 0});
  return host::none();
}

// Writes one value into one row of a column in place, as an assignment would.
constexpr Sig kWriteCell{"write_cell", Arg<PyObject*>{"df"}, Arg<std::string_view>{"name"}, Arg<int64_t>{"row"},
                         Arg<PyObject*>{"value"}};
// The row counts the stored frame's rows, while row_at counts the visible ones. Only a negative
// row is refused here, before the cast to size_t; any other goes to assign_positions, whose error
// is passed on.
PyResult<Ref> write_cell(PyObject* df, std::string_view name, int64_t row, PyObject* value) {
  FrameObj* f = TRY(frame_of(df));
  auto g = TRY(f->borrow_mut());
  core::DataFrame& frame = f->state.frame;
  auto pos = frame.column_pos(name);
  if (!pos) return std::unexpected(host::pyerr(TarvoError::column_not_found(std::string(name))));
  if (row < 0) return host::err(Exc::IndexError, "row out of range");
  // The value is converted to the column's own dtype before anything is written, so a value that
  // does not convert leaves the cell as it was.
  core::Column one = TRY(coerce::bar_scalar_to_column(value, frame.columns()[*pos].dtype()));
  const size_t rows[] = {static_cast<size_t>(row)};
  TRY(frame.assign_positions(*pos, rows, one));
  return host::none();
}

// The time-frame state of a frame: None, or (label, {column: aggregation}
// for the frame's columns, names of the forming bars' columns or None).
constexpr Sig kTfInfo{"tf_info", Arg<PyObject*>{"df"}};
PyResult<Ref> tf_info(PyObject* df) {
  FrameObj* f = TRY(frame_of(df));
  const auto& tf = f->state.tf;
  if (!tf) return host::none();
  // The dict and the tuple take their own references, unlike Py_BuildValue with "N", so the local
  // Refs keep theirs and drop them on return, on the error paths too.
  Ref aggs = TRY(host::new_ref(PyDict_New()));
  for (const auto& n : f->state.frame.names()) {
    Ref agg = TRY(host::py_str(time::agg_name(tf->spec.agg_for(n))));
    if (PyDict_SetItemString(aggs.get(), n.c_str(), agg.get()) < 0) return host::python_error();
  }
  Ref forming = tf->forming ? TRY(host::py_str_list(tf->forming->names())) : host::none();
  Ref label = TRY(host::py_str(tf->time_frame.label()));
  return host::new_ref(PyTuple_Pack(3, label.get(), aggs.get(), forming.get()));
}

// Gives a time-framed frame forming bars: its own first row.
constexpr Sig kSetForming{"set_forming", Arg<PyObject*>{"df"}};
PyResult<Ref> set_forming(PyObject* df) {
  FrameObj* f = TRY(frame_of(df));
  auto g = TRY(f->borrow_mut());
  // Checked before the write, because `forming` lives inside the optional time-frame state.
  if (!f->state.tf) return host::err(Exc::ValueError, "not time-framed");
  f->state.tf->forming = f->state.frame.slice(0, 1);
  return host::none();
}

// Accepts a list and no other sequence, and stops at the first item that is not a Series. The
// Column objects are copied into the vector, so a caller can move from it without emptying the
// Series they came from.
PyResult<std::vector<core::Column>> columns_of(PyObject* list) {
  if (!PyList_Check(list)) return host::err(Exc::TypeError, "expected a list of Series");
  std::vector<core::Column> out;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    SeriesArg s = TRY(SeriesArg::from_py(PyList_GET_ITEM(list, i), "columns"));
    out.push_back(s.obj->state.column);
  }
  return out;
}

// A new frame of these columns over df's visible rows.
constexpr Sig kWithColumns{"with_columns", Arg<PyObject*>{"df"}, Arg<PyObject*>{"columns"}};
PyResult<Ref> with_columns(PyObject* df, PyObject* columns) {
  FrameObj* f = TRY(frame_of(df));
  return f->state.with_columns(TRY(columns_of(columns)));
}

// df's columns replaced in place by these (physical length).
constexpr Sig kRebuildWith{"rebuild_with", Arg<PyObject*>{"df"}, Arg<PyObject*>{"columns"}};
PyResult<Ref> rebuild_with(PyObject* df, PyObject* columns) {
  FrameObj* f = TRY(frame_of(df));
  // The list is read before the exclusive borrow is taken, so a bad item returns with the frame
  // neither borrowed nor changed.
  std::vector<core::Column> cols = TRY(columns_of(columns));
  auto g = TRY(f->borrow_mut());
  TRY(f->state.rebuild_with(std::move(cols)));
  return host::none();
}

// Three outcomes are kept apart: an error, None for a key that is not a mask, and a list for one
// that is. An empty mask therefore gives [] and not None.
constexpr Sig kMaskKey{"mask_key", Arg<PyObject*>{"key"}};
PyResult<Ref> mask_key(PyObject* key) {
  auto mask = TRY(series_support::bool_mask_key(key));
  if (!mask) return host::none();
  return bytes_list(*mask);
}

// bool_mask_vec can refuse a column, and its error is passed on. truth_bytes below has no such
// path: to_bool_vec returns its bytes directly.
constexpr Sig kMaskVec{"mask_vec", Arg<SeriesArg>{"s"}};
PyResult<Ref> mask_vec(SeriesArg s) { return bytes_list(TRY(series_support::bool_mask_vec(s.obj->state.column))); }

constexpr Sig kTruth{"truth_bytes", Arg<SeriesArg>{"s"}};
PyResult<Ref> truth_bytes(SeriesArg s) { return bytes_list(series_support::to_bool_vec(s.obj->state.column)); }

// The positions are unsigned, so they go out through py_uint. The list takes its own reference to
// each int, so the temporary may drop once the append is done.
constexpr Sig kStrided{"strided", Arg<int64_t>{"start"}, Arg<int64_t>{"stop"}, Arg<int64_t>{"step"}};
PyResult<Ref> strided(int64_t start, int64_t stop, int64_t step) {
  Ref out = TRY(host::new_ref(PyList_New(0)));
  for (size_t p : series_support::strided(start, stop, step))
    if (PyList_Append(out.get(), TRY(host::py_uint(p)).get()) < 0) return host::python_error();
  return out;
}

// Parses the text and names the result again, so what comes back is the name dtype_name gives and
// not the text as written.
constexpr Sig kParseDtype{"parse_dtype", Arg<std::string_view>{"text"}};
PyResult<Ref> parse_dtype(std::string_view text) {
  return host::py_str(core::dtype_name(TRY(coerce::parse_dtype(text))));
}

// Text without a unit gives None, not an error, unlike parse_dtype.
constexpr Sig kUnit{"datetime_unit", Arg<std::string_view>{"text"}};
PyResult<Ref> datetime_unit(std::string_view text) {
  auto unit = coerce::datetime_unit_of(text);
  if (!unit) return host::none();
  return host::py_str(*unit);
}

// One appended bar value as a one-row Series of the dtype.
constexpr Sig kBarCell{"bar_cell", Arg<PyObject*>{"value"}, Arg<std::string_view>{"dtype"}};
// The dtype is parsed first, so a bad dtype name is reported ahead of a bad value. The conversion
// is the one write_cell uses, with the dtype taken from text instead of from a column. The index
// of length 1 matches the single cell.
PyResult<Ref> bar_cell(PyObject* value, std::string_view dtype) {
  const core::DType d = TRY(coerce::parse_dtype(dtype));
  core::Column c = TRY(coerce::bar_scalar_to_column(value, d));
  return PySeries::make(std::move(c), std::nullopt, std::make_shared<core::Index>(core::Index::range(1)));
}

// The helpers above are local to this file, so a new one reaches Python only through a line here.
// Each Sig lists its function's parameters in order, as kWriteCell and write_cell both have df,
// name, row and value, so the two have to change together.
const host::Block block(Functions, [](host::BlockDef& b) {
  b.function<frame_class, kFrameClass>("This extension's DataFrame class.");
  b.function<row_at, kRowAt>("Visible row i of a frame as a Row.");
  b.function<hold, kHold>("fn(obj) under an exclusive borrow of obj.");
  b.function<mark_stale, kMarkStale>("Record column `name` as a stale directive column.");
  b.function<write_cell, kWriteCell>("Write one value into a column in place.");
  b.function<tf_info, kTfInfo>("A frame's time-frame state, or None.");
  b.function<set_forming, kSetForming>("Make a time-framed frame's first row its forming bars.");
  b.function<with_columns, kWithColumns>("A new frame of these columns over the visible rows.");
  b.function<rebuild_with, kRebuildWith>("Replace a frame's columns in place.");
  b.function<mask_key, kMaskKey>("A key as a boolean mask (a list of bool) or None.");
  b.function<mask_vec, kMaskVec>("A series' column as a boolean mask.");
  b.function<truth_bytes, kTruth>("The truth of every cell of a series.");
  b.function<strided, kStrided>("The positions of a stepped range.");
  b.function<parse_dtype, kParseDtype>("The dtype a name stands for.");
  b.function<datetime_unit, kUnit>("The epoch unit of a datetime dtype name, or None.");
  b.function<bar_cell, kBarCell>("An appended bar value as a one-row Series.");
});

}  // namespace
}  // namespace tarvo::python::hosttest
