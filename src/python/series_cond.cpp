// Conditional selection and replacement of a Series: where, mask, between,
// isin, replace and clip.
#include <bit>
#include <cmath>
#include <limits>

#include <absl/container/flat_hash_set.h>

#include "core/column/transform.hpp"
#include "core/tz.hpp"
#include "python/classes.hpp"
#include "python/coerce.hpp"
#include "python/frame_index.hpp"
#include "python/series_keys.hpp"
#include "python/series_ops.hpp"
#include "python/series_reduce.hpp"
#include "python/series_support.hpp"
#include "python/series_transform.hpp"
#include "python/timestamp_parse.hpp"

namespace tarvo::python {

using core::Column;
using core::DType;
using series::CellKey;

namespace {

// A cell key under which ints and floats of equal value meet: a float
// holding a whole number inside int64 is keyed as that integer, so 1 and
// 1.0 match while 2^53 + 1 and the float 2^53 stay apart.
CellKey numeric_key(CellKey k) {
  // Only float keys are rewritten. An integer, bool, text, datetime or missing key keeps its
  // family, so the bool True is never turned into the integer 1.
  if (k.family != CellKey::Float) return k;
  const double v = std::bit_cast<double>(k.bits);
  // NaN fails the first test because it never equals itself, and an infinity fails the range
  // tests. The range must be checked before the cast, since converting a double outside int64 is
  // undefined; the upper bound is strict because 2^63 itself does not fit. So 3.0 becomes the
  // integer key 3, while 2.5 keeps its float key.
  if (std::trunc(v) == v && v >= -core::kTwo63 && v < core::kTwo63)
    return {CellKey::Int, static_cast<uint64_t>(static_cast<int64_t>(v)), {}};
  return k;
}

// Both sides of a match must be keyed through here. With the raw typed keys, an integer 1 and a
// float 1.0 would sit in different families and never meet.
CellKey key_at(const Column& c, size_t row) { return numeric_key(series::typed_cell_key(c, row)); }

// NumPy's bool scalar does not derive from Python's bool, so it is recognised by its type name,
// which differs between NumPy releases.
bool is_bool_scalar(PyObject* o) {
  if (PyBool_Check(o)) return true;
  std::string_view tn = Py_TYPE(o)->tp_name;
  return tn == "numpy.bool" || tn == "numpy.bool_";
}

// One Python scalar as a one-row column written into a column of `dtype`:
// a missing marker gives a missing cell; numbers for the numeric dtypes
// (ints that do not convert fall back to a float, which the write checks),
// bools, instants and texts for their own dtypes.
PyResult<Column> value_cell(PyObject* value, DType dtype) {
  // Tested before the dtype switch, so None gives a missing cell in a bool or text column instead
  // of failing that dtype's type check.
  if (frame_index::is_na_like_py(value)) return Column::na_of(dtype, 1);
  switch (dtype) {
    case DType::F64:
    case DType::F32: {
      const auto v = host::float_or_none(value);
      if (!v) return host::err(Exc::TypeError, "expected a number");
      if (dtype == DType::F64) return Column::f64({*v});
      return TRY(Column::f64({*v}).cast(DType::F32));  // the core narrows past float32's range to infinity
    }
    case DType::Bool: {
      // PyObject_IsTrue takes nearly any object, so without this check a text such as "no" would
      // be stored as True.
      if (!is_bool_scalar(value)) return host::err(Exc::TypeError, "expected a bool");
      const int t = PyObject_IsTrue(value);
      // A negative result means the truth test itself raised, and that Python exception is passed
      // on.
      if (t < 0) return host::python_error();
      return Column::bool_({static_cast<uint8_t>(t != 0)});
    }
    case DType::I64:
    case DType::I32: {
      // The integer reading is tried first, because going through a double would round integers
      // beyond 2^53.
      if (const auto v = host::strict_int64_or_none(value)) {
        // An integer too wide for int32, such as 3000000000, is not narrowed here. It goes on as
        // an int64 cell, so its value reaches the write intact.
        if (dtype == DType::I32 && *v >= std::numeric_limits<int32_t>::min() && *v <= std::numeric_limits<int32_t>::max())
          return Column::i32({static_cast<int32_t>(*v)});
        return Column::i64({*v});
      }
      const auto v = host::float_or_none(value);
      if (!v) return host::err(Exc::TypeError, "expected a number");
      return Column::f64({*v});
    }
    case DType::Datetime:
      return Column::datetime({TRY(convert::parse_ts_in_tz(value, core::Tz::naive()))});
    case DType::Str: {
      if (!PyUnicode_Check(value)) return host::err(Exc::TypeError, "expected a string");
      const std::string_view text = TRY(host::to_str(value, "value"));
      return Column::str_with({std::string(text)}, {});
    }
  }
  return host::internal("internal error: entered unreachable code: unknown dtype");
}

// The column as floats: its own float64 buffer, or a converted copy.
std::span<const double> floats(const Column& c, std::vector<double>& own) {
  // For float64 the span points into the column itself and `own` stays untouched; otherwise it
  // points into `own`. Both the column and `own` must therefore outlive the result.
  if (const auto* f = std::get_if<Column::F64>(&c.data)) return f->values.view();
  own = c.to_f64_vec();
  return own;
}

}  // namespace

namespace series_transform {

PyResult<Column> select_where(const PySeries& series, const PySeries& cond, PyObject* other, bool invert) {
  const Column& c = cond.column;
  if (c.dtype() != DType::Bool)
    return host::err(Exc::TypeError, "where/mask: `cond` must be a boolean Series, got {}", core::dtype_name(c.dtype()));
  std::vector<uint8_t> keep = TRY(series_support::bool_mask_vec(c));
  // Only the lengths are compared. The index of `cond` is not consulted, so its rows apply to the
  // series by position.
  if (keep.size() != series.len())
    return host::err(Exc::ValueError, "Array conditional must be same shape as self ({} != {})", keep.size(),
                     series.len());
  // mask is where with the flags flipped: keep flags 1, 0, 1 become 0, 1, 0, and the same
  // selection then runs.
  if (invert)
    for (uint8_t& k : keep) k = !k;
  return select_with(series, keep, other);
}

PyResult<Column> between(const Column& column, double left, double right, std::string_view inclusive) {
  TRY(series_reduce::require_numeric(column));
  // Left unset here because each accepted spelling below sets both flags and any other text
  // returns an error before they are read.
  bool lo_closed, hi_closed;
  if (inclusive == "both") lo_closed = hi_closed = true;
  else if (inclusive == "left") lo_closed = true, hi_closed = false;
  else if (inclusive == "right") lo_closed = false, hi_closed = true;
  else if (inclusive == "neither") lo_closed = hi_closed = false;
  else
    return host::err(Exc::ValueError, "between: inclusive must be 'both', 'left', 'right' or 'neither', got \"{}\"",
                     inclusive);
  std::vector<double> own;
  const std::span<const double> v = floats(column, own);
  // A missing cell reads NaN, for which every comparison is false.
  std::vector<uint8_t> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const double x = v[i];
    // With bounds 1 and 3 and inclusive "left", 1 gives True and 3 gives False. When left is
    // greater than right no value can pass both tests, so the result is all False rather than an
    // error.
    out[i] = (lo_closed ? x >= left : x > left) && (hi_closed ? x <= right : x < right);
  }
  return Column::bool_(std::move(out));
}

PyResult<Column> isin(const Column& column, PyObject* values) {
  const Column wanted = TRY(coerce::pyany_to_column(values));
  absl::flat_hash_set<CellKey> keys;
  // Missing entries of `values` are left out, so a None in the list does not select missing cells.
  // Repeated entries collapse into one key.
  for (size_t i = 0; i < wanted.len(); ++i)
    if (wanted.is_valid(i)) keys.insert(key_at(wanted, i));
  const size_t n = column.len();
  std::vector<uint8_t> out(n);
  // With no keys the zero-filled result already says False for each row. Otherwise validity is
  // tested first, so a missing cell is False; for wanted values 1.0 and 2.5, an integer column 1,
  // 3, missing gives True, False, False.
  if (!keys.empty())
    for (size_t i = 0; i < n; ++i) out[i] = column.is_valid(i) && keys.contains(key_at(column, i));
  return Column::bool_(std::move(out));
}

PyResult<Column> replace(const Column& column, PyObject* to_replace, PyObject* value) {
  // Read as a comparison scalar: None and NA are no stand-ins for missing
  // cells here (a float NaN is, for a numeric column).
  const Column target = TRY(series_support::cmp_scalar_one(to_replace, column.dtype()));
  // Converted before the search, so an unsuitable `value` is an error even when no cell matches.
  const Column cell = TRY(value_cell(value, column.dtype()));
  const bool missing = !target.is_valid(0);
  const CellKey want = key_at(target, 0);
  std::vector<size_t> rows;
  for (size_t i = 0, n = column.len(); i < n; ++i) {
    const bool present = column.is_valid(i);
    // A missing target selects the missing cells and ignores `want`; a present target selects
    // present cells with an equal key. Replacing 1 in 1, 2, 1 collects rows 0 and 2.
    if (missing ? !present : present && key_at(column, i) == want) rows.push_back(i);
  }
  if (rows.empty()) return column.clone();
  // The one-row cell is written to every collected row of a new column; the input is const and
  // keeps its values.
  return TRY(column.scatter(rows, cell));
}

PyResult<Column> clip(const Column& column, std::optional<double> lower, std::optional<double> upper) {
  return TRY(core::clip(column, lower, upper));
}

}  // namespace series_transform

namespace {

// One body serves both methods: the flag is false for where and true for mask.
template <bool Invert>
PyResult<Ref> where(SeriesObj& self, SeriesArg cond, std::optional<PyObject*> other) {
  // The signature's shared borrow covers only self. This guard holds `cond` as well, and must live
  // until the selection has read its column.
  auto g = TRY(cond.obj->borrow());
  // An omitted `other` travels on as a null pointer, which keeps it distinct from an explicitly
  // passed None.
  return self.state.with_column(
      TRY(series_transform::select_where(self.state, cond.obj->state, other.value_or(nullptr), Invert)));
}
constexpr Sig kWhere{"where", Borrow::Shared, Arg<SeriesArg>{"cond"}, Arg<std::optional<PyObject*>>{"other"}};
constexpr Sig kMask{"mask", Borrow::Shared, Arg<SeriesArg>{"cond"}, Arg<std::optional<PyObject*>>{"other"}};

constexpr Sig kBetween{"between", Borrow::Shared, Arg<double>{"left"}, Arg<double>{"right"},
                       Arg<std::string_view>{"inclusive", "both"}};
PyResult<Ref> between(SeriesObj& self, double left, double right, std::string_view inclusive) {
  return self.state.with_column(TRY(series_transform::between(self.state.column, left, right, inclusive)));
}

constexpr Sig kIsin{"isin", Borrow::Shared, Arg<PyObject*>{"values"}};
PyResult<Ref> isin(SeriesObj& self, PyObject* values) {
  return self.state.with_column(TRY(series_transform::isin(self.state.column, values)));
}

constexpr Sig kReplace{"replace", Borrow::Shared, Arg<PyObject*>{"to_replace"}, Arg<PyObject*>{"value"}};
PyResult<Ref> replace(SeriesObj& self, PyObject* to_replace, PyObject* value) {
  return self.state.with_column(TRY(series_transform::replace(self.state.column, to_replace, value)));
}

constexpr Sig kClip{"clip", Borrow::Shared, Arg<std::optional<double>>{"lower"}, Arg<std::optional<double>>{"upper"}};
PyResult<Ref> clip(SeriesObj& self, std::optional<double> lower, std::optional<double> upper) {
  return self.state.with_column(TRY(series_transform::clip(self.state.column, lower, upper)));
}

// Each method pairs a function with its signature, whose arguments must stay in the order and
// types of the function's parameters after self.
const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.method<where<false>, kWhere>(
      "Keep self where `cond` is True, else take `other` (default NaN, a missing value). `cond` is a boolean\n"
      "Series matched by position; `other` is a scalar or a same-index Series.");
  b.method<where<true>, kMask>("The inverse of `where`: replace self where `cond` is True with `other`.");
  b.method<between, kBetween>(
      "Range membership as a bool Series; `inclusive` chooses the closed bounds among 'both', 'left',\n"
      "'right' and 'neither'. A missing cell is False.");
  b.method<isin, kIsin>("Element-wise membership in `values` as a bool Series; a missing cell is False.");
  b.method<replace, kReplace>(
      "Replace every cell equal to `to_replace` with `value`, dtype-preserving; a value of a type that cannot\n"
      "match or go into the column is an error.");
  b.method<clip, kClip>(
      "Values clipped into [lower, upper], either bound optional; dtype-preserving, NaN stays NaN, an int\n"
      "column with a non-integral bound is promoted to float.");
});

}  // namespace

}  // namespace tarvo::python
