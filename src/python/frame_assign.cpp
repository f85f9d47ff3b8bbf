// df[key] = value: a whole column by name, or one scalar into the rows of a
// boolean row mask or the cells of a boolean frame. Writes work on the
// visible rows, in place; the frame keeps its aliases, and the cached
// directive columns follow the write (the written one becomes plain, the
// others are recomputed on their next refresh). A column write needs no
// fresh frame; a masked write does, since it would freeze the placeholder
// rows of the stale columns it writes as their data.
#include "python/classes.hpp"
#include "python/coerce.hpp"
#include "python/frame.hpp"
#include "python/frame_index.hpp"
#include "python/series.hpp"
#include "python/series_support.hpp"

namespace tarvo::python {
namespace {

using core::Column;
using core::DType;

// One scalar written at its own rows of several columns: every conversion
// (the core's included) is tried before the first write, so a value that
// one column refuses leaves every column as it was.
PyResult<void> write_scalar(core::DataFrame& frame, const std::vector<std::vector<size_t>>& rows, PyObject* value) {
  std::vector<Column> values(frame.width());
  for (size_t c = 0; c < frame.width(); ++c) {
    if (rows[c].empty()) continue;
    const DType dtype = frame.columns()[c].dtype();
    values[c] = TRY(frame_index::scalar_to_column(value, dtype));
    Column probe = Column::na_of(dtype, 1);
    const size_t zero = 0;
    TRY(probe.scatter_in_place(std::span<const size_t>(&zero, 1), values[c]));
  }
  for (size_t c = 0; c < frame.width(); ++c)
    if (!rows[c].empty()) TRY(frame.assign_positions(c, rows[c], values[c]));
  return {};
}

// The physical rows of a mask's true entries over the visible rows.
std::vector<size_t> selected(const std::vector<uint8_t>& mask, size_t first) {
  std::vector<size_t> rows;
  for (size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) rows.push_back(first + i);
  return rows;
}

PyResult<void> row_mask_assign(PyDataFrame& df, const std::vector<uint8_t>& mask, PyObject* value) {
  const size_t v = df.visible_len();
  if (mask.size() != v) return host::err(Exc::ValueError, "boolean mask length {} != frame height {}", mask.size(), v);
  const std::vector<size_t> rows = selected(mask, df.visible_start());
  return write_scalar(df.frame, std::vector<std::vector<size_t>>(df.frame.width(), rows), value);
}

PyResult<void> frame_mask_assign(PyDataFrame& df, const core::DataFrame& mask, PyObject* value) {
  if (mask.width() != df.frame.width() || mask.height() != df.visible_len())
    return host::err(Exc::ValueError, "df[mask] = v: `mask` must have the same shape as the frame");
  for (const Column& c : mask.columns())
    if (c.dtype() != DType::Bool)
      return host::err(Exc::TypeError, "df[mask] = v: `mask` must be a boolean frame, got a {} column",
                       core::dtype_name(c.dtype()));
  // Paired by position, names unread.
  std::vector<std::vector<size_t>> rows;
  for (const Column& c : mask.columns()) rows.push_back(selected(TRY(series_support::bool_mask_vec(c)), df.visible_start()));
  return write_scalar(df.frame, rows, value);
}

bool is_ndarray(PyObject* o) {
  for (PyTypeObject* t = Py_TYPE(o); t; t = t->tp_base)
    if (std::string_view(t->tp_name) == "numpy.ndarray") return true;
  return false;
}

// A number that stands for a whole column: not a sequence or an array.
std::optional<double> column_scalar(PyObject* value) {
  if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
  if (PyUnicode_Check(value) || is_ndarray(value) || PySequence_Check(value)) return std::nullopt;
  return host::number_or_none(value);
}

// Values for the visible rows stored over every physical row: the warm-up
// rows before them missing.
PyResult<Column> place_in_window(const PyDataFrame& df, Column values) {
  const size_t s = df.visible_start();
  if (s == 0) return values;
  if (values.len() != df.visible_len())
    return host::err(Exc::ValueError, "length of values ({}) does not match the window length ({})", values.len(),
                     df.visible_len());
  Column out = Column::na_of(values.dtype(), s);
  TRY(out.append(values));
  return out;
}

PyResult<void> column_assign(PyDataFrame& df, PyObject* key, PyObject* value) {
  const std::string_view name = TRY(host::to_str(key, "key"));
  const size_t h = df.height();
  Column column;
  SeriesObj* s = as_series(value);
  std::optional<Column> series_values;
  if (s)
    if (auto sg = s->try_borrow()) series_values = s->state.column.clone();
  if (series_values) {
    column = TRY(place_in_window(df, std::move(*series_values)));
  } else if (PyBool_Check(value) || std::string_view(Py_TYPE(value)->tp_name) == "numpy.bool" ||
             std::string_view(Py_TYPE(value)->tp_name) == "numpy.bool_") {
    const int t = PyObject_IsTrue(value);
    if (t < 0) return host::python_error();
    column = Column::bool_(std::vector<uint8_t>(h, static_cast<uint8_t>(t)));
  } else if (const auto v = column_scalar(value)) {
    column = Column::f64(std::vector<double>(h, *v));
  } else {
    column = TRY(place_in_window(df, TRY(coerce::pyany_to_column(value))));
  }
  // A write through an alias lands on its source and its record.
  TRY(df.frame.set_column(name, std::move(column)));
  return {};
}

PyResult<void> set_item(FrameObj& self, PyObject* key, PyObject* value) {
  if (!value) return host::err(Exc::NotImplementedError, "can't delete item");
  auto g = TRY(self.borrow_mut());
  PyDataFrame& df = self.state;
  if (auto mask = TRY(series_support::bool_mask_key(key))) {
    TRY(df.stale_guard());
    return row_mask_assign(df, *mask, value);
  }
  if (FrameObj* other = as_frame(key)) {
    // The frame itself is held for writing here, so it is never its own mask.
    if (auto og = other->try_borrow()) {
      TRY(df.stale_guard());
      return frame_mask_assign(df, other->state.frame, value);
    }
  } else if (PyUnicode_Check(key)) {
    return column_assign(df, key, value);
  }
  return host::err(Exc::TypeError, "DataFrame key must be a column name or a boolean mask");
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) { b.slot<set_item, Borrow::None>(Py_mp_ass_subscript); });

}  // namespace
}  // namespace tarvo::python
