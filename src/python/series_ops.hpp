#pragma once
// The Series operators (+ - * / // comparisons & | ^ ~) and the helpers other
// methods share with them. Operators relate two series by position: a Series
// operand must carry an index equal to the receiver's. Results carry the
// receiver's name and share its index.
//
//   PyResult<Ref> r = series_support::series_cmp(s, value, core::CmpOp::Gt);   // s > value
//   core::Column c = TRY(series_support::cmp_scalar_col(value, core::DType::F64, n));
//   return series_support::bool_series(s, std::move(mask_bytes));
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/column/ops.hpp"
#include "python/host/error.hpp"
#include "python/series.hpp"

namespace tarvo::python::series_support {

enum class LogicOp : uint8_t { And, Or, Xor };

// The other operand of an element-wise operation: a column as long as the
// receiver (a Series operand's own column, buffers shared), or one row that
// stands for every row (a scalar).
struct RhsOperand {
  core::Column column;
  bool broadcast = false;

  core::Operand op() const { return {&column, broadcast}; }
};

// ValueError "operands have different indexes; ..." unless `other` carries
// the receiver's index (the same shared index, or an equal one).
host::PyResult<void> require_same_index(const PySeries& receiver, const PySeries& other);

// The operand of + - * / //: a Series (equal index), None or NA (every row
// missing in the receiver's dtype), a bool or an integer (int64), anything
// with __float__ (float64); otherwise TypeError "unsupported operand for a
// Series operation". Scalars come back as one broadcast row.
host::PyResult<RhsOperand> series_rhs(const PySeries& receiver, PyObject* other);
// The same operand as a column of the receiver's length.
host::PyResult<core::Column> series_rhs_col(const PySeries& receiver, PyObject* other);

// receiver op other, or other op receiver when `reflected`.
host::PyResult<host::Ref> series_arith(const PySeries& receiver, PyObject* other, core::ArithOp op, bool reflected);
host::PyResult<host::Ref> series_div(const PySeries& receiver, PyObject* other, bool reflected);
host::PyResult<host::Ref> series_floordiv(const PySeries& receiver, PyObject* other, bool reflected);
// receiver op other: a bool series without missing cells.
host::PyResult<host::Ref> series_cmp(const PySeries& receiver, PyObject* other, core::CmpOp op);
// Three-valued &, | and ^ (the same for both operand orders).
host::PyResult<host::Ref> series_logical(const PySeries& receiver, PyObject* other, LogicOp op);

// A Python scalar as the value compared with a column of `dtype`: an
// instant for datetime (read as UTC when naive), a str for str (TypeError
// otherwise), else a bool, an int64 or a float64 (TypeError "unsupported
// operand for a comparison"). One row; cmp_scalar_col repeats it n times.
host::PyResult<core::Column> cmp_scalar_one(PyObject* value, core::DType dtype);
host::PyResult<core::Column> cmp_scalar_col(PyObject* value, core::DType dtype, size_t n);

// A bool series of `bytes` (one per row of the receiver, 0 or 1), without
// missing cells, under the receiver's name and index.
host::PyResult<host::Ref> bool_series(const PySeries& receiver, std::vector<uint8_t> bytes);

}  // namespace tarvo::python::series_support
