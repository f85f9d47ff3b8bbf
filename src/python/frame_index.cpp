/*
 * Turns Python keys and assigned values into core positions and columns. The probing helpers
 * return an empty optional for a key of another kind and an error for a bad key of their own kind,
 * so a selector can try them in turn; row selectors try masks first. An exception left by a probe
 * is cleared before the next attempt. Column selectors return a Sel whose `single` flag, not its
 * length, later decides the shape that select_2d builds. Assigned values become columns through
 * scalar_to_column or resolve_assignment, and callers write them.
 */
#include "python/frame_index.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/text.hpp"
#include "python/classes.hpp"
#include "python/coerce.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"
#include "python/frame_row.hpp"
#include "python/scalar.hpp"
#include "python/series.hpp"
#include "python/series_support.hpp"
#include "python/timestamp_parse.hpp"

namespace tarvo::python::frame_index {

using core::Column;
using core::DType;

// ---- values ----

bool is_na_like_py(PyObject* o) {
  if (o == Py_None || scalar::is_na(o)) return true;
  if (host::type_name(o) == "NAType") return true;
  // A float is settled here without a conversion call. Any other object goes through
  // number_or_none, where an empty result means it is not missing.
  if (PyFloat_Check(o)) return std::isnan(PyFloat_AS_DOUBLE(o));
  const auto v = host::number_or_none(o);
  return v && std::isnan(*v);
}

namespace {

// Matches by type name, so no NumPy header is needed. NumPy 2 names the type "numpy.bool", earlier
// releases "numpy.bool_".
bool is_numpy_bool(PyObject* o) {
  std::string_view tn = Py_TYPE(o)->tp_name;
  return tn == "numpy.bool" || tn == "numpy.bool_";
}

}  // namespace

PyResult<Column> scalar_to_column(PyObject* value, DType dtype) {
  // Tested before the dtype switch, so None or NaN can be assigned to a column of any dtype,
  // including bool and str.
  if (is_na_like_py(value)) return Column::na_of(dtype, 1);
  switch (dtype) {
    case DType::F64:
    case DType::F32: {
      const auto v = host::number_or_none(value);
      if (!v) return host::err(Exc::TypeError, "expected a number");
      if (dtype == DType::F32) return TRY(Column::f64({*v}).cast(DType::F32));  // past float32's range: infinity
      return Column::f64({*v});
    }
    case DType::Bool:
      // Only real bools pass: the integers 0 and 1 are refused rather than read as truth values.
      if (PyBool_Check(value) || is_numpy_bool(value)) {
        const int t = PyObject_IsTrue(value);
        if (t < 0) return host::python_error();
        return Column::bool_({static_cast<uint8_t>(t)});
      }
      return host::err(Exc::TypeError, "expected a bool");
    case DType::I64:
    case DType::I32: {
      // For an int32 target, 5 becomes an int32 row, while 3000000000 exceeds INT32_MAX
      // (2147483647) and becomes an int64 row. Nothing is narrowed here, so no value wraps.
      if (const auto v = host::strict_int64_or_none(value)) {
        if (dtype == DType::I32 && *v >= INT32_MIN && *v <= INT32_MAX) return Column::i32({static_cast<int32_t>(*v)});
        return Column::i64({*v});
      }
      // A float (or an integer beyond 64 bits): the write judges whether it fits.
      if (const auto f = host::number_or_none(value)) return Column::f64({*f});
      return host::err(Exc::TypeError, "expected a number");
    }
    case DType::Datetime:
      return Column::datetime({TRY(convert::parse_ts_in_tz(value, core::Tz::naive()))});
    case DType::Str: {
      if (!PyUnicode_Check(value)) return host::err(Exc::TypeError, "expected a string");
      const std::string_view text = TRY(host::to_str(value, "value"));
      return Column::str_with({std::string(text)}, core::Validity());
    }
  }
  return host::internal("internal error: entered unreachable code: unknown dtype");
}

PyResult<Column> scatter_scalar(const Column& column, std::span<const size_t> positions, PyObject* value) {
  Column out = column.clone();
  // Returns before the value is converted, so an all-false mask raises nothing even when the value
  // does not suit the dtype.
  if (positions.empty()) return out;
  const Column one = TRY(scalar_to_column(value, column.dtype()));
  TRY(out.scatter_in_place(positions, one));
  return out;
}

PyResult<Column> resolve_assignment(PyObject* value, DType dtype, size_t n) {
  // A str has __len__, so it must be caught before the length test; otherwise "abc" would be
  // treated as a sequence of values instead of one cell.
  if (PyUnicode_Check(value)) return scalar_to_column(value, dtype);
  Ref len_attr = Ref::steal(PyObject_GetAttrString(value, "__len__"));
  if (!len_attr) {
    // The failed lookup left a Python exception pending. It has to be cleared, or this call would
    // return a value with an error still set.
    PyErr_Clear();
    return scalar_to_column(value, dtype);
  }
  std::optional<Column> values;
  // The column is cloned while the borrow is held, so it stays valid after the guard ends. If the
  // Series cannot be borrowed, `values` stays empty and the general coercion below takes over.
  if (SeriesObj* s = as_series(value))
    if (auto g = s->try_borrow()) values = s->state.column.clone();
  if (!values) values = TRY(coerce::pyany_to_column(value));
  // Sequences are not stretched: [5] for three rows fails here with 1 against 3, while the scalar
  // 5 has already returned above as one row.
  if (values->len() != n)
    return host::err(Exc::ValueError, "cannot assign {} values to {} selected rows", values->len(), n);
  return std::move(*values);
}

PyResult<std::pair<PyObject*, PyObject*>> split_row_col(PyObject* key, std::string_view context) {
  if (!PyTuple_Check(key))
    return host::err(Exc::TypeError, "{0} assignment needs a (rows, column) key, e.g. df.{0}[mask, 'col'] = value",
                     context);
  if (PyTuple_GET_SIZE(key) != 2) return host::err(Exc::TypeError, "{} assignment key must be (rows, column)", context);
  // Both pointers are borrowed from the tuple, so they are valid only while the caller keeps `key`
  // alive.
  return std::pair{PyTuple_GET_ITEM(key, 0), PyTuple_GET_ITEM(key, 1)};
}

// ---- positions ----

PyResult<std::optional<int64_t>> py_position(PyObject* o) {
  // Floats are turned away even when integral, so 2.0 is not a position. Bools are Python ints and
  // pass: True reads as 1.
  if (PyFloat_Check(o) || (!PyLong_Check(o) && !PyIndex_Check(o))) return std::nullopt;
  Ref n = Ref::steal(PyNumber_Index(o));
  if (!n) {
    // An array of several items (or an __index__ that fails) is no integer.
    PyErr_Clear();
    return std::nullopt;
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(n.get(), &overflow);
  // Reported as an error instead of none. With none, a caller would go on to other key kinds and
  // end in a TypeError about the selector.
  if (overflow) return host::err(Exc::IndexError, "index out of range");
  // -1 is also a legitimate result, so the pending exception is what tells failure from the value.
  if (v == -1 && PyErr_Occurred()) return host::python_error();
  return static_cast<int64_t>(v);
}

PyResult<size_t> normalize(int64_t p, size_t k) {
  // Capping `k` keeps the cast from going negative. With k = 5, -1 gives 4 and -5 gives 0, while
  // -6 and 5 are refused; with k = 0 every position is refused.
  const auto kk = static_cast<int64_t>(std::min<size_t>(k, static_cast<size_t>(INT64_MAX)));
  if (p < 0) p += kk;
  if (p < 0 || p >= kk) return host::err(Exc::IndexError, "index out of range");
  return static_cast<size_t>(p);
}

PyResult<Resolved> resolve_slice(PyObject* slice, size_t n) {
  Resolved r{};
  if (PySlice_Unpack(slice, &r.start, &r.stop, &r.step) < 0) return host::python_error();
  // Clips to the rows that exist. For n = 5, [-3:] resolves to start 2, stop 5. [::-1] resolves to
  // start 4, stop -1, where -1 means "before row 0", so the result must not be normalised a second
  // time.
  PySlice_AdjustIndices(static_cast<Py_ssize_t>(n), &r.start, &r.stop, r.step);
  return r;
}

core::DataFrame positional_slice(const core::DataFrame& frame, Py_ssize_t start, Py_ssize_t stop, Py_ssize_t step,
                                 size_t first) {
  // Bounds are relative to `first`: with first = 10, [2:5] cuts the physical rows 12 to 14. The
  // clamp to 0 keeps a negative bound from wrapping to a huge size_t.
  if (step == 1)
    return cut_rows(frame, first + static_cast<size_t>(std::max<Py_ssize_t>(start, 0)),
                    first + static_cast<size_t>(std::max<Py_ssize_t>(stop, 0)));
  std::vector<size_t> rows = series_support::strided(start, stop, step);
  // Shifted after striding: with first = 10 and five visible rows, [::-1] yields 4, 3, 2, 1, 0 and
  // then takes 14 down to 10.
  for (size_t& r : rows) r += first;
  return frame.take(rows);
}

// ---- rows ----

PyResult<std::optional<std::vector<size_t>>> as_bool_mask(PyObject* key, size_t n) {
  const auto mask = TRY(series_support::bool_mask_key(key));
  if (!mask) return std::nullopt;
  // The length is compared with the visible rows, not the physical ones. A matching mask such as
  // [True, False, True] yields 0 and 2.
  if (mask->size() != n)
    return host::err(Exc::IndexError, "boolean index has wrong length: {} instead of {}", mask->size(), n);
  std::vector<size_t> rows;
  for (size_t i = 0; i < mask->size(); ++i)
    if ((*mask)[i]) rows.push_back(i);
  return rows;
}

PyResult<Bounds> label_bounds(PyObject* slice, const core::IndexKind& kind) {
  // The fields are read directly because PySlice_Unpack accepts only integers and None, while
  // these bounds may be dates or strings.
  auto* sl = reinterpret_cast<PySliceObject*>(slice);
  Bounds b;
  if (sl->start != Py_None) b.first = TRY(scalar::parse_label(sl->start, kind));
  if (sl->stop != Py_None) b.second = TRY(scalar::parse_label(sl->stop, kind));
  return b;
}

PyResult<size_t> label_position(PyObject* label, const core::Index& index, size_t first, size_t n) {
  const core::Label l = TRY(scalar::parse_label(label, index.kind));
  // The index searches physical rows, limited to the visible range. A hit at 13 with first = 10 is
  // returned as 3; a label outside that range counts as not found.
  const auto pos = index.position_in(l, first, first + n);
  if (!pos) return host::err(Exc::KeyError, "label not found");
  return *pos - first;
}

namespace {

std::vector<size_t> iota(size_t lo, size_t hi) {
  // The comparison comes first because hi - lo is unsigned and would wrap when hi is below lo.
  std::vector<size_t> out(hi > lo ? hi - lo : 0);
  for (size_t i = 0; i < out.size(); ++i) out[i] = lo + i;
  return out;
}

bool is_text_or_bytes(PyObject* o) { return PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o); }

// The items of a sequence as integers, normalised against `k` in order; none
// when `key` is no sequence or an item is no integer.
PyResult<std::optional<std::vector<size_t>>> int_list(PyObject* key, size_t k) {
  // Bytes are sequences of integers in Python, so without this test b"\x01" would select position
  // 1.
  if (is_text_or_bytes(key) || !PySequence_Check(key)) return std::nullopt;
  // A list is copied: an item's __index__ may change it while it is read.
  Ref seq = Ref::steal(PyList_Check(key) ? PySequence_List(key) : PySequence_Fast(key, ""));
  if (!seq) {
    PyErr_Clear();
    return std::nullopt;
  }
  const Py_ssize_t len = PySequence_Fast_GET_SIZE(seq.get());
  std::vector<int64_t> raw;
  raw.reserve(static_cast<size_t>(len));
  for (Py_ssize_t i = 0; i < len; ++i) {
    // Holds a reference of its own, so the item outlives any Python code its __index__ runs.
    Ref item = Ref::borrow(PySequence_Fast_GET_ITEM(seq.get(), i));
    const auto v = TRY(py_position(item.get()));
    if (!v) return std::nullopt;
    raw.push_back(*v);
  }
  // Ranges are checked only once every item has proved to be an integer: with k = 5, [99, "a"] is
  // "not an integer list" and not an IndexError. Order and duplicates are kept, and an empty
  // sequence selects nothing.
  std::vector<size_t> out;
  out.reserve(raw.size());
  for (int64_t p : raw) out.push_back(TRY(normalize(p, k)));
  return out;
}

}  // namespace

PyResult<std::vector<size_t>> loc_positions(PyObject* key, const core::Index& index, size_t first, size_t n) {
  // Masks go first because a list of bools is also a list, and the list branch below would look up
  // True and False as labels.
  if (auto mask = TRY(as_bool_mask(key, n))) return std::move(*mask);
  if (PySlice_Check(key)) {
    const Bounds b = TRY(label_bounds(key, index.kind));
    const auto [lo, hi] = index.label_slice_in(b.first, b.second, first, first + n);
    // label_slice_in answers in physical rows with an exclusive end, so both ends are shifted back
    // to visible positions.
    return iota(lo - first, hi - first);
  }
  if (PyList_Check(key)) {
    std::vector<size_t> out;
    // Items are read one at a time: a label's conversion may run Python code.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(key); ++i) {
      Ref item = Ref::borrow(PyList_GET_ITEM(key, i));
      // Key order and repeated labels are kept. One unknown label fails the whole selection.
      out.push_back(TRY(label_position(item.get(), index, first, n)));
    }
    return out;
  }
  return std::vector<size_t>{TRY(label_position(key, index, first, n))};
}

PyResult<std::vector<size_t>> iloc_positions(PyObject* key, size_t n) {
  // Must precede the integer list: [True, False, True] would otherwise pass as the positions 1, 0,
  // 1 instead of selecting rows 0 and 2.
  if (auto mask = TRY(as_bool_mask(key, n))) return std::move(*mask);
  if (auto p = TRY(py_position(key))) return std::vector<size_t>{TRY(normalize(*p, n))};
  if (PySlice_Check(key)) {
    const Resolved r = TRY(resolve_slice(key, n));
    return series_support::strided(r.start, r.stop, r.step);
  }
  if (auto list = TRY(int_list(key, n))) return std::move(*list);
  return host::err(Exc::TypeError, "iloc row selector must be an int, slice, int list, or boolean mask");
}

std::optional<std::pair<int64_t, int64_t>> partial_period_bounds(PyObject* key, core::Tz zone) {
  // These macros do not check the type, so the caller must pass a str.
  const int kind = PyUnicode_KIND(key);
  const void* data = PyUnicode_DATA(key);
  Py_ssize_t lo = 0, hi = PyUnicode_GET_LENGTH(key);
  while (lo < hi && Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, lo))) ++lo;
  while (hi > lo && Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, hi - 1))) --hi;
  if (hi - lo != 4 && hi - lo != 7) return std::nullopt;
  std::string text;
  for (Py_ssize_t i = lo; i < hi; ++i) {
    const Py_UCS4 ch = PyUnicode_READ(kind, data, i);
    // Characters outside ASCII are refused before the narrowing cast, which could otherwise turn
    // them into a digit or a dash.
    if (ch > 0x7f) return std::nullopt;
    text.push_back(static_cast<char>(ch));
  }
  // Reads text[at] onwards without a bounds check, so the shape test below has to come before the
  // first call. "2024" builds up as 2, 20, 202, 2024; a character that is no digit gives none.
  auto digits = [&](size_t at, size_t count) -> std::optional<uint32_t> {
    uint32_t v = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return v;
  };
  if (text.size() != 4 && !(text.size() == 7 && text[4] == '-')) return std::nullopt;
  const auto year = digits(0, 4);
  if (!year) return std::nullopt;
  const auto y = static_cast<int32_t>(*year);
  std::optional<int64_t> start, end;
  if (text.size() == 4) {
    start = core::Tz::wall_to_utc_ns(zone, y, 1, 1, 0, 0, 0);
    end = core::Tz::wall_to_utc_ns(zone, y + 1, 1, 1, 0, 0, 0);
  } else {
    const auto month = digits(5, 2);
    if (!month || *month < 1 || *month > 12) return std::nullopt;
    start = core::Tz::wall_to_utc_ns(zone, y, *month, 1, 0, 0, 0);
    // The end is the first midnight after the period. December rolls into the next year: "2024-12"
    // ends at 2025-01-01, as there is no month 13.
    end = *month == 12 ? core::Tz::wall_to_utc_ns(zone, y + 1, 1, 1, 0, 0, 0)
                      : core::Tz::wall_to_utc_ns(zone, y, *month + 1, 1, 0, 0, 0);
  }
  if (!start || !end) return std::nullopt;
  return std::pair{*start, *end};
}

// ---- selections ----

namespace {

std::unexpected<host::PyErr> column_missing(std::string_view name) {
  return host::err(Exc::KeyError, "column {} not found", tarvo::text::quote_debug(name));
}

PyResult<size_t> named_column(PyObject* key, const core::DataFrame& frame) {
  const std::string_view name = TRY(host::to_str(key, "key"));
  const auto pos = frame.column_pos(name);
  if (!pos) return column_missing(name);
  return *pos;
}

}  // namespace

PyResult<Sel> loc_col_axis(PyObject* key, const core::DataFrame& frame) {
  // A str is itself a sequence and must be caught first, or "close" would be searched letter by
  // letter. It also sets `single`: "close" leads to a Series or a cell, ["close"] to a DataFrame
  // or a Row.
  if (PyUnicode_Check(key)) return Sel{true, {TRY(named_column(key, frame))}};
  if (!PyBytes_Check(key) && !PyByteArray_Check(key) && PySequence_Check(key)) {
    Ref seq = Ref::steal(PySequence_Fast(key, ""));
    if (!seq) {
      PyErr_Clear();
    } else {
      const Py_ssize_t len = PySequence_Fast_GET_SIZE(seq.get());
      bool texts = true;
      for (Py_ssize_t i = 0; i < len && texts; ++i) texts = PyUnicode_Check(PySequence_Fast_GET_ITEM(seq.get(), i));
      // Names are looked up only when every item is a str, so ["missing", 3] is a TypeError about
      // the selector and not a KeyError. An empty sequence passes and selects no columns.
      if (texts) {
        Sel out{false, {}};
        for (Py_ssize_t i = 0; i < len; ++i) out.at.push_back(TRY(named_column(PySequence_Fast_GET_ITEM(seq.get(), i), frame)));
        return out;
      }
    }
  }
  if (PySlice_Check(key)) {
    auto* sl = reinterpret_cast<PySliceObject*>(key);
    const int64_t width = static_cast<int64_t>(frame.width());
    const int64_t a = sl->start == Py_None ? 0 : static_cast<int64_t>(TRY(named_column(sl->start, frame)));
    // Signed arithmetic matters for a frame without columns: the last position is then -1 and the
    // inclusive loop below does not run. It also selects nothing when the start column lies after
    // the stop column.
    const int64_t b = sl->stop == Py_None ? width - 1 : static_cast<int64_t>(TRY(named_column(sl->stop, frame)));
    Sel out{false, {}};
    for (int64_t c = a; c <= b; ++c) out.at.push_back(static_cast<size_t>(c));
    return out;
  }
  return host::err(Exc::TypeError, "loc column selector must be a name, name list, or name slice");
}

PyResult<Sel> iloc_col_axis(PyObject* key, size_t m) {
  // No mask is tried for columns, unlike rows, so bools in a list count as the positions 1 and 0.
  if (auto p = TRY(py_position(key))) return Sel{true, {TRY(normalize(*p, m))}};
  if (PySlice_Check(key)) {
    const Resolved r = TRY(resolve_slice(key, m));
    return Sel{false, series_support::strided(r.start, r.stop, r.step)};
  }
  if (auto list = TRY(int_list(key, m))) return Sel{false, std::move(*list)};
  return host::err(Exc::TypeError, "iloc column selector must be an int, slice, or int list");
}

namespace {

// A frame of `columns` under `names` over `index`; no columns keeps the
// index's rows.
PyResult<core::DataFrame> frame_of(std::vector<std::string> names, std::vector<Column> columns, core::Index index) {
  if (columns.empty()) return core::DataFrame().same_schema({}, std::move(index));
  return core::DataFrame::create(std::move(names), std::move(columns), std::move(index));
}

}  // namespace

PyResult<core::DataFrame> project_cols(const core::DataFrame& frame, std::span<const size_t> columns) {
  std::vector<std::string> names;
  std::vector<Column> cols;
  for (size_t c : columns) {
    // Positions are used unchecked and must be below the frame's width.
    names.push_back(frame.names()[c]);
    cols.push_back(frame.columns()[c].clone());
  }
  return frame_of(std::move(names), std::move(cols), frame.index());
}

PyResult<Ref> select_2d(const core::DataFrame& frame, size_t first, const Sel& rows, const Sel& columns) {
  // A single cell is read straight from its column, before any row list is built.
  if (rows.single && columns.single) return convert::np_scalar_to_py(frame.columns()[columns.at[0]], first + rows.at[0]);
  // Copied because the selection is const and its visible positions need shifting to physical
  // ones. The same list then drives the columns and the index, which keeps labels aligned with
  // their values.
  std::vector<size_t> phys(rows.at);
  for (size_t& r : phys) r += first;
  if (columns.single) {
    const size_t c = columns.at[0];
    return PySeries::make(frame.columns()[c].take(phys), frame.names()[c],
                          std::make_shared<core::Index>(frame.index().take(phys)));
  }
  std::vector<std::string> names;
  std::vector<Column> cols;
  for (size_t c : columns.at) {
    names.push_back(frame.names()[c]);
    cols.push_back(frame.columns()[c].take(phys));
  }
  core::DataFrame out = TRY(frame_of(std::move(names), std::move(cols), frame.index().take(phys)));
  // Depends on how the row was asked for, not on the count: row 3 gives a Row, the list [3] a
  // one-row DataFrame.
  if (rows.single) return PyRow::make(std::move(out));
  return PyDataFrame::wrap(std::move(out));
}

}  // namespace tarvo::python::frame_index
