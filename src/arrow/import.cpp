/*
 * Turns one Arrow array into a tarvo column, borrowing the Arrow memory where it can and copying
 * where it cannot. column_from_arrow refuses types without a column form, runs check_layout and
 * then picks a converter by type. The converters rely on that check and test for themselves only
 * what depends on the data: string offsets, view targets, dictionary keys and numeric ranges. A
 * dictionary array is expanded by take into an array of its value type, which goes through
 * column_from_arrow again. Row numbers are relative to the array's offset, so reads of the values
 * have to add it.
 */
#include "arrow/import.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace tarvo::arrow {

using core::Column;

namespace {

// No buffer is larger than this: no address space holds more.
constexpr uint64_t kMaxBufferBytes = uint64_t{1} << 56;

// Copies with memcpy, so base need not be aligned for T. The index counts elements, not bytes:
// load<int32_t>(p, 3) reads bytes 12 to 15.
template <class T>
T load(const void* base, size_t i) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + i * sizeof(T), sizeof(T));
  return v;
}

// Arrow packs bits from the lowest up: bit 10 is in byte 1 (10 >> 3) at position 2 (10 & 7).
bool bit_at(const uint8_t* bits, size_t i) { return (bits[i >> 3] >> (i & 7)) & 1u; }

std::unexpected<ArrowError> refuse(const DataType& t) {
  return arrow_fail(ArrowErrorKind::NotYetImplemented, "tarvo cannot import an Arrow {} column", type_debug(t));
}

// The buffer count of the layouts the conversion reads; -1 for the types it
// refuses (they are refused by name before any buffer is read).
int64_t importable_buffers(const DataType& t) {
  // Each count above 0 includes the validity bitmap at index 0. A dictionary array has validity
  // and keys, since its values sit in a separate array. The 3 of Utf8View is a minimum: validity,
  // views and sizes, with the data buffers between the last two. A new type given a count here
  // also needs a buffer check in check_layout.
  switch (t.id) {
    case TypeId::Null: return 0;
    case TypeId::Boolean: case TypeId::Int8: case TypeId::Int16: case TypeId::Int32: case TypeId::Int64:
    case TypeId::UInt8: case TypeId::UInt16: case TypeId::UInt32: case TypeId::UInt64:
    case TypeId::Float32: case TypeId::Float64: case TypeId::Timestamp: case TypeId::Date32: case TypeId::Date64:
    case TypeId::Decimal128: case TypeId::Decimal256: case TypeId::Dictionary:
      return 2;
    case TypeId::Utf8: case TypeId::LargeUtf8: case TypeId::Utf8View:
      return 3;
    case TypeId::Struct: return 1;
    default: return -1;
  }
}

// Bytes of `count` elements of `width` bytes, or none when no buffer can be
// that large.
std::optional<uint64_t> extent(uint64_t count, uint64_t width) {
  // Dividing the limit keeps the product from overflowing: at width 8 the largest count let
  // through is 2^53. A zero width skips the division and gives 0 bytes.
  if (width && count > kMaxBufferBytes / width) return std::nullopt;
  return count * width;
}

// Takes the result of extent as it is, so an impossible size becomes an error here and callers
// need no test of their own. A need of 0 bytes passes even with a null pointer. The caller must
// already know that buffer i exists.
ArrowResult<void> check_buffer(const ArrayData& a, size_t i, std::optional<uint64_t> bytes, std::string_view what) {
  if (!bytes) return invalid("an array of length {} at offset {} is larger than any buffer", a.length, a.offset);
  if (*bytes == 0) return {};
  const void* p = a.buffers[i].data;
  if (!p) return c_data_error("Arrow {} array of length {} has a null {} buffer", type_debug(a.type), a.length, what);
  auto addr = reinterpret_cast<uintptr_t>(p);
  // Unsigned addition wraps to a smaller number when the range runs past the top of the address
  // space.
  if (addr + *bytes < addr)
    return invalid("Arrow {} array's {} buffer wraps around the address space", type_debug(a.type), what);
  return {};
}

// Offset of the first byte that does not continue valid UTF-8, or n.
size_t utf8_error_at(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    // An ASCII byte has its top bit clear, so one mask tests eight bytes at once. Otherwise one
    // character is decoded below and the loop tries again.
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    // These bound the second byte only. E0 and F0 raise lo to shut out overlong forms, ED lowers
    // hi to shut out surrogates, and F4 lowers it to stop at U+10FFFF. Lead bytes 80 to C1 and F5
    // upward match no branch and are errors. For E2 82 AC, need is 2, 82 lies within 80 to BF, the
    // loop checks AC, and i moves on by 3.
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (i + need >= n) return i;  // a truncated sequence
    if (s[i + 1] < lo || s[i + 1] > hi) return i;
    for (size_t k = 2; k <= need; ++k)
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return i;
    i += need + 1;
  }
  return n;
}

// The first row whose text is not UTF-8, over rows that are valid.
template <class F>
std::optional<size_t> first_bad_row(size_t n, const core::Validity& valid, F&& row_bytes) {
  for (size_t i = 0; i < n; ++i) {
    // The bytes behind a null row carry no meaning, so bad text there must not refuse the array.
    if (!valid.is_valid(i)) continue;
    auto [p, len] = row_bytes(i);
    if (utf8_error_at(p, len) != len) return i;
  }
  return std::nullopt;
}

// A copy of the values, or the values themselves where they are aligned for
// T: a misaligned producer buffer is never read through a T pointer.
template <class T>
core::Buffer<T> lend(const ArrayRef& a, const BufferRef& b, size_t start, size_t count) {
  // start and count are in elements of T. The borrowed result keeps the array alive through `a`,
  // while the copy made for a misaligned address does not depend on it.
  if (count == 0) return core::Buffer<T>();
  const uint8_t* p = b.bytes() + start * sizeof(T);
  if (reinterpret_cast<uintptr_t>(p) % alignof(T) == 0)
    return borrow_primitive(reinterpret_cast<const T*>(p), count, a);
  std::vector<T> v(count);
  std::memcpy(v.data(), p, count * sizeof(T));
  return core::Buffer<T>(std::move(v));
}

// S decides the extension: int8 -1 stays -1 and uint8 255 becomes 255. Null rows are converted
// too, whatever bits they hold, because the caller sets the validity beside the result.
template <class S>
std::vector<int64_t> widen(const ArrayData& a) {
  size_t n = static_cast<size_t>(a.length), o = static_cast<size_t>(a.offset);
  std::vector<int64_t> v(n);
  const uint8_t* p = a.buffers[1].bytes();
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int64_t>(load<S>(p, o + i));
  return v;
}

// Floats and nanosecond timestamps: borrowed without nulls, else copied with
// the missing marker in every null row.
template <class T>
core::Buffer<T> values_or_missing(const ArrayRef& ref, T missing) {
  const ArrayData& a = *ref;
  size_t n = static_cast<size_t>(a.length), o = static_cast<size_t>(a.offset);
  core::Validity valid = validity_of(a);
  // column_from_arrow gives these columns no separate validity, so the marker among the values is
  // what records a null, and writing it takes a copy.
  if (!valid.present()) return lend<T>(ref, a.buffers[1], o, n);
  std::vector<T> v(n);
  const uint8_t* p = a.buffers[1].bytes();
  for (size_t i = 0; i < n; ++i) v[i] = valid.is_valid(i) ? load<T>(p, o + i) : missing;
  return core::Buffer<T>(std::move(v));
}

// Epoch values in a coarser unit, scaled to nanoseconds; a null row is NaT.
template <class S>
ArrowResult<Column> scaled_datetime(const ArrayData& a, int64_t factor) {
  size_t n = static_cast<size_t>(a.length), o = static_cast<size_t>(a.offset);
  core::Validity valid = validity_of(a);
  std::vector<int64_t> v(n);
  const uint8_t* p = a.buffers[1].bytes();
  for (size_t i = 0; i < n; ++i) {
    // Tested before the multiplication, since leftover bits in a null row could overflow and
    // refuse a good array.
    if (!valid.is_valid(i)) {
      v[i] = core::kNaT;
      continue;
    }
    int64_t x = static_cast<int64_t>(load<S>(p, o + i));
    int64_t r;
    // A product equal to the marker is refused too, because the row would read as missing. For
    // Date32, day 106751 times 86,400,000,000,000 is 9,223,286,400,000,000,000 and fits, while day
    // 106752 passes the int64 maximum of 9,223,372,036,854,775,807.
    if (__builtin_mul_overflow(x, factor, &r) || r == core::kNaT)
      return invalid("Arrow {} value {} is outside the datetime64[ns] range", type_debug(a.type), x);
    v[i] = r;
  }
  return Column::datetime(std::move(v));
}

// The low half comes first in memory. The halves are joined as unsigned and then cast to signed,
// so the top bit of hi acts as the sign.
double decimal128_to_f64(const uint8_t* p) {
  uint64_t lo = load<uint64_t>(p, 0), hi = load<uint64_t>(p, 1);
  auto u = (static_cast<unsigned __int128>(hi) << 64) | lo;
  return static_cast<double>(static_cast<__int128>(u));
}

double decimal256_to_f64(const uint8_t* p) {
  uint64_t l[4];
  for (size_t k = 0; k < 4; ++k) l[k] = load<uint64_t>(p, k);
  bool neg = l[3] >> 63;
  uint64_t ext = neg ? ~uint64_t{0} : 0;
  // The value fits 128 bits when the two upper words are pure sign extension and bit 127 agrees
  // with the sign. The test on l[1] matters: with l[3] and l[2] at 0 and that bit set, the number
  // is 2^127 or more, which the 128-bit reading would turn negative.
  if (l[3] == ext && l[2] == ext && ((l[1] >> 63) != 0) == neg) return decimal128_to_f64(p);
  if (neg) {  // magnitude by two's complement negation
    unsigned carry = 1;
    for (auto& w : l) {
      // Inverts and adds one across the words, the carry moving on only while a word becomes 0.
      // For -2^192 the words are 0, 0, 0 and all ones: the carry runs through the three zeros and
      // the last word becomes 1.
      w = ~w + carry;
      carry = carry && w == 0;
    }
  }
  double d = 0;
  // Goes from the highest word down, moving the sum up by 64 bits before the next word is added.
  for (size_t k = 4; k-- > 0;) d = std::ldexp(d, 64) + static_cast<double>(l[k]);
  return neg ? -d : d;
}

ArrowResult<Column> decimal(const ArrayData& a, double (*read)(const uint8_t*), size_t width) {
  size_t n = static_cast<size_t>(a.length), o = static_cast<size_t>(a.offset);
  core::Validity valid = validity_of(a);
  // The stored integer is the value times 10^scale, so 12345 at scale 2 is divided by 100 and
  // gives 123.45. A negative scale makes the divisor a fraction and the result larger.
  double divisor = std::pow(10.0, static_cast<double>(a.type.scale));
  std::vector<double> v(n);
  const uint8_t* p = a.buffers[1].bytes();
  for (size_t i = 0; i < n; ++i)
    v[i] = valid.is_valid(i) ? read(p + (o + i) * width) / divisor : std::nan("");
  return Column::f64(std::move(v));
}

Column empty_str() {
  return Column::Str{{}, core::StrBuffer(core::Buffer<int64_t>(std::vector<int64_t>{0}), core::Buffer<uint8_t>())};
}

// Utf8 and LargeUtf8: offsets checked to never decrease, rebased to 0 unless
// they already start there; the bytes borrowed from the first to the last.
template <class O>
ArrowResult<Column> strings(const ArrayRef& ref) {
  const ArrayData& a = *ref;
  size_t n = static_cast<size_t>(a.length), o = static_cast<size_t>(a.offset);
  // Has to come before any offset is read, because check_layout accepts a zero-length array
  // without an offsets buffer.
  if (n == 0) return empty_str();
  const uint8_t* offs = a.buffers[1].bytes();
  int64_t first = static_cast<int64_t>(load<O>(offs, o));
  if (first < 0) return invalid("Arrow {} array's offsets start at {}", type_debug(a.type), first);
  int64_t prev = first;
  // Later steps subtract neighbouring offsets and cast the result to an unsigned size, where a
  // decrease would become a huge length. Once none decreases, the sign test on the first covers
  // them all.
  for (size_t i = 1; i <= n; ++i) {
    int64_t cur = static_cast<int64_t>(load<O>(offs, o + i));
    if (cur < prev) return invalid("Arrow {} array's offsets decrease at row {}", type_debug(a.type), i - 1);
    prev = cur;
  }
  int64_t last = prev;
  uint64_t span = static_cast<uint64_t>(last - first);
  // The size needed is the last offset, which is known only now, so check_layout could not test
  // this buffer. If the last offset is 0, a null data pointer passes.
  TRY(check_buffer(a, 2, extent(static_cast<uint64_t>(last), 1), "data"));
  core::Validity valid = validity_of(a);
  const uint8_t* data = a.buffers[2].bytes();
  auto row_bytes = [&](size_t i) {
    int64_t s = static_cast<int64_t>(load<O>(offs, o + i));
    int64_t e = static_cast<int64_t>(load<O>(offs, o + i + 1));
    return std::pair(data + s, static_cast<size_t>(e - s));
  };
  // Without nulls the whole byte range is one check; a failure is then
  // traced to its row.
  std::optional<size_t> bad;
  if (valid.present()) bad = first_bad_row(n, valid, row_bytes);
  else if (span && utf8_error_at(data + first, span) != span) bad = first_bad_row(n, valid, row_bytes);
  if (bad) return invalid("Arrow {} array holds text that is not UTF-8 at row {}", type_debug(a.type), *bad);
  core::Buffer<uint8_t> bytes = lend<uint8_t>(ref, a.buffers[2], static_cast<size_t>(first), span);
  core::Buffer<int64_t> offsets;
  if constexpr (sizeof(O) == 8) {
    // Only offsets that are already 64-bit and start at 0 can be lent. Otherwise `offsets` stays
    // empty, which the next test takes as its signal; a lent buffer has at least two entries
    // because n is not 0.
    if (first == 0) offsets = lend<int64_t>(ref, a.buffers[1], o, n + 1);
  }
  if (offsets.size() == 0) {
    std::vector<int64_t> v(n + 1);
    // Makes the offsets relative to the bytes lent above: 5, 8, 8, 12 become 0, 3, 3, 7 over the 7
    // bytes that start at byte 5.
    for (size_t i = 0; i <= n; ++i) v[i] = static_cast<int64_t>(load<O>(offs, o + i)) - first;
    offsets = core::Buffer<int64_t>(std::move(v));
  }
  return Column::Str{std::move(valid), core::StrBuffer(std::move(offsets), std::move(bytes))};
}

// Utf8View into new 64-bit offsets and bytes; every view is checked against
// the buffer it points into.
ArrowResult<Column> string_views(const ArrayData& a) {
  size_t n = static_cast<size_t>(a.length), o = static_cast<size_t>(a.offset);
  // The order is validity, views, data buffers, sizes. With five buffers nvar is 2, the data is at
  // 2 and 3 and the sizes at 4. check_layout has ensured at least 3, so the subtraction cannot
  // wrap.
  size_t nbuf = a.buffers.size(), nvar = nbuf - 3;
  const uint8_t* views = a.buffers[1].bytes();
  const uint8_t* sizes = a.buffers[nbuf - 1].bytes();
  core::Validity valid = validity_of(a);
  std::vector<int64_t> offsets(n + 1, 0);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < n; ++i) {
    // Set before the null test, so that a skipped row becomes an empty string.
    offsets[i + 1] = offsets[i];
    if (!valid.is_valid(i)) continue;
    const uint8_t* v = views + (o + i) * 16;
    int32_t len = load<int32_t>(v, 0);
    if (len < 0) return invalid("Arrow {} array has a view of negative length at row {}", type_debug(a.type), i);
    // Text of up to 12 bytes lies in the view itself, right after the 4-byte length. For longer
    // text, bytes 8 to 11 hold the data buffer's index and bytes 12 to 15 the offset in it.
    const uint8_t* src = v + 4;
    if (len > 12) {
      int32_t idx = load<int32_t>(v + 8, 0), off = load<int32_t>(v + 12, 0);
      if (idx < 0 || static_cast<size_t>(idx) >= nvar)
        return invalid("Arrow {} array's view at row {} names data buffer {} of {}", type_debug(a.type), i, idx, nvar);
      int64_t size = load<int64_t>(sizes, static_cast<size_t>(idx));
      const uint8_t* buf = a.buffers[2 + static_cast<size_t>(idx)].bytes();
      // The sum is formed in 64 bits because off and len are both int32 and together may exceed
      // that type.
      if (off < 0 || size < 0 || static_cast<int64_t>(off) + len > size || !buf)
        return invalid("Arrow {} array's view at row {} reaches outside its data buffer", type_debug(a.type), i);
      src = buf + off;
    }
    bytes.insert(bytes.end(), src, src + len);
    offsets[i + 1] = static_cast<int64_t>(bytes.size());
  }
  for (size_t i = 0; i < n; ++i) {
    size_t s = static_cast<size_t>(offsets[i]), len = static_cast<size_t>(offsets[i + 1]) - s;
    if (utf8_error_at(bytes.data() + s, len) != len)
      return invalid("Arrow {} array holds text that is not UTF-8 at row {}", type_debug(a.type), i);
  }
  return Column::Str{std::move(valid), core::StrBuffer(core::Buffer<int64_t>(std::move(offsets)),
                                                       core::Buffer<uint8_t>(std::move(bytes)))};
}

// Builds a buffer of `bytes` zeroed bytes owned by a shared vector.
struct NewBuffer {
  std::shared_ptr<std::vector<uint8_t>> mem;
  // At least one byte is allocated, because data() of an empty vector may be null.
  explicit NewBuffer(size_t bytes) : mem(std::make_shared<std::vector<uint8_t>>(std::max<size_t>(bytes, 1), 0)) {}
  uint8_t* data() { return mem->data(); }
  BufferRef ref(size_t bytes) { return BufferRef{mem->data(), bytes, mem}; }
};

bool importable(const DataType& t) {
  if (importable_buffers(t) < 0 || t.id == TypeId::Struct) return false;
  if (t.id == TypeId::Dictionary) return t.dict_index && t.dict_value && importable(*t.dict_value);
  return true;
}

// The dictionary entry of every row; -1 for a row whose key is null.
ArrowResult<std::vector<int64_t>> dictionary_positions(const ArrayData& a, uint64_t entries) {
  size_t n = static_cast<size_t>(a.length), o = static_cast<size_t>(a.offset);
  core::Validity valid = validity_of(a);
  const uint8_t* keys = a.buffers[1].bytes();
  std::vector<int64_t> pos(n, -1);
  for (size_t i = 0; i < n; ++i) {
    if (!valid.is_valid(i)) continue;
    bool neg = false;
    uint64_t k = 0;
    auto read = [&]<class K>(K key) {
      // The sign is noted before the cast, since the unsigned value alone would look like a huge
      // index. For an int8 key of -1, k is 2^64 - 1, and the cast back to int64 shows -1 again in
      // the message.
      if constexpr (std::is_signed_v<K>) neg = key < 0;
      k = static_cast<uint64_t>(key);
    };
    switch (a.type.dict_index->id) {
      case TypeId::Int8: read(load<int8_t>(keys, o + i)); break;
      case TypeId::Int16: read(load<int16_t>(keys, o + i)); break;
      case TypeId::Int32: read(load<int32_t>(keys, o + i)); break;
      case TypeId::Int64: read(load<int64_t>(keys, o + i)); break;
      case TypeId::UInt8: read(load<uint8_t>(keys, o + i)); break;
      case TypeId::UInt16: read(load<uint16_t>(keys, o + i)); break;
      case TypeId::UInt32: read(load<uint32_t>(keys, o + i)); break;
      default: read(load<uint64_t>(keys, o + i)); break;
    }
    // take uses these positions as indexes without a bound of its own, so the range has to be
    // settled here.
    if (neg || k >= entries) {
      std::string shown = neg ? std::to_string(static_cast<int64_t>(k)) : std::to_string(k);
      return invalid("dictionary key {} at row {} is out of range for a dictionary of {} values", shown, i, entries);
    }
    pos[i] = static_cast<int64_t>(k);
  }
  return pos;
}

// The entries of `values` at `pos` (-1: a null row) as a new array of the
// same type (Utf8 becomes LargeUtf8). Only the entries taken are read, so an
// entry no row uses is never converted or refused.
ArrowResult<ArrayRef> take(const ArrayRef& ref, const std::vector<int64_t>& pos) {
  const ArrayData& v = *ref;
  size_t n = pos.size(), vo = static_cast<size_t>(v.offset);
  auto out = std::make_shared<ArrayData>();
  out->type = v.type;
  out->length = static_cast<int64_t>(n);
  if (v.type.id == TypeId::Null) {
    out->null_count = out->length;
    return ArrayRef(out);
  }
  core::Validity vv = validity_of(v);
  NewBuffer nulls((n + 7) / 8);
  size_t clear = 0;
  for (size_t i = 0; i < n; ++i) {
    // A row is valid only if its key and the entry it names both are.
    if (pos[i] >= 0 && vv.is_valid(static_cast<size_t>(pos[i]))) nulls.data()[i / 8] |= uint8_t(1u << (i % 8));
    else ++clear;
  }
  out->null_count = static_cast<int64_t>(clear);
  // Without nulls the bitmap is dropped, but an empty BufferRef still fills index 0 so that the
  // values stay at index 1.
  out->buffers.push_back(clear ? nulls.ref((n + 7) / 8) : BufferRef{});
  const uint8_t* src = v.buffers[1].bytes();
  switch (v.type.id) {
    case TypeId::Boolean: {
      NewBuffer bits((n + 7) / 8);
      for (size_t i = 0; i < n; ++i)
        if (pos[i] >= 0 && bit_at(src, vo + static_cast<size_t>(pos[i]))) bits.data()[i / 8] |= uint8_t(1u << (i % 8));
      out->buffers.push_back(bits.ref((n + 7) / 8));
      return ArrayRef(out);
    }
    case TypeId::Utf8: case TypeId::LargeUtf8: {
      bool large = v.type.id == TypeId::LargeUtf8;
      auto off = [&](size_t i) { return large ? load<int64_t>(src, i) : static_cast<int64_t>(load<int32_t>(src, i)); };
      // The first pass gathers ranges and sizes so that the data buffer is checked before any byte
      // is copied. Null rows keep {0, 0} and copy nothing.
      std::vector<std::pair<int64_t, int64_t>> ranges(n, {0, 0});
      int64_t end = 0;
      uint64_t total = 0;
      for (size_t i = 0; i < n; ++i) {
        if (pos[i] < 0) continue;
        size_t p = vo + static_cast<size_t>(pos[i]);
        int64_t b = off(p), e = off(p + 1);
        if (b < 0 || e < b)
          return invalid("Arrow {} array's offsets decrease at row {}", type_debug(v.type), pos[i]);
        ranges[i] = {b, e};
        end = std::max(end, e);
        total += static_cast<uint64_t>(e - b);
      }
      TRY(check_buffer(v, 2, extent(static_cast<uint64_t>(end), 1), "data"));
      TRY(check_buffer(v, 2, extent(total, 1), "data"));
      const uint8_t* data = v.buffers[2].bytes();
      NewBuffer offsets((n + 1) * 8);
      NewBuffer bytes(static_cast<size_t>(total));
      int64_t at = 0;
      for (size_t i = 0; i < n; ++i) {
        auto [b, e] = ranges[i];
        if (e > b) std::memcpy(bytes.data() + at, data + b, static_cast<size_t>(e - b));
        at += e - b;
        std::memcpy(offsets.data() + (i + 1) * 8, &at, 8);
      }
      // Entries can repeat, so the text may outgrow 32-bit offsets even when the dictionary's own
      // text fits them.
      out->type = DataType(TypeId::LargeUtf8);
      out->buffers.push_back(offsets.ref((n + 1) * 8));
      out->buffers.push_back(bytes.ref(static_cast<size_t>(total)));
      return ArrayRef(out);
    }
    default: {
      // Fixed-width values: Utf8View's views (its data buffers are shared,
      // not copied) and the keys of a nested dictionary included.
      size_t w = v.type.id == TypeId::Utf8View     ? 16
                 : v.type.id == TypeId::Dictionary ? static_cast<size_t>(fixed_width(v.type.dict_index->id))
                                                   : static_cast<size_t>(fixed_width(v.type.id));
      NewBuffer vals(n * w);
      for (size_t i = 0; i < n; ++i)
        if (pos[i] >= 0) std::memcpy(vals.data() + i * w, src + (vo + static_cast<size_t>(pos[i])) * w, w);
      out->buffers.push_back(vals.ref(n * w));
      // For Utf8View this carries over the data buffers and the sizes at the end, so the buffer
      // indexes inside the copied views stay right.
      for (size_t k = 2; k < v.buffers.size(); ++k) out->buffers.push_back(v.buffers[k]);
      // Only the keys of a nested dictionary were gathered; column_from_arrow unpacks that level
      // in its next round.
      out->dictionary = v.dictionary;
      return ArrayRef(out);
    }
  }
}

// A dictionary array unpacked to its value type, then imported as that type.
ArrowResult<Column> dictionary(const ArrayData& a) {
  if (!a.dictionary) return c_data_error("Arrow {} array has no dictionary", type_debug(a.type));
  // A value type without a column dtype is refused under its own name.
  if (!importable(a.dictionary->type)) return column_from_arrow(a.dictionary);
  TRY(check_layout(*a.dictionary));
  // Keys 2, null, 0 over the values a, b, c give positions 2, -1, 0, and take turns those into c,
  // null, a.
  auto pos = TRY(dictionary_positions(a, static_cast<uint64_t>(a.dictionary->length)));
  ArrayRef unpacked = TRY(take(a.dictionary, pos));
  return column_from_arrow(unpacked);
}

}  // namespace

bool has_known_layout(const DataType& type) { return importable_buffers(type) >= 0; }

bool is_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return utf8_error_at(p, bytes.size()) == bytes.size();
}

core::Validity validity_of(const uint8_t* bitmap, size_t offset, size_t n) {
  if (!bitmap || n == 0) return {};
  core::Bitmap b(n, false);
  // The bytes up to the last bit needed, which no read may pass: offset 5 with 10 rows gives 22 /
  // 8 = 2 bytes.
  size_t total = (offset + n + 7) / 8;
  for (size_t w = 0; w < b.words.size(); ++w) {
    size_t s = offset + w * 64, byte = s >> 3;
    unsigned sh = s & 7;
    uint64_t lo = 0;
    std::memcpy(&lo, bitmap + byte, std::min<size_t>(8, total - byte));
    uint64_t word = lo >> sh;
    // A start inside a byte leaves the top sh bits of the word empty, and a ninth byte fills them.
    // For offset 3 and 64 rows total is 9: eight bytes give 61 bits after the shift, and byte 8
    // moved up by 61 gives the other 3. With sh at 0 the shift by 64 would be undefined.
    if (sh && byte + 8 < total) word |= uint64_t{bitmap[byte + 8]} << (64 - sh);
    b.words[w] = word;
  }
  // Clears what was picked up from beyond the last row: for n = 70 the last word keeps its low 6
  // bits.
  if (n & 63) b.words.back() &= (uint64_t{1} << (n & 63)) - 1;
  return core::Validity::from_bitmap(std::move(b));
}

core::Validity validity_of(const ArrayData& a) {
  // A count of -1 does not return here: the bitmap is then read, and a null bitmap gives no
  // validity.
  if (a.null_count == 0 || a.buffers.empty() || a.type.id == TypeId::Null) return {};
  return validity_of(a.buffers[0].bytes(), static_cast<size_t>(a.offset), static_cast<size_t>(a.length));
}

ArrowResult<void> check_layout(const ArrayData& a) {
  if (a.length < 0) return invalid("array length {} is negative", a.length);
  if (a.offset < 0) return invalid("array offset {} is negative", a.offset);
  // Tests the sum without forming it. The addition for `end` below and the loops that index offset
  // plus row depend on this.
  if (a.offset > std::numeric_limits<int64_t>::max() - a.length)
    return invalid("array offset {} plus length {} overflows", a.offset, a.length);
  // In Arrow -1 marks a null count not yet computed, so it is the one negative value let through.
  if (a.null_count < -1 || a.null_count > a.length)
    return invalid("null count {} does not fit an array of length {}", a.null_count, a.length);
  int64_t want = importable_buffers(a.type);
  if (want < 0) return {};
  int64_t have = static_cast<int64_t>(a.buffers.size());
  if (a.type.id == TypeId::Null) {
    if (have > 1) return c_data_error("Arrow Null array has {} buffers, expected 0", have);
    // No buffer bounds its length, but the column it becomes holds a NaN
    // per row: a length no buffer can hold is refused before any is made.
    if (!extent(static_cast<uint64_t>(a.length), sizeof(double)))
      return invalid("Arrow Null array of length {} is larger than any column", a.length);
    return {};
  }
  if (a.type.id == TypeId::Utf8View ? have < want : have != want)
    return c_data_error("Arrow {} array has {} buffers, expected {}{}", type_debug(a.type), have,
                        a.type.id == TypeId::Utf8View ? "at least " : "", want);
  // Rows before the offset take up space too: offset 3 with length 10 needs 13 elements, which is
  // 104 bytes of int64 or 2 bytes of bits.
  auto end = static_cast<uint64_t>(a.offset + a.length);
  // With a count of 0 validity_of never reads the bitmap, so it goes unchecked. A count of -1
  // without a bitmap passes as no nulls.
  if (a.null_count != 0) {
    if (a.buffers[0].data) TRY(check_buffer(a, 0, extent((end + 7) / 8, 1), "validity"));
    else if (a.null_count > 0)
      return c_data_error("Arrow {} array reports {} nulls but has no validity bitmap", type_debug(a.type),
                          a.null_count);
  }
  switch (a.type.id) {
    case TypeId::Boolean: return check_buffer(a, 1, extent((end + 7) / 8, 1), "values");
    case TypeId::Utf8: case TypeId::LargeUtf8:
      if (a.length == 0) return {};
      // The last row ends at the offset with index `end`, hence one element more than there are
      // rows.
      return check_buffer(a, 1, extent(end + 1, a.type.id == TypeId::Utf8 ? 4 : 8), "offsets");
    case TypeId::Utf8View: {
      TRY(check_buffer(a, 1, extent(end, 16), "views"));
      uint64_t nvar = static_cast<uint64_t>(have - 3);
      TRY(check_buffer(a, static_cast<size_t>(have - 1), extent(nvar, 8), "variadic sizes"));
      for (uint64_t k = 0; k < nvar && a.length > 0; ++k) {
        int64_t size = load<int64_t>(a.buffers[static_cast<size_t>(have - 1)].data, k);
        if (size < 0)
          return invalid("Arrow {} array's data buffer {} has negative size {}", type_debug(a.type), k, size);
        TRY(check_buffer(a, 2 + k, extent(static_cast<uint64_t>(size), 1), "data"));
      }
      return {};
    }
    case TypeId::Struct:
      for (const auto& child : a.children) {
        if (!child) return c_data_error("Arrow {} array has a missing child", type_debug(a.type));
        TRY(check_layout(*child));
      }
      return {};
    case TypeId::Dictionary:
      if (!a.dictionary) return c_data_error("Arrow {} array has no dictionary", type_debug(a.type));
      // Has to precede fixed_width below, which gives 0 for a type without a fixed width and would
      // let the key check pass on any pointer. dictionary_positions also counts on integer keys.
      if (!a.type.dict_index || !is_integer(a.type.dict_index->id))
        return c_data_error("Arrow {} array's keys are not integers", type_debug(a.type));
      TRY(check_layout(*a.dictionary));
      return check_buffer(a, 1, extent(end, static_cast<uint64_t>(fixed_width(a.type.dict_index->id))), "keys");
    default:
      return check_buffer(a, 1, extent(end, static_cast<uint64_t>(fixed_width(a.type.id))), "values");
  }
}

ArrowResult<Column> column_from_arrow(const ArrayRef& ref) {
  if (!ref) return c_data_error("no array");
  const ArrayData& a = *ref;
  // A struct has a layout that check_layout knows but no column form, so it needs its own test.
  // dict_index is dereferenced later on.
  if (importable_buffers(a.type) < 0 || a.type.id == TypeId::Struct ||
      (a.type.id == TypeId::Dictionary && (!a.type.dict_index || !a.type.dict_value)))
    return refuse(a.type);
  TRY(check_layout(a));
  size_t n = static_cast<size_t>(a.length), o = static_cast<size_t>(a.offset);
  switch (a.type.id) {
    case TypeId::Null: return Column::f64(std::vector<double>(n, std::nan("")));
    case TypeId::Boolean: {
      std::vector<uint8_t> v(n);
      const uint8_t* bits = a.buffers[1].bytes();
      for (size_t i = 0; i < n; ++i) v[i] = bit_at(bits, o + i) ? 1 : 0;
      return Column::Bool{validity_of(a), core::Buffer<uint8_t>(std::move(v))};
    }
    case TypeId::Int8: return Column::I64{validity_of(a), core::Buffer<int64_t>(widen<int8_t>(a))};
    case TypeId::Int16: return Column::I64{validity_of(a), core::Buffer<int64_t>(widen<int16_t>(a))};
    case TypeId::UInt8: return Column::I64{validity_of(a), core::Buffer<int64_t>(widen<uint8_t>(a))};
    case TypeId::UInt16: return Column::I64{validity_of(a), core::Buffer<int64_t>(widen<uint16_t>(a))};
    case TypeId::UInt32: return Column::I64{validity_of(a), core::Buffer<int64_t>(widen<uint32_t>(a))};
    case TypeId::UInt64: {
      core::Validity valid = validity_of(a);
      std::vector<int64_t> v(n);
      const uint8_t* p = a.buffers[1].bytes();
      for (size_t i = 0; i < n; ++i) {
        uint64_t u = load<uint64_t>(p, o + i);
        // A null row may hold any bits; its cast value stays hidden behind the validity.
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) && valid.is_valid(i))
          return invalid(
              "Arrow UInt64 value {} exceeds i64::MAX; tarvo has no unsigned 64-bit column dtype — narrow it "
              "upstream first",
              u);
        v[i] = static_cast<int64_t>(u);
      }
      return Column::I64{std::move(valid), core::Buffer<int64_t>(std::move(v))};
    }
    // I32 and I64 carry a validity beside the values, so the values can be lent even when there
    // are nulls.
    case TypeId::Int32: return Column::I32{validity_of(a), lend<int32_t>(ref, a.buffers[1], o, n)};
    case TypeId::Int64: return Column::I64{validity_of(a), lend<int64_t>(ref, a.buffers[1], o, n)};
    case TypeId::Float32: return Column::F32{values_or_missing<float>(ref, std::numeric_limits<float>::quiet_NaN())};
    case TypeId::Float64: return Column::F64{values_or_missing<double>(ref, std::numeric_limits<double>::quiet_NaN())};
    case TypeId::Timestamp:
      switch (a.type.unit) {
        case TimeUnit::Nanosecond: return Column::Datetime{values_or_missing<int64_t>(ref, core::kNaT)};
        case TimeUnit::Microsecond: return scaled_datetime<int64_t>(a, 1'000);
        case TimeUnit::Millisecond: return scaled_datetime<int64_t>(a, 1'000'000);
        case TimeUnit::Second: return scaled_datetime<int64_t>(a, 1'000'000'000);
      }
      return refuse(a.type);
    case TypeId::Date32: return scaled_datetime<int32_t>(a, 86'400'000'000'000);
    case TypeId::Date64: return scaled_datetime<int64_t>(a, 1'000'000);
    case TypeId::Utf8: return strings<int32_t>(ref);
    case TypeId::LargeUtf8: return strings<int64_t>(ref);
    case TypeId::Utf8View: return string_views(a);
    case TypeId::Dictionary: return dictionary(a);
    case TypeId::Decimal128: return decimal(a, decimal128_to_f64, 16);
    case TypeId::Decimal256: return decimal(a, decimal256_to_f64, 32);
    default: return refuse(a.type);
  }
}

ArrayRef empty_array(const DataType& type) {
  auto a = std::make_shared<ArrayData>();
  a->type = type;
  BufferRef empty{empty_block(), 0, nullptr};
  int64_t n = importable_buffers(type);
  if (n > 0) a->buffers.assign(static_cast<size_t>(n), empty);
  // Index 0 is the validity, where a null pointer means that no row is null. Types with a count of
  // 0 or -1 get no buffers at all.
  if (n > 0) a->buffers[0] = BufferRef{};
  if (type.id == TypeId::Struct)
    for (const auto& f : type.children) a->children.push_back(empty_array(f.type));
  // check_layout refuses a dictionary array without a dictionary even at length zero.
  if (type.id == TypeId::Dictionary && type.dict_value) a->dictionary = empty_array(*type.dict_value);
  return a;
}

}  // namespace tarvo::arrow
