/*
 * Runs element-wise arithmetic, comparison and division on two columns, and finds the smallest or
 * largest value of one. An operation settles its row count with operand_rows, picks a path from
 * the two dtypes, and reads each side through a typed Src view that either borrows the column's
 * buffer, owns a converted copy or holds one scalar. map2 or the SSE2 comparison then fills the
 * result block by block through build_values. Paths that combine validity or patch missing rows
 * first cut the longer column with trim, since those steps work on whole columns. Float results
 * carry missing cells as NaN, while integer and bool arithmetic computes on whatever lies under a
 * missing cell and attaches a combined validity.
 */
#include "core/column/ops.hpp"

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace tarvo::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bool counts as numeric, so it passes refuse_non_numeric; each operation refuses the bool pairs
// it cannot handle by itself.
bool is_numeric(DType d) { return d != DType::Str && d != DType::Datetime; }
bool is_int_like(DType d) { return d == DType::Bool || d == DType::I64 || d == DType::I32; }

// Used where validity() returns null. Static storage matters because validity_of hands out a
// reference to it.
const Validity kAllValid{};
const Validity& validity_of(const Column& c) {
  const Validity* v = c.validity();
  return v ? *v : kAllValid;
}

// Two's-complement wrap through the unsigned type of the same width.
template <class T>
T wrap(ArithOp op, T a, T b) {
  using U = std::make_unsigned_t<T>;
  // Signed overflow is undefined in C++, unsigned arithmetic wraps. For int32, 2147483647 + 1 is
  // computed as 0x80000000 and converts back to -2147483648.
  U x = static_cast<U>(a), y = static_cast<U>(b);
  switch (op) {
    case ArithOp::Add: return static_cast<T>(static_cast<U>(x + y));
    case ArithOp::Sub: return static_cast<T>(static_cast<U>(x - y));
    default: return static_cast<T>(static_cast<U>(x * y));
  }
}

template <class T>
std::vector<T> kernel(std::span<const T> l, std::span<const T> r, ArithOp op) {
  // Rows past the shorter span are ignored.
  size_t n = std::min(l.size(), r.size());
  std::vector<T> out(n);
  // The operator is chosen once outside the loops, so wrap receives a constant and its own switch
  // need not run for each row.
  switch (op) {
    case ArithOp::Add: for (size_t i = 0; i < n; ++i) out[i] = wrap(ArithOp::Add, l[i], r[i]); break;
    case ArithOp::Sub: for (size_t i = 0; i < n; ++i) out[i] = wrap(ArithOp::Sub, l[i], r[i]); break;
    default: for (size_t i = 0; i < n; ++i) out[i] = wrap(ArithOp::Mul, l[i], r[i]); break;
  }
  return out;
}

// One side of an operation read as T: the column's own buffer when it
// already holds T, else a converted copy; a scalar side as one value.
template <class T>
struct Src {
  // Null for a scalar side. Otherwise it points into the column's buffer or into own, so the
  // column, or the holder that trim filled, must outlive this view.
  const T* p = nullptr;
  // Moving a Src keeps this buffer at its address, so p stays valid; a copy's p would still point
  // into the source's buffer. Pass it by reference.
  std::vector<T> own;
  T one{};
  bool bcast = false;

  // The index is ignored for a scalar, whose p is null.
  T at(size_t i) const { return bcast ? one : p[i]; }
};

// The float view (missing cells, NaT and strings as NaN) of one row.
double f64_at(const Column& c, size_t row) { return c.is_valid(row) ? c.get_f64(row) : kNaN; }

Src<double> f64_src(Operand o) {
  Src<double> s;
  if (o.broadcast) {
    s.bcast = true;
    // An empty scalar column reads as NaN here; the integer views below use 0 instead.
    s.one = o.column->len() ? f64_at(*o.column, 0) : kNaN;
  } else if (const auto* f = std::get_if<Column::F64>(&o.column->data)) {
    // The buffer is read without consulting validity, which relies on missing float cells being
    // NaN in it.
    s.p = f->values.data();
  } else {
    // The copy must be in place before p is taken from it.
    s.own = o.column->to_f64_vec();
    s.p = s.own.data();
  }
  return s;
}

Src<float> f32_src(Operand o) {  // float32 columns only
  // std::get throws for another dtype, so the caller checks that the side is float32 first;
  // binary_op does so for both.
  const auto& v = std::get<Column::F32>(o.column->data).values;
  Src<float> s;
  if (o.broadcast) {
    s.bcast = true;
    s.one = v.size() ? v[0] : std::numeric_limits<float>::quiet_NaN();
  } else {
    s.p = v.data();
  }
  return s;
}

// Raw integer values (those under missing rows included) of a bool, int32
// or int64 side; a datetime side gives its instants.
Src<int64_t> i64_src(Operand o) {
  Src<int64_t> s;
  const Column& c = *o.column;
  if (o.broadcast) {
    s.bcast = true;
    // A missing scalar still yields its raw value here; combined_validity is what marks the rows
    // as missing afterwards.
    s.one = c.len() ? c.get_i64(0) : 0;
    return s;
  }
  if (const auto* v = std::get_if<Column::I64>(&c.data)) {
    s.p = v->values.data();
  } else if (const auto* d = std::get_if<Column::Datetime>(&c.data)) {
    s.p = d->values.data();
  } else if (const auto* b = std::get_if<Column::Bool>(&c.data)) {
    s.own.resize(b->values.size());
    // Non-zero bytes become exactly 1, so true counts as 1 in arithmetic and two trues compare
    // equal whatever their bytes.
    for (size_t i = 0; i < s.own.size(); ++i) s.own[i] = b->values[i] != 0;
    s.p = s.own.data();
  } else {
    // Only int32 is left to accept at this point; a float or str column makes std::get throw.
    const auto& w = std::get<Column::I32>(c.data).values;
    s.own.assign(w.begin(), w.end());
    s.p = s.own.data();
  }
  return s;
}

Src<int32_t> i32_src(Operand o) {  // int32 and bool sides
  Src<int32_t> s;
  const Column& c = *o.column;
  if (o.broadcast) {
    s.bcast = true;
    // The narrowing loses nothing, as the column holds int32 or bool values.
    s.one = c.len() ? static_cast<int32_t>(c.get_i64(0)) : 0;
    return s;
  }
  if (const auto* v = std::get_if<Column::I32>(&c.data)) {
    s.p = v->values.data();
  } else {
    const auto& b = std::get<Column::Bool>(c.data).values;
    s.own.resize(b.size());
    for (size_t i = 0; i < s.own.size(); ++i) s.own[i] = b[i] != 0;
    s.p = s.own.data();
  }
  return s;
}

// One block of out[j] = f(a[j], b[j]); a trip count fixed at compile time
// and unaliased pointers let the compiler use vector instructions.
template <size_t K, class O, class A, class B, class F>
void block_cc(const A* __restrict p, const B* __restrict q, O* __restrict o, size_t k, F& f) {
  // Full blocks take the loop with the constant count and a shorter last block takes the other;
  // both compute the same thing.
  if (k == K)
    for (size_t j = 0; j < K; ++j) o[j] = f(p[j], q[j]);
  else
    for (size_t j = 0; j < k; ++j) o[j] = f(p[j], q[j]);
}
// The right side is a scalar, passed by value so that writes through o cannot affect it.
template <size_t K, class O, class A, class B, class F>
void block_cs(const A* __restrict p, B y, O* __restrict o, size_t k, F& f) {
  if (k == K)
    for (size_t j = 0; j < K; ++j) o[j] = f(p[j], y);
  else
    for (size_t j = 0; j < k; ++j) o[j] = f(p[j], y);
}
// The scalar is on the left. It needs its own form because subtraction, division and ordering
// depend on which side comes first.
template <size_t K, class O, class A, class B, class F>
void block_sc(A x, const B* __restrict q, O* __restrict o, size_t k, F& f) {
  if (k == K)
    for (size_t j = 0; j < K; ++j) o[j] = f(x, q[j]);
  else
    for (size_t j = 0; j < k; ++j) o[j] = f(x, q[j]);
}

// out[i] = f(a[i], b[i]) for n rows, scalars repeated.
template <class O, class A, class B, class F>
std::vector<O> map2(size_t n, const Src<A>& a, const Src<B>& b, F f) {
  // K comes from the output type because build_values sizes its blocks by it: 2048 rows for int64
  // or double results, 16384 for one-byte verdicts.
  constexpr size_t K = build_block<O>();
  return build_values<O>(n, [&](size_t i, size_t k, O* o) {
    if (a.bcast && b.bcast) {
      // With two scalars f runs once for the block and its result is repeated.
      const O v = f(a.one, b.one);
      for (size_t j = 0; j < k; ++j) o[j] = v;
    } else if (a.bcast) {
      // Only column sides are offset by i, the first row of the block; o already points at the
      // start of the block's own buffer.
      block_sc<K>(a.one, b.p + i, o, k, f);
    } else if (b.bcast) {
      block_cs<K>(a.p + i, b.one, o, k, f);
    } else {
      block_cc<K>(a.p + i, b.p + i, o, k, f);
    }
  });
}

#if defined(__SSE2__)
// Comparing two of these vectors gives a 64-bit integer per lane, -1 where the comparison holds
// and 0 where it does not, which is what v2l carries.
typedef double v2d __attribute__((vector_size(16)));
typedef long long v2l __attribute__((vector_size(16)));

// Copying through memcpy puts no alignment demand on p.
v2d load2(const double* p) {
  v2d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <CmpOp Op>
v2l vcmp(v2d a, v2d b) {
  // Each operator is written out instead of negating another: with a NaN in a lane only != holds,
  // whereas !(a < b) would wrongly accept it as >=. Missing rows get their verdict from this
  // alone.
  if constexpr (Op == CmpOp::Eq) return a == b;
  else if constexpr (Op == CmpOp::Ne) return a != b;
  else if constexpr (Op == CmpOp::Lt) return a < b;
  else if constexpr (Op == CmpOp::Le) return a <= b;
  else if constexpr (Op == CmpOp::Gt) return a > b;
  else return a >= b;
}

// Sixteen 0/1 bytes from eight masks of two lanes each, in lane order.
void store_verdicts16(const v2l (&m)[8], uint8_t* o) {
  auto lows = [](v2l x, v2l y) {  // the low 32 bits of each 64-bit lane, four lanes
    // The selector 0x88 takes 32-bit elements 0 and 2 of x, then 0 and 2 of y. Both halves of a
    // mask lane are equal, so the low half is enough.
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps((__m128i)x), _mm_castsi128_ps((__m128i)y), 0x88));
  };
  // Signed saturation leaves -1 and 0 unchanged, so the masks survive being narrowed from 32 to 16
  // and then to 8 bits.
  const __m128i w0 = _mm_packs_epi32(lows(m[0], m[1]), lows(m[2], m[3]));
  const __m128i w1 = _mm_packs_epi32(lows(m[4], m[5]), lows(m[6], m[7]));
  // Each byte is 0xFF or 0 after the last pack; the AND makes it 1 or 0.
  const __m128i bytes = _mm_and_si128(_mm_packs_epi16(w0, w1), _mm_set1_epi8(1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
}

// Verdicts of two float sides, sixteen rows per step; a scalar side (AB,
// BB) is one value in both lanes.
template <CmpOp Op, bool AB, bool BB>
void cmp_f64_block(const double* __restrict p, const double* __restrict q, v2d sa, v2d sb, size_t k,
                   uint8_t* __restrict o) {
  size_t j = 0;
  for (; j + 16 <= k; j += 16) {
    v2l m[8];
    // AB and BB are compile-time constants, so the pointer of a scalar side, which is null, is not
    // loaded.
    for (size_t h = 0; h < 8; ++h) m[h] = vcmp<Op>(AB ? sa : load2(p + j + 2 * h), BB ? sb : load2(q + j + 2 * h));
    store_verdicts16(m, o + j);
  }
  // The rows left over go one at a time through the same vcmp, which keeps NaN handling identical.
  // With k = 35, 32 rows are done above and 3 here.
  for (; j < k; ++j) {
    const v2d x = AB ? sa : v2d{p[j], p[j]}, y = BB ? sb : v2d{q[j], q[j]};
    o[j] = vcmp<Op>(x, y)[0] != 0;
  }
}

template <CmpOp Op>
std::vector<uint8_t> cmp_f64_kernel(size_t n, const Src<double>& a, const Src<double>& b) {
  // Built for column sides too, where the value is simply not used.
  const v2d sa = {a.one, a.one}, sb = {b.one, b.one};
  return build_values<uint8_t>(n, [&](size_t i, size_t k, uint8_t* o) {
    const double* p = a.bcast ? nullptr : a.p + i;
    const double* q = b.bcast ? nullptr : b.p + i;
    if (a.bcast && b.bcast) cmp_f64_block<Op, true, true>(p, q, sa, sb, k, o);
    else if (a.bcast) cmp_f64_block<Op, true, false>(p, q, sa, sb, k, o);
    else if (b.bcast) cmp_f64_block<Op, false, true>(p, q, sa, sb, k, o);
    else cmp_f64_block<Op, false, false>(p, q, sa, sb, k, o);
  });
}

// Turns the runtime operator into a template argument, so the row loops hold no branch on it.
std::vector<uint8_t> cmp_f64(size_t n, const Src<double>& a, const Src<double>& b, CmpOp op) {
  switch (op) {
    case CmpOp::Eq: return cmp_f64_kernel<CmpOp::Eq>(n, a, b);
    case CmpOp::Ne: return cmp_f64_kernel<CmpOp::Ne>(n, a, b);
    case CmpOp::Lt: return cmp_f64_kernel<CmpOp::Lt>(n, a, b);
    case CmpOp::Le: return cmp_f64_kernel<CmpOp::Le>(n, a, b);
    case CmpOp::Gt: return cmp_f64_kernel<CmpOp::Gt>(n, a, b);
    default: return cmp_f64_kernel<CmpOp::Ge>(n, a, b);
  }
}
#endif

// Calls fn with the element function of `op`.
template <class T, class Fn>
auto with_float_op(ArithOp op, Fn&& fn) {
  // Each case passes a different lambda type, so fn is instantiated once per operator with the
  // arithmetic inlined. fn must return the same type for each of them.
  switch (op) {
    case ArithOp::Add: return fn([](T a, T b) { return a + b; });
    case ArithOp::Sub: return fn([](T a, T b) { return a - b; });
    default: return fn([](T a, T b) { return a * b; });
  }
}
template <class T, class Fn>
auto with_int_op(ArithOp op, Fn&& fn) {
  switch (op) {
    case ArithOp::Add: return fn([](T a, T b) { return wrap(ArithOp::Add, a, b); });
    case ArithOp::Sub: return fn([](T a, T b) { return wrap(ArithOp::Sub, a, b); });
    default: return fn([](T a, T b) { return wrap(ArithOp::Mul, a, b); });
  }
}
// On doubles these follow IEEE rules, so a NaN side fails each operator except Ne.
template <class T, class Fn>
auto with_cmp(CmpOp op, Fn&& fn) {
  switch (op) {
    case CmpOp::Eq: return fn([](T a, T b) -> uint8_t { return a == b; });
    case CmpOp::Ne: return fn([](T a, T b) -> uint8_t { return a != b; });
    case CmpOp::Lt: return fn([](T a, T b) -> uint8_t { return a < b; });
    case CmpOp::Le: return fn([](T a, T b) -> uint8_t { return a <= b; });
    case CmpOp::Gt: return fn([](T a, T b) -> uint8_t { return a > b; });
    default: return fn([](T a, T b) -> uint8_t { return a >= b; });
  }
}

// Rows where both sides are present: a column's own validity, or every row
// or none for a scalar. Both columns are at least n rows long.
Validity combined_validity(Operand a, Operand b, size_t n) {
  // A missing scalar makes the whole result missing. This has to be settled before the returns
  // below, which look at the column side alone.
  for (Operand s : {a, b})
    if (s.broadcast && s.column->len() && !s.column->is_valid(0)) return Validity::from_fn(n, [](size_t) { return false; });
  // Both scalars are usable here; an empty Validity marks no row as missing.
  if (a.broadcast && b.broadcast) return {};
  // The column's validity is returned whole, so the column must already be cut to n rows.
  if (a.broadcast) return validity_of(*b.column);
  if (b.broadcast) return validity_of(*a.column);
  return Column::combined_nulls(*a.column, *b.column);
}

bool has_missing(Operand o) {
  if (o.broadcast) return o.column->len() && !o.column->is_valid(0);
  const Validity* v = o.column->validity();
  return v && v->present();
}

// A column's rows [0, n) (kept in `holder`) when it is longer, so both
// sides have n rows.
Operand trim(Operand o, size_t n, Column& holder) {
  // operand_rows takes the shorter length, so a column here is either n rows long or longer.
  if (o.broadcast || o.column->len() == n) return o;
  holder = o.column->slice(0, n);
  // The returned operand points at holder, which must therefore outlive it and the views made from
  // it. For 5 rows against 3, the longer side becomes its slice [0, 3).
  return Operand::of(holder);
}

Result<void> refuse_non_numeric(Operand a, Operand b) {
  // The left side is checked first, so with two unsuitable columns the error names the left one.
  for (Operand s : {a, b})
    if (!is_numeric(s.column->dtype()))
      return fail(ErrorKind::TypeMismatch, "a numeric operation is not supported on a {} column",
                  dtype_name(s.column->dtype()));
  return {};
}

// Tested against 0, an unordered result fails ==, <, <=, > and >= and passes only !=.
constexpr auto kMissing = std::partial_ordering::unordered;

// Sets the verdict of every row where either side is missing: only Ne holds.
void missing_rows_verdict(std::vector<uint8_t>& out, Operand a, Operand b, CmpOp op) {
  // Skips the pass over the rows when neither side has a gap. Otherwise it must run after the
  // kernel, which compared the raw values under missing cells.
  if (!has_missing(a) && !has_missing(b)) return;
  const uint8_t v = op == CmpOp::Ne;
  Validity both = combined_validity(a, b, out.size());
  for (size_t i = 0; i < out.size(); ++i)
    if (!both.is_valid(i)) out[i] = v;
}

// Row verdicts from an ordering per row; a missing side is unordered, which
// only Ne accepts.
template <class Ord>
std::vector<uint8_t> verdicts(size_t n, CmpOp op, Ord ord) {
  return build_values<uint8_t>(n, [&](size_t i, size_t k, uint8_t* o) {
    // ord takes the row number in the whole column, hence i + j, while o is indexed within the
    // block.
    switch (op) {
      case CmpOp::Eq: for (size_t j = 0; j < k; ++j) o[j] = ord(i + j) == 0; break;
      case CmpOp::Ne: for (size_t j = 0; j < k; ++j) o[j] = ord(i + j) != 0; break;
      case CmpOp::Lt: for (size_t j = 0; j < k; ++j) o[j] = ord(i + j) < 0; break;
      case CmpOp::Le: for (size_t j = 0; j < k; ++j) o[j] = ord(i + j) <= 0; break;
      case CmpOp::Gt: for (size_t j = 0; j < k; ++j) o[j] = ord(i + j) > 0; break;
      case CmpOp::Ge: for (size_t j = 0; j < k; ++j) o[j] = ord(i + j) >= 0; break;
    }
  });
}

// floor(a / b) of two present integers; INT64_MIN / -1 wraps to itself.
int64_t floor_quotient(int64_t a, int64_t b) {
  // Handled apart because INT64_MIN / -1 overflows in signed division. The caller must keep b away
  // from 0.
  if (b == -1) return static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(a));
  int64_t q = a / b;
  int64_t rem = a % b;
  // C++ division truncates toward zero, so the quotient is one too high when there is a remainder
  // whose sign differs from the divisor's. -7 / 2 gives q = -3 and rem = -1, corrected to -4; -7 /
  // -2 gives 3 and rem = -1, and stays 3.
  if (rem != 0 && ((rem < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

size_t operand_rows(Operand a, Operand b) {
  if (a.broadcast && b.broadcast) return 1;
  // A scalar adds no rows of its own, so against an empty column the result is empty.
  if (a.broadcast) return b.column->len();
  if (b.broadcast) return a.column->len();
  return std::min(a.column->len(), b.column->len());
}

std::vector<int64_t> binary_kernel(std::span<const int64_t> l, std::span<const int64_t> r, ArithOp op) {
  return kernel(l, r, op);
}
std::vector<int32_t> binary_kernel(std::span<const int32_t> l, std::span<const int32_t> r, ArithOp op) {
  return kernel(l, r, op);
}

Validity Column::combined_nulls(const Column& left, const Column& right) {
  // A side without a validity counts as fully present, so only the other side's gaps remain.
  return Validity::and_(validity_of(left), validity_of(right));
}

Result<Column> Column::binary(const Column& left, const Column& right, ArithOp op) {
  return binary_op(Operand::of(left), Operand::of(right), op);
}

Result<Column> binary_op(Operand left, Operand right, ArithOp op) {
  TRY(refuse_non_numeric(left, right));
  const DType a = left.column->dtype(), b = right.column->dtype();
  // This refusal must come before the bool branch below, which treats any operator other than Add
  // as AND.
  if (a == DType::Bool && b == DType::Bool && op == ArithOp::Sub)
    return fail(ErrorKind::TypeMismatch, "the `-` operator is not supported for bool columns (use `^`)");
  const size_t n = operand_rows(left, right);
  // Declared at function scope because the operands and their Src views may point into these
  // slices until the result is built.
  Column lh, rh;
  left = trim(left, n, lh);
  right = trim(right, n, rh);

  // The dtype tests run from the narrowest case to the widest, and their order decides the result
  // type: bool pair, float32 pair, any float, any int64, then int32.
  if (a == DType::Bool && b == DType::Bool) {
    auto l = i32_src(left), r = i32_src(right);
    // Both sides are 0 or 1 here, so OR and AND keep the result in that range: true + true is
    // true, not 2.
    auto out = op == ArithOp::Add ? map2<uint8_t>(n, l, r, [](int32_t x, int32_t y) -> uint8_t { return x | y; })
                                  : map2<uint8_t>(n, l, r, [](int32_t x, int32_t y) -> uint8_t { return x & y; });
    return Column::bool_with(std::move(out), combined_validity(left, right, n));
  }
  if (a == DType::F32 && b == DType::F32) {
    auto l = f32_src(left), r = f32_src(right);
    // No validity is combined, since a NaN on either side carries through the arithmetic.
    return Column::f32(with_float_op<float>(op, [&](auto f) { return map2<float>(n, l, r, f); }));
  }
  // Any other pair with a float is computed in float64, including float32 with an integer.
  if (a == DType::F64 || b == DType::F64 || a == DType::F32 || b == DType::F32) {
    auto l = f64_src(left), r = f64_src(right);
    return Column::f64(with_float_op<double>(op, [&](auto f) { return map2<double>(n, l, r, f); }));
  }
  if (a == DType::I64 || b == DType::I64) {
    auto l = i64_src(left), r = i64_src(right);
    // Rows under missing cells are computed as well. That is harmless because wrap has no
    // undefined case and the validity covers them.
    return Column::i64_with(with_int_op<int64_t>(op, [&](auto f) { return map2<int64_t>(n, l, r, f); }),
                    combined_validity(left, right, n));
  }
  // What remains is int32 with int32 or bool, so the result wraps at 32 bits.
  auto l = i32_src(left), r = i32_src(right);
  return Column::i32_with(with_int_op<int32_t>(op, [&](auto f) { return map2<int32_t>(n, l, r, f); }),
                  combined_validity(left, right, n));
}

Result<Column> Column::compare(const Column& left, const Column& right, CmpOp op) {
  return compare_op(Operand::of(left), Operand::of(right), op);
}

Result<Column> compare_op(Operand left, Operand right, CmpOp op) {
  const DType a = left.column->dtype(), b = right.column->dtype();
  const size_t n = operand_rows(left, right);
  Column lh, rh;
  left = trim(left, n, lh);
  right = trim(right, n, rh);
  // Integer-like pairs compare exactly: int64 values beyond 2^53 stay distinct.
  if (is_int_like(a) && is_int_like(b)) {
    auto l = i64_src(left), r = i64_src(right);
    auto out = with_cmp<int64_t>(op, [&](auto f) { return map2<uint8_t>(n, l, r, f); });
    missing_rows_verdict(out, left, right, op);
    return Column::bool_(std::move(out));
  }
  if (is_numeric(a) && is_numeric(b)) {
    // Missing cells read as NaN, which C++ comparisons treat as unordered.
    auto l = f64_src(left), r = f64_src(right);
#if defined(__SSE2__)
    return Column::bool_(cmp_f64(n, l, r, op));
#else
    // Gives the same verdicts as the SSE2 path, one row at a time.
    return Column::bool_(with_cmp<double>(op, [&](auto f) { return map2<uint8_t>(n, l, r, f); }));
#endif
  }
  if (a == DType::Str && b == DType::Str) {
    const auto& l = std::get<Column::Str>(left.column->data);
    const auto& r = std::get<Column::Str>(right.column->data);
    auto side = [](Operand o, const Column::Str& s, size_t i) { return s.values.get(o.broadcast ? 0 : i); };
    auto valid = [](Operand o, const Column::Str& s, size_t i) { return s.validity.is_valid(o.broadcast ? 0 : i); };
    // The texts are compared only when both rows are present; the result converts to a partial
    // ordering so that it can share a type with kMissing.
    return Column::bool_(verdicts(n, op, [&](size_t i) {
      // string_view orders bytes as unsigned char, a proper prefix first.
      return valid(left, l, i) && valid(right, r, i) ? side(left, l, i) <=> side(right, r, i) : kMissing;
    }));
  }
  if (a == DType::Datetime && b == DType::Datetime) {
    auto l = i64_src(left), r = i64_src(right);
    // NaT takes part here as an ordinary integer, so NaT == NaT first comes out as 1. The loop
    // below replaces the verdict of such rows.
    auto out = with_cmp<int64_t>(op, [&](auto f) { return map2<uint8_t>(n, l, r, f); });
    if (left.column->null_count() || right.column->null_count()) {
      const uint8_t v = op == CmpOp::Ne;
      for (size_t i = 0; i < n; ++i)
        if (l.at(i) == kNaT || r.at(i) == kNaT) out[i] = v;
    }
    return Column::bool_(std::move(out));
  }
  // Reached when a str or datetime column meets a column of another dtype.
  return fail(ErrorKind::TypeMismatch, "cannot compare a {} column with a {} column", dtype_name(a), dtype_name(b));
}

Result<Column> true_divide(Operand num, Operand den) {
  TRY(refuse_non_numeric(num, den));
  if (num.column->dtype() == DType::Bool && den.column->dtype() == DType::Bool)
    return fail(ErrorKind::TypeMismatch, "division is not supported between two bool columns");
  const size_t n = operand_rows(num, den);
  // The longer column needs no trim: only rows [0, n) of each view are read and no validity is
  // combined.
  auto l = f64_src(num), r = f64_src(den);
  return Column::f64(map2<double>(n, l, r, [](double x, double y) { return x / y; }));
}

Result<Column> floor_divide(Operand num, Operand den) {
  TRY(refuse_non_numeric(num, den));
  const DType a = num.column->dtype(), b = den.column->dtype();
  if (a == DType::Bool && b == DType::Bool)
    return fail(ErrorKind::TypeMismatch, "floor division is not supported between two bool columns");
  const size_t n = operand_rows(num, den);
  bool integer = is_int_like(a) && is_int_like(b);
  if (integer) {
    const Column& d = *den.column;
    // A scalar denominator stands for n cells: none when n is 0.
    const size_t rows = den.broadcast ? std::min<size_t>({d.len(), 1, n}) : n;
    // One present zero moves the whole result to float64, not just its own row. A zero under a
    // missing cell does not count.
    for (size_t i = 0; i < rows && integer; ++i) integer = !(d.is_valid(i) && d.get_f64(i) == 0.0);
  }
  if (!integer) {
    auto l = f64_src(num), r = f64_src(den);
    return Column::f64(map2<double>(n, l, r, [](double x, double y) { return std::floor(x / y); }));
  }
  Column nh, dh;
  num = trim(num, n, nh);
  den = trim(den, n, dh);
  auto l = i64_src(num), r = i64_src(den);
  // Must follow the trims, as it combines the validities of whole columns.
  const Validity both = combined_validity(num, den, n);
  const bool narrow = a != DType::I64 && b != DType::I64;
  std::vector<int64_t> q = map2<int64_t>(n, l, r, [narrow](int64_t x, int64_t y) -> int64_t {
    if (y == 0) return 0;  // only under a missing denominator
    const int64_t v = floor_quotient(x, y);
    // Keeps the low 32 bits. Among int32 inputs only -2147483648 / -1 needs this: its quotient
    // 2147483648 becomes -2147483648.
    return narrow ? static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))) : v;
  });
  // Clears quotients computed from the raw values under missing cells, so those rows hold 0.
  if (both.present())
    for (size_t i = 0; i < n; ++i)
      if (!both.is_valid(i)) q[i] = 0;
  if (!narrow) return Column::i64_with(std::move(q), both);
  return Column::i32_with(std::vector<int32_t>(q.begin(), q.end()), both);
}

namespace {

// The first present value, then only strictly greater (smaller) ones.
template <class T, class Present>
std::optional<T> scan_extreme(std::span<const T> v, bool max, Present present) {
  std::optional<T> best;
  for (size_t i = 0; i < v.size(); ++i) {
    // Absent rows must be skipped before they can become best: a NaN taken first would stay, since
    // no comparison with it holds.
    if (!present(i)) continue;
    if (!best || (max ? v[i] > *best : v[i] < *best)) best = v[i];
  }
  return best;
}

// The smallest (largest) non-NaN float, or none. Eight running lanes; a tie
// between lanes can only be +0.0 against -0.0, settled by the first zero in
// row order, so the result is the first occurrence as a plain scan gives it.
template <class T>
std::optional<T> float_extreme(std::span<const T> v, bool max) {
  constexpr T inf = std::numeric_limits<T>::infinity();
  // The start is the value any other non-NaN number beats, so the lanes need no flag for having
  // seen one.
  const T start = max ? -inf : inf;
  T lane[8] = {start, start, start, start, start, start, start, start};
  size_t i = 0;
  const size_t n = v.size();
  const T* p = v.data();
  if (max) {
    // A comparison with NaN is false and keeps the lane's value, so NaN is passed over without a
    // test of its own.
    for (; i + 8 <= n; i += 8)
      for (size_t j = 0; j < 8; ++j) lane[j] = p[i + j] > lane[j] ? p[i + j] : lane[j];
  } else {
    for (; i + 8 <= n; i += 8)
      for (size_t j = 0; j < 8; ++j) lane[j] = p[i + j] < lane[j] ? p[i + j] : lane[j];
  }
  T best = start;
  for (size_t j = 0; j < 8; ++j) best = max ? (lane[j] > best ? lane[j] : best) : (lane[j] < best ? lane[j] : best);
  // Takes the fewer than 8 rows left after the lanes: with n = 19 the lanes cover 16 and this loop
  // 3.
  for (; i < n; ++i) best = max ? (p[i] > best ? p[i] : best) : (p[i] < best ? p[i] : best);
  // For max, both {-inf, NaN} and {NaN} end at -inf; the rescan tells them apart, giving -inf for
  // the first and none for the second.
  if (best == start) {
    // Either the extreme is that infinity or nothing is present.
    for (size_t k = 0; k < n; ++k)
      if (!std::isnan(p[k])) return start;
    return std::nullopt;
  }
  if (best == 0)
    for (size_t k = 0; k < n; ++k)
      if (p[k] == 0) return p[k];
  return best;
}

}  // namespace

TypedScalar Column::extreme(const Column& column, bool max) {
  // An integer or bool column with no present value answers with a float64 NaN, so the tag of the
  // result can differ from the column's dtype.
  const TypedScalar none{TypedScalar::F64{kNaN}};
  switch (column.dtype()) {
    case DType::F64: {
      auto best = float_extreme(std::get<F64>(column.data).values.view(), max);
      return {TypedScalar::F64{best.value_or(kNaN)}};
    }
    case DType::F32: {
      auto best = float_extreme(std::get<F32>(column.data).values.view(), max);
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
      // Stored bytes are 0 or 1; read any non-zero byte as true, so max is "any" and min "all".
      bool seen = false, result = !max;
      for (size_t i = 0; i < c.values.size(); ++i) {
        if (!c.validity.is_valid(i)) continue;
        seen = true;
        const bool v = c.values[i] != 0;
        // One present true settles the max. Without any, result keeps its starting value of false.
        if (max && v) return {TypedScalar::Bool{true}};
        if (!max && !v) result = false;
      }
      return seen ? TypedScalar{TypedScalar::Bool{result}} : none;
    }
    case DType::Str:
    case DType::Datetime: {
      // The scan runs on the float view, so a datetime extreme is returned as a float64, and
      // instants beyond 2^53 may be rounded.
      auto v = column.to_f64_vec();
      auto best = scan_extreme(std::span<const double>(v), max, [&](size_t i) { return !std::isnan(v[i]); });
      return {TypedScalar::F64{best.value_or(kNaN)}};
    }
  }
  return none;
}

FloorDivResult int_floordiv(const Column& left, const Column& right, std::span<const int64_t> lv,
                            std::span<const int64_t> rv) {
  // Values come from the spans, dtypes and validity from the columns, so row i must mean the same
  // row in all four; the shortest sets the count.
  size_t n = std::min({lv.size(), rv.size(), left.len(), right.len()});
  bool narrow = left.dtype() != DType::I64 && right.dtype() != DType::I64;
  const Validity &lm = validity_of(left), &rm = validity_of(right);
  std::vector<int64_t> out(n, 0);
  std::vector<uint8_t> present(n, 0);
  for (size_t i = 0; i < n; ++i) {
    int64_t a = lv[i], b = rv[i];
    // The zero test has to come before floor_quotient, where dividing by 0 is undefined. Skipped
    // rows keep the 0 value and the absent mark they started with.
    if (!lm.is_valid(i) || !rm.is_valid(i) || b == 0) continue;
    int64_t q = floor_quotient(a, b);
    if (narrow) q = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
    out[i] = q;
    present[i] = 1;
  }
  return {std::move(out), Validity::from_valid_iter(n, present)};
}

}  // namespace tarvo::core
