// Frames to pandas and back. pandas is imported inside these calls only, so
// the module loads and works without it.
//
// Export hands pandas one fresh array per column (columns of one NumPy type
// are rows of one allocation) and lets it keep them as they are
// (copy=False: the arrays belong to nobody else), so the data is copied
// once. Import asks pandas for each column as a NumPy array, a list or a
// (values, mask, dtype) triple and reads it the way the constructor does;
// NumPy arrays are copied once, whatever their strides, as one batch
// (`convert::ArrayBatch`).
#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <memory>

#include "core/text.hpp"
#include "python/classes.hpp"
#include "python/coerce.hpp"
#include "python/convert.hpp"
#include "python/frame.hpp"
#include "python/host/numpy.hpp"

namespace tarvo::python {
namespace {

using core::Column;
using core::DType;

PyResult<Ref> attr(PyObject* o, const char* name) { return host::new_ref(PyObject_GetAttrString(o, name)); }

PyResult<Ref> call0(PyObject* o, const char* method) { return host::new_ref(PyObject_CallMethod(o, method, nullptr)); }

PyResult<Ref> call1(PyObject* o, const char* method, PyObject* arg) {
  return host::new_ref(PyObject_CallMethodOneArg(o, Ref(TRY(host::py_str(method))).get(), arg));
}

// o.method(**{key: text})
PyResult<Ref> call_kw(PyObject* o, const char* method, const char* key, std::string_view text) {
  Ref fn = TRY(attr(o, method));
  Ref kwargs = TRY(host::new_ref(PyDict_New()));
  Ref value = TRY(host::py_str(text));
  if (PyDict_SetItemString(kwargs.get(), key, value.get()) < 0) return host::python_error();
  Ref args = TRY(host::new_ref(PyTuple_New(0)));
  return host::new_ref(PyObject_Call(fn.get(), args.get(), kwargs.get()));
}

PyResult<std::string> str_of(PyObject* o) {
  Ref s = TRY(host::new_ref(PyObject_Str(o)));
  return std::string(TRY(host::to_str(s.get(), "str")));
}

// ---- export -----------------------------------------------------------------------

// IntegerArray / BooleanArray of the stored values (missing slots included)
// and a mask of the missing rows.
PyResult<Ref> masked_array(PyObject* arrays, const char* cls, const Column& c) {
  Ref make = TRY(attr(arrays, cls));
  Ref values = TRY(convert::column_values_to_numpy(c));
  Ref mask = TRY(convert::missing_mask(c));
  return host::new_ref(PyObject_CallFunctionObjArgs(make.get(), values.get(), mask.get(), nullptr));
}

// pandas.array([str or None, ...], dtype="str")
PyResult<Ref> str_array(PyObject* pd, const Column::Str& d) {
  const size_t n = d.values.len();
  Ref list = TRY(host::new_ref(PyList_New(static_cast<Py_ssize_t>(n))));
  for (size_t i = 0; i < n; ++i) {
    Ref cell = d.validity.is_valid(i) ? TRY(host::py_str(d.values.get(i))) : host::none();
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), cell.release());
  }
  Ref make = TRY(attr(pd, "array"));
  Ref kwargs = TRY(host::new_ref(Py_BuildValue("{s:s}", "dtype", "str")));
  Ref args = TRY(host::new_ref(PyTuple_Pack(1, list.get())));
  return host::new_ref(PyObject_Call(make.get(), args.get(), kwargs.get()));
}

PyResult<Ref> nullable_array(PyObject* pd, const Column& c) {
  Ref arrays = TRY(attr(pd, "arrays"));
  switch (c.dtype()) {
    case DType::I64:
    case DType::I32: return masked_array(arrays.get(), "IntegerArray", c);
    case DType::Bool: return masked_array(arrays.get(), "BooleanArray", c);
    case DType::Str: return str_array(pd, std::get<Column::Str>(c.data));
    default: return convert::column_to_numpy(c);
  }
}

// The plain NumPy exports of the columns marked in `plain` (column_to_numpy's
// arrays), made with one allocation per NumPy type: columns of one type are
// the rows of one fresh 2-D array, each handed out as a view of its row.
PyResult<std::vector<Ref>> plain_exports(const std::vector<Column>& columns, const std::vector<bool>& plain) {
  std::vector<Ref> out(columns.size());
  std::vector<std::pair<int, std::vector<size_t>>> groups;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (!plain[k]) continue;
    const int t = convert::plain_numpy_typenum(columns[k]);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == t; });
    if (it == groups.end()) groups.push_back({t, {k}});
    else it->second.push_back(k);
  }
  for (const auto& [typenum, members] : groups) {
    if (members.size() == 1) {
      out[members[0]] = TRY(convert::column_to_numpy(columns[members[0]]));
      continue;
    }
    const size_t len = columns[members[0]].len();
    Ref block = TRY(convert::new_2d_array(typenum, members.size(), len));
    auto* arr = reinterpret_cast<PyArrayObject*>(block.get());
    for (size_t j = 0; j < members.size(); ++j) {
      convert::write_plain_numpy(columns[members[j]], PyArray_BYTES(arr) + j * PyArray_STRIDE(arr, 0));
      out[members[j]] = TRY(host::new_ref(PySequence_GetItem(block.get(), static_cast<Py_ssize_t>(j))));
    }
  }
  return out;
}

bool has_duplicates(const std::vector<std::string>& names) {
  absl::flat_hash_map<std::string_view, int> seen;
  for (const auto& n : names)
    if (!seen.emplace(n, 0).second) return true;
  return false;
}

constexpr Sig kToPandas{"to_pandas", Borrow::Shared, Arg<std::string_view>{"dtype_backend", "numpy"}};
PyResult<Ref> to_pandas(FrameObj& self, std::string_view dtype_backend) {
  const PyDataFrame& f = self.state;
  TRY(f.stale_guard());
  const bool nullable = dtype_backend == "numpy_nullable";
  if (!nullable && dtype_backend != "numpy")
    return host::err(Exc::ValueError, "dtype_backend must be 'numpy' or 'numpy_nullable', got {}",
                     text::quote_debug(dtype_backend));
  const core::DataFrame rows = f.visible();
  Ref pd = TRY(host::new_ref(PyImport_ImportModule("pandas")));

  // Repeated names cannot be dict keys: the columns go in by position and
  // receive their names as a list afterwards.
  const std::vector<std::string>& names = rows.names();
  const bool by_position = has_duplicates(names);
  const std::vector<Column>& columns = rows.columns();
  std::vector<bool> plain(columns.size());
  for (size_t k = 0; k < columns.size(); ++k) {
    const DType d = columns[k].dtype();
    const bool nullable_kind = d == DType::I64 || d == DType::I32 || d == DType::Bool || d == DType::Str;
    plain[k] = convert::plain_numpy_typenum(columns[k]) >= 0 && !(nullable && nullable_kind);
  }
  std::vector<Ref> exports = TRY(plain_exports(columns, plain));
  Ref data = TRY(host::new_ref(PyDict_New()));
  for (size_t k = 0; k < rows.width(); ++k) {
    const Column& c = columns[k];
    Ref array = plain[k] ? std::move(exports[k])
                         : nullable ? TRY(nullable_array(pd.get(), c)) : TRY(convert::column_to_numpy(c));
    Ref key = by_position ? TRY(host::py_int(static_cast<int64_t>(k))) : TRY(host::py_str(names[k]));
    if (PyDict_SetItem(data.get(), key.get(), array.get()) < 0) return host::python_error();
  }

  const core::Index& index = rows.index();
  Ref labels = TRY(convert::index_to_numpy(index));
  Ref kwargs = TRY(host::new_ref(PyDict_New()));
  if (PyDict_SetItemString(kwargs.get(), "index", labels.get()) < 0) return host::python_error();
  // The arrays are fresh and pandas' alone: no second copy, no consolidation.
  if (PyDict_SetItemString(kwargs.get(), "copy", Py_False) < 0) return host::python_error();
  Ref make = TRY(attr(pd.get(), "DataFrame"));
  Ref args = TRY(host::new_ref(PyTuple_Pack(1, data.get())));
  Ref out = TRY(host::new_ref(PyObject_Call(make.get(), args.get(), kwargs.get())));

  if (by_position) {
    Ref list = TRY(host::py_str_list(names));
    if (PyObject_SetAttrString(out.get(), "columns", list.get()) < 0) return host::python_error();
  }
  // The labels are UTC instants: anchored to UTC, then shown in the zone.
  if (const auto* dt = index.as_datetime(); dt && !dt->tz.is_naive()) {
    Ref ix = TRY(attr(out.get(), "index"));
    Ref utc = TRY(host::py_str("UTC"));
    Ref zone = TRY(host::py_str(core::Tz::name(dt->tz)));
    Ref anchored = TRY(call1(ix.get(), "tz_localize", utc.get()));
    Ref shown = TRY(call1(anchored.get(), "tz_convert", zone.get()));
    if (PyObject_SetAttrString(out.get(), "index", shown.get()) < 0) return host::python_error();
  }
  if (index.name) {
    Ref ix = TRY(attr(out.get(), "index"));
    Ref name = TRY(host::py_str(*index.name));
    Ref renamed = TRY(call1(ix.get(), "rename", name.get()));
    if (PyObject_SetAttrString(out.get(), "index", renamed.get()) < 0) return host::python_error();
  }
  return out;
}

// ---- import -----------------------------------------------------------------------

// pandas.api.types predicates, asked of one dtype each.
struct Predicates {
  Ref is_datetime, is_extension, is_integer, is_bool, is_string;

  static PyResult<Predicates> of(PyObject* pd) {
    Ref api = TRY(attr(pd, "api"));
    Ref types = TRY(attr(api.get(), "types"));
    return Predicates{TRY(attr(types.get(), "is_datetime64_any_dtype")), TRY(attr(types.get(), "is_extension_array_dtype")),
                      TRY(attr(types.get(), "is_integer_dtype")), TRY(attr(types.get(), "is_bool_dtype")),
                      TRY(attr(types.get(), "is_string_dtype"))};
  }
  static PyResult<bool> ask(const Ref& predicate, PyObject* dtype) {
    Ref answer = TRY(host::new_ref(PyObject_CallOneArg(predicate.get(), dtype)));
    return host::to_bool(answer.get(), "predicate");
  }
};

// Index labels as the constructor reads them, into storage of their own that
// the index then takes over; a NumPy array of a common dtype that is not
// contiguous, which the constructor refuses, is copied through a batch.
PyResult<Column> label_column(const Ref& value) {
  TRY(host::numpy_api());
  if (PyArray_Check(value.get()) && !PyArray_ISCONTIGUOUS(reinterpret_cast<PyArrayObject*>(value.get()))) {
    convert::ArrayBatch batch;
    if (TRY(batch.add(value.get(), true))) return std::move(TRY(std::move(batch).run())[0]);
  }
  return coerce::pyany_to_column(value.get());
}

PyResult<Ref> datetime_values(PyObject* o) { return call_kw(o, "to_numpy", "dtype", "datetime64[ns]"); }

// The (values, mask, dtype name) triple of a nullable column: missing cells
// replaced by the dtype's neutral value.
PyResult<Ref> masked_triple(PyObject* series, std::string_view name) {
  Ref values = TRY(call0(series, "tolist"));
  Ref isna = TRY(call0(series, "isna"));
  Ref mask = TRY(call0(isna.get(), "tolist"));
  if (!PyList_Check(values.get()) || !PyList_Check(mask.get()))
    return host::err(Exc::TypeError, "from_pandas: tolist() did not return a list");
  Ref fill = name == "bool" ? host::boolean(false) : name == "str" ? TRY(host::py_str("")) : TRY(host::py_int(0));
  const Py_ssize_t n = std::min(PyList_GET_SIZE(values.get()), PyList_GET_SIZE(mask.get()));
  Ref filled = TRY(host::new_ref(PyList_New(n)));
  for (Py_ssize_t i = 0; i < n; ++i) {
    const int missing = PyObject_IsTrue(PyList_GET_ITEM(mask.get(), i));
    if (missing < 0) return host::python_error();
    PyObject* item = missing ? fill.get() : PyList_GET_ITEM(values.get(), i);
    Py_INCREF(item);
    PyList_SET_ITEM(filled.get(), i, item);
  }
  Ref dtype = TRY(host::py_str(name));
  return host::new_ref(PyTuple_Pack(3, filled.get(), mask.get(), dtype.get()));
}

// A column's values as pandas hands them over: a NumPy array of a common
// dtype (whatever its strides) joins the batch copied at the end, anything
// else is read right away.
using Pending = std::optional<Column>;

PyResult<Pending> read_value(Ref value, std::string_view name, convert::ArrayBatch& batch) {
  if (TRY(batch.add(value.get(), true))) return Pending();
  return Pending(TRY(coerce::pyany_to_column(value.get(), name)));
}

PyResult<Pending> pandas_column(PyObject* series, std::string_view column, const Predicates& is,
                                convert::ArrayBatch& batch) {
  Ref dtype = TRY(attr(series, "dtype"));
  if (TRY(Predicates::ask(is.is_datetime, dtype.get()))) return read_value(TRY(datetime_values(series)), column, batch);
  const bool extension = TRY(Predicates::ask(is.is_extension, dtype.get()));
  if (extension) {
    const bool integer = TRY(Predicates::ask(is.is_integer, dtype.get()));
    const bool boolean = TRY(Predicates::ask(is.is_bool, dtype.get()));
    const bool string = TRY(Predicates::ask(is.is_string, dtype.get()));
    if (integer || boolean || string) {
      std::string_view name = "str";
      if (integer) name = TRY(str_of(dtype.get())) == "Int32" ? "int32" : "int64";
      else if (boolean) name = "bool";
      Ref triple = TRY(masked_triple(series, name));
      return Pending(TRY(coerce::pyany_to_column(triple.get(), column)));
    }
  }
  Ref kind = TRY(attr(dtype.get(), "kind"));
  if (TRY(host::to_str(kind.get(), "kind")) == "O") return read_value(TRY(call0(series, "tolist")), column, batch);
  return read_value(TRY(call0(series, "to_numpy")), column, batch);
}

// The zone of a zoned DatetimeIndex as Tz::parse reads it ("UTC+05:30"
// printed by a fixed-offset zone object becomes "+05:30"); none when the
// index has no zone or does not say.
PyResult<std::optional<std::string>> index_zone(PyObject* index) {
  Ref tz = Ref::steal(PyObject_GetAttrString(index, "tz"));
  if (!tz) {
    PyErr_Clear();
    return std::nullopt;
  }
  if (tz.get() == Py_None) return std::nullopt;
  PyResult<std::string> text = str_of(tz.get());
  if (!text) return std::unexpected(std::move(text).error());
  std::string_view zone = *text;
  if (zone.size() >= 4 && (zone.substr(0, 4) == "UTC+" || zone.substr(0, 4) == "UTC-")) zone.remove_prefix(3);
  return std::string(zone);
}

constexpr Sig kFromPandas{"from_pandas", Arg<PyObject*>{"pdf"}};
PyResult<Ref> from_pandas(PyObject* pdf) {
  Ref pd = TRY(host::new_ref(PyImport_ImportModule("pandas")));
  const Predicates is = TRY(Predicates::of(pd.get()));

  // Labels and their names first: a frame's names are unique texts, so two
  // labels printing alike would lose a column.
  Ref labels = TRY(attr(pdf, "columns"));
  Ref iter = TRY(host::new_ref(PyObject_GetIter(labels.get())));
  std::vector<Ref> keys;
  std::vector<std::string> names;
  absl::flat_hash_map<std::string, size_t> seen;
  while (Ref key = Ref::steal(PyIter_Next(iter.get()))) {
    std::string name = TRY(str_of(key.get()));
    if (!seen.emplace(name, keys.size()).second)
      return host::err(Exc::ValueError,
                       "from_pandas: more than one column is named \"{}\"; tarvo column names are unique \u2014 "
                       "rename the columns first",
                       name);
    keys.push_back(std::move(key));
    names.push_back(std::move(name));
  }
  if (PyErr_Occurred()) return host::python_error();

  std::vector<Pending> pending;
  pending.reserve(keys.size());
  convert::ArrayBatch batch;
  for (size_t k = 0; k < keys.size(); ++k) {
    Ref series = TRY(host::new_ref(PyObject_GetItem(pdf, keys[k].get())));
    pending.push_back(TRY(pandas_column(series.get(), names[k], is, batch)));
  }

  Ref index = TRY(attr(pdf, "index"));
  Ref range_type = TRY(attr(pd.get(), "RangeIndex"));
  const int is_range = PyObject_IsInstance(index.get(), range_type.get());
  if (is_range < 0) return host::python_error();
  std::string name;
  bool datetime = false;
  Ref values;
  bool with_labels = false;  // the labels copied with the columns
  if (!is_range) {
    Ref index_name = TRY(attr(index.get(), "name"));
    const bool unnamed = index_name.get() == Py_None;
    name = unnamed ? std::string("index") : TRY(str_of(index_name.get()));
    if (seen.contains(name))
      return host::err(Exc::ValueError,
                       "from_pandas: column \"{}\" has the name of the index{}; rename the column or the index first",
                       name, unnamed ? " (an unnamed index is named \"index\")" : "");
    Ref index_dtype = TRY(attr(index.get(), "dtype"));
    datetime = TRY(Predicates::ask(is.is_datetime, index_dtype.get()));
    values = datetime ? TRY(datetime_values(index.get())) : TRY(call0(index.get(), "to_numpy"));
    with_labels = TRY(batch.add(values.get(), false));
  }

  std::vector<Column> copied = TRY(std::move(batch).run());  // releases the pandas arrays
  std::vector<Column> columns;
  columns.reserve(pending.size());
  size_t next = 0;
  for (Pending& p : pending) columns.push_back(p ? std::move(*p) : std::move(copied[next++]));

  if (is_range) {
    // A fresh range; a frame without columns keeps the pandas row count.
    if (columns.empty()) {
      const Py_ssize_t n = PyObject_Size(index.get());
      if (n < 0) return host::python_error();
      return PyDataFrame::wrap(core::DataFrame().same_schema({}, core::Index::range(static_cast<size_t>(n))));
    }
    return PyDataFrame::wrap(TRY(core::DataFrame::create(std::move(names), std::move(columns))));
  }

  core::Index ix = with_labels ? TRY(convert::index_of_labels(std::move(copied.back()), batch.rising(copied.size() - 1)))
                               : TRY(core::Index::from_column_tz(TRY(label_column(values)), core::Tz::naive()));
  ix.name = name;
  core::DataFrame frame = columns.empty() ? core::DataFrame().same_schema({}, std::move(ix))
                                          : TRY(core::DataFrame::create(std::move(names), std::move(columns), std::move(ix)));
  if (datetime) {
    if (auto zone = TRY(index_zone(index.get()))) frame = TRY(frame.set_index_tz(TRY(core::Tz::parse(*zone))));
  }
  return PyDataFrame::wrap(std::move(frame));
}

const host::Block block(cls::DataFrame, [](host::BlockDef& b) {
  b.method<to_pandas, kToPandas>(
      "Convert to a `pandas.DataFrame`. pandas is imported lazily, only here, so tarvo stays pandas-free at\n"
      "import. \"numpy_nullable\" hands int, bool and str columns over as pandas nullable arrays.");
  b.static_method<from_pandas, kFromPandas>(
      "Build a tarvo `DataFrame` from a `pandas.DataFrame` (the inverse of `df.to_pandas()`). Numeric and bool\n"
      "columns are carried natively; a pandas nullable column (`Int64`, `boolean`, `string`) keeps its dtype\n"
      "and `tarvo.NA`; a plain-string `object` column becomes a `str` column and a mixed `object` column is\n"
      "rejected (tarvo has no `object` dtype). Datetime columns and a datetime index are carried as native\n"
      "`datetime64[ns]` instants with no string round-trip, and a tz-aware index keeps its zone for display.\n"
      "pandas is imported lazily.");
});

}  // namespace
}  // namespace tarvo::python
