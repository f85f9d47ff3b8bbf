// Python values to core columns. `pyany_to_column` tries the readings in a
// fixed order and the first that yields a column or an error decides:
// masked triple, Series, datetime-like, 1-D NumPy array, then the sequence
// readings (bool, int64, list checks, float64, str, their optional forms),
// then NA items, then the final TypeError.
#include "python/coerce.hpp"
#include "core/pages.hpp"

#include <datetime.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/text.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/frame_index.hpp"
#include "python/host/numpy.hpp"
#include "python/scalar.hpp"
#include "python/series.hpp"
#include "python/timestamp_parse.hpp"

namespace tarvo::python::coerce {

// Walks the method resolution order and compares each class's tp_name, so a subclass of
// numpy.ndarray matches as well. Types written in C carry a dotted name there ("numpy.ndarray"),
// while a class made by a Python class statement has its bare name ("MaskedArray"), so the caller
// must pass the form that fits.
bool has_type_named(PyObject* o, std::string_view name) {
  PyObject* mro = Py_TYPE(o)->tp_mro;
  // A type that has not been readied has no resolution order yet; its own name is then the one
  // thing to compare.
  if (!mro) return std::string_view(Py_TYPE(o)->tp_name) == name;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i)
    if (std::string_view(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))->tp_name) == name) return true;
  return false;
}

namespace {

using core::Column;
using core::DType;

constexpr std::string_view kNotAColumn =
    "column values must be a 1-D numeric array, a list of numbers, or a list of strings";

std::unexpected<host::PyErr> not_a_column() { return host::err(Exc::TypeError, "{}", kNotAColumn); }

// ---- one item -------------------------------------------------------------------
// Each reading gives nullopt when the item does not convert; the error of a
// failed conversion is discarded.

bool is_numpy_bool(PyObject* o) {
  // NumPy 2 names its scalar type "numpy.bool" and NumPy 1 names it "numpy.bool_", so both
  // spellings are accepted.
  std::string_view tn = Py_TYPE(o)->tp_name;
  return tn == "numpy.bool" || tn == "numpy.bool_";
}

// Strict on purpose of the later readings: the ints 1 and 0 are not bools here, so [1, 0] fails
// this reading and becomes an int64 column.
std::optional<bool> read_bool(PyObject* o) {
  if (o == Py_True) return true;
  if (o == Py_False) return false;
  if (!is_numpy_bool(o)) return std::nullopt;
  const int t = PyObject_IsTrue(o);
  // A negative answer means an exception is pending. It has to be cleared, or a later
  // PyErr_Occurred() test would take it for its own failure.
  if (t < 0) {
    PyErr_Clear();
    return std::nullopt;
  }
  return t == 1;
}

// int, bool and objects with __index__, within int64.
std::optional<int64_t> read_i64(PyObject* o) {
  // Floats are turned away before the __index__ test, float subclasses such as numpy.float64
  // included, so 2.0 is left to the float64 reading. bool is a subclass of int and passes: [True,
  // 2] fails read_bool at 2 and is then read here as 1, 2.
  if (!PyLong_Check(o) && (PyFloat_Check(o) || !PyIndex_Check(o))) return std::nullopt;
  const long long v = PyLong_AsLongLong(o);
  // -1 is both a valid result and the error marker, so the pending exception tells them apart. An
  // int beyond int64 ends here as nullopt.
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return static_cast<int64_t>(v);
}

// float and its subclasses, int, objects with __float__ or __index__; never
// a complex number, whose float conversion drops the imaginary part.
std::optional<double> read_f64(PyObject* o) {
  // Plain floats skip the slot checks below and cannot fail.
  if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
  PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
  // Objects without a float or index slot, such as str and None, are rejected here without raising
  // and clearing an exception for each item.
  if (!PyFloat_Check(o) && !PyLong_Check(o) && (!nb || !(nb->nb_float || nb->nb_index))) return std::nullopt;
  // Both tests are needed: numpy.complex128 derives from Python's complex, but numpy.complex64
  // derives from numpy.complexfloating alone.
  if (!PyFloat_Check(o) && !PyLong_Check(o) &&
      (PyComplex_Check(o) || has_type_named(o, "numpy.complexfloating")))
    return std::nullopt;
  // This can still fail after the slot checks, for example for an int too large for a double or a
  // __float__ that raises.
  const double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

// The view points into the UTF-8 form cached inside the str object, so it is valid only while that
// object is alive. Text with lone surrogates has no UTF-8 form and gives nullopt.
std::optional<std::string_view> read_str(PyObject* o) {
  if (!PyUnicode_Check(o)) return std::nullopt;
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(o, &n);
  if (!p) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string_view(p, static_cast<size_t>(n));
}

// ---- sequences ---------------------------------------------------------------------

// The items of a sequence (never a str). Items are read by position with
// the length checked each time and a reference held while converting, so
// Python code that changes a list during a conversion cannot make a read
// go out of bounds.
class Items {
 public:
  static PyResult<std::optional<Items>> of(PyObject* value) {
    // A str passes PySequence_Check and would otherwise be read as one text per character.
    if (PyUnicode_Check(value) || !PySequence_Check(value)) return std::nullopt;
    // For a list or tuple this returns the same object with a new reference, so later changes to a
    // list show through size() and at(). Other sequences are first copied into a new list.
    Ref seq = Ref::steal(PySequence_Fast(value, ""));
    if (!seq) {
      PyErr_Clear();
      return std::nullopt;
    }
    return Items(std::move(seq));
  }
  size_t size() const { return static_cast<size_t>(PySequence_Fast_GET_SIZE(seq_.get())); }
  Ref at(size_t i) const { return Ref::borrow(PySequence_Fast_GET_ITEM(seq_.get(), static_cast<Py_ssize_t>(i))); }

  // Every item read by `read` (T or nullopt per item); nullopt at the first
  // item that does not convert. `None` is an absent value when `optional`.
  template <class T, class Read>
  std::optional<std::vector<std::optional<T>>> read_optional(Read read) const {
    std::vector<std::optional<T>> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i) {
      Ref item = at(i);
      if (item.get() == Py_None) {
        out.emplace_back(std::nullopt);
        continue;
      }
      // The first unconvertible item abandons the whole reading, and the values gathered so far
      // are dropped, so the caller can start the next reading from the first item.
      auto v = read(item.get());
      if (!v) return std::nullopt;
      out.emplace_back(T(*v));
    }
    return out;
  }
  // None gets no special treatment here, so it fails with the readers of this file. An empty
  // sequence succeeds with an empty vector, which is why pyany_to_column tests for emptiness
  // separately.
  template <class T, class Read>
  std::optional<std::vector<T>> read_all(Read read) const {
    std::vector<T> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i) {
      Ref item = at(i);
      auto v = read(item.get());
      if (!v) return std::nullopt;
      // The conversion to T turns read_bool's result into a 0 or 1 byte when T is uint8_t.
      out.push_back(T(*v));
    }
    return out;
  }

 private:
  explicit Items(Ref seq) : seq_(std::move(seq)) {}
  Ref seq_;
};

// Texts appended into one byte run, copied while their items are alive.
struct StrBuild {
  // The leading 0 makes n texts have n + 1 offsets, text i lying between offsets i and i + 1.
  // Adding "ab", "" and "c" gives the bytes "abc" and the offsets 0, 2, 2, 3.
  std::vector<int64_t> offsets{0};
  std::vector<uint8_t> bytes;
  void add(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    offsets.push_back(static_cast<int64_t>(bytes.size()));
  }
  // Both vectors are moved into the column, so the builder is spent after this call.
  Column finish(core::Validity validity) {
    return Column::Str{std::move(validity),
                       core::StrBuffer(core::Buffer<int64_t>(std::move(offsets)), core::Buffer<uint8_t>(std::move(bytes)))};
  }
};

// All items str (absent items stored as "" and marked missing when `optional`).
std::optional<Column> read_str_column(const Items& items, bool optional) {
  StrBuild b;
  std::vector<bool> valid;
  valid.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    Ref item = items.at(i);
    if (optional && item.get() == Py_None) {
      // An absent item still adds an offset, which keeps row i of the texts in line with entry i
      // of `valid`.
      b.add({});
      valid.push_back(false);
      continue;
    }
    // With `optional` false, None arrives here too and ends the reading, since it is not a str.
    auto s = read_str(item.get());
    if (!s) return std::nullopt;
    b.add(*s);
    valid.push_back(true);
  }
  return b.finish(core::Validity::from_valid_iter(valid.size(), valid));
}

// Keeps a list of nothing but None from being typed by the first optional reading. [None, None]
// passes the optional bool and int64 readings with no value present, so it goes on to float64 and
// becomes two NaN rows.
template <class T>
bool any_present(const std::vector<std::optional<T>>& v) {
  for (const auto& x : v)
    if (x) return true;
  return false;
}

// ---- NumPy arrays --------------------------------------------------------------------

// `o` as an ndarray (or subclass), set up NumPy's C API only then: an object
// of that type means NumPy is already imported.
PyResult<PyArrayObject*> as_ndarray(PyObject* o) {
  // A null pointer in a successful result means "not an array"; an error means that NumPy's C API
  // could not be set up.
  if (!has_type_named(o, "numpy.ndarray")) return nullptr;
  TRY(host::numpy_api());
  // The name test alone would accept an unrelated class of that name. PyArray_Check settles it,
  // and it reads the API table, so it has to follow numpy_api().
  if (!PyArray_Check(o)) return nullptr;
  return reinterpret_cast<PyArrayObject*>(o);
}

bool dtype_is(PyArrayObject* a, int typenum) {
  // PyArray_DescrFromType returns a new reference, released below. Equivalence is compared rather
  // than type numbers because two C integer types of the same width have different numbers; an
  // array in foreign byte order is not equivalent and does not match.
  PyArray_Descr* want = PyArray_DescrFromType(typenum);
  const bool same = PyArray_EquivTypes(PyArray_DESCR(a), want);
  Py_DECREF(want);
  return same;
}

std::unexpected<host::PyErr> not_contiguous() { return host::err(Exc::TypeError, "The given array is not contiguous"); }

// `column "x": ` before a message about that column, nothing when unnamed.
std::string column_prefix(std::string_view column) {
  return column.empty() ? std::string() : fmt::format("column {}: ", text::quote_debug(column));
}

std::unexpected<host::PyErr> beyond_int64(std::string_view column, std::string_view value) {
  return host::err(Exc::OverflowError, "{}value {} does not fit int64 (tarvo has no uint64)", column_prefix(column),
                   value);
}

// Reads PyArray_SIZE elements straight from the data pointer and ignores strides, so callers must
// first establish that the array is contiguous and that its elements have the layout of T.
template <class T>
std::vector<T> copy_values(PyArrayObject* a) {
  const T* p = static_cast<const T*>(PyArray_DATA(a));
  const size_t n = static_cast<size_t>(PyArray_SIZE(a));
  std::vector<T> out;
  out.reserve(n);
  // The advice is given between reserve and assign, while the reserved block is still unwritten.
  // assign fits the reserved capacity and so fills this same block.
  core::advise_huge_pages(out.data(), n * sizeof(T), true);
  out.assign(p, p + n);
  return out;
}

// Arrays whose values no column holds exactly are refused rather than read
// item by item: complex numbers (a float cast drops the imaginary part) and
// uint64 values beyond the int64 maximum (a float cast rounds them).
PyResult<void> refuse_lossy(PyArrayObject* a, std::string_view column) {
  PyArray_Descr* d = PyArray_DESCR(a);
  // Kind 'c' covers the complex dtypes of all widths.
  if (d->kind == 'c') {
    Ref name = TRY(host::new_ref(PyObject_Str(reinterpret_cast<PyObject*>(d))));
    return host::err(Exc::TypeError, "{}{} has no tarvo dtype (a cast to float64 would drop the imaginary part)",
                     column_prefix(column), TRY(host::to_str(name.get(), "dtype")));
  }
  // Narrower unsigned dtypes always fit int64, so only the 8-byte one is scanned. A uint64 array
  // that passes the scan matches none of the dtypes in numpy_column and is read item by item as
  // int64.
  if (d->kind != 'u' || PyDataType_ELSIZE(d) != 8) return {};
  const bool swapped = !PyArray_ISNOTSWAPPED(a);
  const char* p = PyArray_BYTES(a);
  // The scan runs before the contiguity check, so it steps by the stride, which may be larger than
  // eight bytes or negative. It uses dimension 0 alone and relies on the caller having checked
  // that the array is 1-D.
  const npy_intp stride = PyArray_STRIDE(a, 0);
  for (npy_intp i = 0; i < PyArray_DIM(a, 0); ++i) {
    uint64_t v;
    // memcpy is used because an array's elements need not be aligned for a uint64_t load.
    std::memcpy(&v, p + i * stride, sizeof v);
    if (swapped) v = __builtin_bswap64(v);
    // The largest accepted value is 9223372036854775807; one more is refused and shown in the
    // message.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return beyond_int64(column, fmt::format("{}", v));
  }
  return {};
}

// A 1-D array of float64, float32, int64, int32 or bool, copied in one block.
PyResult<std::optional<Column>> numpy_column(PyObject* value, std::string_view column) {
  PyArrayObject* a = TRY(as_ndarray(value));
  // Arrays of other ranks are not an error here; they go on to the later readings.
  if (!a || PyArray_NDIM(a) != 1) return std::nullopt;
  TRY(refuse_lossy(a, column));
  constexpr int kTypes[] = {NPY_FLOAT64, NPY_FLOAT32, NPY_INT64, NPY_INT32, NPY_BOOL};
  for (int t : kTypes) {
    // A dtype outside the table, such as int8 or uint32, reaches the end of the loop and is left
    // to the sequence readings.
    if (!dtype_is(a, t)) continue;
    // copy_values ignores strides, so a view such as a[::2] has to be stopped here, or
    // neighbouring elements would be copied in place of the selected ones.
    if (!PyArray_ISCONTIGUOUS(a) && !PyArray_ISFORTRAN(a)) return not_contiguous();
    if (PyArray_SIZE(a) > 0 && !PyArray_DATA(a)) return not_contiguous();
    switch (t) {
      case NPY_FLOAT64: return Column::f64(copy_values<double>(a));
      case NPY_FLOAT32: return Column::f32(copy_values<float>(a));
      case NPY_INT64: return Column::i64(copy_values<int64_t>(a));
      case NPY_INT32: return Column::i32(copy_values<int32_t>(a));
      default: {
        // NumPy bools are bytes; keep them 0 or 1 whatever was stored.
        std::vector<uint8_t> v = copy_values<uint8_t>(a);
        for (auto& b : v) b = b != 0;
        return Column::bool_(std::move(v));
      }
    }
  }
  return std::nullopt;
}

// The dtype of `o` when its kind is "M" (NumPy datetime64 arrays and
// scalars, pandas datetime series and indexes), else none; a failed
// attribute read is not an error.
Ref datetime_dtype(PyObject* o) {
  Ref dtype = Ref::steal(PyObject_GetAttrString(o, "dtype"));
  if (!dtype) {
    PyErr_Clear();
    return Ref();
  }
  Ref kind = Ref::steal(PyObject_GetAttrString(dtype.get(), "kind"));
  if (!kind) {
    PyErr_Clear();
    return Ref();
  }
  auto k = read_str(kind.get());
  // Pandas' time-zone-aware dtype reports kind "M" as well, so a result from here is not
  // necessarily a NumPy dtype object.
  if (!k || *k != "M") return Ref();
  return dtype;
}

bool has_datetime_kind(PyObject* o) { return static_cast<bool>(datetime_dtype(o)); }

// A pandas datetime64[ns] index or series holds the instants an astype to
// the same dtype would copy first: its to_numpy() array is read instead.
// None when the dtype is another one or to_numpy() fails.
Ref ns_array_of(PyObject* value, PyObject* dtype) {
  // The cast below is valid only for a real NumPy dtype, so pandas extension dtypes must leave
  // here. The check uses NumPy's API table, so callers run numpy_api() first.
  if (!PyArray_DescrCheck(dtype)) return Ref();
  auto* d = reinterpret_cast<PyArray_Descr*>(dtype);
  if (d->type_num != NPY_DATETIME || !PyDataType_C_METADATA(d)) return Ref();
  const PyArray_DatetimeMetaData meta = reinterpret_cast<PyArray_DatetimeDTypeMetaData*>(PyDataType_C_METADATA(d))->meta;
  // Both parts of the unit count: datetime64[10ns] has the base ns but a multiplier of 10, and its
  // integers are not plain nanoseconds.
  if (meta.base != NPY_FR_ns || meta.num != 1) return Ref();
  Ref arr = Ref::steal(PyObject_CallMethod(value, "to_numpy", nullptr));
  if (!arr) PyErr_Clear();
  return arr;
}

PyResult<std::optional<std::vector<int64_t>>> naive_ns_instants(PyObject* value, PyObject* dtype) {
  Ref arr = ns_array_of(value, dtype);
  if (!arr) return std::nullopt;
  return convert::numpy_instants(arr.get());
}

PyResult<Ref> call_method(PyObject* o, const char* name, const char* arg) {
  return host::new_ref(arg ? PyObject_CallMethod(o, name, "s", arg) : PyObject_CallMethod(o, name, nullptr));
}

// A datetime-like value as epoch nanoseconds: astype("datetime64[ns]"),
// through to_numpy() when that is not an array (a pandas series), then
// view("int64").
PyResult<std::optional<Column>> datetime_column(PyObject* value) {
  Ref dtype = datetime_dtype(value);
  if (!dtype) return std::nullopt;
  TRY(host::numpy_api());
  // The two direct reads come before astype, so its intermediate array is made only when neither
  // of them yields instants.
  if (auto exact = TRY(convert::numpy_instants(value))) return Column::datetime(std::move(*exact));
  if (auto exact = TRY(naive_ns_instants(value, dtype.get()))) return Column::datetime(std::move(*exact));
  Ref ns = TRY(call_method(value, "astype", "datetime64[ns]"));
  if (!TRY(as_ndarray(ns.get()))) {
    // If to_numpy() fails, `ns` keeps the astype result and the view is tried on that instead.
    Ref arr = Ref::steal(PyObject_CallMethod(ns.get(), "to_numpy", nullptr));
    if (arr) ns = std::move(arr);
    else PyErr_Clear();
  }
  // The view relabels the same eight bytes per element as int64 without converting them, so
  // NumPy's NaT comes through as the int64 minimum.
  Ref ints = TRY(call_method(ns.get(), "view", "int64"));
  PyArrayObject* a = TRY(as_ndarray(ints.get()));
  // Once a value has a datetime dtype, a result of another shape or type is an error and does not
  // fall through to the later readings.
  if (!a || PyArray_NDIM(a) != 1 || !dtype_is(a, NPY_INT64)) return not_a_column();
  if (!PyArray_ISCONTIGUOUS(a)) return not_contiguous();
  return Column::datetime(copy_values<int64_t>(a));
}

// ---- datetime lists ------------------------------------------------------------------

PyResult<void> datetime_api() {
  // PyDateTimeAPI is a pointer local to this translation unit, and PyDate_Check reads through it,
  // so it must be filled before the first check. The import macro reports failure by leaving it
  // null with an exception set.
  if (PyDateTimeAPI) return {};
  PyDateTime_IMPORT;
  if (!PyDateTimeAPI) return host::python_error();
  return {};
}

PyResult<bool> is_datetime_like(PyObject* o) {
  TRY(datetime_api());
  // datetime.datetime derives from date, so this one test covers both.
  if (PyDate_Check(o)) return true;
  if (cls::Timestamp.is_instance(o)) return true;
  return has_datetime_kind(o);
}

// ---- masked triples --------------------------------------------------------------------

std::unexpected<host::PyErr> values_error(std::string_view what, PyObject* got) {
  return host::arg_type_error("values", what, got);
}

// The first int item beyond int64 (a pandas UInt64 value) refused by value.
PyResult<void> refuse_beyond_int64(const Items& items, std::string_view column) {
  for (size_t i = 0; i < items.size(); ++i) {
    Ref item = items.at(i);
    if (!PyLong_Check(item.get())) continue;
    int overflow = 0;
    // Reports overflow through the flag (1 above the range, -1 below) instead of raising, so no
    // exception has to be cleared for the large ints this loop looks for.
    PyLong_AsLongLongAndOverflow(item.get(), &overflow);
    if (overflow == 0) continue;
    Ref shown = TRY(host::new_ref(PyObject_Str(item.get())));
    return beyond_int64(column, TRY(host::to_str(shown.get(), "value")));
  }
  return {};
}

}  // namespace

PyResult<Ref> datetime_ns_array(PyObject* value) {
  // Real arrays are excluded up front, since the caller can read those directly. An empty Ref in a
  // successful result stands for "none".
  if (has_type_named(value, "numpy.ndarray")) return Ref();
  Ref dtype = datetime_dtype(value);
  if (!dtype) return Ref();
  // ns_array_of uses NumPy's API table, so this has to come before it.
  TRY(host::numpy_api());
  return ns_array_of(value, dtype.get());
}

// The checks up to the mask decide whether the tuple is a masked triple at all, and a miss gives
// nullopt. (1, 2, 3) leaves because its third item is no str, and ("a", "b", "c") because its mask
// is a str, so both are read as ordinary values. After the mask has been read as bools, problems
// are errors.
PyResult<std::optional<Column>> masked_typed_column(PyObject* tuple, std::string_view column) {
  if (PyTuple_GET_SIZE(tuple) != 3) return std::nullopt;
  PyObject* values = PyTuple_GET_ITEM(tuple, 0);
  PyObject* mask_obj = PyTuple_GET_ITEM(tuple, 1);
  auto dtype_text = read_str(PyTuple_GET_ITEM(tuple, 2));
  if (!dtype_text) return std::nullopt;
  auto mask_items = TRY(Items::of(mask_obj));
  if (!mask_items) return std::nullopt;
  auto mask = mask_items->read_all<uint8_t>(read_bool);
  if (!mask) return std::nullopt;
  // The tuple now counts as a masked triple, so an unknown dtype name is reported rather than
  // leading to another reading.
  const DType dtype = TRY(parse_dtype(*dtype_text));
  if (dtype == DType::F32 || dtype == DType::Datetime)
    return host::err(Exc::TypeError, "masked construction supports int64/int32/bool/str/float64");

  auto items = TRY(Items::of(values));
  if (!items) return values_error("a sequence", values);
  // Measured on the converted values, so an item of the wrong type is reported before a difference
  // in length.
  auto check_len = [&](size_t n) -> PyResult<void> {
    if (n != mask->size())
      return host::err(Exc::ValueError, "masked values and mask differ in length ({} values, {} mask entries)", n,
                       mask->size());
    return {};
  };
  // The mask marks missing rows and validity marks present ones, hence the negation: a mask of
  // [False, True] gives [true, false]. The row count comes from the mask, so the branches call
  // check_len before using this.
  auto validity = [&] { return core::Validity::from_fn(mask->size(), [&](size_t i) { return !(*mask)[i]; }); };

  switch (dtype) {
    case DType::F64: {
      // Masked positions are converted like the others, so a None in `values` is an error even
      // where the mask is True.
      auto v = items->read_all<double>(read_f64);
      if (!v) return values_error("a sequence of float", values);
      TRY(check_len(v->size()));
      // Float64 columns have no validity; a missing row is a NaN. Indexing the mask by value
      // position relies on the check_len just before.
      for (size_t i = 0; i < v->size(); ++i)
        if ((*mask)[i]) (*v)[i] = std::numeric_limits<double>::quiet_NaN();
      return Column::f64(std::move(*v));
    }
    case DType::Bool: {
      auto v = items->read_all<uint8_t>(read_bool);
      if (!v) return values_error("a sequence of bool", values);
      TRY(check_len(v->size()));
      return Column::bool_with(std::move(*v), validity());
    }
    case DType::I64: {
      auto v = items->read_all<int64_t>(read_i64);
      if (!v) {
        // Looks for a more precise error first: an int beyond int64 is refused by its value. If
        // there is none, the failure was one of type and the general message follows.
        TRY(refuse_beyond_int64(*items, column));
        return values_error("a sequence of int", values);
      }
      TRY(check_len(v->size()));
      return Column::i64_with(std::move(*v), validity());
    }
    case DType::I32: {
      // Read as int64 first so that the narrowing can be checked. 2147483648 is one past the int32
      // maximum and raises OverflowError, also in a masked row, because the mask is not consulted
      // here.
      auto v = items->read_all<int64_t>(read_i64);
      if (!v) return values_error("a sequence of int", values);
      std::vector<int32_t> narrow;
      narrow.reserve(v->size());
      for (int64_t x : *v) {
        if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max())
          return host::err(Exc::OverflowError, "argument 'values': int too large to convert to a 32-bit integer");
        narrow.push_back(static_cast<int32_t>(x));
      }
      TRY(check_len(narrow.size()));
      return Column::i32_with(std::move(narrow), validity());
    }
    // Only Str gets here, since F32 and Datetime were refused above.
    default: {
      auto col = read_str_column(*items, false);
      if (!col) return values_error("a sequence of str", values);
      TRY(check_len(col->len()));
      // The column was built with all rows present. Replacing its validity hides the masked rows,
      // while their texts stay in the buffer.
      std::get<Column::Str>(col->data).validity = validity();
      return col;
    }
  }
}

// The first pass looks for items to refuse and works out whether the list is all datetimes; the
// second pass converts. pyany_to_column calls this after the bool and int64 readings failed and
// before float64, which would accept a Decimal or a large int and round it.
PyResult<std::optional<Column>> list_special_cases(PyObject* list) {
  bool any = false;
  bool all_datetime = true;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    Ref item = Ref::borrow(PyList_GET_ITEM(list, i));
    PyObject* o = item.get();
    if (host::type_name(o) == "Decimal")
      return host::err(Exc::TypeError,
                       "Decimal has no exact tarvo dtype (no object dtype); convert explicitly (e.g. float(x) for a "
                       "float64 column) if lossy float is acceptable");
    if (PyLong_Check(o)) {
      int overflow = 0;
      // In [2**63 + 1, 0.5] the first item would become 9223372036854775808.0 as a float64, so the
      // list is refused instead.
      PyLong_AsLongLongAndOverflow(o, &overflow);
      if (overflow != 0)
        return host::err(Exc::OverflowError,
                         "integer does not fit int64 (tarvo has no uint64); pass floats explicitly if lossy float64 "
                         "is acceptable");
      // An int rules out a datetime column, but the scan goes on, because a later item may still
      // have to be refused.
      all_datetime = false;
      continue;
    }
    if (o == Py_None) continue;
    any = true;
    // After the first item that is not datetime-like, the attribute lookups are skipped for the
    // rest of the list.
    if (all_datetime && !TRY(is_datetime_like(o))) all_datetime = false;
  }
  // `any` is false for an empty list or one holding just None, and neither is taken as datetimes.
  if (!any || !all_datetime) return std::nullopt;

  std::vector<int64_t> ns;
  ns.reserve(static_cast<size_t>(PyList_GET_SIZE(list)));
  // The length is read again in each round because converting an item can run Python code that
  // changes the list.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    Ref item = Ref::borrow(PyList_GET_ITEM(list, i));
    // None keeps its row as kNaT, so rows and list positions stay in step.
    ns.push_back(item.get() == Py_None ? core::kNaT : TRY(convert::parse_ts_in_tz(item.get(), core::Tz::naive())));
  }
  return Column::datetime(std::move(ns));
}

// [5, None] gives the values 5, 0 and the validity true, false; the 0 is a filler that the
// validity hides.
Column option_i64_column(const std::vector<std::optional<int64_t>>& values) {
  std::vector<int64_t> v(values.size());
  for (size_t i = 0; i < values.size(); ++i) v[i] = values[i].value_or(0);
  return Column::i64_with(std::move(v), core::Validity::from_fn(values.size(), [&](size_t i) { return values[i].has_value(); }));
}

Column option_bool_column(const std::vector<std::optional<bool>>& values) {
  std::vector<uint8_t> v(values.size());
  for (size_t i = 0; i < values.size(); ++i) v[i] = values[i].value_or(false);
  return Column::bool_with(std::move(v), core::Validity::from_fn(values.size(), [&](size_t i) { return values[i].has_value(); }));
}

namespace {

// range(start, stop, step) as its int64 values, without a Python int per
// item; none for an empty range or bounds beyond int64, which the sequence
// readings handle.
PyResult<std::optional<Column>> range_column(PyObject* value) {
  auto range = TRY(convert::int_range(value));
  if (!range) return std::nullopt;
  std::vector<int64_t> out;
  out.reserve(range->len);
  core::advise_huge_pages(out.data(), range->len * sizeof(int64_t), true);
  range->append_to(out);
  return Column::i64(std::move(out));
}

}  // namespace

// The item readings go from narrow to wide, because a bool also reads as an int and an int as a
// float; in another order the wider type would win. [True, 2, 0.5] fails as bool at 2 and as int64
// at 0.5, then becomes the float64 values 1.0, 2.0, 0.5.
PyResult<Column> pyany_to_column(PyObject* value, std::string_view column) {
  if (PyTuple_Check(value))
    if (auto c = TRY(masked_typed_column(value, column))) return std::move(*c);

  // The guard `g` stays alive while the column is cloned. If no borrow is granted, the value goes
  // on to the readings below.
  if (SeriesObj* s = as_series(value))
    if (auto g = s->try_borrow()) return s->state.column.clone();

  // A masked array is a subclass of ndarray, so numpy_column would copy its data and lose the
  // mask. This test has to come first.
  if (has_type_named(value, "MaskedArray"))
    return host::err(Exc::TypeError, "numpy masked arrays are not supported; pass a (values, mask, dtype) tuple");
  if (auto c = TRY(datetime_column(value))) return std::move(*c);
  if (auto c = TRY(numpy_column(value, column))) return std::move(*c);
  if (auto c = TRY(range_column(value))) return std::move(*c);

  auto items = TRY(Items::of(value));
  if (items) {
    // An empty sequence satisfies every read_all, so the bool and int64 readings skip it. It ends
    // at the float64 reading, which has no such test: [] becomes a float64 column with no rows.
    if (auto v = items->read_all<uint8_t>(read_bool); v && !v->empty()) return Column::bool_(std::move(*v));
    if (auto v = items->read_all<int64_t>(read_i64); v && !v->empty()) return Column::i64(std::move(*v));
    // Must stay ahead of the float64 reading, which converts anything with a __float__, Decimal
    // included.
    if (PyList_Check(value))
      if (auto c = TRY(list_special_cases(value))) return std::move(*c);
    if (auto v = items->read_all<double>(read_f64)) return Column::f64(std::move(*v));
    if (auto c = read_str_column(*items, false)) return std::move(*c);
    // These readings repeat the order above with None allowed. [1, None] stays int64 with a
    // missing second row instead of turning into floats.
    if (auto v = items->read_optional<bool>(read_bool); v && any_present(*v)) return option_bool_column(*v);
    if (auto v = items->read_optional<int64_t>(read_i64); v && any_present(*v)) return option_i64_column(*v);
    // Needs no any_present test, because a missing float64 is simply NaN: [1.5, None] gives 1.5,
    // NaN, and a list of only None gives all NaN.
    if (auto v = items->read_optional<double>(read_f64)) {
      std::vector<double> out(v->size());
      for (size_t i = 0; i < v->size(); ++i) out[i] = (*v)[i].value_or(std::numeric_limits<double>::quiet_NaN());
      return Column::f64(std::move(out));
    }
    if (auto c = read_str_column(*items, true)) return std::move(*c);
  }

  if (PyList_Check(value)) {
    // NA items read as None; the list is converted again.
    const Py_ssize_t n = PyList_GET_SIZE(value);
    bool has_na = false;
    for (Py_ssize_t i = 0; i < n && !has_na; ++i) has_na = scalar::is_na(PyList_GET_ITEM(value, i));
    if (has_na) {
      // The replacement goes into a new list, so the caller's own list is not modified.
      Ref copy = TRY(host::new_ref(PyList_New(0)));
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value); ++i) {
        PyObject* item = PyList_GET_ITEM(value, i);
        if (PyList_Append(copy.get(), scalar::is_na(item) ? Py_None : item) < 0) return host::python_error();
      }
      return pyany_to_column(copy.get(), column);
    }
  }
  return not_a_column();
}

PyResult<DType> parse_dtype(std::string_view text) {
  struct Spelling {
    std::string_view text;
    DType dtype;
  };
  // Spellings are matched exactly and with case, so "Float64" is an error. "int" and "long" mean
  // int64 whatever the platform's C types are.
  static constexpr Spelling kSpellings[] = {
      {"float64", DType::F64},  {"float", DType::F64},        {"f64", DType::F64},        {"float_", DType::F64},
      {"double", DType::F64},   {"float32", DType::F32},      {"f32", DType::F32},        {"single", DType::F32},
      {"bool", DType::Bool},    {"boolean", DType::Bool},     {"int64", DType::I64},      {"int", DType::I64},
      {"i64", DType::I64},      {"int_", DType::I64},         {"long", DType::I64},       {"int32", DType::I32},
      {"i32", DType::I32},      {"datetime64[ns]", DType::Datetime}, {"datetime64", DType::Datetime},
      {"datetime", DType::Datetime}, {"str", DType::Str},     {"string", DType::Str},
  };
  for (const auto& s : kSpellings)
    if (s.text == text) return s.dtype;
  if (text == "O" || text == "object")
    return host::err(Exc::ValueError, "tarvo has no object dtype; use \"str\" for text columns");
  return host::err(Exc::ValueError, "unknown dtype {}", text::quote_debug(text));
}

// Accepts units that parse_dtype does not: "datetime64[us]" gives "us" here but is an unknown
// dtype there. The returned views refer to string literals, so they outlive `text`.
std::optional<std::string_view> datetime_unit_of(std::string_view text) {
  if (text == "datetime" || text == "datetime64" || text == "datetime64[ns]") return "ns";
  if (text == "datetime64[us]") return "us";
  if (text == "datetime64[ms]") return "ms";
  if (text == "datetime64[s]") return "s";
  return std::nullopt;
}

PyResult<int64_t> bar_int(PyObject* value) {
  auto convert = [](PyObject* o) -> std::optional<int64_t> {
    const long long v = PyLong_AsLongLong(o);
    if (v == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    return static_cast<int64_t>(v);
  };
  if (auto v = convert(value)) return *v;
  Ref index = Ref::steal(PyObject_CallMethod(value, "__index__", nullptr));
  if (index)
    if (auto v = convert(index.get())) return *v;
  // A failed __index__ call leaves its own exception pending; it is cleared so that the TypeError
  // below is the one raised.
  PyErr_Clear();
  return host::err(Exc::TypeError, "value for an int column must be an integer");
}

PyResult<Column> bar_scalar_to_column(PyObject* value, DType dtype) {
  const bool missing = frame_index::is_na_like_py(value);
  // A one-row validity whose single cell is absent, paired below with a filler value of 0 or "".
  auto invalid = [] { return core::Validity::from_fn(1, [](size_t) { return false; }); };
  switch (dtype) {
    case DType::F64:
    case DType::F32: {
      double v = std::numeric_limits<double>::quiet_NaN();
      if (!missing) {
        v = PyFloat_AsDouble(value);
        // Unlike read_f64, this passes Python's own error on, since the dtype is fixed and there
        // is no other reading to try.
        if (v == -1.0 && PyErr_Occurred()) return host::python_error();
      }
      if (dtype == DType::F64) return Column::f64({v});
      // Through the core's cast, which narrows beyond float32's range to infinity.
      return TRY(Column::f64({v}).cast(DType::F32));
    }
    case DType::Bool:
      if (missing) return Column::bool_with({0}, invalid());
      return Column::bool_({static_cast<uint8_t>(TRY(host::to_bool(value, "value")))});
    case DType::I64:
      if (missing) return Column::i64_with({0}, invalid());
      return Column::i64({TRY(bar_int(value))});
    case DType::I32: {
      if (missing) return Column::i32_with({0}, invalid());
      const int64_t v = TRY(bar_int(value));
      // Checked before the cast, which would otherwise wrap a value such as 2147483648 without a
      // sign of it.
      if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return host::err(Exc::OverflowError, "value does not fit an int32 column");
      return Column::i32({static_cast<int32_t>(v)});
    }
    case DType::Datetime:
      // Datetime columns mark a missing cell in the value itself, so kNaT takes the place of a
      // validity.
      if (missing) return Column::datetime({core::kNaT});
      return Column::datetime({TRY(convert::parse_ts_in_tz(value, core::Tz::naive()))});
    case DType::Str: {
      if (missing) return Column::str_with({""}, invalid());
      std::string_view s = TRY(host::to_str(value, "value"));
      // The text is copied into an owned string, and the empty validity means that the row is
      // present.
      return Column::str_with({std::string(s)}, {});
    }
  }
  return host::internal("internal error: entered unreachable code: unknown dtype");
}

}  // namespace tarvo::python::coerce
