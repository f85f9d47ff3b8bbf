/*
 * Builds, reads, converts and edits typed columns by visiting the variant in `data`, one arm per
 * element type. Floats and datetimes mark a missing row inside the values (NaN or kNaT), while
 * bool, integer and string columns keep a separate validity that has to change together with the
 * values. take, slice and scatter leave the column alone and return a new one; append, append_na
 * and scatter_in_place write through make_mut, so clones sharing the storage keep their old
 * contents. Both scatters first convert the source to the target's type, and a refused conversion
 * returns before anything is written. Row numbers and bounds are the caller's duty to keep in
 * range.
 */
#include "core/column.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/column/ops.hpp"
#include "core/overloaded.hpp"
#include "core/pages.hpp"
#include "core/text.hpp"

namespace tarvo::core {
namespace {

// 2^31 is exact in a double, and so is 2^31 - 1, so as_i32_vec can test both ends of the int32
// range without rounding.
constexpr double kTwo31 = 2147483648.0;

// Built from fixed bits so that the missing values written here share one quiet NaN pattern.
double nan_f64() { return std::bit_cast<double>(uint64_t{0x7ff8000000000000}); }
float nan_f32() { return std::bit_cast<float>(uint32_t{0x7fc00000}); }

// Picks elements by position; build_values asks for them in runs, where i is the run's first
// output row, k its length and o its destination. Positions may repeat or go backwards: {2, 0, 2}
// over [a, b, c] gives [c, a, c].
template <class T>
std::vector<T> gather(const Buffer<T>& b, std::span<const size_t> pos) {
  const T* src = b.data();
  const size_t* p = pos.data();
  return build_values<T>(pos.size(), [&](size_t i, size_t k, T* o) {
    for (size_t j = 0; j < k; ++j) o[j] = src[p[i + j]];
  });
}

// Copies rows [start, end). start must not exceed end: the difference is unsigned and would wrap
// to a huge size.
template <class T>
std::vector<T> range_copy(const Buffer<T>& b, size_t start, size_t end) {
  std::vector<T> out;
  out.reserve(end - start);
  // Comes between reserve and insert on purpose: the memory exists by now but is first written by
  // the insert, so the advice precedes the first touch of its pages.
  advise_huge_pages(out.data(), (end - start) * sizeof(T));
  out.insert(out.end(), b.data() + start, b.data() + end);
  return out;
}

template <class T>
void append_values(Buffer<T>& dst, const Buffer<T>& src) {
  if (&dst == &src) {
    // A self-append: read the values before make_mut may move them.
    std::vector<T> tail(src.begin(), src.end());
    // v may reallocate while it grows, which would leave iterators into src dangling; inserting
    // from the separate tail avoids that.
    auto& v = dst.make_mut();
    v.insert(v.end(), tail.begin(), tail.end());
    return;
  }
  // Another buffer never aliases a vector this one may grow in place: make_mut
  // copies first whenever a second holder (src among them) shares it.
  auto& v = dst.make_mut();
  v.insert(v.end(), src.begin(), src.end());
}

// Rebuilds the text store row by row, since picked texts need not be adjacent. From "ab", "c" the
// positions {1, 0, 1} give the bytes "cabc" and the offsets 0, 1, 3, 4: one more offset than rows,
// each row ending where the next begins.
StrBuffer str_take(const StrBuffer& s, std::span<const size_t> pos) {
  std::vector<int64_t> offs;
  offs.reserve(pos.size() + 1);
  offs.push_back(0);
  std::vector<uint8_t> bytes;
  for (size_t p : pos) {
    auto v = s.get(p);
    bytes.insert(bytes.end(), v.begin(), v.end());
    offs.push_back(static_cast<int64_t>(bytes.size()));
  }
  return StrBuffer(Buffer<int64_t>(std::move(offs)), Buffer<uint8_t>(std::move(bytes)));
}

// Copies one run of bytes and shifts the offsets so that the result starts at 0. With offsets {0,
// 2, 5, 9}, rows [1, 3) have base 2, giving offsets {0, 3, 7} and bytes 2 to 8.
StrBuffer str_slice(const StrBuffer& s, size_t start, size_t end) {
  // An empty slice must not read offsets[start]: an empty string store may have no offsets at all,
  // a case append and append_na provide for too.
  if (start == end) return StrBuffer(Buffer<int64_t>(std::vector<int64_t>{0}), Buffer<uint8_t>());
  int64_t base = s.offsets[start];
  std::vector<int64_t> offs(end - start + 1);
  for (size_t i = 0; i <= end - start; ++i) offs[i] = s.offsets[start + i] - base;
  std::vector<uint8_t> bytes(s.bytes.data() + base, s.bytes.data() + s.offsets[end]);
  return StrBuffer(Buffer<int64_t>(std::move(offs)), Buffer<uint8_t>(std::move(bytes)));
}

std::string mismatch_assign(const Column& values, const Column& target) {
  return fmt::format("cannot assign {} values into a {} column", dtype_name(values.dtype()), dtype_name(target.dtype()));
}

// Bool counts as numeric, so it can be assigned into float and integer columns as 0 or 1. Strings
// and datetimes are kept out, because the conversions below would otherwise turn them into NaN or
// plain numbers without complaint.
bool numeric_source(DType d) { return d != DType::Str && d != DType::Datetime; }

}  // namespace

// Converting an out-of-range double to an integer is undefined in C++, so the bounds are settled
// before the cast. NaN goes first because it fails both comparisons and would reach the cast. The
// upper test is >= because the largest int64 has no exact double: the nearest one is 2^63, already
// too big. -2^63 itself fits and is cast.
int64_t saturating_f64_to_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (v < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

size_t Column::len() const {
  return std::visit(overloaded{[](const Str& c) { return c.values.len(); },
                               [](const auto& c) { return c.values.size(); }},
                    data);
}

// Null means that the type marks missing rows in its values, not that the column has none.
// Otherwise the pointer leads into this column's own data and must not outlive it.
const Validity* Column::validity() const {
  return std::visit(overloaded{[](const F64&) -> const Validity* { return nullptr; },
                               [](const F32&) -> const Validity* { return nullptr; },
                               [](const Datetime&) -> const Validity* { return nullptr; },
                               [](const auto& c) -> const Validity* { return &c.validity; }},
                    data);
}

// Floats and datetimes are scanned in full on each call, so the cost grows with the rows; the
// other types ask their validity.
size_t Column::null_count() const {
  return std::visit(overloaded{
                        [](const F64& c) {
                          size_t n = 0;
                          for (double v : c.values) n += std::isnan(v);
                          return n;
                        },
                        [](const F32& c) {
                          size_t n = 0;
                          for (float v : c.values) n += std::isnan(v);
                          return n;
                        },
                        [](const Datetime& c) {
                          size_t n = 0;
                          for (int64_t v : c.values) n += v == kNaT;
                          return n;
                        },
                        [](const auto& c) { return c.validity.null_count(); }},
                    data);
}

bool Column::is_valid(size_t row) const {
  return std::visit(overloaded{[&](const F64& c) { return !std::isnan(c.values[row]); },
                               [&](const F32& c) { return !std::isnan(c.values[row]); },
                               [&](const Datetime& c) { return c.values[row] != kNaT; },
                               [&](const auto& c) { return c.validity.is_valid(row); }},
                    data);
}

// Does not look at validity: a missing bool or integer row gives whatever is stored beneath it,
// and a missing datetime gives kNaT as a number. Check is_valid first, or use to_f64_vec, which
// turns missing rows into NaN. Integers beyond 2^53 may be rounded.
double Column::get_f64(size_t row) const {
  return std::visit(overloaded{[&](const F64& c) { return c.values[row]; },
                               [&](const F32& c) { return static_cast<double>(c.values[row]); },
                               [&](const Bool& c) { return c.values[row] ? 1.0 : 0.0; },
                               [&](const I64& c) { return static_cast<double>(c.values[row]); },
                               [&](const I32& c) { return static_cast<double>(c.values[row]); },
                               [&](const Str&) { return nan_f64(); },
                               [&](const Datetime& c) { return static_cast<double>(c.values[row]); }},
                    data);
}

// Gives no sign of a missing row: a NaN reads as 0, as does any row of a string column, and
// fractions are cut toward zero. int64 and datetime values come back exactly as stored.
int64_t Column::get_i64(size_t row) const {
  return std::visit(overloaded{[&](const F64& c) { return saturating_f64_to_i64(c.values[row]); },
                               [&](const F32& c) { return saturating_f64_to_i64(c.values[row]); },
                               [&](const Bool& c) { return static_cast<int64_t>(c.values[row] != 0); },
                               [&](const I64& c) { return c.values[row]; },
                               [&](const I32& c) { return static_cast<int64_t>(c.values[row]); },
                               [&](const Str&) { return int64_t{0}; },
                               [&](const Datetime& c) { return c.values[row]; }},
                    data);
}

// Brings the different missing markers down to one, NaN, so callers need no validity beside the
// result. A string column becomes NaN throughout rather than an error. The copy for doubles is
// skipped at zero rows, where the source pointer may be null.
std::vector<double> Column::to_f64_vec() const {
  size_t n = len();
  std::vector<double> out(n);
  std::visit(overloaded{
                 [&](const F64& c) { if (n) std::memcpy(out.data(), c.values.data(), n * sizeof(double)); },
                 [&](const F32& c) { for (size_t i = 0; i < n; ++i) out[i] = c.values[i]; },
                 [&](const Bool& c) {
                   for (size_t i = 0; i < n; ++i)
                     out[i] = c.validity.is_valid(i) ? (c.values[i] ? 1.0 : 0.0) : nan_f64();
                 },
                 [&](const I64& c) {
                   for (size_t i = 0; i < n; ++i)
                     out[i] = c.validity.is_valid(i) ? static_cast<double>(c.values[i]) : nan_f64();
                 },
                 [&](const I32& c) {
                   for (size_t i = 0; i < n; ++i)
                     out[i] = c.validity.is_valid(i) ? static_cast<double>(c.values[i]) : nan_f64();
                 },
                 [&](const Str&) { std::fill(out.begin(), out.end(), nan_f64()); },
                 [&](const Datetime& c) {
                   for (size_t i = 0; i < n; ++i)
                     out[i] = c.values[i] == kNaT ? nan_f64() : static_cast<double>(c.values[i]);
                 }},
             data);
  return out;
}

// Other types go through double, which has already turned missing rows into NaN; the narrowing
// keeps them NaN.
std::vector<float> Column::to_f32_vec() const {
  if (auto* c = std::get_if<F32>(&data)) return std::vector<float>(c->values.begin(), c->values.end());
  auto wide = to_f64_vec();
  std::vector<float> out(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) out[i] = static_cast<float>(wide[i]);
  return out;
}

// Fails on the first present value that is not a whole number in range, so there is no partial
// result: 3.0 becomes 3, 3.5 is refused. Missing rows do not fail and carry no mark in the result,
// so callers take validity from the source column, as the scatters do.
Result<std::vector<int64_t>> Column::as_i64_vec() const {
  if (auto* c = std::get_if<I64>(&data)) return std::vector<int64_t>(c->values.begin(), c->values.end());
  // Datetimes are read as stored: a trip through double would lose bits.
  if (auto* c = std::get_if<Datetime>(&data)) return std::vector<int64_t>(c->values.begin(), c->values.end());
  auto wide = to_f64_vec();
  std::vector<int64_t> out(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    // A missing row is NaN in `wide` and would be refused by the test below; skipping it leaves
    // the 0 that the vector was filled with.
    if (!is_valid(i)) continue;
    double v = wide[i];
    // The range is half open: -2^63 is an int64 and passes, 2^63 is one too many. The whole-number
    // test lets the cast lose nothing.
    if (!std::isfinite(v) || std::trunc(v) != v || v < -kTwo63 || v >= kTwo63)
      return fail(ErrorKind::TypeMismatch, "value {} does not fit int64", text::format_f64(v));
    out[i] = static_cast<int64_t>(v);
  }
  return out;
}

// An int64 source may pass through double here without harm: values that fit int32 are exact in a
// double, and those large enough to be rounded are far outside the range and refused anyway.
Result<std::vector<int32_t>> Column::as_i32_vec() const {
  if (auto* c = std::get_if<I32>(&data)) return std::vector<int32_t>(c->values.begin(), c->values.end());
  if (auto* c = std::get_if<Bool>(&data)) return std::vector<int32_t>(c->values.begin(), c->values.end());
  auto wide = to_f64_vec();
  std::vector<int32_t> out(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    if (!is_valid(i)) continue;
    double v = wide[i];
    // Both ends are included: 2147483647 passes and 2147483648 is refused.
    if (!std::isfinite(v) || std::trunc(v) != v || v < -kTwo31 || v > kTwo31 - 1)
      return fail(ErrorKind::TypeMismatch, "value {} does not fit int32", text::format_f64(v));
    out[i] = static_cast<int32_t>(v);
  }
  return out;
}

// Converts nothing: even an integer column of zeros and ones is refused. The bytes under missing
// rows are copied as stored.
Result<std::vector<uint8_t>> Column::as_bool_vec() const {
  if (auto* c = std::get_if<Bool>(&data)) return std::vector<uint8_t>(c->values.begin(), c->values.end());
  return fail(ErrorKind::TypeMismatch, "expected a bool column, got {}", dtype_name(dtype()));
}

// Accepts datetimes alone, so integers never become times by accident; kNaT rows are copied along
// and stay missing.
Result<std::vector<int64_t>> Column::as_datetime_vec() const {
  if (auto* c = std::get_if<Datetime>(&data)) return std::vector<int64_t>(c->values.begin(), c->values.end());
  return fail(ErrorKind::TypeMismatch, "cannot select a {} column as datetime", dtype_name(dtype()));
}

Column Column::na_of(DType dtype, size_t len) {
  // A cleared bit means missing, so this bitmap marks each row missing. A column without rows gets
  // no bitmap.
  Validity none = len ? Validity::from_bitmap(Bitmap(len, false)) : Validity();
  switch (dtype) {
    case DType::F64: return f64(std::vector<double>(len, nan_f64()));
    case DType::F32: return f32(std::vector<float>(len, nan_f32()));
    case DType::Datetime: return datetime(std::vector<int64_t>(len, kNaT));
    case DType::Bool: return bool_with(std::vector<uint8_t>(len, 0), none);
    case DType::I64: return i64_with(std::vector<int64_t>(len, 0), none);
    case DType::I32: return i32_with(std::vector<int32_t>(len, 0), none);
    case DType::Str:
      // len + 1 zero offsets make len empty texts over an empty byte buffer, which keeps the rule
      // of one more offset than rows.
      return Str{none, StrBuffer(Buffer<int64_t>(std::vector<int64_t>(len + 1, 0)), Buffer<uint8_t>())};
  }
  // Reached only if dtype holds a value outside the enumerators above.
  return f64({});
}

// Values and validity are gathered with the same positions, which keeps each row's mark beside its
// value. Positions may repeat and come in any order, and each must be below len().
Column Column::take(std::span<const size_t> pos) const {
  return std::visit(overloaded{
                        [&](const F64& c) -> Column { return F64{Buffer<double>(gather(c.values, pos))}; },
                        [&](const F32& c) -> Column { return F32{Buffer<float>(gather(c.values, pos))}; },
                        [&](const Datetime& c) -> Column { return Datetime{Buffer<int64_t>(gather(c.values, pos))}; },
                        [&](const Bool& c) -> Column { return Bool{c.validity.take(pos), Buffer<uint8_t>(gather(c.values, pos))}; },
                        [&](const I64& c) -> Column { return I64{c.validity.take(pos), Buffer<int64_t>(gather(c.values, pos))}; },
                        [&](const I32& c) -> Column { return I32{c.validity.take(pos), Buffer<int32_t>(gather(c.values, pos))}; },
                        [&](const Str& c) -> Column { return Str{c.validity.take(pos), str_take(c.values, pos)}; }},
                    data);
}

// Rows [s, e) are copied, not shared, so later writes to either column do not reach the other.
// Needs s <= e <= len().
Column Column::slice(size_t s, size_t e) const {
  return std::visit(overloaded{
                        [&](const F64& c) -> Column { return F64{Buffer<double>(range_copy(c.values, s, e))}; },
                        [&](const F32& c) -> Column { return F32{Buffer<float>(range_copy(c.values, s, e))}; },
                        [&](const Datetime& c) -> Column { return Datetime{Buffer<int64_t>(range_copy(c.values, s, e))}; },
                        [&](const Bool& c) -> Column { return Bool{c.validity.slice(s, e), Buffer<uint8_t>(range_copy(c.values, s, e))}; },
                        [&](const I64& c) -> Column { return I64{c.validity.slice(s, e), Buffer<int64_t>(range_copy(c.values, s, e))}; },
                        [&](const I32& c) -> Column { return I32{c.validity.slice(s, e), Buffer<int32_t>(range_copy(c.values, s, e))}; },
                        [&](const Str& c) -> Column { return Str{c.validity.slice(s, e), str_slice(c.values, s, e)}; }},
                    data);
}

// Types must match exactly; nothing is converted, and a mismatch returns before this column
// changes.
Result<void> Column::append(const Column& other) {
  if (data.index() != other.data.index())
    return fail(ErrorKind::TypeMismatch, "cannot append a {} column onto a {} column", dtype_name(other.dtype()),
                dtype_name(dtype()));
  // Both lengths are taken before anything grows: validity needs the old row count, and when a
  // column is appended to itself, other.len() would change along the way.
  size_t na = len(), nb = other.len();
  std::visit(overloaded{
                 [&](Str& c) {
                   const auto& o = std::get<Str>(other.data);
                   // Copy the other side first: it may be this very column.
                   std::vector<uint8_t> tail(o.values.bytes.data() + (nb ? o.values.offsets[0] : 0),
                                             o.values.bytes.data() + (nb ? o.values.offsets[nb] : 0));
                   // Lengths are carried over instead of offsets, because the other column's
                   // offsets count from its own start. Appending rows with offsets {4, 5, 9} to
                   // {0, 2, 5} uses the lengths 1 and 4 and gives {0, 2, 5, 6, 10}. This relies on
                   // the last offset here being the end of this column's bytes.
                   std::vector<int64_t> lens(nb);
                   for (size_t i = 0; i < nb; ++i) lens[i] = o.values.offsets[i + 1] - o.values.offsets[i];
                   auto& offs = c.values.offsets.make_mut();
                   // A store without offsets needs its leading 0 before offs.back() can be read.
                   if (offs.empty()) offs.push_back(0);
                   auto& bytes = c.values.bytes.make_mut();
                   bytes.insert(bytes.end(), tail.begin(), tail.end());
                   for (int64_t l : lens) offs.push_back(offs.back() + l);
                   c.validity.append(na, o.validity, nb);
                 },
                 [&](auto& c) {
                   using C = std::decay_t<decltype(c)>;
                   const auto& o = std::get<C>(other.data);
                   // Types without a validity member need no second step: their missing markers
                   // travel inside the values.
                   if constexpr (requires { c.validity; }) {
                     c.validity.append(na, o.validity, nb);
                     append_values(c.values, o.values);
                   } else {
                     append_values(c.values, o.values);
                   }
                 }},
             data);
  return {};
}

void Column::append_na(size_t count) {
  // Returning here also spares shared storage the copy that make_mut would make for nothing.
  if (count == 0) return;
  // Read before the values are resized, since validity must be told where the new missing rows
  // begin.
  size_t n = len();
  auto grow_validity = [&](Validity& v) { v.append_missing(n, count); };
  std::visit(overloaded{
                 [&](F64& c) { c.values.make_mut().resize(n + count, nan_f64()); },
                 [&](F32& c) { c.values.make_mut().resize(n + count, nan_f32()); },
                 [&](Datetime& c) { c.values.make_mut().resize(n + count, kNaT); },
                 [&](Str& c) {
                   auto& offs = c.values.offsets.make_mut();
                   if (offs.empty()) offs.push_back(0);
                   // Repeating the last offset adds empty texts without touching the bytes: two
                   // rows more turn {0, 2, 5} into {0, 2, 5, 5, 5}.
                   offs.resize(offs.size() + count, offs.back());
                   grow_validity(c.validity);
                 },
                 [&](auto& c) {
                   // The 0 is a mere placeholder; the validity grown next is what makes these rows
                   // missing.
                   c.values.make_mut().resize(n + count, 0);
                   grow_validity(c.validity);
                 }},
             data);
}

namespace {

// Writes values (broadcast when one row) into a fresh copy of `dst`.
template <class T>
std::vector<T> scatter_values(const Buffer<T>& dst, std::span<const size_t> pos, const std::vector<T>& vals) {
  // vals must hold one value, used for each position, or one per position. Writes go in order, so
  // the last one wins where a position repeats.
  std::vector<T> out(dst.begin(), dst.end());
  bool bcast = vals.size() == 1;
  for (size_t i = 0; i < pos.size(); ++i) out[pos[i]] = vals[bcast ? 0 : i];
  return out;
}

// Starts from the target's marks, or from n present rows when it has no bitmap, then gives each
// written row the source row's mark. A write can thus fill a missing row as well as make a present
// one missing.
Validity scatter_validity(const Validity& dst, size_t n, std::span<const size_t> pos, const Column& values) {
  Bitmap b = dst.present() ? *dst.bitmap() : Bitmap(n, true);
  bool bcast = values.len() == 1;
  for (size_t i = 0; i < pos.size(); ++i) b.set(pos[i], values.is_valid(bcast ? 0 : i));
  return Validity::from_bitmap(std::move(b));
}

}  // namespace

// Missing source rows need no case of their own: float targets receive them as NaN, datetimes as
// kNaT, and the rest get a cleared validity bit over a filler value. `values` must have one row,
// which is repeated, or one row per position.
Result<Column> Column::scatter(std::span<const size_t> pos, const Column& values) const {
  DType vd = values.dtype();
  size_t n = len();
  switch (dtype()) {
    case DType::F64: {
      if (!numeric_source(vd)) return fail(TarvoError::type_mismatch(mismatch_assign(values, *this)));
      return Column(F64{Buffer<double>(scatter_values(std::get<F64>(data).values, pos, values.to_f64_vec()))});
    }
    case DType::F32: {
      if (!numeric_source(vd)) return fail(TarvoError::type_mismatch(mismatch_assign(values, *this)));
      return Column(F32{Buffer<float>(scatter_values(std::get<F32>(data).values, pos, values.to_f32_vec()))});
    }
    case DType::I64: {
      // Tested before converting because as_i64_vec accepts datetimes, which must not slip into an
      // integer column here.
      if (!numeric_source(vd)) return fail(TarvoError::type_mismatch(mismatch_assign(values, *this)));
      auto v = values.as_i64_vec();
      if (!v) return fail(std::move(v.error()));
      const auto& c = std::get<I64>(data);
      return Column(I64{scatter_validity(c.validity, n, pos, values), Buffer<int64_t>(scatter_values(c.values, pos, *v))});
    }
    case DType::I32: {
      if (!numeric_source(vd)) return fail(TarvoError::type_mismatch(mismatch_assign(values, *this)));
      auto v = values.as_i32_vec();
      if (!v) return fail(std::move(v.error()));
      const auto& c = std::get<I32>(data);
      return Column(I32{scatter_validity(c.validity, n, pos, values), Buffer<int32_t>(scatter_values(c.values, pos, *v))});
    }
    case DType::Bool: {
      auto v = values.as_bool_vec();
      if (!v) return fail(std::move(v.error()));
      const auto& c = std::get<Bool>(data);
      return Column(Bool{scatter_validity(c.validity, n, pos, values), Buffer<uint8_t>(scatter_values(c.values, pos, *v))});
    }
    case DType::Datetime: {
      auto v = values.as_datetime_vec();
      if (!v) return fail(std::move(v.error()));
      return Column(Datetime{Buffer<int64_t>(scatter_values(std::get<Datetime>(data).values, pos, *v))});
    }
    case DType::Str: {
      const auto* src = std::get_if<Str>(&values.data);
      if (!src) return fail(ErrorKind::TypeMismatch, "cannot select a {} column as str", dtype_name(vd));
      const auto& c = std::get<Str>(data);
      // Gathers views of the old texts, repoints the written rows at the source's texts, and
      // builds a new store from the result, so replacements may be longer or shorter. The views
      // borrow from both columns, which outlive this block.
      std::vector<std::string_view> rows(n);
      for (size_t i = 0; i < n; ++i) rows[i] = c.values.get(i);
      bool bcast = values.len() == 1;
      for (size_t i = 0; i < pos.size(); ++i) rows[pos[i]] = src->values.get(bcast ? 0 : i);
      return Column(Str{scatter_validity(c.validity, n, pos, values), StrBuffer::from_views(rows)});
    }
  }
  return fail(internal_error("scatter on an unknown dtype"));
}

namespace {

// Counterpart of scatter_values that writes into the column's own storage, with the same rule of
// one value or one per position. Clones are not disturbed: make_mut copies first if the storage is
// shared.
template <class T>
void write_values(Buffer<T>& dst, std::span<const size_t> pos, const std::vector<T>& vals) {
  // With nothing to write, calling make_mut would still copy shared storage or drop the derived
  // values kept with it.
  if (pos.empty()) return;
  std::vector<T>& out = dst.make_mut();
  const bool bcast = vals.size() == 1;
  for (size_t i = 0; i < pos.size(); ++i) out[pos[i]] = vals[bcast ? 0 : i];
}

// Reads `values` while changing dst, so the two must not belong to the same column;
// scatter_in_place sees to that.
void write_validity(Validity& dst, size_t n, std::span<const size_t> pos, const Column& values) {
  const bool bcast = values.len() == 1;
  for (size_t i = 0; i < pos.size(); ++i) dst.set(pos[i], n, values.is_valid(bcast ? 0 : i));
}

}  // namespace

Result<void> Column::scatter_in_place(std::span<const size_t> pos, const Column& values) {
  // Without the copy, a row written early would be read back later as source. With row 0 present,
  // row 1 missing and positions {1, 0}, row 1 would become present and then make row 0 present
  // too, where it should turn missing.
  if (&values == this) {
    const Column copy = values;
    return scatter_in_place(pos, copy);
  }
  const DType vd = values.dtype();
  const size_t n = len();
  switch (dtype()) {
    case DType::F64:
      if (!numeric_source(vd)) return fail(TarvoError::type_mismatch(mismatch_assign(values, *this)));
      write_values(std::get<F64>(data).values, pos, values.to_f64_vec());
      return {};
    case DType::F32:
      if (!numeric_source(vd)) return fail(TarvoError::type_mismatch(mismatch_assign(values, *this)));
      write_values(std::get<F32>(data).values, pos, values.to_f32_vec());
      return {};
    case DType::I64: {
      if (!numeric_source(vd)) return fail(TarvoError::type_mismatch(mismatch_assign(values, *this)));
      // Converted before the first write, so a value that does not fit leaves both values and
      // validity as they were.
      const auto v = TRY(values.as_i64_vec());
      auto& c = std::get<I64>(data);
      write_values(c.values, pos, v);
      write_validity(c.validity, n, pos, values);
      return {};
    }
    case DType::I32: {
      if (!numeric_source(vd)) return fail(TarvoError::type_mismatch(mismatch_assign(values, *this)));
      const auto v = TRY(values.as_i32_vec());
      auto& c = std::get<I32>(data);
      write_values(c.values, pos, v);
      write_validity(c.validity, n, pos, values);
      return {};
    }
    case DType::Bool: {
      const auto v = TRY(values.as_bool_vec());
      auto& c = std::get<Bool>(data);
      write_values(c.values, pos, v);
      write_validity(c.validity, n, pos, values);
      return {};
    }
    case DType::Datetime:
      // The conversion is an argument and so finishes, or returns its error, before write_values
      // runs. No validity step follows because kNaT is among the values.
      write_values(std::get<Datetime>(data).values, pos, TRY(values.as_datetime_vec()));
      return {};
    case DType::Str:
      // Texts of other lengths move every later byte: rebuilt whole.
      *this = TRY(scatter(pos, values));
      return {};
  }
  return fail(internal_error("scatter on an unknown dtype"));
}

// Compares contents, not storage: type and length must agree, and a missing row matches only a
// missing row.
bool Column::equals(const Column& other) const {
  if (data.index() != other.data.index() || len() != other.len()) return false;
  size_t n = len();
  return std::visit(
      overloaded{
          [&](const F64& a) {
            // NaN is unequal to itself, so two NaNs are matched explicitly, whatever their bits.
            // 0.0 and -0.0 count as equal.
            const auto& b = std::get<F64>(other.data).values;
            for (size_t i = 0; i < n; ++i)
              if (!(a.values[i] == b[i] || (std::isnan(a.values[i]) && std::isnan(b[i])))) return false;
            return true;
          },
          [&](const F32& a) {
            const auto& b = std::get<F32>(other.data).values;
            for (size_t i = 0; i < n; ++i)
              if (!(a.values[i] == b[i] || (std::isnan(a.values[i]) && std::isnan(b[i])))) return false;
            return true;
          },
          [&](const Datetime& a) {
            const auto& b = std::get<Datetime>(other.data).values;
            // Bytes suffice for integers, and kNaT matches itself. The n == 0 test keeps null
            // pointers away from memcmp.
            return n == 0 || std::memcmp(a.values.data(), b.data(), n * sizeof(int64_t)) == 0;
          },
          [&](const Str& a) {
            const auto& b = std::get<Str>(other.data);
            for (size_t i = 0; i < n; ++i) {
              // Marks are compared before texts, and the text beneath a missing row is ignored,
              // since it is only a leftover or a filler.
              bool va = a.validity.is_valid(i);
              if (va != b.validity.is_valid(i)) return false;
              if (va && a.values.get(i) != b.values.get(i)) return false;
            }
            return true;
          },
          [&](const auto& a) {
            using C = std::decay_t<decltype(a)>;
            // Same rule as for strings: two rows missing on both sides are equal even if the
            // numbers stored under them differ, as can happen when one was overwritten by a
            // scatter and the other came from na_of.
            const auto& b = std::get<C>(other.data);
            for (size_t i = 0; i < n; ++i) {
              bool va = a.validity.is_valid(i);
              if (va != b.validity.is_valid(i)) return false;
              if (va && a.values[i] != b.values[i]) return false;
            }
            return true;
          }},
      data);
}

}  // namespace tarvo::core
