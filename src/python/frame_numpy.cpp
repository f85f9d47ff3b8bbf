// A whole frame into NumPy: to_numpy builds a fresh 2-D array by a fixed
// decision matrix over the column kinds and the requested dtype; fill_into
// writes the values as floats into an array the caller allocated once.
//
// The numeric matrices are written straight into the array NumPy allocates
// (one copy of the data), a block of rows at a time so the row-major output
// stays in cache while every column is read once, front to back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/overloaded.hpp"
#include "python/classes.hpp"
#include "python/coerce.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"
#include "python/frame_columns.hpp"
#include "python/host/numpy.hpp"

namespace tarvo::python {
namespace {

using convert::StrList;
using core::Column;
using core::DType;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The visible rows of a frame as a row range of its physical columns, so
// nothing is sliced or copied before the export itself.
struct Rows {
  const std::vector<Column>& columns;
  size_t start;
  size_t len;
};

Rows visible_rows(const PyDataFrame& f) { return Rows{f.frame.columns(), f.visible_start(), f.visible_len()}; }

// ---- one column's values, row by row ----------------------------------------

// Stores `v` at `p` (byte addresses: NumPy allows unaligned strides).
template <class T>
inline void store(char* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

// Raw reads for the hot loops: the storage address taken once, so stores
// through the output (which may alias anything) force no reloads.
struct Valid {
  const uint64_t* words = nullptr;  // null: every row valid
  bool operator()(size_t i) const { return !words || ((words[i >> 6] >> (i & 63)) & 1u); }
};
inline Valid valid_of(const core::Validity& v) { return Valid{v.present() ? v.bitmap()->words.data() : nullptr}; }

// Rows [from, from + count) of the column in the float view (NaN for every
// missing row and for str), the j-th written to dst + j * stride.
template <class Out>
void put_float(const Column& c, size_t from, size_t count, char* dst, ptrdiff_t stride) {
  auto put = [&](auto&& value) {
    char* p = dst;
    for (size_t i = from, e = from + count; i < e; ++i, p += stride) store<Out>(p, static_cast<Out>(value(i)));
  };
  std::visit(core::overloaded{
                 [&](const Column::F64& d) { put([v = d.values.data()](size_t i) { return v[i]; }); },
                 [&](const Column::F32& d) {
                   put([v = d.values.data()](size_t i) { return static_cast<double>(v[i]); });
                 },
                 [&](const Column::Bool& d) {
                   put([v = d.values.data(), ok = valid_of(d.validity)](size_t i) {
                     return ok(i) ? (v[i] ? 1.0 : 0.0) : kNaN;
                   });
                 },
                 [&](const Column::I64& d) {
                   put([v = d.values.data(), ok = valid_of(d.validity)](size_t i) {
                     return ok(i) ? static_cast<double>(v[i]) : kNaN;
                   });
                 },
                 [&](const Column::I32& d) {
                   put([v = d.values.data(), ok = valid_of(d.validity)](size_t i) {
                     return ok(i) ? static_cast<double>(v[i]) : kNaN;
                   });
                 },
                 [&](const Column::Datetime& d) {
                   put([v = d.values.data()](size_t i) { return v[i] == core::kNaT ? kNaN : static_cast<double>(v[i]); });
                 },
                 [&](const Column::Str&) { put([](size_t) { return kNaN; }); },
             },
             c.data);
}

// The int64 channel: floats truncated toward zero and saturated (NaN 0),
// bool 1/0, ints and instants as stored; validity is not consulted.
void put_i64(const Column& c, size_t from, size_t count, char* dst, ptrdiff_t stride) {
  auto put = [&](auto&& value) {
    char* p = dst;
    for (size_t i = from, e = from + count; i < e; ++i, p += stride) store<int64_t>(p, value(i));
  };
  std::visit(core::overloaded{
                 [&](const Column::F64& d) {
                   put([v = d.values.data()](size_t i) { return core::saturating_f64_to_i64(v[i]); });
                 },
                 [&](const Column::F32& d) {
                   put([v = d.values.data()](size_t i) { return core::saturating_f64_to_i64(v[i]); });
                 },
                 [&](const Column::Bool& d) {
                   put([v = d.values.data()](size_t i) { return static_cast<int64_t>(v[i] != 0); });
                 },
                 [&](const Column::I64& d) { put([v = d.values.data()](size_t i) { return v[i]; }); },
                 [&](const Column::I32& d) {
                   put([v = d.values.data()](size_t i) { return static_cast<int64_t>(v[i]); });
                 },
                 [&](const Column::Datetime& d) { put([v = d.values.data()](size_t i) { return v[i]; }); },
                 [&](const Column::Str&) { put([](size_t) { return int64_t{0}; }); },
             },
             c.data);
}

// The row-major output is built a block of rows at a time in a small
// staging buffer that stays in cache (each column is read front to back),
// then each block is handed to `emit(first row, rows, staged bytes)`.
// Writing columns straight into a large row-major array would revisit every
// cache line of it once per column.
template <class Stage, class Emit>
void by_row_blocks(size_t rows, size_t row_bytes, Stage&& stage, Emit&& emit) {
  constexpr size_t kStageBytes = size_t{16} << 10;
  if (rows == 0 || row_bytes == 0) return;
  const size_t block = std::max<size_t>(1, kStageBytes / row_bytes);
  std::vector<char> buf(std::min(rows, block) * row_bytes);
  for (size_t r0 = 0; r0 < rows; r0 += block) {
    const size_t n = std::min(rows - r0, block);
    stage(r0, n, buf.data());
    emit(r0, n, buf.data());
  }
}

// ---- arrays -------------------------------------------------------------------------

char* data_of(const Ref& a) { return static_cast<char*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(a.get()))); }

// The float64 matrix (typenum NPY_FLOAT64) or the int64 channel (NPY_INT64,
// or NPY_DATETIME for the same values as instants).
PyResult<Ref> numeric_matrix(const Rows& rows, int typenum) {
  const size_t w = rows.columns.size();
  Ref a = TRY(convert::new_2d_array(typenum, rows.len, w));
  char* base = data_of(a);
  const size_t row_bytes = w * 8;
  by_row_blocks(
      rows.len, row_bytes,
      [&](size_t r0, size_t n, char* stage) {
        for (size_t k = 0; k < w; ++k) {
          const Column& c = rows.columns[k];
          if (typenum == NPY_FLOAT64) put_float<double>(c, rows.start + r0, n, stage + k * 8, static_cast<ptrdiff_t>(row_bytes));
          else put_i64(c, rows.start + r0, n, stage + k * 8, static_cast<ptrdiff_t>(row_bytes));
        }
      },
      [&](size_t r0, size_t n, const char* stage) { std::memcpy(base + r0 * row_bytes, stage, n * row_bytes); });
  return a;
}

// One Python object per cell (scalar_to_py: NA for a missing int, bool or
// str cell and for NaT, a float NaN for a float one).
PyResult<Ref> object_matrix(const Rows& rows) {
  const size_t w = rows.columns.size();
  Ref a = TRY(convert::new_2d_array(NPY_OBJECT, rows.len, w));
  auto** out = reinterpret_cast<PyObject**>(data_of(a));
  for (size_t r = 0; r < rows.len; ++r)
    for (size_t k = 0; k < w; ++k) out[r * w + k] = TRY(convert::scalar_to_py(rows.columns[k], rows.start + r)).release();
  return a;
}

// valid(r) for rows [start, start + len) of the column, one dispatch per column.
template <class F>
void each_valid(const Column& c, size_t start, size_t len, F&& f) {
  std::visit(core::overloaded{
                 [&](const Column::F64& d) { for (size_t r = 0; r < len; ++r) f(r, !std::isnan(d.values[start + r])); },
                 [&](const Column::F32& d) { for (size_t r = 0; r < len; ++r) f(r, !std::isnan(d.values[start + r])); },
                 [&](const Column::Datetime& d) {
                   for (size_t r = 0; r < len; ++r) f(r, d.values[start + r] != core::kNaT);
                 },
                 [&](const auto& d) { for (size_t r = 0; r < len; ++r) f(r, d.validity.is_valid(start + r)); },
             },
             c.data);
}

bool has_missing(const Column& c, size_t start, size_t len) {
  if (start == 0 && len == c.len()) return c.null_count() > 0;
  bool any = false;
  each_valid(c, start, len, [&](size_t, bool valid) { any |= !valid; });
  return any;
}

// True where a cell is missing; built only when some visible column has a
// missing row.
PyResult<std::optional<Ref>> missing_mask_2d(const Rows& rows) {
  const bool any = std::any_of(rows.columns.begin(), rows.columns.end(),
                               [&](const Column& c) { return has_missing(c, rows.start, rows.len); });
  if (!any) return std::nullopt;
  const size_t w = rows.columns.size();
  Ref a = TRY(convert::new_2d_array(NPY_BOOL, rows.len, w));
  auto* out = reinterpret_cast<npy_bool*>(data_of(a));
  for (size_t k = 0; k < w; ++k)
    each_valid(rows.columns[k], rows.start, rows.len, [&](size_t r, bool valid) { out[r * w + k] = valid ? 0 : 1; });
  return std::optional<Ref>(std::move(a));
}

// arr[mask] = value when both are there.
PyResult<Ref> fill_na_2d(Ref array, const std::optional<Ref>& mask, std::optional<PyObject*> value) {
  if (mask && value && PyObject_SetItem(array.get(), mask->get(), *value) < 0) return host::python_error();
  return array;
}

PyResult<Ref> astype(const Ref& array, std::string_view dtype) {
  return host::new_ref(
      PyObject_CallMethod(array.get(), "astype", "s#", dtype.data(), static_cast<Py_ssize_t>(dtype.size())));
}

// numpy.dtype(text).kind; NumPy's own error for a text it does not understand.
PyResult<char> dtype_kind(std::string_view dtype) {
  TRY(host::numpy_api());
  Ref text = TRY(host::py_str(dtype));
  PyArray_Descr* descr = nullptr;
  if (!PyArray_DescrConverter(text.get(), &descr)) return host::python_error();
  const char kind = descr->kind;
  Py_DECREF(descr);
  return kind;
}

bool is_numeric_dtype(DType d) { return d != DType::Str && d != DType::Datetime; }

// ---- to_numpy ---------------------------------------------------------------------------

PyResult<Ref> with_dtype(const Rows& rows, std::string_view dtype, std::optional<PyObject*> na_value,
                         const std::optional<Ref>& mask) {
  if (dtype == "object" || dtype == "O") return fill_na_2d(TRY(object_matrix(rows)), mask, na_value);
  for (const Column& c : rows.columns)
    if (c.dtype() == DType::Str)
      return host::err(Exc::ValueError, "cannot convert a string column to {}; use dtype='object' to keep strings",
                       dtype);
  const char kind = TRY(dtype_kind(dtype));
  if (kind == 'f' || kind == 'c') {
    Ref m = TRY(fill_na_2d(TRY(numeric_matrix(rows, NPY_FLOAT64)), mask, na_value));
    return astype(m, dtype);
  }
  if (!na_value && (kind == 'i' || kind == 'u')) {
    for (const Column& c : rows.columns) {
      if (c.dtype() == DType::Datetime) continue;  // NaT exports as the minimum int64
      if (has_missing(c, rows.start, rows.len))
        return host::err(Exc::ValueError,
                         "cannot convert a frame with missing values to integer NumPy dtype '{}' (an NA has no "
                         "integer representation) \u2014 pass na_value=, or use a float dtype",
                         dtype);
    }
  }
  Ref m = TRY(fill_na_2d(TRY(numeric_matrix(rows, NPY_INT64)), mask, na_value));
  return astype(m, dtype);
}

constexpr Sig kToNumpy{"to_numpy", Borrow::Shared, Arg<std::optional<std::string_view>>{"dtype"},
                       Arg<std::optional<PyObject*>>{"na_value"}};
PyResult<Ref> to_numpy(FrameObj& self, std::optional<std::string_view> dtype, std::optional<PyObject*> na_value) {
  TRY(self.state.stale_guard());
  const Rows rows = visible_rows(self.state);
  std::optional<Ref> mask;
  if (na_value) mask = TRY(missing_mask_2d(rows));
  if (dtype) return with_dtype(rows, *dtype, na_value, mask);

  const bool all_numeric =
      std::all_of(rows.columns.begin(), rows.columns.end(), [](const Column& c) { return is_numeric_dtype(c.dtype()); });
  if (all_numeric) return fill_na_2d(TRY(numeric_matrix(rows, NPY_FLOAT64)), mask, na_value);
  const bool all_datetime = std::all_of(rows.columns.begin(), rows.columns.end(),
                                        [](const Column& c) { return c.dtype() == DType::Datetime; });
  if (all_datetime) return fill_na_2d(TRY(numeric_matrix(rows, NPY_DATETIME)), mask, na_value);
  return fill_na_2d(TRY(object_matrix(rows)), mask, na_value);
}

// ---- fill_into -------------------------------------------------------------------------

// Whether [a, a + an) and [b, b + bn) share a byte.
bool overlaps(const char* a, size_t an, const void* b, size_t bn) {
  const auto* bb = static_cast<const char*>(b);
  return an > 0 && bn > 0 && a < bb + bn && bb < a + an;
}

// The bytes of a column's storage (str columns never get this far).
std::pair<const void*, size_t> storage_of(const Column& c) {
  return std::visit([](const auto& d) -> std::pair<const void*, size_t> {
    using D = std::decay_t<decltype(d)>;
    if constexpr (std::is_same_v<D, Column::Str>) return {nullptr, 0};
    else return {d.values.data(), d.values.size() * sizeof(*d.values.data())};
  }, c.data);
}

// The byte span a 2-D array's elements occupy, from its strides.
std::pair<const char*, size_t> extent_of(PyArrayObject* a) {
  const char* lo = PyArray_BYTES(a);
  const char* hi = lo;
  if (PyArray_SIZE(a) == 0) return {lo, 0};
  for (int d = 0; d < PyArray_NDIM(a); ++d) {
    const npy_intp step = PyArray_STRIDE(a, d) * (PyArray_DIM(a, d) - 1);
    if (step < 0) lo += step;
    else hi += step;
  }
  return {lo, static_cast<size_t>(hi - lo) + static_cast<size_t>(PyArray_ITEMSIZE(a))};
}

PyResult<void> check_fill_shape(PyArrayObject* out, size_t rows, size_t cols) {
  const auto r = static_cast<size_t>(PyArray_DIM(out, 0));
  const auto c = static_cast<size_t>(PyArray_DIM(out, 1));
  if (r == rows && c == cols) return {};
  return host::err(Exc::ValueError, "fill_into: `out` shape [{}, {}] does not match the frame's ({}, {})", r, c, rows,
                   cols);
}

constexpr Sig kFillInto{"fill_into", Borrow::Shared, Arg<PyObject*>{"out"}, Arg<std::optional<StrList>>{"columns"}};
PyResult<Ref> fill_into(FrameObj& self, PyObject* out, std::optional<StrList> columns) {
  const PyDataFrame& f = self.state;
  TRY(f.stale_guard());
  const Rows rows = visible_rows(f);

  std::vector<size_t> picked;
  if (columns) {
    picked = TRY(resolve_column_names(f.frame, columns->items));
  } else {
    picked.resize(rows.columns.size());
    for (size_t k = 0; k < picked.size(); ++k) picked[k] = k;
  }
  for (size_t pos : picked)
    if (rows.columns[pos].dtype() == DType::Str)
      return host::err(Exc::ValueError,
                       "fill_into: column \"{}\" is a string column (no float value) \u2014 exclude it via columns=",
                       f.frame.names()[pos]);

  TRY(host::numpy_api());
  auto not_an_out = [] {
    return host::err(Exc::TypeError, "fill_into: `out` must be a float32 or float64 2-D NumPy array");
  };
  if (!PyArray_Check(out)) return not_an_out();
  auto* arr = reinterpret_cast<PyArrayObject*>(out);
  if (PyArray_NDIM(arr) != 2) return not_an_out();
  auto equiv = [&](int typenum) {
    PyArray_Descr* want = PyArray_DescrFromType(typenum);
    const bool same = PyArray_EquivTypes(PyArray_DESCR(arr), want);
    Py_DECREF(want);
    return same;
  };
  const bool f32 = equiv(NPY_FLOAT32);
  if (!f32 && !equiv(NPY_FLOAT64)) return not_an_out();

  if (!PyArray_ISWRITEABLE(arr)) return host::err(Exc::ValueError, "fill_into: `out` is read-only; pass a writeable array");
  // A target lent out of the frame's own storage would be written while it
  // is read, and behind the back of every holder that shares it.
  const auto [lo, span] = extent_of(arr);
  for (size_t pos : picked) {
    const auto [p, n] = storage_of(rows.columns[pos]);
    if (overlaps(lo, span, p, n))
      return host::err(Exc::ValueError,
                       "fill_into: `out` borrows the memory of the frame's column \"{}\"; pass an array of its own",
                       f.frame.names()[pos]);
  }
  TRY(check_fill_shape(arr, rows.len, picked.size()));

  // Staged a block of rows at a time as in to_numpy, then laid into `out`
  // along its strides (one copy of the block when `out` is C-contiguous).
  char* base = PyArray_BYTES(arr);
  const ptrdiff_t row_stride = PyArray_STRIDE(arr, 0);
  const ptrdiff_t col_stride = PyArray_STRIDE(arr, 1);
  const size_t item = f32 ? 4 : 8;
  const size_t w = picked.size();
  const size_t row_bytes = w * item;
  const bool c_order = col_stride == static_cast<ptrdiff_t>(item) && row_stride == static_cast<ptrdiff_t>(row_bytes);
  by_row_blocks(
      rows.len, row_bytes,
      [&](size_t r0, size_t n, char* stage) {
        for (size_t k = 0; k < w; ++k) {
          const Column& c = rows.columns[picked[k]];
          if (f32) put_float<float>(c, rows.start + r0, n, stage + k * item, static_cast<ptrdiff_t>(row_bytes));
          else put_float<double>(c, rows.start + r0, n, stage + k * item, static_cast<ptrdiff_t>(row_bytes));
        }
      },
      [&](size_t r0, size_t n, const char* stage) {
        if (c_order) {
          std::memcpy(base + r0 * row_bytes, stage, n * row_bytes);
          return;
        }
        for (size_t r = 0; r < n; ++r) {
          char* dst = base + static_cast<ptrdiff_t>(r0 + r) * row_stride;
          for (size_t k = 0; k < w; ++k)
            std::memcpy(dst + static_cast<ptrdiff_t>(k) * col_stride, stage + r * row_bytes + k * item, item);
        }
      });
  return host::none();
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<to_numpy, kToNumpy>(
      "The visible rows as a fresh 2-D NumPy array (rows x columns, C order; the index is not exported).\n"
      "\n"
      "`to_numpy` is an export boundary: an explicit `dtype` is honoured per cell, like pandas.\n"
      "\n"
      "| columns                   | dtype=None     | \"object\" / \"O\"  | float dtype        | other dtype              |\n"
      "|---------------------------|----------------|-----------------|--------------------|--------------------------|\n"
      "| numeric and bool only     | float64        | object cells    | float64, cast      | exact int64, cast        |\n"
      "| datetime only             | datetime64[ns] | Timestamp / NA  | epoch ns as double | exact epoch ns (NaT=min) |\n"
      "| numeric mixed w/ datetime | object cells   | object cells    | float64, cast      | exact int64, cast        |\n"
      "| any str column            | object cells   | strings kept    | ValueError         | ValueError               |\n"
      "\n"
      "\"object\" is always lossless. An integer dtype takes the exact int64 channel, so datetimes never pass\n"
      "through double; it is refused over missing values (NaT aside) unless `na_value` is given, which fills\n"
      "every missing cell. A float dtype (NumPy kind 'f' or 'c') is the caller's opt-in lossy export. A str\n"
      "column rejects every numeric dtype: use dtype='object'.");
  b.method<fill_into, kFillInto>(
      "Write the values in place into a caller-preallocated 2-D NumPy array: the zero-allocation feature\n"
      "export of a windowed frame. `out` must be a float32 or float64 array of shape (rows of the frame, k),\n"
      "k the number of selected columns; each cell is the column value cast to the array dtype, a missing\n"
      "cell becoming NaN. Unlike `to_numpy` the same buffer is reused across calls. `columns` defaults to\n"
      "every column; a string column raises.");
});

}  // namespace
}  // namespace tarvo::python
