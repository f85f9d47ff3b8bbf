#include "core/column/ops.hpp"

#include <algorithm>
#include <compare>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace tarvo::core {
namespace {

bool is_numeric(DType d) { return d != DType::Str && d != DType::Datetime; }
bool is_int_like(DType d) { return d == DType::Bool || d == DType::I64 || d == DType::I32; }

const Validity kAllValid{};
const Validity& validity_of(const Column& c) {
  const Validity* v = c.validity();
  return v ? *v : kAllValid;
}

// Two's-complement wrap through the unsigned type of the same width.
template <class T>
T wrap(ArithOp op, T a, T b) {
  using U = std::make_unsigned_t<T>;
  U x = static_cast<U>(a), y = static_cast<U>(b);
  switch (op) {
    case ArithOp::Add: return static_cast<T>(static_cast<U>(x + y));
    case ArithOp::Sub: return static_cast<T>(static_cast<U>(x - y));
    default: return static_cast<T>(static_cast<U>(x * y));
  }
}

template <class T>
std::vector<T> kernel(std::span<const T> l, std::span<const T> r, ArithOp op) {
  size_t n = std::min(l.size(), r.size());
  std::vector<T> out(n);
  switch (op) {
    case ArithOp::Add: for (size_t i = 0; i < n; ++i) out[i] = wrap(ArithOp::Add, l[i], r[i]); break;
    case ArithOp::Sub: for (size_t i = 0; i < n; ++i) out[i] = wrap(ArithOp::Sub, l[i], r[i]); break;
    default: for (size_t i = 0; i < n; ++i) out[i] = wrap(ArithOp::Mul, l[i], r[i]); break;
  }
  return out;
}

template <class T>
std::vector<T> float_kernel(const std::vector<T>& l, const std::vector<T>& r, ArithOp op) {
  size_t n = std::min(l.size(), r.size());
  std::vector<T> out(n);
  switch (op) {
    case ArithOp::Add: for (size_t i = 0; i < n; ++i) out[i] = l[i] + r[i]; break;
    case ArithOp::Sub: for (size_t i = 0; i < n; ++i) out[i] = l[i] - r[i]; break;
    default: for (size_t i = 0; i < n; ++i) out[i] = l[i] * r[i]; break;
  }
  return out;
}

// The int64 view of a bool, int32 or int64 column (values under missing rows
// included); these dtypes always convert.
std::vector<int64_t> int_values(const Column& c) {
  if (const auto* b = std::get_if<Column::Bool>(&c.data)) {
    std::vector<int64_t> out(b->values.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = b->values[i] != 0;
    return out;
  }
  if (const auto* v = std::get_if<Column::I32>(&c.data)) return std::vector<int64_t>(v->values.begin(), v->values.end());
  const auto& v = std::get<Column::I64>(c.data).values;
  return std::vector<int64_t>(v.begin(), v.end());
}

// Row verdicts from an ordering per row; a missing side is unordered, which
// only Ne accepts.
template <class Ord>
std::vector<uint8_t> verdicts(size_t n, CmpOp op, Ord ord) {
  std::vector<uint8_t> out(n, 0);
  switch (op) {
    case CmpOp::Eq: for (size_t i = 0; i < n; ++i) out[i] = ord(i) == 0; break;
    case CmpOp::Ne: for (size_t i = 0; i < n; ++i) out[i] = ord(i) != 0; break;
    case CmpOp::Lt: for (size_t i = 0; i < n; ++i) out[i] = ord(i) < 0; break;
    case CmpOp::Le: for (size_t i = 0; i < n; ++i) out[i] = ord(i) <= 0; break;
    case CmpOp::Gt: for (size_t i = 0; i < n; ++i) out[i] = ord(i) > 0; break;
    case CmpOp::Ge: for (size_t i = 0; i < n; ++i) out[i] = ord(i) >= 0; break;
  }
  return out;
}

constexpr auto kMissing = std::partial_ordering::unordered;

}  // namespace

std::vector<int64_t> binary_kernel(std::span<const int64_t> l, std::span<const int64_t> r, ArithOp op) {
  return kernel(l, r, op);
}
std::vector<int32_t> binary_kernel(std::span<const int32_t> l, std::span<const int32_t> r, ArithOp op) {
  return kernel(l, r, op);
}

Validity Column::combined_nulls(const Column& left, const Column& right) {
  return Validity::and_(validity_of(left), validity_of(right));
}

Result<Column> Column::binary(const Column& left, const Column& right, ArithOp op) {
  for (const Column* c : {&left, &right})
    if (!is_numeric(c->dtype()))
      return fail(ErrorKind::TypeMismatch, "a numeric operation is not supported on a {} column", dtype_name(c->dtype()));
  DType a = left.dtype(), b = right.dtype();
  if (a == DType::Bool && b == DType::Bool && op == ArithOp::Sub)
    return fail(ErrorKind::TypeMismatch, "the `-` operator is not supported for bool columns (use `^`)");
  size_t n = std::min(left.len(), right.len());
  if (left.len() != n || right.len() != n) return binary(left.slice(0, n), right.slice(0, n), op);

  if (a == DType::Bool && b == DType::Bool) {
    const auto& l = std::get<Bool>(left.data).values;
    const auto& r = std::get<Bool>(right.data).values;
    std::vector<uint8_t> out(n);
    if (op == ArithOp::Add)
      for (size_t i = 0; i < n; ++i) out[i] = l[i] | r[i];
    else
      for (size_t i = 0; i < n; ++i) out[i] = l[i] & r[i];
    return bool_with(std::move(out), combined_nulls(left, right));
  }
  if (a == DType::F32 && b == DType::F32)
    return f32(float_kernel(left.to_f32_vec(), right.to_f32_vec(), op));
  if (a == DType::F64 || b == DType::F64 || a == DType::F32 || b == DType::F32)
    return f64(float_kernel(left.to_f64_vec(), right.to_f64_vec(), op));
  if (a == DType::I64 || b == DType::I64) {
    auto lv = TRY(left.as_i64_vec());
    auto rv = TRY(right.as_i64_vec());
    return i64_with(binary_kernel(std::span<const int64_t>(lv), std::span<const int64_t>(rv), op),
                    combined_nulls(left, right));
  }
  auto lv = TRY(left.as_i32_vec());
  auto rv = TRY(right.as_i32_vec());
  return i32_with(binary_kernel(std::span<const int32_t>(lv), std::span<const int32_t>(rv), op),
                  combined_nulls(left, right));
}

Result<Column> Column::compare(const Column& left, const Column& right, CmpOp op) {
  DType a = left.dtype(), b = right.dtype();
  size_t n = std::min(left.len(), right.len());
  // Integer-like pairs compare exactly: int64 values beyond 2^53 stay distinct.
  if (is_int_like(a) && is_int_like(b)) {
    auto lv = int_values(left), rv = int_values(right);
    const Validity &lm = validity_of(left), &rm = validity_of(right);
    if (!lm.present() && !rm.present())
      return bool_(verdicts(n, op, [&](size_t i) { return std::partial_ordering(lv[i] <=> rv[i]); }));
    return bool_(verdicts(n, op, [&](size_t i) {
      return lm.is_valid(i) && rm.is_valid(i) ? lv[i] <=> rv[i] : kMissing;
    }));
  }
  if (is_numeric(a) && is_numeric(b)) {
    auto lv = left.to_f64_vec(), rv = right.to_f64_vec();
    return bool_(verdicts(n, op, [&](size_t i) { return lv[i] <=> rv[i]; }));  // NaN is unordered
  }
  if (a == DType::Str && b == DType::Str) {
    const auto& l = std::get<Str>(left.data);
    const auto& r = std::get<Str>(right.data);
    return bool_(verdicts(n, op, [&](size_t i) {
      // string_view orders bytes as unsigned char, a proper prefix first.
      return l.validity.is_valid(i) && r.validity.is_valid(i) ? l.values.get(i) <=> r.values.get(i) : kMissing;
    }));
  }
  if (a == DType::Datetime && b == DType::Datetime) {
    const auto& l = std::get<Datetime>(left.data).values;
    const auto& r = std::get<Datetime>(right.data).values;
    return bool_(verdicts(n, op, [&](size_t i) { return l[i] == kNaT || r[i] == kNaT ? kMissing : l[i] <=> r[i]; }));
  }
  return fail(ErrorKind::TypeMismatch, "cannot compare a {} column with a {} column", dtype_name(a), dtype_name(b));
}

namespace {

// The first present value, then only strictly greater (smaller) ones.
template <class T, class Present>
std::optional<T> scan_extreme(std::span<const T> v, bool max, Present present) {
  std::optional<T> best;
  for (size_t i = 0; i < v.size(); ++i) {
    if (!present(i)) continue;
    if (!best || (max ? v[i] > *best : v[i] < *best)) best = v[i];
  }
  return best;
}

}  // namespace

TypedScalar Column::extreme(const Column& column, bool max) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const TypedScalar none{TypedScalar::F64{nan}};
  switch (column.dtype()) {
    case DType::F64: {
      auto v = std::get<F64>(column.data).values.view();
      auto best = scan_extreme(v, max, [&](size_t i) { return !std::isnan(v[i]); });
      return {TypedScalar::F64{best.value_or(nan)}};
    }
    case DType::F32: {
      auto v = std::get<F32>(column.data).values.view();
      auto best = scan_extreme(v, max, [&](size_t i) { return !std::isnan(v[i]); });
      return {TypedScalar::F32{best.value_or(std::numeric_limits<float>::quiet_NaN())}};
    }
    case DType::I64: {
      const auto& c = std::get<I64>(column.data);
      auto best = scan_extreme(c.values.view(), max, [&](size_t i) { return c.validity.is_valid(i); });
      return best ? TypedScalar{TypedScalar::I64{*best}} : none;
    }
    case DType::I32: {
      const auto& c = std::get<I32>(column.data);
      auto best = scan_extreme(c.values.view(), max, [&](size_t i) { return c.validity.is_valid(i); });
      return best ? TypedScalar{TypedScalar::I32{*best}} : none;
    }
    case DType::Bool: {
      const auto& c = std::get<Bool>(column.data);
      // Stored bytes are 0 or 1; normalise anyway so max is "any" and min "all".
      std::vector<uint8_t> v(c.values.size());
      for (size_t i = 0; i < v.size(); ++i) v[i] = c.values[i] != 0;
      auto best = scan_extreme(std::span<const uint8_t>(v), max, [&](size_t i) { return c.validity.is_valid(i); });
      return best ? TypedScalar{TypedScalar::Bool{*best != 0}} : none;
    }
    case DType::Str:
    case DType::Datetime: {
      auto v = column.to_f64_vec();
      auto best = scan_extreme(std::span<const double>(v), max, [&](size_t i) { return !std::isnan(v[i]); });
      return {TypedScalar::F64{best.value_or(nan)}};
    }
  }
  return none;
}

FloorDivResult int_floordiv(const Column& left, const Column& right, std::span<const int64_t> lv,
                            std::span<const int64_t> rv) {
  size_t n = std::min({lv.size(), rv.size(), left.len(), right.len()});
  bool narrow = left.dtype() != DType::I64 && right.dtype() != DType::I64;
  const Validity &lm = validity_of(left), &rm = validity_of(right);
  std::vector<int64_t> out(n, 0);
  std::vector<uint8_t> present(n, 0);
  for (size_t i = 0; i < n; ++i) {
    int64_t a = lv[i], b = rv[i];
    if (!lm.is_valid(i) || !rm.is_valid(i) || b == 0) continue;
    int64_t q;
    if (b == -1) {
      q = static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(a));  // INT64_MIN wraps to itself
    } else {
      q = a / b;
      int64_t rem = a % b;
      if (rem != 0 && ((rem < 0) != (b < 0))) --q;
    }
    if (narrow) q = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
    out[i] = q;
    present[i] = 1;
  }
  return {std::move(out), Validity::from_valid_iter(n, present)};
}

}  // namespace tarvo::core
