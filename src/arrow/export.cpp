#include "arrow/export.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvo::arrow {

static_assert(std::endian::native == std::endian::little, "bitmaps are copied word by word");

namespace {

// A fresh 64-byte aligned block for ceil(n/8) bytes of bits, its capacity
// rounded up to whole 64-byte lines and zero-filled.
struct BitBlock {
  std::shared_ptr<uint8_t> mem;
  size_t bytes = 0;  // ceil(n / 8)
};

BitBlock alloc_bits(size_t n) {
  BitBlock b;
  b.bytes = (n + 7) / 8;
  size_t cap = (b.bytes + 63) / 64 * 64;
  if (cap == 0) cap = 64;
  auto* p = static_cast<uint8_t*>(::operator new(cap, std::align_val_t{64}));
  std::memset(p, 0, cap);
  b.mem = std::shared_ptr<uint8_t>(p, [](uint8_t* q) { ::operator delete(q, std::align_val_t{64}); });
  return b;
}

BufferRef as_buffer(BitBlock b) {
  BufferRef r;
  r.data = b.mem.get();
  r.size = b.bytes;
  r.owner = std::shared_ptr<const void>(std::move(b.mem));
  return r;
}

// One bit per row, set where valid(i); counts the clear bits on the way.
template <class F>
std::pair<BitBlock, size_t> pack_bits(size_t n, F&& valid) {
  BitBlock b = alloc_bits(n);
  size_t clear = 0;
  uint8_t* out = b.mem.get();
  for (size_t base = 0; base < n; base += 64) {
    size_t m = std::min<size_t>(64, n - base);
    uint64_t w = 0;
    for (size_t j = 0; j < m; ++j) w |= uint64_t{valid(base + j) ? 1u : 0u} << j;
    clear += m - static_cast<size_t>(std::popcount(w));
    std::memcpy(out + base / 8, &w, std::min<size_t>(8, b.bytes - base / 8));
  }
  return {std::move(b), clear};
}

// Where the first missing value lies, rounded down to a multiple of 64;
// n when none is. `missing` answers for one value and, lane by lane, for a
// 16-byte vector of them. Blocks of a fixed length with four independent
// accumulators and no early exit inside run at memory speed, so a column
// without a missing value (the common case) costs one read.
template <class T, class F>
size_t first_missing_word(const T* v, size_t n, F&& missing) {
  typedef T Vec __attribute__((vector_size(16)));
  using Mask = decltype(missing(Vec{}));
  constexpr size_t kLanes = 16 / sizeof(T), kBlock = 256;
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    Mask m0{}, m1{}, m2{}, m3{};
    for (size_t j = i; j < i + kBlock; j += 4 * kLanes) {
      Vec x0, x1, x2, x3;
      std::memcpy(&x0, v + j, 16);
      std::memcpy(&x1, v + j + kLanes, 16);
      std::memcpy(&x2, v + j + 2 * kLanes, 16);
      std::memcpy(&x3, v + j + 3 * kLanes, 16);
      m0 |= missing(x0);
      m1 |= missing(x1);
      m2 |= missing(x2);
      m3 |= missing(x3);
    }
    Mask m = (m0 | m1) | (m2 | m3);
    for (size_t k = 0; k < kLanes; ++k)
      if (m[k]) return i;
  }
  for (; i < n; ++i)
    if (missing(v[i])) return i & ~size_t{63};
  return n;
}

#if defined(__SSE2__)
// The presence bits of 64 values at once: one compare and one sign-bit
// gather per 16 bytes instead of a compare and a shift per value.
uint64_t present_word64(const double* p) {
  uint64_t w = 0;
  for (unsigned j = 0; j < 64; j += 2) {
    __m128d x = _mm_loadu_pd(p + j);
    w |= uint64_t(unsigned(_mm_movemask_pd(_mm_cmpord_pd(x, x)))) << j;
  }
  return w;
}
uint64_t present_word64(const float* p) {
  uint64_t w = 0;
  for (unsigned j = 0; j < 64; j += 4) {
    __m128 x = _mm_loadu_ps(p + j);
    w |= uint64_t(unsigned(_mm_movemask_ps(_mm_cmpord_ps(x, x)))) << j;
  }
  return w;
}
uint64_t present_word64(const int64_t* p) {
  const __m128i nat = _mm_set1_epi64x(core::kNaT);
  uint64_t w = 0;
  for (unsigned j = 0; j < 64; j += 2) {
    __m128i eq = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j)), nat);
    eq = _mm_and_si128(eq, _mm_shuffle_epi32(eq, _MM_SHUFFLE(2, 3, 0, 1)));  // both halves equal
    w |= uint64_t(~unsigned(_mm_movemask_pd(_mm_castsi128_pd(eq))) & 3u) << j;
  }
  return w;
}
#endif

// Bit j of the word is set where value j of the m (at most 64) is present.
template <class T, class F>
uint64_t present_bits(const T* p, size_t m, F&& missing) {
#if defined(__SSE2__)
  if (m == 64) return present_word64(p);
#endif
  uint64_t w = 0;
  for (size_t j = 0; j < m; ++j) w |= uint64_t{missing(p[j]) ? 0u : 1u} << j;
  return w;
}

// Nulls of a float or datetime column come from its values alone: a bitmap
// is built only when some row is missing. One read of the values: the rows
// before the first missing one are known valid when the scan reaches it.
template <class T, class F>
std::optional<NullBuffer> scan_nulls(const T* v, size_t n, F&& missing) {
  const size_t start = first_missing_word(v, n, missing);
  if (start == n) return std::nullopt;
  BitBlock b = alloc_bits(n);
  std::memset(b.mem.get(), 0xff, start / 8);
  size_t clear = 0;
  for (size_t base = start; base < n; base += 64) {
    size_t m = std::min<size_t>(64, n - base);
    uint64_t w = present_bits(v + base, m, missing);
    clear += m - static_cast<size_t>(std::popcount(w));
    std::memcpy(b.mem.get() + base / 8, &w, std::min<size_t>(8, b.bytes - base / 8));
  }
  return NullBuffer{as_buffer(std::move(b)), static_cast<int64_t>(clear)};
}

// What an export derives from a value buffer is kept with the buffer (see
// Buffer::derived), so exporting an unchanged column again reads nothing:
// the null bitmap of float and datetime values, the packed bits of bools,
// and the copy of a bool, int or str column's validity. None holds the
// buffer itself.
constexpr char kValueNulls = 'n';
constexpr char kPackedBools = 'b';
constexpr char kCopiedNulls = 'v';

struct ValueNulls {
  std::optional<NullBuffer> nulls;
};

template <class T, class F>
std::optional<NullBuffer> nulls_from_values(const core::Buffer<T>& values, F&& missing) {
  if (auto kept = values.derived(&kValueNulls)) return static_cast<const ValueNulls*>(kept.get())->nulls;
  auto made = std::make_shared<const ValueNulls>(ValueNulls{scan_nulls(values.data(), values.size(), missing)});
  values.keep_derived(&kValueNulls, made);
  return made->nulls;
}

BufferRef packed_bools(const core::Buffer<uint8_t>& values) {
  if (auto kept = values.derived(&kPackedBools)) return *static_cast<const BufferRef*>(kept.get());
  const uint8_t* v = values.data();
  auto made = std::make_shared<const BufferRef>(
      as_buffer(pack_bits(values.size(), [&](size_t i) { return v[i] != 0; }).first));
  values.keep_derived(&kPackedBools, made);
  return *made;
}

// The copy of a validity, with the bitmap it was copied from: holding that
// bitmap makes its writers copy it first, so while the column still has
// it the copy is true.
struct CopiedNulls {
  std::shared_ptr<const core::Bitmap> from;
  std::optional<NullBuffer> nulls;
};

// `values` is the column's value buffer (its offsets for str), `n` its rows.
template <class T>
std::optional<NullBuffer> nulls_of(const core::Buffer<T>& values, const core::Validity& validity, size_t n) {
  std::shared_ptr<const core::Bitmap> bits = validity.shared_bitmap();
  if (!bits) return std::nullopt;
  if (auto kept = values.derived(&kCopiedNulls)) {
    const auto* c = static_cast<const CopiedNulls*>(kept.get());
    if (c->from == bits && c->nulls && c->nulls->buffer.size == (n + 7) / 8) return c->nulls;
  }
  auto made = std::make_shared<const CopiedNulls>(CopiedNulls{bits, null_buffer_of(validity, n)});
  values.keep_derived(&kCopiedNulls, made);
  return made->nulls;
}

ArrayRef primitive(DataType type, size_t n, std::optional<NullBuffer> nulls, BufferRef values) {
  auto a = std::make_shared<ArrayData>();
  a->type = std::move(type);
  a->length = static_cast<int64_t>(n);
  a->null_count = nulls ? nulls->null_count : 0;
  a->buffers.push_back(nulls ? std::move(nulls->buffer) : BufferRef{});
  a->buffers.push_back(std::move(values));
  return a;
}

}  // namespace

std::optional<NullBuffer> null_buffer_of(const core::Validity& validity, size_t n) {
  const core::Bitmap* bm = validity.bitmap();
  if (!bm) return std::nullopt;
  BitBlock b = alloc_bits(n);
  size_t have = std::min(b.bytes, bm->words.size() * 8);
  std::memcpy(b.mem.get(), bm->words.data(), have);
  if (n % 8 && have == b.bytes) b.mem.get()[b.bytes - 1] &= static_cast<uint8_t>((1u << (n % 8)) - 1);
  size_t set = 0;
  for (size_t i = 0; i < b.bytes; ++i) set += static_cast<size_t>(std::popcount(b.mem.get()[i]));
  return NullBuffer{as_buffer(std::move(b)), static_cast<int64_t>(n - set)};
}

DataType arrow_type_of(core::DType dtype) {
  switch (dtype) {
    case core::DType::F64: return TypeId::Float64;
    case core::DType::F32: return TypeId::Float32;
    case core::DType::Bool: return TypeId::Boolean;
    case core::DType::I64: return TypeId::Int64;
    case core::DType::I32: return TypeId::Int32;
    case core::DType::Datetime: return DataType::timestamp(TimeUnit::Nanosecond);
    case core::DType::Str: return TypeId::LargeUtf8;
  }
  return TypeId::Null;
}

ArrayRef column_to_arrow(const core::Column& column) {
  using core::Column;
  DataType type = arrow_type_of(column.dtype());
  return std::visit(
      [&](const auto& c) -> ArrayRef {
        using V = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<V, Column::F64> || std::is_same_v<V, Column::F32>) {
          auto nulls = nulls_from_values(c.values, [](auto x) { return x != x; });  // NaN alone differs
          return primitive(type, c.values.size(), std::move(nulls), arrow_buffer_of(c.values));
        } else if constexpr (std::is_same_v<V, Column::Datetime>) {
          auto nulls = nulls_from_values(c.values, [](auto x) { return x == core::kNaT; });
          return primitive(type, c.values.size(), std::move(nulls), arrow_buffer_of(c.values));
        } else if constexpr (std::is_same_v<V, Column::I64> || std::is_same_v<V, Column::I32>) {
          size_t n = c.values.size();
          return primitive(type, n, nulls_of(c.values, c.validity, n), arrow_buffer_of(c.values));
        } else if constexpr (std::is_same_v<V, Column::Bool>) {
          size_t n = c.values.size();
          return primitive(type, n, nulls_of(c.values, c.validity, n), packed_bools(c.values));
        } else {
          size_t n = c.values.len();
          auto a = std::make_shared<ArrayData>();
          a->type = type;
          a->length = static_cast<int64_t>(n);
          auto nulls = nulls_of(c.values.offsets, c.validity, n);
          a->null_count = nulls ? nulls->null_count : 0;
          a->buffers.push_back(nulls ? std::move(nulls->buffer) : BufferRef{});
          // An empty offsets store stands for the single offset 0 of no rows:
          // the empty block supplies it.
          a->buffers.push_back(arrow_buffer_of(c.values.offsets));
          a->buffers.push_back(arrow_buffer_of(c.values.bytes));
          return a;
        }
      },
      column.data);
}

}  // namespace tarvo::arrow
