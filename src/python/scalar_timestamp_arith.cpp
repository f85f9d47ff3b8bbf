// Timestamp: comparison, `+` and `-`.
#include "core/column.hpp"
#include "python/classes.hpp"
#include "python/scalar_timestamp.hpp"
#include "python/series.hpp"
#include "python/timestamp_parse.hpp"

namespace tarvo::python::scalar {
namespace {

using core::Tz;
using I128 = __int128;

Ref not_implemented() { return Ref::borrow(Py_NotImplemented); }

PyResult<Ref> richcompare(TsObj& self, PyObject* other, int op) {
  // A Series compares element-wise: `ts < s` is evaluated as `s > ts`.
  if (as_series(other)) return not_implemented();
  auto o = convert::parse_ts_in_tz(other, Tz::naive());
  if (!o) {
    // Equality with something that is no instant is simply false, so that
    // `in`, list.index and dict lookups work; ordering such a pair is an error.
    if (op == Py_EQ || op == Py_NE) {
      PyErr_Clear();
      return not_implemented();
    }
    return std::unexpected(std::move(o).error());
  }
  const int64_t a = self.state.value, b = *o;
  bool r = false;
  switch (op) {
    case Py_LT: r = a < b; break;
    case Py_LE: r = a <= b; break;
    case Py_EQ: r = a == b; break;
    case Py_NE: r = a != b; break;
    case Py_GT: r = a > b; break;
    case Py_GE: r = a >= b; break;
    default: return not_implemented();
  }
  return host::boolean(r);
}

// The timestamp `self` moved by the duration `other` (subtracted when
// `negate`), in its own zone.
PyResult<Ref> shifted(const PyTimestamp& self, PyObject* other, bool negate) {
  const int64_t d = TRY(delta_ns(other));
  if (d == core::kNaT) return overflow_error();  // a NaT duration has no instant to give
  const I128 s = negate ? I128(self.value) - d : I128(self.value) + d;
  return make_timestamp(TRY(checked_ts_ns(s)), self.tz);
}

PyResult<Ref> add(PyObject* left, PyObject* right) {
  const PyTimestamp* self = as_timestamp(left);
  if (!self) return not_implemented();
  return shifted(*self, right, false);
}

host::Once numpy_timedelta64;

PyResult<Ref> subtract(PyObject* left, PyObject* right) {
  const PyTimestamp* self = as_timestamp(left);
  if (!self) return not_implemented();
  const PyTimestamp* other = as_timestamp(right);
  if (!other) return shifted(*self, right, true);
  const int64_t diff = TRY(checked_ts_ns(I128(self->value) - other->value));
  PyObject* type = TRY(numpy_timedelta64.get_or_init([]() -> PyResult<Ref> {
    Ref np = Ref::steal(PyImport_ImportModule("numpy"));
    if (!np) return host::python_error();
    return host::new_ref(PyObject_GetAttrString(np.get(), "timedelta64"));
  }));
  return host::new_ref(PyObject_CallFunction(type, "Ls", static_cast<long long>(diff), "ns"));
}

// Python ints beyond int64 and objects whose __index__ fails.
enum class IntRead : uint8_t { Ok, NotInt, TooBig };

IntRead read_int(PyObject* o, int64_t& out) {
  Ref owned;
  PyObject* i = o;
  if (!PyLong_Check(o)) {
    if (!PyIndex_Check(o)) return IntRead::NotInt;
    owned = Ref::steal(PyNumber_Index(o));
    if (!owned) {
      PyErr_Clear();
      return IntRead::NotInt;
    }
    i = owned.get();
  }
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(i, &overflow);
  if (overflow) return IntRead::TooBig;
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return IntRead::NotInt;
  }
  out = v;
  return IntRead::Ok;
}

const host::Block block(cls::Timestamp, [](host::BlockDef& b) {
  b.slot<richcompare, Borrow::None>(Py_tp_richcompare);
  b.slot<add>(Py_nb_add);
  b.slot<subtract>(Py_nb_subtract);
});

}  // namespace

std::unexpected<host::PyErr> overflow_error() {
  return host::err(host::Exc::OverflowError, "Timestamp arithmetic overflows the representable datetime64[ns] range");
}

PyResult<int64_t> checked_ts_ns(I128 ns) {
  if (ns > INT64_MAX || ns <= INT64_MIN) return overflow_error();
  return static_cast<int64_t>(ns);
}

PyResult<int64_t> delta_ns(PyObject* other) {
  int64_t i = 0;
  switch (read_int(other, i)) {
    case IntRead::Ok: return i;
    case IntRead::TooBig: return overflow_error();  // no instant is that far from another
    case IntRead::NotInt: break;
  }
  if (const auto d = TRY(convert::numpy_timedelta_ns(other))) return *d;
  Ref t = Ref::steal(PyObject_CallMethod(other, "astype", "s", "timedelta64[ns]"));
  if (!t) return host::python_error();
  Ref ints = Ref::steal(PyObject_CallMethod(t.get(), "astype", "s", "int64"));
  if (!ints) return host::python_error();
  Ref item = Ref::steal(PyObject_CallMethod(ints.get(), "item", nullptr));
  if (!item) return host::python_error();
  return host::to_i64(item.get(), "item");
}

}  // namespace tarvo::python::scalar
