// The Series operators. Scalars are never expanded to a full column: the
// core operations take them as one broadcast row, with the same results.
#include "python/series_ops.hpp"

#include <memory>
#include <string_view>

#include "core/tz.hpp"
#include "python/classes.hpp"
#include "python/scalar.hpp"
#include "python/timestamp_parse.hpp"

namespace tarvo::python::series_support {

using core::Column;
using core::DType;

namespace {

// The type is recognised by name, so NumPy need not be imported here; both names NumPy has used
// count.
bool is_numpy_bool(PyObject* o) {
  std::string_view tn = Py_TYPE(o)->tp_name;
  return tn == "numpy.bool" || tn == "numpy.bool_";
}
bool is_bool_scalar(PyObject* o) { return PyBool_Check(o) || is_numpy_bool(o); }

// The name test lets in pandas.NA, whose type is called NAType, without importing pandas.
bool is_na_marker(PyObject* o) { return o == Py_None || scalar::is_na(o) || host::type_name(o) == "NAType"; }

PyResult<bool> bool_value(PyObject* o) {
  const int t = PyObject_IsTrue(o);
  if (t < 0) return host::python_error();
  return t != 0;
}

// A Series operand: its column, after the index check. Borrowed only for
// the copy (buffers are shared, so later writes to it do not show).
PyResult<Column> series_operand(const PySeries& receiver, SeriesObj* other) {
  auto g = TRY(other->borrow());
  TRY(require_same_index(receiver, other->state));
  return other->state.column.clone();
}

// Per row: the truth of the cell (bool: its value; else its raw float
// reading is not 0.0, so NaN, NaT and text count as true) and whether it
// is known (only a bool cell can be missing).
struct Truth {
  std::vector<uint8_t> value;
  // Points into the column the Truth was made from, so that column must outlive it. Null means
  // every cell is known.
  const core::Validity* validity = nullptr;
  bool broadcast = false;

  uint8_t at(size_t i) const { return value[broadcast ? 0 : i]; }
  bool known(size_t i) const { return !validity || validity->is_valid(broadcast ? 0 : i); }
};

std::vector<uint8_t> raw_truth(const Column& c) {
  const size_t n = c.len();
  std::vector<uint8_t> out(n);
  std::visit(
      [&](const auto& d) {
        using T = std::decay_t<decltype(d)>;
        // Text has no number to compare with zero, so each str cell is true, the empty string
        // included.
        if constexpr (std::is_same_v<T, Column::Str>) {
          std::fill(out.begin(), out.end(), uint8_t{1});
        } else {
          const auto* v = d.values.data();
          for (size_t i = 0; i < n; ++i) out[i] = v[i] != 0;
        }
      },
      c.data);
  return out;
}

Truth truth_of(const Column& c, bool broadcast) {
  Truth t{raw_truth(c), nullptr, broadcast};
  if (const auto* b = std::get_if<Column::Bool>(&c.data)) t.validity = &b->validity;
  return t;
}

}  // namespace

PyResult<void> require_same_index(const PySeries& receiver, const PySeries& other) {
  // Series that share one index object pass on the pointer test alone; others pass if the two
  // indexes compare equal.
  if (receiver.index == other.index || *receiver.index == *other.index) return {};
  return host::err(Exc::ValueError,
                   "operands have different indexes; tarvo aligns by position, not by label \u2014 reindex or slice "
                   "them to a common index first");
}

PyResult<RhsOperand> series_rhs(const PySeries& receiver, PyObject* other) {
  if (SeriesObj* s = as_series(other)) return RhsOperand{TRY(series_operand(receiver, s)), false};
  if (is_na_marker(other)) return RhsOperand{Column::na_of(receiver.column.dtype(), 1), true};
  // Tested before the integers because a Python bool is an int too. As int64 it takes part like a
  // number: `s + True` works as `s + 1`.
  if (is_bool_scalar(other)) return RhsOperand{Column::i64({TRY(bool_value(other)) ? 1 : 0}), true};
  // Integers are tried before floats to stay exact: 2^53 + 1 has no float64 form and would be
  // rounded.
  if (auto v = host::int64_or_none(other)) return RhsOperand{Column::i64({*v}), true};
  if (auto v = host::float_or_none(other)) return RhsOperand{Column::f64({*v}), true};
  return host::err(Exc::TypeError, "unsupported operand for a Series operation");
}

namespace {

// The one row repeated n times.
Column repeat(const Column& one, size_t n) { return one.take(std::vector<size_t>(n, 0)); }

PyResult<Ref> arith_result(const PySeries& receiver, tarvo::Result<Column> r) {
  return receiver.with_column(TRY(std::move(r)));
}

}  // namespace

PyResult<Column> series_rhs_col(const PySeries& receiver, PyObject* other) {
  RhsOperand r = TRY(series_rhs(receiver, other));
  // A Series operand has passed the index check and is already a full column. The move is spelled
  // out because returning a member does not move by itself.
  if (!r.broadcast) return std::move(r.column);
  return repeat(r.column, receiver.len());
}

PyResult<Ref> series_arith(const PySeries& receiver, PyObject* other, core::ArithOp op, bool reflected) {
  RhsOperand rhs = TRY(series_rhs(receiver, other));
  const core::Operand me = core::Operand::of(receiver.column);
  // Python's `10 - s` arrives with s as the receiver and `reflected` set, so the operands are put
  // back in written order: for s = 1, 2 the result is 9, 8.
  return arith_result(receiver, reflected ? core::binary_op(rhs.op(), me, op) : core::binary_op(me, rhs.op(), op));
}

PyResult<Ref> series_div(const PySeries& receiver, PyObject* other, bool reflected) {
  RhsOperand rhs = TRY(series_rhs(receiver, other));
  const core::Operand me = core::Operand::of(receiver.column);
  return arith_result(receiver, reflected ? core::true_divide(rhs.op(), me) : core::true_divide(me, rhs.op()));
}

PyResult<Ref> series_floordiv(const PySeries& receiver, PyObject* other, bool reflected) {
  RhsOperand rhs = TRY(series_rhs(receiver, other));
  const core::Operand me = core::Operand::of(receiver.column);
  // For `7 // s` and s = 2 the reflected call gives 3, where the plain order would give 0.
  return arith_result(receiver, reflected ? core::floor_divide(rhs.op(), me) : core::floor_divide(me, rhs.op()));
}

PyResult<Column> cmp_scalar_one(PyObject* value, DType dtype) {
  if (dtype == DType::Datetime) return Column::datetime({TRY(convert::parse_ts_in_tz(value, core::Tz::naive()))});
  if (dtype == DType::Str) {
    if (!PyUnicode_Check(value)) return host::err(Exc::TypeError, "cannot compare a str column with a non-string scalar");
    std::string_view text = TRY(host::to_str(value, "value"));
    return Column::str_with({std::string(text)}, {});
  }
  // A bool stays a bool row here, where series_rhs makes it an int64 0 or 1. It is tested first
  // because a Python bool is also an int.
  if (is_bool_scalar(value)) return Column::bool_({static_cast<uint8_t>(TRY(bool_value(value)))});
  if (auto v = host::int64_or_none(value)) return Column::i64({*v});
  if (auto v = host::float_or_none(value)) return Column::f64({*v});
  return host::err(Exc::TypeError, "unsupported operand for a comparison");
}

PyResult<Column> cmp_scalar_col(PyObject* value, DType dtype, size_t n) {
  return repeat(TRY(cmp_scalar_one(value, dtype)), n);
}

PyResult<Ref> series_cmp(const PySeries& receiver, PyObject* other, core::CmpOp op) {
  const core::Operand me = core::Operand::of(receiver.column);
  if (SeriesObj* s = as_series(other)) {
    Column col = TRY(series_operand(receiver, s));
    return arith_result(receiver, core::compare_op(me, core::Operand::of(col), op));
  }
  Column one = TRY(cmp_scalar_one(other, receiver.column.dtype()));
  return arith_result(receiver, core::compare_op(me, core::Operand::scalar(one), op));
}

// Three-valued logic: each side is true, false or unknown, and `known` and `value` are worked out
// apart, so that a missing cell can still give a definite answer. The operations are symmetric,
// hence no `reflected`.
PyResult<Ref> series_logical(const PySeries& receiver, PyObject* other, LogicOp op) {
  Column rhs;
  bool broadcast = true;
  if (SeriesObj* s = as_series(other)) {
    rhs = TRY(series_operand(receiver, s));
    broadcast = false;
  } else if (is_bool_scalar(other)) {
    rhs = Column::bool_({static_cast<uint8_t>(TRY(bool_value(other)))});
  } else if (auto v = host::float_or_none(other)) {
    rhs = Column::bool_({static_cast<uint8_t>(*v != 0.0)});  // NaN is true
  } else {
    return host::err(Exc::TypeError, "unsupported operand for a Series logical op");
  }
  // A broadcast operand has a single row, so the receiver sets the length; otherwise the smaller
  // length keeps both reads in range.
  const size_t n = broadcast ? receiver.len() : std::min(receiver.len(), rhs.len());
  // Both can hold pointers to validity inside receiver.column and rhs, so rhs must not be changed
  // or moved from until the loop ends.
  const Truth a = truth_of(receiver.column, false), b = truth_of(rhs, broadcast);
  std::vector<uint8_t> value(n), known(n);
  for (size_t i = 0; i < n; ++i) {
    const bool ak = a.known(i), bk = b.known(i), av = a.at(i), bv = b.at(i);
    switch (op) {
      case LogicOp::And:
        // One known false settles the answer: False & NA is False, while True & NA stays missing.
        // The last term covers two known sides.
        known[i] = (ak && !av) || (bk && !bv) || (ak && bk);
        value[i] = ak && bk && av && bv;
        break;
      case LogicOp::Or:
        // The mirror case: one known true settles it, so True | NA is True and False | NA is
        // missing.
        known[i] = (ak && av) || (bk && bv) || (ak && bk);
        value[i] = (ak && av) || (bk && bv);
        break;
      case LogicOp::Xor:
        // Neither side can settle an exclusive or alone, so True ^ NA and False ^ NA are both
        // missing.
        known[i] = ak && bk;
        value[i] = ak && bk && av != bv;
        break;
    }
  }
  core::Validity validity = core::Validity::from_valid_iter(n, known);
  return receiver.with_column(Column::bool_with(std::move(value), std::move(validity)));
}

// No validity goes with the bytes, so every row of the result is present.
PyResult<Ref> bool_series(const PySeries& receiver, std::vector<uint8_t> bytes) {
  return receiver.with_column(Column::bool_(std::move(bytes)));
}

namespace {

// Binary slots: the left operand as receiver when it is a Series that can
// be borrowed, else the right one (reflected), else NotImplemented.
template <class Body>
PyResult<Ref> dispatch(PyObject* left, PyObject* right, Body body) {
  if (SeriesObj* l = as_series(left))
    if (auto g = l->try_borrow()) return body(l->state, right, false);
  // Reached when the left side is no Series or cannot be borrowed. `2 - s` comes here and calls
  // body with s, 2 and true.
  if (SeriesObj* r = as_series(right))
    if (auto g = r->try_borrow()) return body(r->state, left, true);
  // NotImplemented lets Python try the other operand's method and raise TypeError if that declines
  // too.
  return Ref::borrow(Py_NotImplemented);
}

template <core::ArithOp Op>
PyResult<Ref> arith(PyObject* left, PyObject* right) {
  return dispatch(left, right, [](const PySeries& s, PyObject* o, bool refl) { return series_arith(s, o, Op, refl); });
}
PyResult<Ref> true_div(PyObject* left, PyObject* right) { return dispatch(left, right, series_div); }
PyResult<Ref> floor_div(PyObject* left, PyObject* right) { return dispatch(left, right, series_floordiv); }

template <LogicOp Op>
PyResult<Ref> logical(PyObject* left, PyObject* right) {
  return dispatch(left, right, [](const PySeries& s, PyObject* o, bool) { return series_logical(s, o, Op); });
}

// No `reflected` flag is needed: for `3 < s` Python calls this slot on s with Py_GT, having
// swapped the operation itself.
PyResult<Ref> richcompare(PyObject* self, PyObject* other, int op) {
  SeriesObj* s = as_series(self);
  if (!s) return Ref::borrow(Py_NotImplemented);
  auto g = s->try_borrow();
  if (!g) return Ref::borrow(Py_NotImplemented);
  core::CmpOp cmp;
  switch (op) {
    case Py_LT: cmp = core::CmpOp::Lt; break;
    case Py_LE: cmp = core::CmpOp::Le; break;
    case Py_EQ: cmp = core::CmpOp::Eq; break;
    case Py_NE: cmp = core::CmpOp::Ne; break;
    case Py_GT: cmp = core::CmpOp::Gt; break;
    case Py_GE: cmp = core::CmpOp::Ge; break;
    default: return Ref::borrow(Py_NotImplemented);
  }
  return series_cmp(s->state, other, cmp);
}

PyResult<Ref> invert(SeriesObj& self) {
  const Column& c = self.state.column;
  const size_t n = c.len();
  if (const auto* b = std::get_if<Column::Bool>(&c.data)) {
    std::vector<uint8_t> out(n);
    // A missing cell stores 0 and keeps its hole through the copied validity, so ~NA is NA, not
    // True.
    for (size_t i = 0; i < n; ++i) out[i] = b->validity.is_valid(i) && b->values[i] == 0;
    return self.state.with_column(Column::bool_with(std::move(out), b->validity));
  }
  std::vector<uint8_t> out(n);
  // Other dtypes give True where the number is zero and carry no validity: the floats 0, 2, NaN
  // become True, False, False.
  for (size_t i = 0; i < n; ++i) out[i] = c.get_f64(i) == 0.0;
  return bool_series(self.state, std::move(out));
}

// Above NumPy's arrays and scalars, so that `np.float64(2) * s` and
// `arr < s` hand over to the reflected Series operator instead of NumPy
// converting the series through __array__; ufuncs called on a series
// (np.isnan(s)) still go through __array__.
PyResult<Ref> array_priority(PyTypeObject*) { return host::new_ref(PyFloat_FromDouble(1000.0)); }

const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.class_attr("__array_priority__", array_priority);
  // `invert` takes the Series itself under a shared borrow; the binary slots below get raw
  // objects, as Python may put the Series on either side, and do their own borrowing.
  b.slot<invert, host::Borrow::Shared>(Py_nb_invert);
  b.slot<arith<core::ArithOp::Add>>(Py_nb_add);
  b.slot<arith<core::ArithOp::Sub>>(Py_nb_subtract);
  b.slot<arith<core::ArithOp::Mul>>(Py_nb_multiply);
  b.slot<true_div>(Py_nb_true_divide);
  b.slot<floor_div>(Py_nb_floor_divide);
  b.slot<logical<LogicOp::And>>(Py_nb_and);
  b.slot<logical<LogicOp::Or>>(Py_nb_or);
  b.slot<logical<LogicOp::Xor>>(Py_nb_xor);
  b.slot<richcompare>(Py_tp_richcompare);
});

}  // namespace

}  // namespace tarvo::python::series_support
