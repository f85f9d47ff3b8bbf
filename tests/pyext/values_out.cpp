// Functions that build core columns and indexes from Python lists and hand
// single values back through the conversions of python/convert.
#include <string>
#include <vector>

#include "core/column.hpp"
#include "core/index.hpp"
#include "core/tz.hpp"
#include "core/validity.hpp"
#include "hosttest.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/scalar.hpp"

namespace tarvo::python::hosttest {
namespace {

using core::Column;
using host::Arg;
using host::Exc;
using host::PyResult;
using host::Ref;
using host::Sig;

// Converts a Python list element by element through conv, then casts each result to T, so one
// converter serves several widths: to_f64 fills both double and float vectors. The first element
// that fails ends the whole conversion with its error, and an empty list gives an empty vector.
template <class T, class Conv>
PyResult<std::vector<T>> items(PyObject* list, Conv conv) {
  std::vector<T> out;
  if (!PyList_Check(list)) return host::err(Exc::TypeError, "values must be a list");
  // The size is read again on each pass, so a list that shrinks while its elements are converted
  // ends the loop early.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) out.push_back(static_cast<T>(TRY(conv(PyList_GET_ITEM(list, i), "values"))));
  return out;
}

// Builds a std::string of its own, so the column or index does not lean on the Python object's
// text.
PyResult<std::string> owned_str(PyObject* o, std::string_view name) { return std::string(TRY(host::to_str(o, name))); }

// values: a list; missing: None or a list of row positions that are missing.
PyResult<Column> build_column(std::string_view dtype, PyObject* values, PyObject* missing) {
  // PyList_GET_SIZE does no type check, so a non-list gets an empty mask here and its TypeError
  // comes later from items.
  std::vector<uint8_t> valid(static_cast<size_t>(PyList_Check(values) ? PyList_GET_SIZE(values) : 0), 1);
  if (missing && missing != Py_None) {
    // With three values and missing [1] the mask 1, 1, 1 becomes 1, 0, 1. A negative position
    // casts to a huge size_t, so at throws std::out_of_range for it just as for one past the end.
    for (int64_t m : TRY(items<int64_t>(missing, host::to_i64))) valid.at(static_cast<size_t>(m)) = 0;
  }
  auto validity = core::Validity::from_valid_iter(valid.size(), valid);
  // The float and datetime branches take the values alone, so the missing positions only affect
  // bool, integer and str columns.
  if (dtype == "float64") return Column::f64(TRY(items<double>(values, host::to_f64)));
  if (dtype == "float32") return Column::f32(TRY(items<float>(values, host::to_f64)));
  if (dtype == "bool") return Column::bool_with(TRY(items<uint8_t>(values, host::to_bool)), validity);
  if (dtype == "int64") return Column::i64_with(TRY(items<int64_t>(values, host::to_i64)), validity);
  if (dtype == "int32") return Column::i32_with(TRY(items<int32_t>(values, host::to_i64)), validity);
  if (dtype == "str") return Column::str_with(TRY(items<std::string>(values, owned_str)), validity);
  if (dtype == "datetime64[ns]") return Column::datetime(TRY(items<int64_t>(values, host::to_i64)));
  return host::err(Exc::ValueError, "unknown dtype {}", dtype);
}

constexpr Sig kCell{"cell", Arg<std::string_view>{"dtype"}, Arg<PyObject*>{"values"}, Arg<int64_t>{"pos"},
                    Arg<std::optional<PyObject*>>{"missing"}, Arg<bool>{"numpy", false}};
PyResult<Ref> cell(std::string_view dtype, PyObject* values, int64_t pos, std::optional<PyObject*> missing,
                   bool numpy) {
  Column c = TRY(build_column(dtype, values, missing.value_or(nullptr)));
  // With three values, pos 2 is the last one accepted and pos 3 gives the IndexError; an empty
  // list accepts none.
  if (pos < 0 || static_cast<size_t>(pos) >= c.len()) return host::err(Exc::IndexError, "pos out of range");
  return numpy ? convert::np_scalar_to_py(c, static_cast<size_t>(pos)) : convert::scalar_to_py(c, static_cast<size_t>(pos));
}

// kind: "range" (labels is the length), "int64", "datetime" (with tz), "str".
constexpr Sig kLabel{"label", Arg<std::string_view>{"kind"}, Arg<PyObject*>{"labels"}, Arg<int64_t>{"pos"},
                     Arg<std::optional<std::string_view>>{"tz"}};
PyResult<Ref> label(std::string_view kind, PyObject* labels, int64_t pos, std::optional<std::string_view> tz_name) {
  // Negative positions must be refused before the cast at the end, which would turn -1 into the
  // largest size_t.
  if (pos < 0) return host::err(Exc::IndexError, "pos out of range");
  core::Index index;
  if (kind == "range") {
    // Here labels is a single integer, not a list, so it skips items.
    index = core::Index::range(static_cast<size_t>(TRY(host::to_i64(labels, "labels"))));
  } else if (kind == "int64") {
    index = core::Index::i64(TRY(items<int64_t>(labels, host::to_i64)));
  } else if (kind == "datetime") {
    // Without a zone name the index is naive; a name that does not parse returns its error before
    // the labels are read.
    core::Tz tz = tz_name ? TRY(core::Tz::parse(*tz_name)) : core::Tz::naive();
    index = core::Index::datetime(TRY(items<int64_t>(labels, host::to_i64)), tz);
  } else if (kind == "str") {
    index = core::Index::str(TRY(items<std::string>(labels, owned_str)));
  } else {
    return host::err(Exc::ValueError, "unknown kind {}", kind);
  }
  return convert::label_to_py(index, static_cast<size_t>(pos));
}

// tag as the reductions number their results: 0 float64, 1 float32, 2 int64, 3 int32, 4 bool.
constexpr Sig kTyped{"typed", Arg<int64_t>{"tag"}, Arg<PyObject*>{"value"}};
PyResult<Ref> typed(int64_t tag, PyObject* value) {
  using S = core::TypedScalar;
  switch (tag) {
    case 0: return convert::scalar_to_numpy({S::F64{TRY(host::to_f64(value, "value"))}});
    // The value is read as a double and then narrowed, so 0.1 reaches the conversion as the
    // nearest float, about 0.10000000149.
    case 1: return convert::scalar_to_numpy({S::F32{static_cast<float>(TRY(host::to_f64(value, "value")))}});
    case 2: return convert::scalar_to_numpy({S::I64{TRY(host::to_i64(value, "value"))}});
    case 3: return convert::scalar_to_numpy({S::I32{static_cast<int32_t>(TRY(host::to_i64(value, "value")))}});
    case 4: return convert::scalar_to_numpy({S::Bool{TRY(host::to_bool(value, "value"))}});
    default: return host::err(Exc::ValueError, "unknown tag");
  }
}

// numpy_scalar with any dtype code, as a caller could pass it.
constexpr Sig kBox{"numpy_box", Arg<int64_t>{"code"}, Arg<PyObject*>{"value"}};
PyResult<Ref> numpy_box(int64_t code, PyObject* value) {
  // The range check keeps the cast below within codes 0 to 6. The value is passed on unconverted,
  // so it need not suit the dtype.
  if (code < 0 || code > 6) return host::err(Exc::ValueError, "unknown dtype code");
  return convert::numpy_scalar(static_cast<core::DType>(code), value);
}

// A Timestamp argument, as a class file would convert one.
struct TimestampArg {
  // Points into the Timestamp object's own state and holds no reference, so it must not outlive
  // the argument it came from.
  scalar::PyTimestamp* ts;
  static PyResult<TimestampArg> from_py(PyObject* o, std::string_view pname) {
    auto* obj = host::cast<scalar::PyTimestamp>(cls::Timestamp, o);
    if (!obj) return host::arg_type_error(pname, "Timestamp", o);
    return TimestampArg{&obj->state};
  }
};

// (value, zone name or None) of a Timestamp made by the conversions.
constexpr Sig kParts{"timestamp_parts", Arg<TimestampArg>{"ts"}};
PyResult<Ref> timestamp_parts(TimestampArg ts) {
  // Starts as None, so a Timestamp without a zone still fills the second slot of the tuple.
  Ref zone = host::none();
  if (ts.ts->tz) zone = TRY(host::py_str(core::Tz::name(*ts.ts->tz)));
  // The cast matches what the L format reads from the variable arguments. O takes a new reference
  // to zone, so the Ref here still releases its own.
  return host::new_ref(Py_BuildValue("(LO)", static_cast<long long>(ts.ts->value), zone.get()));
}

// The functions above have internal linkage, so this block is what makes them reachable. Each
// entry pairs a function with the Sig that declares its parameters, and the two must list them in
// the same order.
const host::Block values_out(Functions, [](host::BlockDef& b) {
  b.function<cell, kCell>("One cell of a built column, as scalar_to_py or np_scalar_to_py gives it.");
  b.function<label, kLabel>("One label of a built index, as label_to_py gives it.");
  b.function<typed, kTyped>("A typed reduction result as scalar_to_numpy gives it.");
  b.function<numpy_box, kBox>("numpy_scalar of a dtype code and a Python value.");
  b.function<timestamp_parts, kParts>("The instant and zone held by a Timestamp.");
});

}  // namespace
}  // namespace tarvo::python::hosttest
