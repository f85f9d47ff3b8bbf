/*
 * Derives new columns from existing ones: rounding, shifting, filling, selecting by mask,
 * element-wise maths, clipping, running values, differences, interpolation and ranks. Public
 * functions mostly dispatch on the column's storage type and pass its buffer to a small template
 * kernel that writes a fresh vector block by block; the input column is left as it was. Missing
 * cells come in two forms, handled apart throughout: NaN or kNaT among the values for floats and
 * datetimes, a validity bitmap for bools, integers and strings. Shift and diff share one row-range
 * calculation, and filling is a selection steered by the column's own present mask, except for a
 * direct float path. Kernels that carry a running value between blocks need build_values to hand
 * out the blocks in ascending row order.
 */
#include "core/column/transform.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

#include "core/column/vmath.hpp"
#include "core/overloaded.hpp"
#include "core/text.hpp"

namespace tarvo::core {
namespace {

// Marks "no source row" in the index lists read by gather_or and gather_rows. Those lists are
// signed so that -1 can never clash with a real position.
constexpr int64_t kNone = -1;

// Blocks of o[j] = f(...) whose trip count is fixed at compile time, over
// unaliased pointers, so that the compiler uses vector instructions.
template <size_t K, class O, class I, class F>
void block1(const I* __restrict p, O* __restrict o, size_t k, F& f) {
  // The two loops compute the same thing. Only the first has a trip count known to the compiler;
  // the second serves blocks of another length, such as a shorter last one.
  if (k == K)
    for (size_t j = 0; j < K; ++j) o[j] = f(p[j]);
  else
    for (size_t j = 0; j < k; ++j) o[j] = f(p[j]);
}
// Two-input form of block1. `__restrict` promises that `o` overlaps neither input; p and q may
// overlap each other, as they do in diff_values, because both are only read.
template <size_t K, class O, class I, class F>
void block2(const I* __restrict p, const I* __restrict q, O* __restrict o, size_t k, F& f) {
  if (k == K)
    for (size_t j = 0; j < K; ++j) o[j] = f(p[j], q[j]);
  else
    for (size_t j = 0; j < k; ++j) o[j] = f(p[j], q[j]);
}

// out[i] = f(in[i]) over a fresh block-built vector.
template <class O, class I, class F>
std::vector<O> map1(const I* in, size_t n, F f) {
  // K has to be the block length build_values works with for the same O, since block1 takes its
  // fixed-length loop only when k equals K. Another K would give the same values through the
  // slower loop.
  constexpr size_t K = build_block<O>();
  return build_values<O>(n, [&](size_t i, size_t k, O* o) { block1<K>(in + i, o, k, f); });
}

// The bits of the standard quiet NaN with a clear sign, so each missing cell written from here has
// one and the same bit pattern.
double nan_f64() { return std::bit_cast<double>(uint64_t{0x7ff8000000000000}); }
float nan_f32() { return std::bit_cast<float>(uint32_t{0x7fc00000}); }

// Reads v[src[i]] with no bounds check: each entry must be kNone or a valid row of `b`. With
// values {7, 8, 9} and src {2, -1, 0} the result is {9, missing, 7}. Rows may repeat, which is how
// fill_dir spreads one value over several rows.
template <class T>
std::vector<T> gather_or(const Buffer<T>& b, std::span<const int64_t> src, T missing) {
  std::vector<T> out(src.size());
  const T* v = b.data();
  for (size_t i = 0; i < src.size(); ++i) out[i] = src[i] == kNone ? missing : v[src[i]];
  return out;
}

// Row i takes row src[i] of the column, or is missing where src[i] is kNone.
Column gather_rows(const Column& c, std::span<const int64_t> src) {
  size_t n = src.size();
  // A result row is valid only if it has a source row and that row is valid. The kNone test must
  // come first, because -1 cast to size_t would be an enormous index.
  auto validity = [&](const Validity& v) {
    return Validity::from_fn(n, [&](size_t i) { return src[i] != kNone && v.is_valid(static_cast<size_t>(src[i])); });
  };
  // Floats and datetimes carry the missing mark in the value itself, so they need no bitmap. The
  // other types write a zero or an empty string under a cleared validity bit.
  return std::visit(
      overloaded{
          [&](const Column::F64& x) -> Column { return Column::F64{Buffer<double>(gather_or(x.values, src, nan_f64()))}; },
          [&](const Column::F32& x) -> Column { return Column::F32{Buffer<float>(gather_or(x.values, src, nan_f32()))}; },
          [&](const Column::Datetime& x) -> Column {
            return Column::Datetime{Buffer<int64_t>(gather_or(x.values, src, kNaT))};
          },
          [&](const Column::Bool& x) -> Column {
            return Column::Bool{validity(x.validity), Buffer<uint8_t>(gather_or(x.values, src, uint8_t{0}))};
          },
          [&](const Column::I64& x) -> Column {
            return Column::I64{validity(x.validity), Buffer<int64_t>(gather_or(x.values, src, int64_t{0}))};
          },
          [&](const Column::I32& x) -> Column {
            return Column::I32{validity(x.validity), Buffer<int32_t>(gather_or(x.values, src, int32_t{0}))};
          },
          [&](const Column::Str& x) -> Column {
            // There is one offset more than there are rows: row i owns the bytes from offs[i] up
            // to offs[i + 1]. A row without a source appends nothing and so repeats the previous
            // offset. Rows "ab", missing, "c" give the offsets 0, 2, 2, 3.
            std::vector<int64_t> offs(n + 1, 0);
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i < n; ++i) {
              if (src[i] != kNone) {
                auto s = x.values.get(static_cast<size_t>(src[i]));
                bytes.insert(bytes.end(), s.begin(), s.end());
              }
              // Written for missing rows too; leaving it out would keep the initial 0 there and
              // break the rule that offsets do not decrease.
              offs[i + 1] = static_cast<int64_t>(bytes.size());
            }
            return Column::Str{validity(x.validity),
                               StrBuffer(Buffer<int64_t>(std::move(offs)), Buffer<uint8_t>(std::move(bytes)))};
          }},
      c.data);
}

// 10^k in double precision by repeated squaring.
double pow10(uint64_t k) {
  // `b` runs through 10, 10^2, 10^4, 10^8 and so on, and `r` takes those whose bit is set in k.
  // For k = 5, binary 101, r becomes 10 * 10^4. A large k ends in infinity, which round_f64 tests
  // for.
  double r = 1.0, b = 10.0;
  while (k) {
    if (k & 1) r *= b;
    b *= b;
    k >>= 1;
  }
  return r;
}

// Half-to-even at `decimals` places. A finite value never becomes NaN or
// infinite: when the scaled value or the result is not finite it is kept for
// positive decimals, and a very negative one gives a zero of its sign.
double round_f64(double v, double factor, int32_t decimals) {
  if (!std::isfinite(v)) return v;
  // The factor is 0 or infinite when 10^k does not fit a double. With positive decimals that asks
  // for more digits than the value has, so it stays; with negative decimals the rounding unit
  // dwarfs the value, so the result is zero with the sign kept.
  if (factor == 0.0 || !std::isfinite(factor)) return decimals > 0 ? v : std::copysign(0.0, v);
  double scaled = v * factor;
  if (!std::isfinite(scaled)) return decimals > 0 ? v : std::copysign(0.0, v);
  // nearbyint follows the current rounding mode, which is half-to-even by default: 2.5 at 0
  // decimals gives 2 and 3.5 gives 4. Dividing back can overflow: 1.79e308 at -308 decimals scales
  // to 1.79, rounds to 2 and would become 2e308, so the next line keeps v.
  double r = std::nearbyint(scaled) / factor;
  return std::isfinite(r) ? r : v;
}

// Nearest multiple of w = 10^k, ties to the even multiple; the product wraps.
int64_t round_int(int64_t v, int64_t w) {
  // C++ division truncates toward zero, so a negative remainder is moved into [0, w) and q lowered
  // to match. For v = -25, w = 10: q = -2, r = -5 becomes q = -3, r = 5; that is a tie on an odd
  // q, so q goes to -2 and the result is -20.
  int64_t q = v / w, r = v % w;
  if (r < 0) {
    r += w;
    --q;
  }
  // Exact because w is 1 or a power of ten, and round_ints is called with k of at least 1, so w is
  // even here. On a tie only an odd q moves up: 25 goes to 20, 35 goes to 40.
  int64_t half = w / 2;
  if (r > half || (r == half && (q & 1))) ++q;
  // Multiplying as unsigned makes an overflow wrap; the same product in int64_t would be undefined
  // behaviour.
  return static_cast<int64_t>(static_cast<uint64_t>(q) * static_cast<uint64_t>(w));
}

// Rounds to multiples of 10^k, with k positive. The work is done in 64 bits and then cut to T, so
// an int32 result can wrap: 2147483647 with k = 1 rounds to 2147483650, which is stored as
// -2147483646.
template <class T>
std::vector<T> round_ints(const Buffer<T>& b, int64_t k) {
  std::vector<T> out(b.size(), T{0});
  if (k >= 19) return out;  // 10^k does not fit int64
  int64_t w = 1;
  for (int64_t i = 0; i < k; ++i) w *= 10;
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<T>(static_cast<std::make_unsigned_t<T>>(static_cast<uint64_t>(round_int(b[i], w))));
  return out;
}

}  // namespace

// The result keeps the column's type. Integers have no decimal places, so they change only for
// negative `decimals`, and their validity is carried over as it is. Strings and datetimes are
// refused, while bools are returned as a copy.
Result<Column> Column::round(int32_t decimals) const {
  switch (dtype()) {
    case DType::Str:
    case DType::Datetime:
      return fail(ErrorKind::TypeMismatch, "cannot round a {} column", dtype_name(dtype()));
    case DType::Bool:
      return clone();
    case DType::F64:
    case DType::F32: {
      // Widened to 64 bits and negated as unsigned, so that even the smallest int32_t has a
      // magnitude; negating it as int32_t would overflow.
      uint64_t k = decimals < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(decimals))
                                : static_cast<uint64_t>(decimals);
      double p = pow10(k);
      // Negative decimals scale by a fraction, so the same multiply, round and divide serves both
      // directions. At -1 the factor is 0.1: 26 becomes 2.6, then 3, then 30.
      double factor = decimals < 0 ? 1.0 / p : p;
      if (const auto* c = std::get_if<F64>(&data)) {
        std::vector<double> out(c->values.size());
        for (size_t i = 0; i < out.size(); ++i) out[i] = round_f64(c->values[i], factor, decimals);
        return f64(std::move(out));
      }
      const auto& c = std::get<F32>(data);
      std::vector<float> out(c.values.size());
      for (size_t i = 0; i < out.size(); ++i) {
        float v = c.values[i];
        float r = static_cast<float>(round_f64(v, factor, decimals));
        // Rounding is done in double and can land beyond float32. The largest float32, about
        // 3.4028e38, at -35 decimals rounds to 3.403e38, which narrows to infinity; the original
        // value is kept instead.
        out[i] = std::isfinite(v) && !std::isfinite(r) ? v : r;  // narrowing may overflow
      }
      return f32(std::move(out));
    }
    case DType::I64: {
      const auto& c = std::get<I64>(data);
      if (decimals >= 0) return i64_with(std::vector<int64_t>(c.values.begin(), c.values.end()), c.validity);
      return i64_with(round_ints(c.values, -static_cast<int64_t>(decimals)), c.validity);
    }
    case DType::I32: {
      const auto& c = std::get<I32>(data);
      if (decimals >= 0) return i32_with(std::vector<int32_t>(c.values.begin(), c.values.end()), c.validity);
      return i32_with(round_ints(c.values, -static_cast<int64_t>(decimals)), c.validity);
    }
  }
  return fail(internal_error("round on an unknown dtype"));
}

// ---- shift and directional fill -------------------------------------------------

namespace {

// Row i of the result reads row i - n; [lo, hi) are the rows that have one.
struct ShiftRange {
  // Rows outside [lo, hi) have no source and become missing. When |n| reaches the length, lo
  // equals hi and no row has one.
  size_t lo, hi;
  bool up;   // n < 0
  size_t k;  // |n|, clamped to the length
};

// For 5 rows, n = 2 gives [2, 5), where row 2 reads row 0; n = -2 gives [0, 3), where row 0 reads
// row 2. Clamping the distance to the length keeps `len - k` from wrapping below zero and gives an
// empty range for larger shifts.
ShiftRange shift_range(size_t len, int64_t n) {
  const uint64_t mag = n >= 0 ? static_cast<uint64_t>(n) : uint64_t{0} - static_cast<uint64_t>(n);  // |INT64_MIN| too
  const size_t k = static_cast<size_t>(std::min<uint64_t>(mag, len));
  if (n >= 0) return {k, len, false, k};
  return {0, len - k, true, k};
}

// Values moved by n rows, `missing` in the vacated ones: one straight copy
// into the fresh vector, with no staging block.
template <class T>
std::vector<T> shift_values(const Buffer<T>& b, int64_t n, T missing) {
  const size_t len = b.size();
  const ShiftRange r = shift_range(len, n);
  const T* x = b.data();
  std::vector<T> out = reserved_vector<T>(len);
  // The three inserts fill the vector in row order: missing rows before lo, the moved run, then
  // whatever is left up to len. A shift down uses the first two, a shift up the last two, and the
  // last needs no count of its own because it is taken from out.size().
  out.insert(out.end(), r.lo, missing);
  // The test avoids forming source pointers for an empty range.
  if (r.lo < r.hi) {
    const T* from = r.up ? x + (r.lo + r.k) : x + (r.lo - r.k);
    out.insert(out.end(), from, from + (r.hi - r.lo));
  }
  out.insert(out.end(), len - out.size(), missing);
  return out;
}

// Must use the same range as shift_values, so that a bit is set exactly where a value was copied
// from a valid row. The range test comes first and protects the index arithmetic: `row - r.k`
// would wrap for rows before lo.
Validity shift_validity(const Validity& v, size_t len, int64_t n) {
  const ShiftRange r = shift_range(len, n);
  return Validity::from_fn(len, [&](size_t row) {
    return row >= r.lo && row < r.hi && v.is_valid(r.up ? row + r.k : row - r.k);
  });
}

}  // namespace

// Floats and datetimes put their own missing mark into the vacated rows; bools and integers put 0
// there and clear the validity bit.
Column Column::shift(int64_t n) const {
  const size_t len = this->len();
  return std::visit(
      overloaded{
          [&](const F64& c) -> Column { return F64{Buffer<double>(shift_values(c.values, n, nan_f64()))}; },
          [&](const F32& c) -> Column { return F32{Buffer<float>(shift_values(c.values, n, nan_f32()))}; },
          [&](const Datetime& c) -> Column { return Datetime{Buffer<int64_t>(shift_values(c.values, n, kNaT))}; },
          [&](const Bool& c) -> Column {
            return Bool{shift_validity(c.validity, len, n), Buffer<uint8_t>(shift_values(c.values, n, uint8_t{0}))};
          },
          [&](const I64& c) -> Column {
            return I64{shift_validity(c.validity, len, n), Buffer<int64_t>(shift_values(c.values, n, int64_t{0}))};
          },
          [&](const I32& c) -> Column {
            return I32{shift_validity(c.validity, len, n), Buffer<int32_t>(shift_values(c.values, n, int32_t{0}))};
          },
          [&](const Str&) -> Column {
            // Strings differ in length, so no single block copy can move them together with their
            // offsets. The shift is written as a list of source rows and gather_rows rebuilds
            // offsets, bytes and validity.
            const ShiftRange r = shift_range(len, n);
            std::vector<int64_t> src(len, kNone);
            for (size_t row = r.lo; row < r.hi; ++row) src[row] = static_cast<int64_t>(r.up ? row + r.k : row - r.k);
            return gather_rows(*this, src);
          }},
      data);
}

namespace {

// Missing slots take the nearest present value before (forward) or after
// (backward); `none` until there is one.
template <class T, class Missing>
std::vector<T> fill_values(const Buffer<T>& b, bool forward, T none, Missing is_missing) {
  const size_t n = b.size();
  const T* x = b.data();
  // Outlives the single blocks: each block of the forward pass starts from the value the block
  // before it left behind. Blocks run out of order or in parallel would spread wrong values.
  T last = none;
  if (forward)
    return build_values<T>(n, [&](size_t i, size_t k, T* o) {
      T l = last;  // a local: stores through `o` cannot alias it
      for (size_t j = 0; j < k; ++j) {
        const T v = x[i + j];
        l = is_missing(v) ? l : v;
        o[j] = l;
      }
      last = l;
    });
  // Backward: a copy on fresh pages, then filled in place from the end.
  std::vector<T> out = map1<T>(x, n, [](T v) { return v; });
  // `i-- > 0` tests before it decrements, so the loop visits n - 1 down to 0 and also stops
  // correctly for n = 0, where a plain `i >= 0` on an unsigned index would never end.
  for (size_t i = n; i-- > 0;) {
    const T v = out[i];
    last = is_missing(v) ? last : v;
    out[i] = last;
  }
  return out;
}

}  // namespace

// Floats and datetimes are filled by value; the other types are filled by position through
// gather_rows, which brings value and validity along together. Missing rows before the first
// present one in the direction of the fill stay missing.
Column Column::fill_dir(bool forward) const {
  if (!has_missing(*this)) return clone();
  if (const auto* c = std::get_if<F64>(&data))
    return F64{Buffer<double>(fill_values(c->values, forward, nan_f64(), [](double v) { return v != v; }))};
  if (const auto* c = std::get_if<F32>(&data))
    return F32{Buffer<float>(fill_values(c->values, forward, nan_f32(), [](float v) { return v != v; }))};
  if (const auto* c = std::get_if<Datetime>(&data))
    return Datetime{Buffer<int64_t>(fill_values(c->values, forward, kNaT, [](int64_t v) { return v == kNaT; }))};
  size_t n = len();
  std::vector<int64_t> src(n, kNone);
  int64_t last = kNone;
  // `s` counts steps and `i` is the row visited, so one loop serves both directions. With rows
  // {missing, A, missing}, forward gives src {-1, 1, 1} and backward gives {1, 1, -1}.
  for (size_t s = 0; s < n; ++s) {
    size_t i = forward ? s : n - 1 - s;
    if (is_valid(i)) last = static_cast<int64_t>(i);
    src[i] = last;
  }
  return gather_rows(*this, src);
}

// ---- selection ------------------------------------------------------------------

namespace {

// One side of a selection read in the result's value type: the column's own
// buffer when it already has that type, else a converted copy.
template <class T>
struct Side {
  // Holds the converted copy if there is one. `p` then points into it, and stays right when a Side
  // is moved because a moved vector hands over its buffer; a copied Side would still point into
  // the vector it was copied from.
  std::vector<T> own;
  const T* p = nullptr;
  bool bcast = false;

  // A broadcast side has a single value, at index 0, that stands for each row.
  T at(size_t i) const { return p[bcast ? 0 : i]; }
};

// Without a conversion `p` points into the column's own buffer, so that column must outlive the
// Side. A conversion error is returned to the caller through TRY.
template <class T, class Rec, class Convert>
Result<Side<T>> read_side(Operand o, Convert convert) {
  Side<T> s;
  s.bcast = o.broadcast;
  if (const auto* r = std::get_if<Rec>(&o.column->data)) {
    s.p = r->values.data();
    return s;
  }
  s.own = TRY(convert(*o.column));
  s.p = s.own.data();
  return s;
}

// Branch-free choices on the values' bits: a mask byte decides through an
// all-ones or all-zeros word, so an unpredictable mask costs nothing extra.
template <class T>
using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint8_t>>;

// For m = 0 the word is all zeros and b's bits pass; for a nonzero m it is 0 - 1, all ones, and
// a's bits pass. Working on bits also carries NaN payloads and the sign of zero over unchanged.
template <class T>
T pick_bits(uint8_t m, T a, T b) {
  using B = Bits<T>;
  const B sel = static_cast<B>(B{0} - static_cast<B>(m != 0));
  return std::bit_cast<T>(static_cast<B>((std::bit_cast<B>(a) & sel) | (std::bit_cast<B>(b) & static_cast<B>(~sel))));
}

template <size_t K, class T>
void choose_cc(const uint8_t* __restrict m, const T* __restrict p, const T* __restrict q, T* __restrict o, size_t k) {
  if (k == K)
    for (size_t j = 0; j < K; ++j) o[j] = pick_bits(m[j], p[j], q[j]);
  else
    for (size_t j = 0; j < k; ++j) o[j] = pick_bits(m[j], p[j], q[j]);
}
// One side is the single value y. `flip` says that y is the first side, taken where the mask is
// set; without it y is the second side. The side that varies by row is passed as p in both cases.
template <size_t K, class T>
void choose_cs(const uint8_t* __restrict m, const T* __restrict p, T y, T* __restrict o, size_t k, bool flip) {
  if (flip) {
    if (k == K)
      for (size_t j = 0; j < K; ++j) o[j] = pick_bits(m[j], y, p[j]);
    else
      for (size_t j = 0; j < k; ++j) o[j] = pick_bits(m[j], y, p[j]);
  } else if (k == K) {
    for (size_t j = 0; j < K; ++j) o[j] = pick_bits(m[j], p[j], y);
  } else {
    for (size_t j = 0; j < k; ++j) o[j] = pick_bits(m[j], p[j], y);
  }
}

// Picks the kernel by which sides are broadcast, so the broadcast test is made once for a block
// and not for each row. Only pointers of sides that vary by row are advanced by i; a broadcast
// side has nothing beyond index 0.
template <class T>
std::vector<T> choose(std::span<const uint8_t> mask, const Side<T>& a, const Side<T>& b) {
  constexpr size_t K = build_block<T>();
  const uint8_t* m = mask.data();
  return build_values<T>(mask.size(), [&](size_t i, size_t k, T* o) {
    if (a.bcast && b.bcast)
      for (size_t j = 0; j < k; ++j) o[j] = m[i + j] ? a.p[0] : b.p[0];
    else if (b.bcast) choose_cs<K>(m + i, a.p + i, b.p[0], o, k, false);
    else if (a.bcast) choose_cs<K>(m + i, b.p + i, a.p[0], o, k, true);
    else choose_cc<K>(m + i, a.p + i, b.p + i, o, k);
  });
}

bool side_valid(Operand o, size_t row) { return o.column->is_valid(o.broadcast ? 0 : row); }

// A null validity() means the type has no bitmap at all, and present() tells whether a bitmap that
// may exist is really there; both are needed before cells can be missing this way.
bool side_has_missing(Operand o) { return o.column->validity() && o.column->validity()->present(); }

Validity select_validity(Operand first, std::span<const uint8_t> mask, Operand second) {
  // Bool, int and str sides carry their missing rows in a bitmap; a float
  // side of an int selection (a number carried as float64) has none.
  auto may_miss = [](Operand o) {
    if (o.column->validity()) return side_has_missing(o);
    return has_missing(*o.column);
  };
  // With nothing missing on either side no bitmap is built, which spares a pass over the rows.
  // Otherwise each row takes the validity of the side its mask byte chose, the same side choose
  // takes the value from.
  if (!may_miss(first) && !may_miss(second)) return {};
  return Validity::from_fn(mask.size(), [&](size_t j) { return mask[j] ? side_valid(first, j) : side_valid(second, j); });
}

}  // namespace

Validity Column::select_nulls(const Column& first, std::span<const uint8_t> mask, const Column& second) {
  return select_validity(Operand::of(first), mask, Operand::of(second));
}

// Takes `first` where the mask byte is nonzero and `second` elsewhere, as a column of type
// `dtype`. Bool, integer and string results get a bitmap from select_validity; floats and
// datetimes do without, since their missing mark is an ordinary value that travels with the
// choice.
Result<Column> select_op(Operand first, std::span<const uint8_t> mask, Operand second, DType dtype) {
  // A side may be longer than the mask, and the surplus rows are ignored; a broadcast side needs
  // at least its one value. The kernels below read without bounds checks and depend on this test.
  for (Operand o : {first, second})
    if (!o.broadcast ? o.column->len() < mask.size() : o.column->len() < 1)
      return fail(internal_error("select: a column is shorter than the mask"));
  // Both sides are converted whole, the first before the second, so a value
  // that does not convert fails whatever the mask says at its row.
  auto pick = [&](auto read, auto build) -> Result<Column> {
    auto a = TRY(read(first));
    auto b = TRY(read(second));
    return build(choose(mask, a, b));
  };
  auto nulls = [&] { return select_validity(first, mask, second); };
  switch (dtype) {
    case DType::F64:
      return pick([](Operand o) { return read_side<double, Column::F64>(o, [](const Column& c) -> Result<std::vector<double>> { return c.to_f64_vec(); }); },
                  [](auto v) { return Column::f64(std::move(v)); });
    case DType::F32:
      return pick([](Operand o) { return read_side<float, Column::F32>(o, [](const Column& c) -> Result<std::vector<float>> { return c.to_f32_vec(); }); },
                  [](auto v) { return Column::f32(std::move(v)); });
    case DType::Bool:
      return pick([](Operand o) { return read_side<uint8_t, Column::Bool>(o, [](const Column& c) { return c.as_bool_vec(); }); },
                  [&](auto v) { return Column::bool_with(std::move(v), nulls()); });
    case DType::I64:
      return pick([](Operand o) { return read_side<int64_t, Column::I64>(o, [](const Column& c) { return c.as_i64_vec(); }); },
                  [&](auto v) { return Column::i64_with(std::move(v), nulls()); });
    case DType::I32:
      return pick([](Operand o) { return read_side<int32_t, Column::I32>(o, [](const Column& c) { return c.as_i32_vec(); }); },
                  [&](auto v) { return Column::i32_with(std::move(v), nulls()); });
    case DType::Datetime:
      return pick([](Operand o) { return read_side<int64_t, Column::Datetime>(o, [](const Column& c) { return c.as_datetime_vec(); }); },
                  [](auto v) { return Column::datetime(std::move(v)); });
    case DType::Str: {
      for (Operand o : {first, second})
        if (o.column->dtype() != DType::Str)
          return fail(ErrorKind::TypeMismatch, "cannot select a {} column as str", dtype_name(o.column->dtype()));
      const auto& a = std::get<Column::Str>(first.column->data).values;
      const auto& b = std::get<Column::Str>(second.column->data).values;
      // The views point into the two sides' buffers, which stay alive through the call; from_views
      // then builds the result's own string buffer out of them.
      std::vector<std::string_view> rows(mask.size());
      for (size_t j = 0; j < mask.size(); ++j)
        rows[j] = mask[j] ? a.get(first.broadcast ? 0 : j) : b.get(second.broadcast ? 0 : j);
      return Column(Column::Str{nulls(), StrBuffer::from_views(rows)});
    }
  }
  return fail(internal_error("select into an unknown dtype"));
}

Result<Column> Column::select(const Column& first, std::span<const uint8_t> mask, const Column& second, DType dtype) {
  return select_op(Operand::of(first), mask, Operand::of(second), dtype);
}

namespace {

// `p[j] == p[j]` is false only for NaN, so present values stay and NaN takes the fill. A fill that
// is NaN itself leaves the cell missing.
template <size_t K, class T>
void fill_block(const T* __restrict p, const T* __restrict f, bool bcast, T* __restrict o, size_t k) {
  if (bcast) {
    const T y = f[0];
    if (k == K)
      for (size_t j = 0; j < K; ++j) o[j] = p[j] == p[j] ? p[j] : y;
    else
      for (size_t j = 0; j < k; ++j) o[j] = p[j] == p[j] ? p[j] : y;
  } else if (k == K) {
    for (size_t j = 0; j < K; ++j) o[j] = p[j] == p[j] ? p[j] : f[j];
  } else {
    for (size_t j = 0; j < k; ++j) o[j] = p[j] == p[j] ? p[j] : f[j];
  }
}

// Needs no mask vector, because the missing test is made on the value itself while copying. The
// length test comes first, since fill_block reads the fill unchecked.
template <class T, class Rec, class Read>
Result<Column> fill_float(const Rec& c, Operand fill, Read read) {
  const size_t n = c.values.size();
  if (!fill.broadcast ? fill.column->len() < n : fill.column->len() < 1)
    return fail(internal_error("fill: the fill is shorter than the column"));
  Side<T> f = TRY(read(fill));
  const T* x = c.values.data();
  constexpr size_t K = build_block<T>();
  return Column(Rec{Buffer<T>(build_values<T>(n, [&](size_t i, size_t k, T* o) {
    // A broadcast fill keeps pointing at its single value; a full-length one moves along with the
    // rows.
    fill_block<K>(x + i, f.bcast ? f.p : f.p + i, f.bcast, o, k);
  }))});
}

}  // namespace

// The direct path applies only if the column already has the float type asked for. In the other
// cases present_mask serves as the mask: 1 keeps the column's cell, 0 takes the fill, and
// select_op converts both sides to `dtype`.
Result<Column> fill_missing(const Column& column, Operand fill, DType dtype) {
  if (dtype == DType::F64)
    if (const auto* c = std::get_if<Column::F64>(&column.data))
      return fill_float<double>(*c, fill, [](Operand o) {
        return read_side<double, Column::F64>(o, [](const Column& x) -> Result<std::vector<double>> { return x.to_f64_vec(); });
      });
  if (dtype == DType::F32)
    if (const auto* c = std::get_if<Column::F32>(&column.data))
      return fill_float<float>(*c, fill, [](Operand o) {
        return read_side<float, Column::F32>(o, [](const Column& x) -> Result<std::vector<float>> { return x.to_f32_vec(); });
      });
  return select_op(Operand::of(column), present_mask(column), fill, dtype);
}

bool has_missing(const Column& column) {
  // Blocks of rows, so that a missing row near the top ends the scan early
  // and a column without one is read at memory speed.
  auto scan = [](const auto* p, size_t n, auto missing) {
    // Inside a block the results are or-ed together with no early exit, which leaves a loop the
    // compiler can vectorise; the exit is tested once per block. For 600 rows the blocks are 256,
    // 256 and 88 long.
    constexpr size_t kBlock = 256;
    for (size_t i = 0; i < n; i += kBlock) {
      const size_t k = std::min(kBlock, n - i);
      bool any = false;
      for (size_t j = 0; j < k; ++j) any |= missing(p[i + j]);
      if (any) return true;
    }
    return false;
  };
  return std::visit(overloaded{[&](const Column::F64& c) {
                                 return scan(c.values.data(), c.values.size(), [](double v) { return v != v; });
                               },
                               [&](const Column::F32& c) {
                                 return scan(c.values.data(), c.values.size(), [](float v) { return v != v; });
                               },
                               [&](const Column::Datetime& c) {
                                 return scan(c.values.data(), c.values.size(), [](int64_t v) { return v == kNaT; });
                               },
                               [](const auto& c) { return c.validity.null_count() > 0; }},
                    column.data);
}

// Rows are scanned from the top, so the positions come out ascending and without duplicates.
// Reserving for n rows avoids regrowth at the price of spare capacity when many are missing.
std::vector<size_t> present_positions(const Column& column) {
  const size_t n = column.len();
  std::vector<size_t> out;
  out.reserve(n);
  auto scan = [&](auto valid) {
    for (size_t i = 0; i < n; ++i)
      if (valid(i)) out.push_back(i);
  };
  std::visit(overloaded{[&](const Column::F64& c) { scan([p = c.values.data()](size_t i) { return p[i] == p[i]; }); },
                        [&](const Column::F32& c) { scan([p = c.values.data()](size_t i) { return p[i] == p[i]; }); },
                        [&](const Column::Datetime& c) { scan([p = c.values.data()](size_t i) { return p[i] != kNaT; }); },
                        [&](const auto& c) { scan([&v = c.validity](size_t i) { return v.is_valid(i); }); }},
             column.data);
  return out;
}

// One byte per row, 1 for present and 0 for missing, ready to be the mask of select_op. A column
// without a bitmap gets all ones with no look at its rows.
std::vector<uint8_t> present_mask(const Column& column) {
  const size_t n = column.len();
  return std::visit(
      overloaded{
          [&](const Column::F64& c) {
            const double* p = c.values.data();
            return build_values<uint8_t>(n, [&](size_t i, size_t k, uint8_t* o) {
              for (size_t j = 0; j < k; ++j) o[j] = p[i + j] == p[i + j];
            });
          },
          [&](const Column::F32& c) {
            const float* p = c.values.data();
            return build_values<uint8_t>(n, [&](size_t i, size_t k, uint8_t* o) {
              for (size_t j = 0; j < k; ++j) o[j] = p[i + j] == p[i + j];
            });
          },
          [&](const Column::Datetime& c) {
            const int64_t* p = c.values.data();
            return build_values<uint8_t>(n, [&](size_t i, size_t k, uint8_t* o) {
              for (size_t j = 0; j < k; ++j) o[j] = p[i + j] != kNaT;
            });
          },
          [&](const auto& c) {
            if (!c.validity.present()) return std::vector<uint8_t>(n, 1);
            std::vector<uint8_t> out(n);
            for (size_t i = 0; i < n; ++i) out[i] = c.validity.is_valid(i);
            return out;
          }},
      column.data);
}

// ---- element-wise -----------------------------------------------------------

namespace {

// Bool counts as numeric here, so math_f64 and interpolate_linear accept it and read it as
// float64.
bool is_numeric(DType d) { return d != DType::Str && d != DType::Datetime; }

TarvoError not_numeric_op(DType d) {
  return TarvoError::type_mismatch(fmt::format("a numeric operation is not supported on a {} column", dtype_name(d)));
}
TarvoError not_numeric_column(DType d) {
  return TarvoError::type_mismatch(fmt::format("expected a numeric column, got {}", dtype_name(d)));
}

// A float64 column is mapped straight from its buffer. Other types are converted first and then
// overwritten in place, so the converted copy becomes the result and no second vector is needed.
template <class F>
Column math_with(const Column& c, F f) {
  if (const auto* x = std::get_if<Column::F64>(&c.data)) return Column::f64(map1<double>(x->values.data(), x->values.size(), f));
  std::vector<double> v = c.to_f64_vec();
  for (double& x : v) x = f(x);
  return Column::f64(std::move(v));
}

// The same over whole arrays, with one of the vector math functions.
Column math_array(const Column& c, void (*f)(const double*, double*, size_t)) {
  if (const auto* x = std::get_if<Column::F64>(&c.data)) {
    const double* p = x->values.data();
    // `f` sees the column in pieces, so each output may depend only on the input at the same
    // index; a function that looks at neighbours would give results that change with the block
    // length.
    return Column::f64(build_values<double>(x->values.size(), [&](size_t i, size_t k, double* o) { f(p + i, o, k); }));
  }
  std::vector<double> v = c.to_f64_vec();
  // Input and output are the same array here, so a function passed in must work when both pointers
  // are equal.
  f(v.data(), v.data(), v.size());
  return Column::f64(std::move(v));
}

// Nearest float32; beyond float32's range an infinity, as round-to-nearest does.
float narrow(double v) {
  // Halfway between the largest float32 and 2^128. The tie itself rounds to even, which is
  // infinity, hence `>=`. NaN fails both comparisons and reaches the cast.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (v >= kOverflow) return std::numeric_limits<float>::infinity();
  if (v <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// Negates as unsigned, because the smallest value has no positive counterpart in T and `-v` would
// overflow. That one value comes back unchanged: for int32, -2147483648 stays -2147483648.
template <class T>
std::vector<T> wrap_abs(const Buffer<T>& b) {
  using U = std::make_unsigned_t<T>;
  return map1<T>(b.data(), b.size(), [](T v) {
    const U u = static_cast<U>(v);
    return static_cast<T>(v < 0 ? U(U{0} - u) : u);
  });
}

}  // namespace

// The result is float64 whatever the input type was. Floor and ceil go through math_with as they
// are plain per-value calls; the others use the array functions.
Result<Column> math_f64(const Column& column, MathFn fn) {
  if (!is_numeric(column.dtype())) return fail(not_numeric_op(column.dtype()));
  switch (fn) {
    case MathFn::Ln: return math_array(column, vmath::ln);
    case MathFn::Log10: return math_array(column, vmath::log10);
    case MathFn::Exp: return math_array(column, vmath::exp);
    case MathFn::Sqrt: return math_array(column, vmath::sqrt);
    case MathFn::Sin: return math_array(column, vmath::sin);
    case MathFn::Cos: return math_array(column, vmath::cos);
    case MathFn::Tan: return math_array(column, vmath::tan);
    case MathFn::Asin: return math_array(column, vmath::asin);
    case MathFn::Acos: return math_array(column, vmath::acos);
    case MathFn::Atan: return math_array(column, vmath::atan);
    case MathFn::Sinh: return math_array(column, vmath::sinh);
    case MathFn::Cosh: return math_array(column, vmath::cosh);
    case MathFn::Tanh: return math_array(column, vmath::tanh);
    case MathFn::Floor: return math_with(column, [](double x) { return std::floor(x); });
    case MathFn::Ceil: return math_with(column, [](double x) { return std::ceil(x); });
  }
  return fail(internal_error("unknown math function"));
}

Result<Column> abs_values(const Column& column) {
  return std::visit(
      overloaded{
          [](const Column::F64& c) -> Result<Column> {
            // The NaN test returns a missing cell with its bits as they were, where fabs would
            // clear the sign bit. Negative zero becomes +0.0.
            return Column::f64(map1<double>(c.values.data(), c.values.size(),
                                            [](double v) { return v != v ? v : std::fabs(v); }));
          },
          [](const Column::F32& c) -> Result<Column> {
            return Column::f32(map1<float>(c.values.data(), c.values.size(),
                                           [](float v) { return v != v ? v : std::fabs(v); }));
          },
          [&](const Column::Bool&) -> Result<Column> { return column.clone(); },
          [](const Column::I64& c) -> Result<Column> { return Column::i64_with(wrap_abs(c.values), c.validity); },
          [](const Column::I32& c) -> Result<Column> { return Column::i32_with(wrap_abs(c.values), c.validity); },
          [&](const auto&) -> Result<Column> { return fail(not_numeric_column(column.dtype())); }},
      column.data);
}

namespace {

// Integer clip bounds: absent, or a whole number inside T's range.
template <class T>
bool int_bound(std::optional<double> b) {
  if (!b) return true;
  const double v = *b;
  if (!std::isfinite(v) || std::trunc(v) != v) return false;
  // The largest int64, 2^63 - 1, has no exact double and would round up to 2^63, so the 64-bit
  // upper test is strict. Both int32 limits are exact in a double and can be included.
  if constexpr (sizeof(T) == 8) return v >= -kTwo63 && v < kTwo63;
  else return v >= double(std::numeric_limits<T>::min()) && v <= double(std::numeric_limits<T>::max());
}

// Both comparisons are false for NaN, so a missing float passes through unchanged. The order of
// the two steps does not matter as long as lo <= hi.
template <class T>
std::vector<T> clip_values(const T* in, size_t n, T lo, T hi) {
  return map1<T>(in, n, [lo, hi](T v) {
    T r = v < lo ? lo : v;
    return r > hi ? hi : r;
  });
}

// Both bounds must have passed int_bound<T> first, since casting a double outside T's range is
// undefined. An absent bound becomes T's own limit, which changes no value.
template <class T, class Rec>
Column clip_ints(const Rec& c, std::optional<double> lower, std::optional<double> upper) {
  const T lo = lower ? static_cast<T>(*lower) : std::numeric_limits<T>::min();
  const T hi = upper ? static_cast<T>(*upper) : std::numeric_limits<T>::max();
  std::vector<T> v = clip_values<T>(c.values.data(), c.values.size(), lo, hi);
  if constexpr (sizeof(T) == 8) return Column::i64_with(std::move(v), c.validity);
  else return Column::i32_with(std::move(v), c.validity);
}

}  // namespace

Result<Column> clip(const Column& column, std::optional<double> lower, std::optional<double> upper) {
  if (lower && upper && *lower > *upper)
    return fail(ErrorKind::InvalidValue, "clip lower ({}) must be <= upper ({})", text::format_f64(*lower),
                text::format_f64(*upper));
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Absent bounds become infinities, which no float lies beyond, so the float kernel needs no
  // separate case for one-sided clipping.
  const double lo = lower.value_or(-kInf), hi = upper.value_or(kInf);
  auto as_f64 = [&](const Column& c) {
    std::vector<double> v = c.to_f64_vec();
    return Column::f64(clip_values<double>(v.data(), v.size(), lo, hi));
  };
  return std::visit(
      overloaded{
          [&](const Column::F64& c) -> Result<Column> {
            return Column::f64(clip_values<double>(c.values.data(), c.values.size(), lo, hi));
          },
          [&](const Column::F32& c) -> Result<Column> {
            // The bounds are rounded to float32 and the comparison is made in that width, so the
            // result stays float32. A bound too large for float32 turns into an infinity and then
            // limits nothing.
            return Column::f32(clip_values<float>(c.values.data(), c.values.size(), narrow(lo), narrow(hi)));
          },
          [&](const Column::Bool& c) -> Result<Column> {
            const size_t n = c.values.size();
            if (upper && *upper == 0.0) return Column::bool_with(std::vector<uint8_t>(n, 0), c.validity);
            if (lower && *lower != 0.0) return Column::bool_with(std::vector<uint8_t>(n, 1), c.validity);
            return column.clone();
          },
          [&](const Column::I64& c) -> Result<Column> {
            // Whole-number bounds inside the range keep the integer type. If either is fractional,
            // infinite or out of range the result is a float64 column: clipping {1, 5} at an upper
            // bound of 2.5 gives {1.0, 2.5}.
            if (int_bound<int64_t>(lower) && int_bound<int64_t>(upper)) return clip_ints<int64_t>(c, lower, upper);
            return as_f64(column);
          },
          [&](const Column::I32& c) -> Result<Column> {
            if (int_bound<int32_t>(lower) && int_bound<int32_t>(upper)) return clip_ints<int32_t>(c, lower, upper);
            return as_f64(column);
          },
          [&](const auto&) -> Result<Column> {
            return fail(ErrorKind::TypeMismatch, "cannot clip a {} column", dtype_name(column.dtype()));
          }},
      column.data);
}

// ---- running ------------------------------------------------------------------

namespace {

// Running float value: missing (NaN) rows are copied and leave the running
// value alone. `acc` starts at the operation's neutral value, which gives
// the same results as starting from the first present value (the running
// sum starts at +0.0 and so never becomes -0.0; the extremes start at the
// infinity every value passes), and lets the loop run without branches.
template <class T, class F>
std::vector<T> cum_float(const Buffer<T>& b, T acc, F step) {
  const T* in = b.data();
  return build_values<T>(b.size(), [&](size_t i, size_t k, T* o) {
    T a = acc;  // a local: stores through `o` cannot alias it
    for (size_t j = 0; j < k; ++j) {
      const T x = in[i + j];
      // `step` has to leave `a` unchanged for a NaN x. The sum and product swap in their neutral
      // value for it; the extremes rely on a comparison with NaN being false. {1, NaN, 2} summed
      // gives {1, NaN, 3}.
      a = step(a, x);
      o[j] = x == x ? a : x;
    }
    acc = a;
  });
}

// Running integer value in T's width over the present rows; 0 under the
// missing ones.
template <class T, class S, class F>
std::vector<T> cum_int(const Buffer<S>& b, const Validity& valid, F f) {
  const size_t n = b.size();
  const S* in = b.data();
  T acc{};
  // Tells whether a present row has been met yet. The first one becomes the running value
  // directly, so `f` needs no neutral start value in T, and the flag must survive from block to
  // block like `acc`.
  bool have = false;
  if (!valid.present()) {
    return build_values<T>(n, [&](size_t i, size_t k, T* o) {
      size_t j = 0;
      // Only the very first row of the column takes this branch. Handling it ahead of the loop
      // keeps the loop itself free of the `have` test.
      if (!have && k > 0) {
        acc = static_cast<T>(in[i]);
        o[j++] = acc;
        have = true;
      }
      T a = acc;  // a local: stores through `o` cannot alias it
      for (; j < k; ++j) {
        a = f(a, static_cast<T>(in[i + j]));
        o[j] = a;
      }
      acc = a;
    });
  }
  return build_values<T>(n, [&](size_t i, size_t k, T* o) {
    T a = acc;
    bool h = have;
    for (size_t j = 0; j < k; ++j) {
      // A missing row writes 0 and leaves the running value alone, so the sum over {2, missing, 3}
      // is {2, 0, 5}; the caller hides the 0 by reusing the input's validity.
      if (!valid.is_valid(i + j)) {
        o[j] = T{};
        continue;
      }
      const T x = static_cast<T>(in[i + j]);
      a = h ? f(a, x) : x;
      h = true;
      o[j] = a;
    }
    acc = a;
    have = h;
  });
}

// Signed overflow is undefined, so the sum is formed in the unsigned type and wraps: for int32,
// 2147483647 + 1 gives -2147483648.
template <class T>
T wrap_add(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}
template <class T>
T wrap_mul(T a, T b) {
  using U = std::make_unsigned_t<T>;
  // Promote narrow unsigned types to unsigned int before multiplying (no
  // signed overflow through integer promotion).
  using W = std::conditional_t<(sizeof(U) < sizeof(unsigned)), unsigned, U>;
  return static_cast<T>(static_cast<U>(static_cast<W>(static_cast<U>(a)) * static_cast<W>(static_cast<U>(b))));
}
template <class T>
T max_of(T a, T b) { return b > a ? b : a; }
template <class T>
T min_of(T a, T b) { return b < a ? b : a; }

// T is the width the running value is kept in and may differ from the stored type S: bool bytes
// are summed as int64_t.
template <class T, class S>
std::vector<T> cum_int_op(const Buffer<S>& b, const Validity& v, CumOp op) {
  switch (op) {
    case CumOp::Sum: return cum_int<T>(b, v, wrap_add<T>);
    case CumOp::Prod: return cum_int<T>(b, v, wrap_mul<T>);
    case CumOp::Max: return cum_int<T>(b, v, max_of<T>);
    case CumOp::Min: return cum_int<T>(b, v, min_of<T>);
  }
  return {};
}

template <class T>
std::vector<T> cum_float_op(const Buffer<T>& b, CumOp op) {
  constexpr T kInf = std::numeric_limits<T>::infinity();
  switch (op) {
    case CumOp::Sum: return cum_float<T>(b, T(0), [](T a, T x) { return a + (x == x ? x : T(0)); });
    case CumOp::Prod: return cum_float<T>(b, T(1), [](T a, T x) { return a * (x == x ? x : T(1)); });
    case CumOp::Max: return cum_float<T>(b, -kInf, [](T a, T x) { return x > a ? x : a; });
    case CumOp::Min: return cum_float<T>(b, kInf, [](T a, T x) { return x < a ? x : a; });
  }
  return {};
}

}  // namespace

Result<Column> cumulative(const Column& column, CumOp op) {
  const bool extreme = op == CumOp::Max || op == CumOp::Min;
  return std::visit(
      overloaded{
          [&](const Column::F64& c) -> Result<Column> { return Column::f64(cum_float_op(c.values, op)); },
          [&](const Column::F32& c) -> Result<Column> { return Column::f32(cum_float_op(c.values, op)); },
          [&](const Column::Bool& c) -> Result<Column> {
            // Sums count the true cells, products stay 1 until the first
            // false one; the extremes are a running or / and.
            if (!extreme) return Column::i64_with(cum_int_op<int64_t>(c.values, c.validity, op), c.validity);
            auto v = cum_int_op<uint8_t>(c.values, c.validity, op == CumOp::Max ? CumOp::Max : CumOp::Min);
            for (auto& x : v) x = x != 0;
            return Column::bool_with(std::move(v), c.validity);
          },
          [&](const Column::I64& c) -> Result<Column> {
            return Column::i64_with(cum_int_op<int64_t>(c.values, c.validity, op), c.validity);
          },
          [&](const Column::I32& c) -> Result<Column> {
            return Column::i32_with(cum_int_op<int32_t>(c.values, c.validity, op), c.validity);
          },
          [&](const auto&) -> Result<Column> {
            // Strings and datetimes end up here. They have an order but no sum or product, so only
            // the extremes go on, to the column's own cum_extreme.
            if (!extreme) return fail(not_numeric_column(column.dtype()));
            return column.cum_extreme(op == CumOp::Max);
          }},
      column.data);
}

namespace {

// x[i] - x[i - n] where row i - n exists, `missing` elsewhere.
template <class T, class Sub>
std::vector<T> diff_values(const Buffer<T>& b, int64_t n, T missing, Sub sub) {
  constexpr size_t K = build_block<T>();
  const size_t len = b.size();
  const ShiftRange r = shift_range(len, n);
  const T* x = b.data();
  return build_values<T>(len, [&](size_t i, size_t k, T* o) {
    // Cuts the source range down to this block, as offsets from i. With rows [2, 10) having a
    // source and a block of rows 0 to 3, a = 2 and e = 4: two missing cells, then two differences.
    // A block wholly outside the range gets a == e and only missing cells.
    const size_t a = std::clamp(r.lo, i, i + k) - i, e = std::clamp(r.hi, i, i + k) - i;
    std::fill(o, o + a, missing);
    if (a < e) {
      const T* p = x + i + a;
      const T* q = r.up ? x + (i + a + r.k) : x + (i + a - r.k);
      // A block that is covered completely may use the fixed-length loop. block2<0> asks for the
      // plain loop, since a partly covered block is shorter than the usual length.
      if (a == 0 && e == k) block2<K>(p, q, o, k, sub);
      else block2<0>(p, q, o + a, e - a, sub);
    }
    std::fill(o + e, o + k, missing);
  });
}

template <class T, class Rec>
Column diff_ints(const Rec& c, int64_t n) {
  using U = std::make_unsigned_t<T>;
  const size_t len = c.values.size();
  // Subtracts as unsigned, so overflow wraps. Missing cells take part with whatever is stored
  // under them, which does no harm because the validity below hides those results.
  std::vector<T> v = diff_values<T>(c.values, n, T{0}, [](T a, T b) { return static_cast<T>(static_cast<U>(U(a) - U(b))); });
  const ShiftRange r = shift_range(len, n);
  // A difference is valid only if the row exists on both sides and both cells are valid, so one
  // missing cell can blank two results. The range test must come first to keep the source index
  // inside the column.
  Validity valid = Validity::from_fn(len, [&](size_t i) {
    return i >= r.lo && i < r.hi && c.validity.is_valid(i) && c.validity.is_valid(r.up ? i + r.k : i - r.k);
  });
  if constexpr (sizeof(T) == 8) return Column::i64_with(std::move(v), std::move(valid));
  else return Column::i32_with(std::move(v), std::move(valid));
}

}  // namespace

// n = 1 subtracts the row before, n = -1 the row after: {3, 5, 9} gives {missing, 2, 4} and {-2,
// -4, missing}. For floats a NaN on either side makes the difference NaN without further tests.
Result<Column> diff(const Column& column, int64_t n) {
  return std::visit(
      overloaded{
          [&](const Column::F64& c) -> Result<Column> {
            return Column::f64(diff_values<double>(c.values, n, nan_f64(), [](double a, double b) { return a - b; }));
          },
          [&](const Column::F32& c) -> Result<Column> {
            return Column::f32(diff_values<float>(c.values, n, nan_f32(), [](float a, float b) { return a - b; }));
          },
          [&](const Column::I64& c) -> Result<Column> { return diff_ints<int64_t>(c, n); },
          [&](const Column::I32& c) -> Result<Column> { return diff_ints<int32_t>(c, n); },
          [&](const Column::Bool&) -> Result<Column> {
            return fail(ErrorKind::TypeMismatch, "the `-` operator is not supported for bool columns (use `^`)");
          },
          [&](const auto&) -> Result<Column> { return fail(not_numeric_op(column.dtype())); }},
      column.data);
}

// Fills only gaps that have a present value on both sides; NaN before the first and after the last
// present value remains. Gaps are measured in rows: {1, NaN, NaN, 7} has slope (7 - 1) / 3 = 2 and
// becomes {1, 3, 5, 7}.
Result<Column> interpolate_linear(const Column& column) {
  if (!is_numeric(column.dtype())) return fail(not_numeric_op(column.dtype()));
  std::vector<double> out = column.to_f64_vec();
  const size_t n = out.size();
  size_t p = 0;
  bool have = false;
  for (size_t j = 0; j < n; ++j) {
    if (std::isnan(out[j])) continue;
    // `j > p + 1` means that at least one row lies between the last present row p and j. `have` is
    // needed because p starts at 0 before any present row has been found.
    if (have && j > p + 1) {
      const double slope = (out[j] - out[p]) / static_cast<double>(j - p);
      for (size_t k = p + 1; k < j; ++k) out[k] = slope * static_cast<double>(k - p) + out[p];
    }
    p = j;
    have = true;
  }
  return Column::f64(std::move(out));
}

// ---- ranking ------------------------------------------------------------------

namespace {

constexpr uint64_t kSignBit = uint64_t{1} << 63;

// n value-initialised elements on huge pages: the sort's large scratch
// vectors would otherwise cost a page fault per 4 KiB.
template <class T>
std::vector<T> fresh_vector(size_t n) {
  std::vector<T> v;
  // The order matters: reserve gets the memory without touching it, the huge-page advice is given
  // next, and only resize writes to the pages. Advice after the first write would come too late to
  // save those page faults.
  v.reserve(n);
  advise_huge_pages(v.data(), n * sizeof(T));
  v.resize(n);
  return v;
}

// An unsigned key whose order is the value order (the two zeros equal).
uint64_t float_order_key(double v) {
  // The comparison also holds for -0.0, which is replaced by +0.0 so that the two zeros share one
  // key and tie in the ranking.
  if (v == 0.0) v = 0.0;
  const uint64_t b = std::bit_cast<uint64_t>(v);
  // Positive floats already order by their bits, and setting the top bit puts them above the
  // negatives. Negative floats grow in bits as they fall in value, so all their bits are inverted,
  // which reverses their order and clears the top bit.
  return b & kSignBit ? ~b : b | kSignBit;
}
// Flipping the sign bit moves the smallest int64 to key 0 and -1 to just below 0, so an unsigned
// comparison agrees with the signed one.
uint64_t int_order_key(int64_t v) { return static_cast<uint64_t>(v) ^ kSignBit; }

// Sorts `pos` by `key`, stable: a least-significant-digit radix sort of
// 11-bit digits that skips the digits every key shares.
template <class P>
void radix_sort(std::vector<uint64_t>& key, std::vector<P>& pos) {
  constexpr unsigned kBits = 11;
  constexpr size_t kBuckets = size_t{1} << kBits;
  const size_t m = key.size();
  if (m < 2) return;
  uint64_t all_or = 0, all_and = ~uint64_t{0};
  for (uint64_t k : key) {
    all_or |= k;
    all_and &= k;
  }
  // A bit is set here if at least two keys differ in it. When no bit varies all keys are equal,
  // and a stable sort leaves the positions as they are.
  const uint64_t varying = all_or ^ all_and;
  if (!varying) return;
  std::vector<uint64_t> key2 = fresh_vector<uint64_t>(m);
  std::vector<P> pos2 = fresh_vector<P>(m);
  std::vector<size_t> count(kBuckets);
  for (unsigned shift = 0; shift < 64; shift += kBits) {
    // A digit that is the same in all keys would only copy the arrays in place order. Small
    // integers need few passes this way: keys that differ only in their lowest 11 bits take one.
    // The sixth digit starts at bit 55 and has just 9 bits.
    if (!(varying & ((kBuckets - 1) << shift))) continue;
    std::fill(count.begin(), count.end(), 0);
    const uint64_t* k = key.data();
    for (size_t i = 0; i < m; ++i) ++count[(k[i] >> shift) & (kBuckets - 1)];
    size_t sum = 0;
    // Turns the counts into the first output slot of each bucket: counts 2, 0, 3 become 0, 2, 2.
    for (size_t& c : count) {
      const size_t t = c;
      c = sum;
      sum += t;
    }
    const P* p = pos.data();
    uint64_t* k2 = key2.data();
    P* p2 = pos2.data();
    // Going through the entries from the front and advancing each bucket's slot keeps equal digits
    // in order. The later passes depend on this to preserve the order made by the lower digits.
    for (size_t i = 0; i < m; ++i) {
      const size_t d = count[(k[i] >> shift) & (kBuckets - 1)]++;
      k2[d] = k[i];
      p2[d] = p[i];
    }
    // After each pass the sorted data is swapped back into `key` and `pos`, so the result is there
    // whatever number of passes ran.
    key.swap(key2);
    pos.swap(pos2);
  }
}

// Writes the rank of every sorted entry: pos(s) is the row of sorted entry
// s, same(s) whether entry s equals entry s - 1. Returns the group count.
template <class Pos, class Same>
size_t assign_ranks(size_t m, Pos pos, Same same, RankTies ties, double* ranks) {
  size_t groups = 0;
  // [f, j) is one run of equal entries, counted from 0, and its ranks are f + 1 to j. For sorted
  // values 10, 20, 20, 30 the middle run has f = 1, j = 3: average (1 + 1 + 3) / 2 = 2.5, min 2,
  // max 3, dense 2, and first gives 2 and 3.
  for (size_t f = 0; f < m;) {
    size_t j = f + 1;
    while (j < m && same(j)) ++j;
    ++groups;
    const double lo = static_cast<double>(f + 1), hi = static_cast<double>(j);
    double r = 0;
    switch (ties) {
      case RankTies::Average: r = (static_cast<double>(f) + 1.0 + static_cast<double>(j)) / 2.0; break;
      case RankTies::Min: r = lo; break;
      case RankTies::Max: r = hi; break;
      case RankTies::Dense: r = static_cast<double>(groups); break;
      case RankTies::First: break;
    }
    // Ranks go to the entry's original row, not to its sorted place. Rows that are in no run keep
    // what the caller put there.
    for (size_t s = f; s < j; ++s) ranks[pos(s)] = ties == RankTies::First ? static_cast<double>(s + 1) : r;
    f = j;
  }
  return groups;
}

// Ranks of the present rows of a numeric column through order keys.
template <class P>
size_t rank_numeric(const Column& c, RankTies ties, bool ascending, double* ranks) {
  const size_t n = c.len();
  std::vector<uint64_t> key = fresh_vector<uint64_t>(n);
  std::vector<P> pos = fresh_vector<P>(n);
  size_t m = 0;
  // Inverting all the key bits reverses the order but leaves equal keys equal, so a descending
  // rank is still sorted ascending and ties stay in row order, as RankTies::First needs.
  const uint64_t flip = ascending ? 0 : ~uint64_t{0};
  auto collect = [&](auto valid, auto key_of) {
    for (size_t i = 0; i < n; ++i) {
      // Missing rows are left out and m counts the rows taken, so key and pos are packed at the
      // front and then cut to m before sorting.
      if (!valid(i)) continue;
      key[m] = key_of(i) ^ flip;
      pos[m] = static_cast<P>(i);
      ++m;
    }
  };
  std::visit(
      overloaded{
          [&](const Column::F64& x) {
            const double* v = x.values.data();
            collect([v](size_t i) { return v[i] == v[i]; }, [v](size_t i) { return float_order_key(v[i]); });
          },
          [&](const Column::F32& x) {
            const float* v = x.values.data();
            collect([v](size_t i) { return v[i] == v[i]; }, [v](size_t i) { return float_order_key(v[i]); });
          },
          [&](const Column::Datetime& x) {
            const int64_t* v = x.values.data();
            collect([v](size_t i) { return v[i] != kNaT; }, [v](size_t i) { return int_order_key(v[i]); });
          },
          [&](const Column::Bool& x) {
            const uint8_t* v = x.values.data();
            // Any nonzero byte counts as true, so the keys are just 0 and 1 and the sort needs at
            // most one pass.
            collect([&](size_t i) { return x.validity.is_valid(i); }, [v](size_t i) { return uint64_t{v[i] != 0}; });
          },
          [&](const Column::Str&) {},
          [&](const auto& x) {
            const auto* v = x.values.data();
            collect([&](size_t i) { return x.validity.is_valid(i); }, [v](size_t i) { return int_order_key(v[i]); });
          }},
      c.data);
  key.resize(m);
  pos.resize(m);
  radix_sort(key, pos);
  const uint64_t* k = key.data();
  const P* p = pos.data();
  return assign_ranks(m, [p](size_t s) { return static_cast<size_t>(p[s]); }, [k](size_t s) { return k[s] == k[s - 1]; },
                      ties, ranks);
}

size_t rank_str(const Column::Str& c, RankTies ties, bool ascending, double* ranks) {
  std::vector<size_t> pos;
  for (size_t i = 0, n = c.values.len(); i < n; ++i)
    if (c.validity.is_valid(i)) pos.push_back(i);
  const StrBuffer& v = c.values;
  // Descending swaps the operands and does not negate the comparison: a negated `<` would be true
  // for equal strings, which breaks the strict ordering stable_sort requires.
  std::stable_sort(pos.begin(), pos.end(),
                   [&](size_t a, size_t b) { return ascending ? v.get(a) < v.get(b) : v.get(b) < v.get(a); });
  return assign_ranks(pos.size(), [&](size_t s) { return pos[s]; },
                      [&](size_t s) { return v.get(pos[s]) == v.get(pos[s - 1]); }, ties, ranks);
}

}  // namespace

// Present rows get ranks from 1 and missing rows start out as NaN. The ranking helpers write only
// to present rows, so the NaN stays until the last step decides about missing rows.
std::vector<double> rank(const Column& column, RankTies ties, bool ascending, bool pct, RankNa na) {
  const size_t n = column.len();
  std::vector<double> ranks;
  ranks.reserve(n);
  // Given between reserve and assign, so that the advice precedes the first write; assign stays
  // within the reserved capacity and does not move the buffer.
  advise_huge_pages(ranks.data(), n * sizeof(double));
  ranks.assign(n, nan_f64());
  size_t groups = 0;
  if (const auto* s = std::get_if<Column::Str>(&column.data)) groups = rank_str(*s, ties, ascending, ranks.data());
  else if (n <= std::numeric_limits<uint32_t>::max()) groups = rank_numeric<uint32_t>(column, ties, ascending, ranks.data());
  else groups = rank_numeric<uint64_t>(column, ties, ascending, ranks.data());
  const size_t m = n - column.null_count();
  if (pct) {
    // Dense ranks divide by the number of groups, the others by the number of present rows, so the
    // highest dense or max rank becomes 1.0. If no row is present d is 0, but then each rank is
    // NaN and remains so.
    const double d = static_cast<double>(ties == RankTies::Dense ? groups : m);
    for (double& r : ranks) r /= d;  // NaN stays NaN
    return ranks;
  }
  const size_t a = n - m;
  if (na == RankNa::Keep || a == 0) return ranks;
  // Missing rows are ranked in row order, never tied with one another; a
  // dense ranking goes on from its last group.
  double next = na == RankNa::Top ? 1.0 : static_cast<double>(ties == RankTies::Dense ? groups : m) + 1.0;
  for (size_t i = 0; i < n; ++i) {
    if (column.is_valid(i)) {
      // With missing rows on top, they take ranks 1 to a and the present rows move up by a. For
      // {5, NaN, 3} ascending, the ranks 2 and 1 become 3 and 2 and the NaN row gets 1.
      if (na == RankNa::Top) ranks[i] += static_cast<double>(a);
    } else {
      ranks[i] = next++;
    }
  }
  return ranks;
}

}  // namespace tarvo::core
