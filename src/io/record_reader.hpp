#pragma once
// The CSV record reader: splits bytes into records and fields.
//
// One-byte delimiter; a field that starts with a double quote is quoted, and
// inside it a doubled quote stands for one quote while delimiters and line
// breaks are text; text after the closing quote continues the field. Records
// end at LF, CR or CR LF; a line that holds nothing is no record. Lines are
// counted from 1 (blank lines and line breaks inside quotes too) and byte
// offsets from the start of the input.
//
// The input is one contiguous run of bytes followed by at least kPadding
// readable bytes. A field reaches the sink as a view into the input, or into
// a scratch buffer when quoting took bytes out of it, so no field costs an
// allocation; kPadding bytes after the end of every field can be read, so
// that the sink may read numbers several bytes at a time. The sink decides
// what a record means (header, data, errors); the reader only cuts.
//
//   struct Sink {
//     void record_begin(uint64_t line, uint64_t byte);
//     void field(std::string_view text, bool above_ascii);  // text is valid until the next call
//     bool record_end();  // false stops the reading
//     void unterminated();  // the input ended inside a quoted field
//   };
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvo::io {

// Readable bytes after the input and after every field handed to a sink.
inline constexpr size_t kPadding = 64;

// A growing array of plain values: no zero fill, and realloc may grow a
// large block in place instead of copying it.
template <class T>
class Grow {
 public:
  Grow() = default;
  Grow(const Grow&) = delete;
  Grow& operator=(const Grow&) = delete;
  Grow(Grow&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), cap_(std::exchange(o.cap_, 0)) {}
  Grow& operator=(Grow&& o) noexcept {
    if (this != &o) {
      std::free(data_);
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      cap_ = std::exchange(o.cap_, 0);
    }
    return *this;
  }
  ~Grow() { std::free(data_); }

  size_t size() const { return size_; }
  size_t capacity() const { return cap_; }
  void clear() { size_ = 0; }
  // For a writer that filled the reserved room itself.
  void set_size(size_t n) { size_ = n; }
  const T* data() const { return data_; }
  T* data() { return data_; }
  const T& operator[](size_t i) const { return data_[i]; }

  void reserve(size_t n) {
    if (n <= cap_) return;
    void* p = std::realloc(data_, n * sizeof(T));
    if (!p) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    cap_ = n;
  }
  void push(T v) {
    if (size_ == cap_) grow(1);
    data_[size_++] = v;
  }
  void append(const T* p, size_t n) {
    if (cap_ - size_ < n) grow(n);
    T* d = data_ + size_;
    size_ += n;
    if constexpr (sizeof(T) == 1) {
      // Cells are short: two overlapping fixed-size moves instead of a call.
      if (n >= 8 && n <= 16) {
        std::memcpy(d, p, 8);
        std::memcpy(d + n - 8, p + n - 8, 8);
        return;
      }
      if (n >= 4 && n < 8) {
        std::memcpy(d, p, 4);
        std::memcpy(d + n - 4, p + n - 4, 4);
        return;
      }
      if (n < 4) {
        for (size_t i = 0; i < n; ++i) d[i] = p[i];
        return;
      }
    }
    if (n) std::memcpy(d, p, n * sizeof(T));
  }
  std::vector<T> to_vector() const { return std::vector<T>(data_, data_ + size_); }

 private:
  void grow(size_t more) { reserve(std::max<size_t>({size_ + more, cap_ * 2, 64})); }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};

// How many leading bytes form valid UTF-8 (all of them when valid).
size_t utf8_valid_prefix(const uint8_t* p, size_t n);

namespace detail {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// High bit set in the byte lanes of `w` that equal `c`; the lowest flagged
// lane is exact (a borrow only runs upwards from a matching lane).
inline uint64_t lanes_equal(uint64_t w, uint8_t c) {
  const uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

// The first byte at or after `q` that is `a`, `b`, `c` or above ASCII, eight
// bytes at a time; `end` when there is none.
inline const uint8_t* find_stop(const uint8_t* q, const uint8_t* end, uint8_t a, uint8_t b, uint8_t c) {
  while (end - q >= 8) {
    uint64_t w;
    std::memcpy(&w, q, 8);
    const uint64_t m = lanes_equal(w, a) | lanes_equal(w, b) | lanes_equal(w, c) | (w & kHighs);
    if (m) return q + (std::countr_zero(m) >> 3);
    q += 8;
  }
  while (q < end && *q != a && *q != b && *q != c && *q < 0x80) ++q;
  return q;
}

// The bytes that end an unquoted run (the delimiter, CR, LF) or need a
// look (above ASCII), as a bit mask over the 64 bytes from a base; a run is
// cut with a shift and a count of trailing zeros, and the mask is made anew
// only every 64 bytes.
class Stops {
 public:
  Stops(const uint8_t* end, uint8_t delim) : end_(end), delim_(delim) {}

  // The first stop at or after `q`, or `end`.
  const uint8_t* next(const uint8_t* q) {
    for (;;) {
      const auto off = static_cast<size_t>(q - base_);
      if (q >= base_ && off < 64) {
        const uint64_t m = mask_ >> off;
        if (m) return q + std::countr_zero(m);
        q = base_ + 64;
      }
      if (q >= end_) return end_;
      load(q);
    }
  }

 private:
  void load(const uint8_t* q) {
    base_ = q;
    mask_ = scan(q);
    // The padding after the input is no input.
    const auto left = static_cast<size_t>(end_ - q);
    if (left < 64) mask_ &= (uint64_t{1} << left) - 1;
  }

  uint64_t scan(const uint8_t* q) const {
#if defined(__SSE2__)
    const __m128i d = _mm_set1_epi8(static_cast<char>(delim_));
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    uint64_t m = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * i));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, d), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, lf));
      const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(hit) | _mm_movemask_epi8(v));
      m |= uint64_t{bits} << (16 * i);
    }
    return m;
#else
    uint64_t m = 0;
    for (int i = 0; i < 64; ++i) {
      const uint8_t c = q[i];
      if (c == delim_ || c == '\r' || c == '\n' || c >= 0x80) m |= uint64_t{1} << i;
    }
    return m;
#endif
  }

  const uint8_t* const end_;
  const uint8_t delim_;
  const uint8_t* base_ = nullptr;
  uint64_t mask_ = 0;
};

// The end of an unquoted run from `q`: the first delimiter, CR or LF (or
// `end`); bytes above ASCII on the way set `high`.
inline const uint8_t* unquoted_end(const uint8_t* q, const uint8_t* end, uint8_t delim, bool& high, Stops& stops) {
  for (;;) {
    q = stops.next(q);
    if (q == end || *q == delim || *q == '\r' || *q == '\n') return q;
    high = true;
    ++q;
  }
}

}  // namespace detail

// Reads every record of [p, end). `base` is the offset of `p` in the input
// (after a byte-order mark the caller skipped).
template <class Sink>
void read_records(const uint8_t* p, const uint8_t* const end, uint64_t base, uint8_t delim, Sink& sink) {
  using detail::find_stop;
  using detail::unquoted_end;
  const uint8_t* const begin = p;
  Grow<uint8_t> scratch;
  detail::Stops stops(end, delim);
  uint64_t line = 1;
  const bool delim_breaks_lines = delim == '\r' || delim == '\n';
  while (p < end) {
    if (*p == '\r') {  // a blank line
      ++line;
      ++p;
      if (p < end && *p == '\n') ++p;
      continue;
    }
    if (*p == '\n') {
      ++line;
      ++p;
      continue;
    }
    sink.record_begin(line, base + static_cast<uint64_t>(p - begin));
    for (;;) {
      // `p` is at the start of a field, possibly at the end of the input.
      bool high = false;
      std::string_view text;
      if (p < end && *p == '"') {
        const uint8_t* seg = p + 1;  // the part not yet copied
        const uint8_t* q = seg;
        bool copied = false;
        scratch.clear();
        for (;;) {
          q = find_stop(q, end, '"', '\r', '\n');
          if (q == end) {
            sink.unterminated();
            return;
          }
          const uint8_t c = *q;
          if (c == '"') {
            if (q + 1 < end && q[1] == '"') {  // a doubled quote stands for one
              scratch.append(seg, static_cast<size_t>(q + 1 - seg));
              copied = true;
              q += 2;
              seg = q;
              continue;
            }
            break;
          }
          if (c == '\r' || (c == '\n' && q[-1] != '\r')) ++line;
          else if (c >= 0x80) high = true;
          ++q;
        }
        const uint8_t* after = q + 1;  // past the closing quote
        const uint8_t* stop = after;
        if (after < end && *after != delim && *after != '\r' && *after != '\n') {
          // Text after the closing quote continues the field unquoted.
          stop = unquoted_end(after, end, delim, high, stops);
          scratch.append(seg, static_cast<size_t>(q - seg));
          scratch.append(after, static_cast<size_t>(stop - after));
          copied = true;
        } else if (copied) {
          scratch.append(seg, static_cast<size_t>(q - seg));
        }
        if (copied) {
          scratch.reserve(scratch.size() + kPadding);
          std::memset(scratch.data() + scratch.size(), 0, kPadding);
        }
        text = copied ? std::string_view(reinterpret_cast<const char*>(scratch.data()), scratch.size())
                      : std::string_view(reinterpret_cast<const char*>(seg), static_cast<size_t>(q - seg));
        p = stop;
      } else {
        const uint8_t* q = unquoted_end(p, end, delim, high, stops);
        text = std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
        p = q;
      }
      sink.field(text, high);
      if (p == end) {
        sink.record_end();
        return;
      }
      const uint8_t c = *p++;
      // Every CR and every LF not right after a CR is a line break, even
      // when it is the delimiter.
      const bool line_break = c == '\r' || (c == '\n' && (p - 1 == begin || p[-2] != '\r'));
      if (c == delim) {
        if (delim_breaks_lines && line_break) ++line;
        continue;
      }
      // CR, LF or CR LF ends the record.
      if (line_break) ++line;
      if (c == '\r' && p < end && *p == '\n') ++p;
      if (!sink.record_end()) return;
      break;
    }
  }
}

}  // namespace tarvo::io
