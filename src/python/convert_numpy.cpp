// Columns and indexes to fresh NumPy arrays. Each numeric export is one copy
// straight into the array NumPy allocates, so the array owns its memory and
// never shares it with a column.
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/overloaded.hpp"
#include "core/pages.hpp"
#include "core/text.hpp"
#include "python/coerce.hpp"
#include "python/convert.hpp"
#include "python/host/numpy.hpp"
#include "python/host/once.hpp"

namespace tarvo::python::convert {
namespace {

using core::Column;
using core::DType;
using host::Exc;
using host::PyResult;
using host::Ref;

// Keeps one parsed descriptor for the arrays made by new_array; new_2d_array parses its own.
host::Once datetime_descr_cell;

// The datetime64[ns] descriptor (a new reference each call).
PyResult<PyArray_Descr*> datetime_descr() {
  PyObject* d = TRY(datetime_descr_cell.get_or_init([]() -> PyResult<Ref> {
    Ref text = TRY(host::py_str("M8[ns]"));
    PyArray_Descr* descr = nullptr;
    if (!PyArray_DescrConverter(text.get(), &descr)) return host::python_error();
    return Ref::steal(reinterpret_cast<PyObject*>(descr));
  }));
  // The cell keeps its own reference and PyArray_NewFromDescr steals the one it is given. Without
  // this increment, the first datetime array would take the cell's reference with it.
  Py_INCREF(d);
  return reinterpret_cast<PyArray_Descr*>(d);
}

// A new 1-D array of n elements; object arrays start out all NULL.
PyResult<Ref> new_array(int typenum, size_t n) {
  // Has to come before the NumPy calls below, which go through a function table that is filled in
  // when NumPy's C API is set up.
  TRY(host::numpy_api());
  npy_intp dims[1] = {static_cast<npy_intp>(n)};
  // The type number alone would give a datetime64 without a unit, so the nanosecond descriptor is
  // passed instead.
  if (typenum == NPY_DATETIME) {
    PyArray_Descr* descr = TRY(datetime_descr());
    return host::new_ref(PyArray_NewFromDescr(&PyArray_Type, descr, 1, dims, nullptr, nullptr, 0, nullptr));
  }
  return host::new_ref(PyArray_SimpleNew(1, dims, typenum));
}

// The cast is unchecked: T has to be the C type of the array's items, and the pointer is good only
// while the array is alive.
template <class T>
T* data_of(const Ref& a) {
  return static_cast<T*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(a.get())));
}

// T and `typenum` have to name items of the same size, since the bytes are copied as they stand:
// int64_t goes with NPY_DATETIME as well as NPY_INT64, and the bytes of a bool column with
// NPY_BOOL.
template <class T>
PyResult<Ref> copy_of(std::span<const T> values, int typenum) {
  Ref a = TRY(new_array(typenum, values.size()));
  // Fault a large array in at once, on huge pages, before the copy writes it.
  core::advise_huge_pages(data_of<T>(a), values.size() * sizeof(T), true);
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!values.empty()) std::memcpy(data_of<T>(a), values.data(), values.size() * sizeof(T));
  return a;
}

// Stores make(i) (a new reference) at every position of a fresh object array.
template <class Make>
PyResult<Ref> object_array(size_t n, Make&& make) {
  // If make(i) fails partway, the array is dropped on the early return: the slots filled so far
  // give up their references and the NULL ones are skipped.
  Ref a = TRY(new_array(NPY_OBJECT, n));
  PyObject** out = data_of<PyObject*>(a);
  // release() hands the reference to the array, which owns it from then on.
  for (size_t i = 0; i < n; ++i) out[i] = TRY(make(i)).release();
  return a;
}

// For int columns with a validity mask: 7, missing, 9 becomes 7.0, NaN, 9.0. An int64 beyond 2**53
// is rounded to the nearest double, so 9007199254740993 comes out as 9007199254740992.
template <class T>
PyResult<Ref> as_f64_with_nan(const T& d) {
  const size_t n = d.values.size();
  Ref a = TRY(new_array(NPY_FLOAT64, n));
  double* out = data_of<double>(a);
  for (size_t i = 0; i < n; ++i)
    out[i] = d.validity.is_valid(i) ? static_cast<double>(d.values[i]) : std::numeric_limits<double>::quiet_NaN();
  return a;
}

PyResult<Ref> str_objects(const Column::Str& d) {
  return object_array(d.values.len(), [&](size_t i) -> PyResult<Ref> {
    if (!d.validity.is_valid(i)) return host::none();
    return host::py_str(d.values.get(i));
  });
}

}  // namespace

// Picks the export by the column's type and, for ints and bools, by whether a validity mask is
// present. plain_numpy_typenum and write_plain_numpy repeat these choices, so a change to one has
// to be made in all three.
PyResult<Ref> column_to_numpy(const Column& column) {
  return std::visit(
      core::overloaded{
          [](const Column::F64& d) { return copy_of(d.values.view(), NPY_FLOAT64); },
          [](const Column::F32& d) { return copy_of(d.values.view(), NPY_FLOAT32); },
          [](const Column::Datetime& d) { return copy_of(d.values.view(), NPY_DATETIME); },
          [](const Column::I64& d) {
            return d.validity.present() ? as_f64_with_nan(d) : copy_of(d.values.view(), NPY_INT64);
          },
          [](const Column::I32& d) {
            return d.validity.present() ? as_f64_with_nan(d) : copy_of(d.values.view(), NPY_INT32);
          },
          [](const Column::Bool& d) -> PyResult<Ref> {
            if (!d.validity.present()) return copy_of(d.values.view(), NPY_BOOL);
            // One NaN object serves all the missing rows; each such slot holds its own reference
            // to it.
            Ref nan = TRY(host::py_float(std::numeric_limits<double>::quiet_NaN()));
            return object_array(d.values.size(), [&](size_t i) -> PyResult<Ref> {
              if (!d.validity.is_valid(i)) return nan;
              return host::boolean(d.values[i] != 0);
            });
          },
          [](const Column::Str& d) { return str_objects(d); },
      },
      column.data);
}

// The items of a plain array are not initialised, so the caller has to write all of them before
// the array is read.
host::PyResult<host::Ref> new_2d_array(int typenum, size_t rows, size_t cols) {
  TRY(host::numpy_api());
  npy_intp dims[2] = {static_cast<npy_intp>(rows), static_cast<npy_intp>(cols)};
  PyArray_Descr* descr = nullptr;
  if (typenum == NPY_DATETIME) {
    Ref text = TRY(host::py_str("M8[ns]"));
    if (!PyArray_DescrConverter(text.get(), &descr)) return host::python_error();
  } else {
    descr = PyArray_DescrFromType(typenum);
  }
  // Steals the descriptor.
  Ref a = TRY(host::new_ref(PyArray_NewFromDescr(&PyArray_Type, descr, 2, dims, nullptr, nullptr, 0, nullptr)));
  auto* arr = reinterpret_cast<PyArrayObject*>(a.get());
  // Object slots were already set to NULL when the array was made, so their pages need no faulting
  // in here.
  if (typenum != NPY_OBJECT) core::advise_huge_pages(PyArray_DATA(arr), static_cast<size_t>(PyArray_NBYTES(arr)), true);
  return a;
}

// Tells the caller how large the storage for write_plain_numpy has to be. An int32 column with a
// validity mask answers NPY_FLOAT64, so it needs 8 bytes a row, not 4.
int plain_numpy_typenum(const Column& column) {
  return std::visit(core::overloaded{
                        [](const Column::F64&) { return int{NPY_FLOAT64}; },
                        [](const Column::F32&) { return int{NPY_FLOAT32}; },
                        [](const Column::Datetime&) { return int{NPY_DATETIME}; },
                        [](const Column::I64& d) { return d.validity.present() ? int{NPY_FLOAT64} : int{NPY_INT64}; },
                        [](const Column::I32& d) { return d.validity.present() ? int{NPY_FLOAT64} : int{NPY_INT32}; },
                        [](const Column::Bool& d) { return d.validity.present() ? -1 : int{NPY_BOOL}; },
                        [](const Column::Str&) { return -1; },
                    },
                    column.data);
}

// Call only where plain_numpy_typenum is not -1, with `dst` aligned and sized for that type. For
// the other columns it does not give the export: str writes nothing, and a bool column is copied
// without regard to its validity mask.
void write_plain_numpy(const Column& column, void* dst) {
  auto copy = [&](const auto& values) {
    if (values.size() > 0) std::memcpy(dst, values.data(), values.size() * sizeof(*values.data()));
  };
  // Here `dst` holds doubles whatever the width of the ints: 12 rows of int32 fill 96 bytes.
  auto with_nan = [&](const auto& d) {
    auto* out = static_cast<double*>(dst);
    const auto* v = d.values.data();
    for (size_t i = 0; i < d.values.size(); ++i)
      out[i] = d.validity.is_valid(i) ? static_cast<double>(v[i]) : std::numeric_limits<double>::quiet_NaN();
  };
  std::visit(core::overloaded{
                 [&](const Column::F64& d) { copy(d.values); },
                 [&](const Column::F32& d) { copy(d.values); },
                 [&](const Column::Datetime& d) { copy(d.values); },
                 [&](const Column::I64& d) { d.validity.present() ? with_nan(d) : copy(d.values); },
                 [&](const Column::I32& d) { d.validity.present() ? with_nan(d) : copy(d.values); },
                 [&](const Column::Bool& d) { copy(d.values); },
                 [](const Column::Str&) {},
             },
             column.data);
}

// Ints and bools are copied without looking at the validity mask, so the dtype does not depend on
// missing rows. The remaining types go through column_to_numpy, which gives floats and datetimes
// in their own dtype anyway.
PyResult<Ref> column_values_to_numpy(const Column& column) {
  return std::visit(core::overloaded{
                        [](const Column::I64& d) { return copy_of(d.values.view(), NPY_INT64); },
                        [](const Column::I32& d) { return copy_of(d.values.view(), NPY_INT32); },
                        [](const Column::Bool& d) { return copy_of(d.values.view(), NPY_BOOL); },
                        [&](const auto&) { return column_to_numpy(column); },
                    },
                    column.data);
}

PyResult<Ref> index_to_numpy(const core::Index& index) {
  using K = core::IndexKind;
  return std::visit(core::overloaded{
                        [](const K::Range& r) -> PyResult<Ref> {
                          // A range index has no stored labels to copy, so they are written out
                          // from its length: 3 gives 0, 1, 2.
                          Ref a = TRY(new_array(NPY_INT64, r.len));
                          int64_t* out = data_of<int64_t>(a);
                          for (size_t i = 0; i < r.len; ++i) out[i] = static_cast<int64_t>(i);
                          return a;
                        },
                        [](const K::I64& k) { return copy_of(std::span<const int64_t>(k.labels), NPY_INT64); },
                        [](const K::Datetime& k) { return copy_of(std::span<const int64_t>(k.labels), NPY_DATETIME); },
                        [](const K::Str& k) {
                          return object_array(k.labels.size(), [&](size_t i) { return host::py_str(k.labels[i]); });
                        },
                    },
                    index.kind.data);
}

PyResult<bool> is_integer_dtype(std::string_view dtype) {
  TRY(host::numpy_api());
  Ref text = TRY(host::py_str(dtype));
  PyArray_Descr* descr = nullptr;
  // Text that NumPy cannot read as a dtype fails here, and NumPy's own exception is passed on.
  if (!PyArray_DescrConverter(text.get(), &descr)) return host::python_error();
  // The converter returns a new reference; `hold` releases it on return, after the kind has been
  // read.
  Ref hold = Ref::steal(reinterpret_cast<PyObject*>(descr));
  return descr->kind == 'i' || descr->kind == 'u';
}

// The test looks at the column, not the array, because in the array a missing int is already a
// NaN, which NumPy would cast to some integer with no more than a warning. The dtype is parsed
// here only if rows are missing; otherwise astype itself reports a bad one.
PyResult<Ref> astype_checked(Ref array, const Column& column, std::string_view dtype) {
  if (column.null_count() > 0 && TRY(is_integer_dtype(dtype)))
    return host::err(Exc::ValueError,
                     "cannot convert a column with missing values to integer NumPy dtype '{}' (an NA has no integer "
                     "representation) \u2014 pass na_value=, or use a float dtype",
                     dtype);
  return host::new_ref(
      PyObject_CallMethod(array.get(), "astype", "s#", dtype.data(), static_cast<Py_ssize_t>(dtype.size())));
}

PyResult<Ref> missing_mask(const Column& column) {
  const size_t n = column.len();
  Ref a = TRY(new_array(NPY_BOOL, n));
  npy_bool* out = data_of<npy_bool>(a);
  // The inverse of validity: valid, missing, valid gives 0, 1, 0.
  for (size_t i = 0; i < n; ++i) out[i] = column.is_valid(i) ? 0 : 1;
  return a;
}

// A plain 1-D NumPy datetime64 array in a unit of fixed length: its values
// as nanoseconds, exactly. NumPy's own cast to nanoseconds wraps values
// beyond the range into wrong instants; here they are refused. None for
// other arrays (calendar units among them), which coercion reads.
host::PyResult<std::optional<std::vector<int64_t>>> numpy_instants(PyObject* obj) {
  // Comparing the type's name needs no NumPy, so other objects leave before its C API is set up.
  // The name alone proves nothing; PyArray_CheckExact below settles it.
  if (std::string_view(Py_TYPE(obj)->tp_name) != "numpy.ndarray") return std::nullopt;
  TRY(host::numpy_api());
  if (!PyArray_CheckExact(obj)) return std::nullopt;
  auto* a = reinterpret_cast<PyArrayObject*>(obj);
  PyArray_Descr* descr = PyArray_DESCR(a);
  // The loop below reads the buffer as a plain int64_t array, so the items have to be contiguous,
  // aligned and in native byte order.
  if (PyArray_NDIM(a) != 1 || !PyArray_ISCARRAY_RO(a) || !PyArray_ISNOTSWAPPED(a) || descr->type_num != NPY_DATETIME ||
      !PyDataType_C_METADATA(descr))
    return std::nullopt;
  // The unit is a base and a count: datetime64[10ms] has base NPY_FR_ms and num 10.
  const PyArray_DatetimeMetaData meta =
      reinterpret_cast<PyArray_DatetimeDTypeMetaData*>(PyDataType_C_METADATA(descr))->meta;
  int64_t per = 0;  // nanoseconds per count of the base unit
  // Years and months have no fixed length and fall to the default, as do units finer than a
  // nanosecond and a datetime64 without a unit.
  switch (meta.base) {
    case NPY_FR_W: per = 7 * 86'400'000'000'000; break;
    case NPY_FR_D: per = 86'400'000'000'000; break;
    case NPY_FR_h: per = 3'600'000'000'000; break;
    case NPY_FR_m: per = 60'000'000'000; break;
    case NPY_FR_s: per = 1'000'000'000; break;
    case NPY_FR_ms: per = 1'000'000; break;
    case NPY_FR_us: per = 1'000; break;
    case NPY_FR_ns: per = 1; break;
    default: return std::nullopt;
  }
  // Nanoseconds per stored count: 10 * 1'000'000 = 10'000'000 for datetime64[10ms]. It is 128 bits
  // wide because a large count overflows 64: 100'000 weeks are about 6.0e19 ns, against a limit of
  // about 9.2e18.
  const __int128 scale = __int128(per) * meta.num;
  const size_t n = static_cast<size_t>(PyArray_SIZE(a));
  const auto* v = static_cast<const int64_t*>(PyArray_DATA(a));
  std::vector<int64_t> out;
  out.reserve(n);
  // The room is reserved but still unwritten, so the pages can be faulted in before the values
  // arrive. The pushes below stay within it and do not reallocate.
  core::advise_huge_pages(out.data(), n * sizeof(int64_t), true);
  // Nanoseconds already: every value is in range, one copy.
  if (scale == 1) {
    // NaT needs no case of its own here, as its stored value is the same in every unit.
    out.assign(v, v + n);
    return out;
  }
  for (size_t i = 0; i < n; ++i) {
    // Tested before scaling: multiplied, the NaT marker would fall below the range and be refused
    // as a bad date.
    if (v[i] == core::kNaT) {
      out.push_back(core::kNaT);
      continue;
    }
    // Widened before multiplying, since a 64-bit product would wrap before the range test could
    // see it.
    const __int128 ns = __int128(v[i]) * scale;
    // The lower bound is itself refused, because a result equal to kNaT would read as missing. In
    // seconds, 9'223'372'036 still fits, while 9'223'372'037 gives 9'223'372'037'000'000'000,
    // above the int64 maximum of 9'223'372'036'854'775'807.
    if (ns <= __int128(core::kNaT) || ns > __int128(std::numeric_limits<int64_t>::max())) {
      // The item is fetched through Python so that the message shows the date as NumPy prints it,
      // not the raw count.
      host::Ref item = TRY(host::new_ref(PySequence_GetItem(obj, static_cast<Py_ssize_t>(i))));
      host::Ref shown = TRY(host::new_ref(PyObject_Str(item.get())));
      return host::err(host::Exc::ValueError, "{} is outside the datetime64[ns] range",
                       text::quote_debug(TRY(host::to_str(shown.get(), "value"))));
    }
    out.push_back(static_cast<int64_t>(ns));
  }
  return out;
}

}  // namespace tarvo::python::convert
