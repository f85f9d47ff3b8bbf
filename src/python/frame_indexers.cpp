// Reads and writes through df.loc, df.iloc, df.at and df.iat. Every access
// borrows the parent frame afresh (shared to read, exclusive to write),
// refuses a stale frame, and sees only the visible rows of a windowed one:
// positions count from the first visible row and labels of the warm-up
// margin are not found. Writes go into one existing column, in place.
#include "core/text.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"
#include "python/frame_index.hpp"
#include "python/frame_row.hpp"

namespace tarvo::python {
namespace {

using core::Column;
using frame_index::Sel;

using IndexerObj = host::Obj<FrameRef>;

// The rows a read or write sees: [first, first + n) of the physical frame.
struct View {
  // A reference, not a copy: a View must not outlive the borrow of the parent frame it was taken
  // under.
  const core::DataFrame& frame;
  size_t first;
  size_t n;
  const core::Index& index() const { return frame.index(); }
};

// Called after the borrow and the stale check, so the visible range belongs to the frame state
// about to be used.
View view_of(const PyDataFrame& df) { return View{df.frame, df.visible_start(), df.visible_len()}; }

// Python sends `del df.loc[key]` to the assignment slot with a null value. The setters test for
// that first, before reading the key or borrowing the frame.
std::unexpected<host::PyErr> cannot_delete() { return host::err(Exc::NotImplementedError, "can't delete item"); }

std::unexpected<host::PyErr> column_missing(std::string_view name) {
  return host::err(Exc::KeyError, "column {} not found", tarvo::text::quote_debug(name));
}

// A frame of the visible rows at these positions, in their order.
PyResult<Ref> take_rows(const View& v, std::vector<size_t> rows) {
  // `rows` is this function's own vector, so shifting it in place leaves the caller's positions
  // alone. With first = 10, the visible rows 0 and 2 become 10 and 12.
  for (size_t& r : rows) r += v.first;
  return PyDataFrame::wrap(v.frame.take(rows));
}

// One visible row with every column.
PyResult<Ref> row_at(const View& v, size_t row) {
  // `row` is not checked here; it must already be a visible position below v.n, as label_position
  // and normalize return.
  const size_t p = v.first + row;
  return PyRow::make(v.frame.slice(p, p + 1));
}

// ---- keys of at and iat, converted before the frame is touched ----

PyResult<std::pair<PyObject*, PyObject*>> pair_key(PyObject* key, std::string_view what) {
  if (!PyTuple_Check(key)) return host::arg_type_error("key", what, key);
  if (PyTuple_GET_SIZE(key) != 2)
    return host::err(Exc::TypeError, "argument 'key': expected {}, got a tuple of {} items", what,
                     PyTuple_GET_SIZE(key));
  return std::pair{PyTuple_GET_ITEM(key, 0), PyTuple_GET_ITEM(key, 1)};
}

// Neither member owns what it refers to, so an AtKey is good only while the key tuple is alive.
struct AtKey {
  PyObject* label;
  std::string_view column;
};
PyResult<AtKey> at_key(PyObject* key) {
  const auto [label, column] = TRY(pair_key(key, "a (label, column) tuple"));
  // The label stays a Python object because parsing it needs the kind of the index, which is known
  // only once the frame is borrowed.
  return AtKey{label, TRY(host::to_str(column, "key"))};
}

// Both values may still be negative. They are resolved later, when the visible row count and the
// width are known.
struct IatKey {
  int64_t row;
  int64_t column;
};
PyResult<IatKey> iat_key(PyObject* key) {
  const auto [row, column] = TRY(pair_key(key, "a (row, column) tuple of ints"));
  const int64_t r = TRY(host::to_i64(row, "key"));
  return IatKey{r, TRY(host::to_i64(column, "key"))};
}

// ---- loc ----

// A year or year-month text on a datetime index: the rows of that period
// (none: the text names no period).
PyResult<std::optional<Ref>> period_rows(const View& v, PyObject* key) {
  const auto* dt = v.index().as_datetime();
  // On any other index "2024" is an ordinary label, so none is returned and the caller goes on to
  // the exact lookup.
  if (!dt || !PyUnicode_Check(key)) return std::nullopt;
  const auto bounds = frame_index::partial_period_bounds(key, dt->tz);
  if (!bounds) return std::nullopt;
  const auto [start, end] = *bounds;
  std::vector<size_t> rows;
  if (v.index().is_sorted()) {
    // Label slices include their stop but a period excludes its end, hence end - 1: one nanosecond
    // earlier is the last instant inside. For "2024-03" a row at midnight on 1 April is therefore
    // left out.
    const auto [lo, hi] = v.index().label_slice_in(start, end - 1, v.first, v.first + v.n);
    for (size_t r = lo; r < hi; ++r) rows.push_back(r - v.first);
  } else {
    // Without sorted labels the period's rows need not be adjacent, so each visible label is
    // tested. The matches keep frame order.
    for (size_t r = 0; r < v.n; ++r) {
      const int64_t t = dt->labels[v.first + r];
      if (start <= t && t < end) rows.push_back(r);
    }
  }
  // A valid period holding no visible row is a KeyError, like an unknown label, and not an empty
  // frame.
  if (rows.empty()) {
    const std::string_view text = TRY(host::to_str(key, "key"));
    return host::err(Exc::KeyError, "label {} not found", tarvo::text::quote_debug(text));
  }
  return TRY(take_rows(v, std::move(rows)));
}

PyResult<Ref> loc_get(IndexerObj& self, PyObject* key) {
  FrameObj& parent = self.state.obj();
  // The guard has to live until the result is built, because the view below refers to the borrowed
  // frame.
  auto g = TRY(parent.borrow());
  TRY(parent.state.stale_guard());
  const View v = view_of(parent.state);
  // Only a tuple of exactly two items means (rows, column). A tuple of another length falls
  // through to the single-key handling.
  if (PyTuple_Check(key) && PyTuple_GET_SIZE(key) == 2) {
    PyObject* r = PyTuple_GET_ITEM(key, 0);
    PyObject* c = PyTuple_GET_ITEM(key, 1);
    Sel rows;
    // The mask test precedes the list test because a list of bools satisfies both. Masks, slices
    // and lists stay `single` = false even for one row; a lone label sets it, which makes the
    // result a Row or a scalar.
    if (auto mask = TRY(frame_index::as_bool_mask(r, v.n))) rows = {false, std::move(*mask)};
    else if (PySlice_Check(r) || PyList_Check(r)) rows = {false, TRY(frame_index::loc_positions(r, v.index(), v.first, v.n))};
    else rows = {true, {TRY(frame_index::label_position(r, v.index(), v.first, v.n))}};
    const Sel columns = TRY(frame_index::loc_col_axis(c, v.frame));
    return frame_index::select_2d(v.frame, v.first, rows, columns);
  }
  if (PySlice_Check(key)) {
    const auto [start, stop] = TRY(frame_index::label_bounds(key, v.index().kind));
    const auto [lo, hi] = v.index().label_slice_in(start, stop, v.first, v.first + v.n);
    // `lo` and `hi` are already physical rows, so v.first is not added again.
    return PyDataFrame::wrap(cut_rows(v.frame, lo, hi));
  }
  if (auto mask = TRY(frame_index::as_bool_mask(key, v.n))) return take_rows(v, std::move(*mask));
  if (PyList_Check(key)) return take_rows(v, TRY(frame_index::loc_positions(key, v.index(), v.first, v.n)));
  // Tried before the exact label, so on a datetime index "2024" returns every row of that year as
  // a frame. "2024-03-05" names no such period and goes on to the single-row lookup.
  if (auto period = TRY(period_rows(v, key))) return std::move(*period);
  return row_at(v, TRY(frame_index::label_position(key, v.index(), v.first, v.n)));
}

PyResult<void> loc_set(IndexerObj& self, PyObject* key, PyObject* value) {
  if (!value) return cannot_delete();
  FrameObj& parent = self.state.obj();
  auto g = TRY(parent.borrow_mut());
  PyDataFrame& df = parent.state;
  TRY(df.stale_guard());
  const auto [r, c] = TRY(frame_index::split_row_col(key, "loc"));
  if (!PyUnicode_Check(c)) return host::err(Exc::TypeError, "loc assignment column must be a single column name");
  const View v = view_of(df);
  std::vector<size_t> rows = TRY(frame_index::loc_positions(r, v.index(), v.first, v.n));
  // From here on the positions are physical, as assign_positions works on the whole frame and not
  // on the view.
  for (size_t& row : rows) row += v.first;
  const std::string_view name = TRY(host::to_str(c, "key"));
  const auto pos = df.frame.column_pos(name);
  if (!pos) return column_missing(name);
  // The value is converted in full before the write below, so a bad value or a wrong length fails
  // with the column unchanged. The row count includes repeated labels, and a sequence must supply
  // an item for each.
  const Column values = TRY(frame_index::resolve_assignment(value, df.frame.columns()[*pos].dtype(), rows.size()));
  TRY(df.frame.assign_positions(*pos, rows, values));
  return {};
}

// ---- iloc ----

PyResult<Ref> iloc_get(IndexerObj& self, PyObject* key) {
  FrameObj& parent = self.state.obj();
  auto g = TRY(parent.borrow());
  TRY(parent.state.stale_guard());
  const View v = view_of(parent.state);
  if (PyTuple_Check(key) && PyTuple_GET_SIZE(key) == 2) {
    PyObject* r = PyTuple_GET_ITEM(key, 0);
    PyObject* c = PyTuple_GET_ITEM(key, 1);
    Sel rows;
    // An integer is tried separately to record `single`. iloc_positions accepts one too, but as a
    // plain list, which would turn a Row or a scalar into a DataFrame or a Series.
    if (auto p = TRY(frame_index::py_position(r))) rows = {true, {TRY(frame_index::normalize(*p, v.n))}};
    else rows = {false, TRY(frame_index::iloc_positions(r, v.n))};
    const Sel columns = TRY(frame_index::iloc_col_axis(c, v.frame.width()));
    return frame_index::select_2d(v.frame, v.first, rows, columns);
  }
  if (auto p = TRY(frame_index::py_position(key))) return row_at(v, TRY(frame_index::normalize(*p, v.n)));
  if (PySlice_Check(key)) {
    // Resolved against the visible count, so negative bounds cannot reach the warm-up margin. With
    // first = 10 and n = 5, [-2:] becomes 3 to 5 and reads the physical rows 13 and 14.
    const auto r = TRY(frame_index::resolve_slice(key, v.n));
    return PyDataFrame::wrap(frame_index::positional_slice(v.frame, r.start, r.stop, r.step, v.first));
  }
  return take_rows(v, TRY(frame_index::iloc_positions(key, v.n)));
}

PyResult<void> iloc_set(IndexerObj& self, PyObject* key, PyObject* value) {
  if (!value) return cannot_delete();
  FrameObj& parent = self.state.obj();
  auto g = TRY(parent.borrow_mut());
  PyDataFrame& df = parent.state;
  TRY(df.stale_guard());
  const auto [r, c] = TRY(frame_index::split_row_col(key, "iloc"));
  // Python's own integer conversion, with its own errors.
  Ref index = Ref::steal(PyNumber_Index(c));
  if (!index) return host::python_error();
  // An integer beyond 64 bits raises Python's OverflowError here, whereas the readers, through
  // py_position, report an IndexError.
  const long long col = PyLong_AsLongLong(index.get());
  if (col == -1 && PyErr_Occurred()) return host::python_error();
  // The column is settled before the rows are read, so when both parts of the key are bad the
  // column's error is the one raised.
  const size_t pos = TRY(frame_index::normalize(col, df.frame.width()));
  const View v = view_of(df);
  std::vector<size_t> rows = TRY(frame_index::iloc_positions(r, v.n));
  for (size_t& row : rows) row += v.first;
  const Column values = TRY(frame_index::resolve_assignment(value, df.frame.columns()[pos].dtype(), rows.size()));
  TRY(df.frame.assign_positions(pos, rows, values));
  return {};
}

// ---- at and iat: one cell, no row copied ----

PyResult<Ref> at_get(IndexerObj& self, PyObject* key) {
  const AtKey k = TRY(at_key(key));
  FrameObj& parent = self.state.obj();
  auto g = TRY(parent.borrow());
  TRY(parent.state.stale_guard());
  const View v = view_of(parent.state);
  const size_t row = TRY(frame_index::label_position(k.label, v.index(), v.first, v.n));
  // This points into the borrowed frame, so the cell has to be read while the guard is held.
  const Column* column = TRY(v.frame.column(k.column));
  return convert::np_scalar_to_py(*column, v.first + row);
}

PyResult<void> at_set(IndexerObj& self, PyObject* key, PyObject* value) {
  if (!value) return cannot_delete();
  const AtKey k = TRY(at_key(key));
  FrameObj& parent = self.state.obj();
  auto g = TRY(parent.borrow_mut());
  PyDataFrame& df = parent.state;
  TRY(df.stale_guard());
  const View v = view_of(df);
  // The shift is made at once, so `row` is physical and fits the write below without another
  // conversion.
  const size_t row = v.first + TRY(frame_index::label_position(k.label, v.index(), v.first, v.n));
  const auto pos = df.frame.column_pos(k.column);
  if (!pos) return column_missing(k.column);
  // The value is read as one scalar with no length test, unlike in loc and iloc assignment, since
  // exactly one cell is written.
  const Column one = TRY(frame_index::scalar_to_column(value, df.frame.columns()[*pos].dtype()));
  TRY(df.frame.assign_positions(*pos, std::span<const size_t>(&row, 1), one));
  return {};
}

PyResult<Ref> iat_get(IndexerObj& self, PyObject* key) {
  const IatKey k = TRY(iat_key(key));
  FrameObj& parent = self.state.obj();
  auto g = TRY(parent.borrow());
  TRY(parent.state.stale_guard());
  const View v = view_of(parent.state);
  // Rows count against the visible length, columns against the full width. With first = 10 and n =
  // 5, row -1 becomes 4 and the cell is read at the physical row 14.
  const size_t row = TRY(frame_index::normalize(k.row, v.n));
  const size_t col = TRY(frame_index::normalize(k.column, v.frame.width()));
  return convert::np_scalar_to_py(v.frame.columns()[col], v.first + row);
}

PyResult<void> iat_set(IndexerObj& self, PyObject* key, PyObject* value) {
  if (!value) return cannot_delete();
  const IatKey k = TRY(iat_key(key));
  FrameObj& parent = self.state.obj();
  auto g = TRY(parent.borrow_mut());
  PyDataFrame& df = parent.state;
  TRY(df.stale_guard());
  const View v = view_of(df);
  const size_t row = v.first + TRY(frame_index::normalize(k.row, v.n));
  const size_t col = TRY(frame_index::normalize(k.column, df.frame.width()));
  const Column one = TRY(frame_index::scalar_to_column(value, df.frame.columns()[col].dtype()));
  // The span covers the local `row` for the length of this call, which spares a vector for one
  // position.
  TRY(df.frame.assign_positions(col, std::span<const size_t>(&row, 1), one));
  return {};
}

const host::Block loc(cls::DataFrameLoc, [](host::BlockDef& b) {
  // Registered with Borrow::None because the handlers borrow the parent frame themselves, shared
  // in the getters and exclusive in the setters. The other three indexers below follow the same
  // pattern.
  b.slot<loc_get, Borrow::None>(Py_mp_subscript);
  b.slot<loc_set, Borrow::None>(Py_mp_ass_subscript);
});
const host::Block iloc(cls::DataFrameILoc, [](host::BlockDef& b) {
  b.slot<iloc_get, Borrow::None>(Py_mp_subscript);
  b.slot<iloc_set, Borrow::None>(Py_mp_ass_subscript);
});
const host::Block at(cls::DataFrameAt, [](host::BlockDef& b) {
  b.slot<at_get, Borrow::None>(Py_mp_subscript);
  b.slot<at_set, Borrow::None>(Py_mp_ass_subscript);
});
const host::Block iat(cls::DataFrameIat, [](host::BlockDef& b) {
  b.slot<iat_get, Borrow::None>(Py_mp_subscript);
  b.slot<iat_set, Borrow::None>(Py_mp_ass_subscript);
});

}  // namespace
}  // namespace tarvo::python
