// Missing values of a Series: finding, filling, dropping and interpolating
// them, and the keep-mask selection that fillna, where and mask share.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/column/transform.hpp"
#include "core/tz.hpp"
#include "python/classes.hpp"
#include "python/frame_index.hpp"
#include "python/scalar.hpp"
#include "python/series_ops.hpp"
#include "python/series_transform.hpp"
#include "python/timestamp_parse.hpp"

namespace tarvo::python {

using core::Column;
using core::DType;

namespace {

// NumPy's bool scalar is not a subclass of Python's bool, so PyBool_Check misses it; it is matched
// by type name instead, under both names NumPy has used.
bool is_bool_scalar(PyObject* o) {
  if (PyBool_Check(o)) return true;
  std::string_view tn = Py_TYPE(o)->tp_name;
  return tn == "numpy.bool" || tn == "numpy.bool_";
}

PyResult<bool> truth(PyObject* o) {
  const int t = PyObject_IsTrue(o);
  if (t < 0) return host::python_error();
  return t != 0;
}

std::unexpected<host::PyErr> not_a_number() {
  return host::err(Exc::TypeError, "fill must be a number, a matching-dtype scalar, or a Series");
}

// The dtype a fill number asks of a numeric column.
DType number_fill_dtype(double v, DType target) {
  // NaN and the infinities have no integer form and 2.5 would lose its fraction, so both kinds ask
  // for float64.
  if (!std::isfinite(v) || std::trunc(v) != v) return DType::F64;
  // The narrow type is offered to an int32 column alone: there 5 stays int32, while 3000000000
  // goes on to int64.
  if (target == DType::I32 && v >= -2147483648.0 && v <= 2147483647.0) return DType::I32;
  if (v >= -core::kTwo63 && v < core::kTwo63) return DType::I64;
  return DType::F64;
}

// The dtype of a selection from a series of dtype `s` and a fill of dtype `f`.
DType select_dtype(DType s, DType f) {
  // The column's dtype leads; the fill can widen it but not narrow it. A float column keeps its
  // own dtype whatever the fill, so float32 stays float32.
  switch (s) {
    case DType::F64:
    case DType::F32:
      return s;
    case DType::Bool:
      // fill_of reads a scalar for a bool column as bool, so the integer and float cases here come
      // from a Series fill: an int64 Series makes the result int64.
      return f == DType::Bool || f == DType::I64 || f == DType::I32 ? f : DType::F64;
    case DType::I64:
      return f == DType::I64 || f == DType::I32 || f == DType::Bool ? DType::I64 : DType::F64;
    case DType::I32:
      if (f == DType::I32 || f == DType::Bool) return DType::I32;
      return f == DType::I64 ? DType::I64 : DType::F64;
    case DType::Str:
    case DType::Datetime:
      return f == s ? s : DType::F64;
  }
  return DType::F64;
}

// The fill of a selection, one row when it stands for every row.
struct Fill {
  Column column;
  // The dtype the fill asks for, which can differ from that of `column`: the number 3 for an int64
  // column is stored as 3.0 in a float64 row, with int64 here.
  DType dtype;
  bool broadcast;
};

PyResult<Fill> fill_of(const PySeries& series, PyObject* other) {
  const DType s = series.column.dtype();
  // An absent or NA-like fill becomes one missing row of the series' own dtype, so select_dtype
  // keeps that dtype: blanking cells of an int64 series leaves it int64.
  if (!other || frame_index::is_na_like_py(other)) return Fill{Column::na_of(s, 1), s, true};
  if (SeriesObj* o = as_series(other)) {
    auto g = TRY(o->borrow());
    TRY(series_support::require_same_index(series, o->state));
    const DType f = o->state.column.dtype();
    // Texts and instants are filled only from their own kind, as a scalar
    // fill of another kind is refused: never silently turned into numbers.
    if (s == DType::Str && f != DType::Str)
      return host::err(Exc::TypeError, "fill for a str column must be a string (got a {} Series)", core::dtype_name(f));
    if (s == DType::Datetime && f != DType::Datetime)
      return host::err(Exc::TypeError, "fill for a datetime column must be a Timestamp or datetime string, not a {} Series",
                       core::dtype_name(f));
    return Fill{o->state.column.clone(), f, false};
  }
  series_support::FillColumn one = TRY(series_support::scalar_fill_one(other, s));
  return Fill{std::move(one.column), one.dtype, true};
}

}  // namespace

namespace series_support {

PyResult<FillColumn> scalar_fill_one(PyObject* value, DType target) {
  switch (target) {
    case DType::Bool: {
      if (is_bool_scalar(value)) return FillColumn{Column::bool_({static_cast<uint8_t>(TRY(truth(value)))}), DType::Bool};
      const auto v = host::float_or_none(value);
      if (!v) return not_a_number();
      if (*v != 0.0 && *v != 1.0) return host::err(Exc::TypeError, "fill for a bool column must be a bool (or 0/1)");
      return FillColumn{Column::bool_({static_cast<uint8_t>(*v == 1.0)}), DType::Bool};
    }
    case DType::Str: {
      if (!PyUnicode_Check(value)) return host::err(Exc::TypeError, "fill for a str column must be a string");
      const std::string_view text = TRY(host::to_str(value, "value"));
      return FillColumn{Column::str_with({std::string(text)}, {}), DType::Str};
    }
    case DType::Datetime: {
      // The kind is checked before parsing so that a number gives a TypeError, while text that
      // does not parse gives the ValueError below.
      if (!scalar::as_timestamp(value) && !PyUnicode_Check(value))
        return host::err(Exc::TypeError, "fill for a datetime column must be a Timestamp or datetime string, not a number");
      auto ns = convert::parse_ts_in_tz(value, core::Tz::naive());
      if (!ns) {
        PyErr_Clear();
        return host::err(Exc::ValueError, "fill for a datetime column must be a valid datetime string or Timestamp");
      }
      return FillColumn{Column::datetime({*ns}), DType::Datetime};
    }
    case DType::F64:
    case DType::F32:
    case DType::I64:
    case DType::I32: {
      // Comes before the float reading, since a Python bool is also an int. Marked as bool, the
      // fill lets select_dtype keep the dtype of an int or float column unchanged.
      if (is_bool_scalar(value)) return FillColumn{Column::bool_({static_cast<uint8_t>(TRY(truth(value)))}), DType::Bool};
      const auto v = host::float_or_none(value);
      if (!v) return not_a_number();
      return FillColumn{Column::f64({*v}), number_fill_dtype(*v, target)};
    }
  }
  return host::internal("internal error: entered unreachable code: unknown dtype");
}

PyResult<FillColumn> scalar_fill_col(PyObject* value, DType target, size_t n) {
  FillColumn one = TRY(scalar_fill_one(value, target));
  return FillColumn{one.column.take(std::vector<size_t>(n, 0)), one.dtype};
}

}  // namespace series_support

namespace series_transform {

PyResult<Column> select_with(const PySeries& series, std::span<const uint8_t> keep, PyObject* other) {
  // With nothing to replace, `other` is not looked at: an unsuitable fill raises no error and the
  // dtype stays, so an int64 series with the fill 2.5 remains int64.
  if (std::find(keep.begin(), keep.end(), uint8_t{0}) == keep.end()) return series.column.clone();
  Fill fill = TRY(fill_of(series, other));
  const DType out = select_dtype(series.column.dtype(), fill.dtype);
  // The operand holds a pointer to the fill's column, so `fill` must stay alive until select_op
  // returns.
  const core::Operand second{&fill.column, fill.broadcast};
  return TRY(core::select_op(core::Operand::of(series.column), keep, second, out));
}

PyResult<Column> fillna(const PySeries& series, PyObject* value, std::optional<int64_t> limit) {
  if (limit && *limit < 0) return host::err(Exc::ValueError, "limit must be >= 0");
  const Column& c = series.column;
  // This shortcut runs before the value is read, so the type of the fill is not checked when there
  // is nothing to fill.
  if ((limit && *limit == 0) || !core::has_missing(c)) return c.clone();
  if (!limit) {
    Fill fill = TRY(fill_of(series, value));
    const core::Operand second{&fill.column, fill.broadcast};
    return TRY(core::fill_missing(c, second, select_dtype(c.dtype(), fill.dtype)));
  }
  // The budget counts fills from the top of the series.
  std::vector<uint8_t> keep = core::present_mask(c);
  uint64_t left = static_cast<uint64_t>(*limit);
  for (uint8_t& k : keep) {
    if (k) continue;
    // With the budget spent, the missing cell is marked as kept and so copies itself, still
    // missing. A limit of 2 turns the mask 1 0 0 0 into 1 0 0 1.
    if (left == 0) k = 1;
    else --left;
  }
  // The limit is at least 1 and a cell is missing, so a zero remains in the mask and select_with
  // does read the fill.
  return select_with(series, keep, value);
}

PyResult<Column> fill_converted(const PySeries& series, PyObject* value) {
  Fill fill = TRY(fill_of(series, value));
  // A mask of all ones takes every cell from the series; the fill contributes its dtype and its
  // errors, so an int64 series with the fill 0.5 comes back as float64. select_with would not do
  // here, because its shortcut for such a mask returns the series in its own dtype.
  const std::vector<uint8_t> keep(series.len(), uint8_t{1});
  const core::Operand second{&fill.column, fill.broadcast};
  return TRY(core::select_op(core::Operand::of(series.column), keep, second,
                             select_dtype(series.column.dtype(), fill.dtype)));
}

PyResult<Column> interpolate(const Column& column) { return TRY(core::interpolate_linear(column)); }

PySeries dropna(const PySeries& series) {
  // One list of rows cuts both the column and the index, which keeps the values beside their
  // labels.
  const std::vector<size_t> rows = core::present_positions(series.column);
  return PySeries{series.column.take(rows), series.name, std::make_shared<core::Index>(series.index->take(rows))};
}

}  // namespace series_transform

namespace {

template <bool Missing>
PyResult<Ref> missing_mask(SeriesObj& self) {
  std::vector<uint8_t> present = core::present_mask(self.state.column);
  // Flipping the lowest bit turns present into missing, which relies on the mask holding 0 and 1
  // and nothing else.
  if constexpr (Missing)
    for (uint8_t& b : present) b ^= 1;
  return series_support::bool_series(self.state, std::move(present));
}

constexpr Sig kIsna{"isna", Borrow::Shared};
constexpr Sig kNotna{"notna", Borrow::Shared};

constexpr Sig kFillna{"fillna", Borrow::Shared, Arg<PyObject*>{"value"}, Arg<std::optional<int64_t>>{"limit"}};
PyResult<Ref> fillna(SeriesObj& self, PyObject* value, std::optional<int64_t> limit) {
  return self.state.with_column(TRY(series_transform::fillna(self.state, value, limit)));
}

template <bool Forward>
PyResult<Ref> fill_dir(SeriesObj& self) {
  return self.state.with_column(self.state.column.fill_dir(Forward));
}
constexpr Sig kFfill{"ffill", Borrow::Shared};
constexpr Sig kBfill{"bfill", Borrow::Shared};

constexpr Sig kDropna{"dropna", Borrow::Shared};
// Wrapped as a new Series with its own index rather than through with_column, because dropping
// rows can leave the result shorter than the receiver.
PyResult<Ref> dropna(SeriesObj& self) { return PySeries::wrap(series_transform::dropna(self.state)); }

constexpr Sig kInterpolate{"interpolate", Borrow::Shared};
PyResult<Ref> interpolate(SeriesObj& self) {
  return self.state.with_column(TRY(series_transform::interpolate(self.state.column)));
}

const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.method<missing_mask<true>, kIsna>(
      "Boolean mask of missing (`tarvo.NA`) values across every dtype: a float NaN, an int/bool validity\n"
      "hole, a datetime NaT.");
  b.method<missing_mask<false>, kNotna>("Boolean mask of present (non-missing) values.");
  b.method<fillna, kFillna>(
      "Fill missing cells with `value` (a scalar or a same-index Series), at most `limit` of them counted\n"
      "from the top. The fill keeps the column's type where it can: an integral fill keeps an int column\n"
      "int, a fractional fill promotes it to float; a str column fills with a string, a datetime column\n"
      "with a parsed timestamp; an incompatible fill raises `TypeError`. See `ffill` and `bfill` for\n"
      "directional filling.");
  b.method<fill_dir<true>, kFfill>("Forward-fill NaN cells from the last valid value (pandas `ffill`).");
  b.method<fill_dir<false>, kBfill>("Backward-fill NaN cells from the next valid value (pandas `bfill`).");
  b.method<dropna, kDropna>("Drop missing (NaN) elements (carries their index labels with them).");
  b.method<interpolate, kInterpolate>(
      "Linear interpolation across interior missing values (by row position, pandas `interpolate`);\n"
      "leading and trailing gaps stay missing. The result is float64.");
});

}  // namespace

}  // namespace tarvo::python
