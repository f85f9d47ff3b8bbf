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
// Every run of input is followed by at least kPadding readable bytes. A field reaches the sink as a view into the input, or into
// a scratch buffer when quoting took bytes out of it, so no field costs an
// allocation; kPadding bytes after the end of every field can be read, so
// that the sink may read numbers several bytes at a time. The sink decides
// what a record means (header, data, errors); the reader only cuts.
//
// The input may come in runs (a file read piece by piece): a record that a
// run ends inside of is read again from the start of the next run.
//
//   struct Sink {
//     // One whole record: its first line, its input offset and its fields.
//     bool record(uint64_t line, uint64_t byte, std::span<const Field> fields, bool any_high);  // false stops
//     // The input ended inside the quoted field `field` of this record.
//     void unterminated(uint64_t line, uint64_t byte, size_t field);
//   };
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvo::io {

// Readable bytes after the input and after every field handed to a sink.
inline constexpr size_t kPadding = 64;
inline constexpr size_t kUnknownOffset = ~size_t{0};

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
  [[gnu::noinline]] void grow(size_t more) { reserve(std::max<size_t>({size_ + more, cap_ * 2, 64})); }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};

// How many leading bytes form valid UTF-8 (all of them when valid).
size_t utf8_valid_prefix(const uint8_t* p, size_t n);

// One field of a record as the sink sees it: valid until the sink returns,
// and followed by kPadding readable bytes.
struct Field {
  std::string_view text;
  bool high = false;  // holds bytes above ASCII
};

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
  // No mask yet: the first call loads one (a base at `end` with no stops).
  Stops(const uint8_t* end, uint8_t delim) : end_(end), delim_(delim), base_(end) {}

  // The first stop at or after `q`, or `end`.
  const uint8_t* next(const uint8_t* q) {
    for (;;) {
      // `q` never goes back: it is at or after the base.
      const auto off = static_cast<size_t>(q - base_);
      if (off < 64) {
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
  const uint8_t* base_;
  uint64_t mask_ = 0;
};

// The end of an unquoted run from `q`: the first delimiter, CR or LF (or
// `end`); bytes above ASCII on the way set `high`.
inline const uint8_t* unquoted_end(const uint8_t* q, const uint8_t* end, uint8_t delim, bool& high, Stops& stops) {
  for (;;) {
    q = stops.next(q);
    // A stop is the end, a delimiter, CR, LF or a byte above ASCII.
    if (q == end || *q < 0x80 || *q == delim) return q;
    high = true;
    ++q;
  }
}

// The line feeds, delimiters and bytes that need the general reading (a
// double quote, CR, bytes above ASCII) among the 64 bytes from `q`, as bit
// masks; bits at and past `left` are cleared.
struct Lanes {
  uint64_t lf, delim, special;
};
inline Lanes scan_lanes(const uint8_t* q, size_t left, uint8_t delim) {
  Lanes l{0, 0, 0};
#if defined(__SSE2__)
  const __m128i d = _mm_set1_epi8(static_cast<char>(delim)), lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r'), quote = _mm_set1_epi8('"');
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * i));
    const int shift = 16 * i;
    l.lf |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))} << shift;
    l.delim |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, d)))} << shift;
    const __m128i odd = _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, quote));
    l.special |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(odd) | _mm_movemask_epi8(v))} << shift;
  }
#else
  for (int i = 0; i < 64; ++i) {
    const uint8_t c = q[i];
    const uint64_t bit = uint64_t{1} << i;
    if (c == '\n') l.lf |= bit;
    if (c == delim) l.delim |= bit;
    if (c == '\r' || c == '"' || c >= 0x80) l.special |= bit;
  }
#endif
  if (left < 64) {
    const uint64_t keep = (uint64_t{1} << left) - 1;
    l.lf &= keep;
    l.delim &= keep;
    l.special &= keep;
  }
  return l;
}

// A record of plain ASCII fields (no quote, no CR) ended by a line feed
// within 128 bytes of `s`: its fields go to `fields` and the result is the
// line feed; null when the record is not of that kind (or the run ends
// first), for the general reading. `s + 64` is readable (padding).
template <class Fields>
inline const uint8_t* simple_record(const uint8_t* s, const uint8_t* end, uint8_t delim, Fields& fields) {
  const auto avail = static_cast<size_t>(end - s);
  Lanes a = scan_lanes(s, avail, delim);
  Lanes b{0, 0, 0};
  if (!a.lf) {
    if (avail <= 64) return nullptr;
    b = scan_lanes(s + 64, avail - 64, delim);
    if (!b.lf) return nullptr;
  }
  // The lanes before the line feed, over the one or two words.
  uint64_t before_a, before_b;
  size_t at;
  if (a.lf) {
    at = static_cast<size_t>(std::countr_zero(a.lf));
    before_a = (uint64_t{1} << at) - 1;
    before_b = 0;
  } else {
    const auto k = static_cast<size_t>(std::countr_zero(b.lf));
    at = 64 + k;
    before_a = ~uint64_t{0};
    before_b = (uint64_t{1} << k) - 1;
  }
  if ((a.special & before_a) | (b.special & before_b)) return nullptr;
  // At most 129 fields in 128 bytes: room for all, then written in place.
  fields.reserve(fields.size() + 130);
  Field* out = fields.data() + fields.size();
  const char* const text = reinterpret_cast<const char*>(s);
  size_t from = 0;
  for (uint64_t m = a.delim & before_a; m; m &= m - 1) {
    const auto to = static_cast<size_t>(std::countr_zero(m));
    *out++ = Field{std::string_view(text + from, to - from), false};
    from = to + 1;
  }
  for (uint64_t m = b.delim & before_b; m; m &= m - 1) {
    const size_t to = 64 + static_cast<size_t>(std::countr_zero(m));
    *out++ = Field{std::string_view(text + from, to - from), false};
    from = to + 1;
  }
  *out++ = Field{std::string_view(text + from, at - from), false};
  fields.set_size(static_cast<size_t>(out - fields.data()));
  return s + at;
}

}  // namespace detail

// Reads every record of [p, end). `base` is the offset of `p` in the input
// (after a byte-order mark the caller skipped).

// Where the reading of one input stands between its runs.
struct Cursor {
  uint64_t line = 1;      // line of the next byte, from 1
  bool after_cr = false;  // the byte before the next run is a CR
};

// The state one reader keeps between records: the fields of the record at
// hand and the unquoted text of its quoted fields.
class RecordBuffer {
 public:
  Grow<Field> fields;
  Grow<uint8_t> scratch;
  // Fields whose text is in `scratch`: (field index, offset).
  std::vector<std::pair<size_t, size_t>> in_scratch;

  bool any_high = false;  // some field holds bytes above ASCII

  void clear() {
    any_high = false;
    fields.clear();
    scratch.clear();
    in_scratch.clear();
  }
  // Points the fields kept in `scratch` at it, now that it stops growing.
  void settle() {
    if (in_scratch.empty()) return;
    scratch.reserve(scratch.size() + kPadding);
    std::memset(scratch.data() + scratch.size(), 0, kPadding);
    for (auto [i, at] : in_scratch)
      fields.data()[i].text =
          std::string_view(reinterpret_cast<const char*>(scratch.data()) + at, fields[i].text.size());
  }
};

struct RunEnd {
  const uint8_t* next;  // the first byte not read: the start of a record the run ends inside of, or `end`
  bool stopped;         // the sink stopped the reading (or the input ended inside quotes)
};

// Reads the records of the run [p, end), handing each whole record to
// `sink.record(line, byte, fields)` (false stops the reading). `base` is the
// input offset of `p`. When the run is not the `last` of its input, a record
// that the run ends inside of is left unread: the caller passes its bytes
// again at the start of the next run. In the last run a record may end with
// the input, and a quoted field that is still open there is reported by
// `sink.unterminated(line, byte, field)`.
template <class Sink>
RunEnd read_records(const uint8_t* p, const uint8_t* const end, uint64_t base, bool last, uint8_t delim,
                    Cursor& cur, RecordBuffer& rec, Sink& sink) {
  using detail::find_stop;
  using detail::unquoted_end;
  const uint8_t* const begin = p;
  detail::Stops stops(end, delim);
  uint64_t line = cur.line;
  const bool delim_breaks_lines = delim == '\r' || delim == '\n';
  // Whole records of plain fields read from bit masks, unless the
  // delimiter is itself a byte those masks set apart.
  const bool simple = !delim_breaks_lines && delim != '"' && delim < 0x80;
  // Whether the byte before `at` (inside the run or the one before it) is a CR.
  auto after_cr = [&](const uint8_t* at) { return at > begin ? at[-1] == '\r' : cur.after_cr; };
  auto finish = [&](const uint8_t* next, bool stopped) {
    cur.line = line;
    if (next > begin) cur.after_cr = next[-1] == '\r';
    return RunEnd{next, stopped};
  };
  while (p < end) {
    if (*p == '\r') {  // a blank line
      ++line;
      ++p;
      continue;
    }
    if (*p == '\n') {
      if (!after_cr(p)) ++line;
      ++p;
      continue;
    }
    const uint8_t* const start = p;
    const uint64_t start_line = line;
    rec.clear();
    if (simple) {
      if (const uint8_t* lf = detail::simple_record(p, end, delim, rec.fields)) {
        ++line;
        p = lf + 1;
        if (!sink.record(start_line, base + static_cast<uint64_t>(start - begin),
                         std::span<const Field>(rec.fields.data(), rec.fields.size()), false))
          return finish(p, true);
        continue;
      }
      rec.fields.clear();
    }
    // The run ends inside this record: leave it for the next run.
    auto cut_short = [&] {
      line = start_line;
      return finish(start, false);
    };
    for (;;) {
      // `p` is at the start of a field, possibly at the end of the run.
      bool high = false;
      if (p < end && *p == '"') {
        const uint8_t* seg = p + 1;  // the part not yet copied
        const uint8_t* q = seg;
        size_t at = kUnknownOffset;  // where the field starts in scratch once copied
        auto copy = [&](const uint8_t* from, const uint8_t* to) {
          if (at == kUnknownOffset) at = rec.scratch.size();
          rec.scratch.append(from, static_cast<size_t>(to - from));
        };
        for (;;) {
          q = find_stop(q, end, '"', '\r', '\n');
          if (q == end) {
            if (!last) return cut_short();
            sink.unterminated(start_line, base + static_cast<uint64_t>(start - begin), rec.fields.size());
            line = start_line;
            return finish(start, true);
          }
          const uint8_t c = *q;
          if (c == '"') {
            if (q + 1 < end && q[1] == '"') {  // a doubled quote stands for one
              copy(seg, q + 1);
              q += 2;
              seg = q;
              continue;
            }
            if (q + 1 == end && !last) return cut_short();  // a second quote may follow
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
          copy(seg, q);
          copy(after, stop);
        } else if (at != kUnknownOffset) {
          copy(seg, q);
        }
        if (at != kUnknownOffset) {
          rec.in_scratch.emplace_back(rec.fields.size(), at);
          // Pointed at the scratch text by settle().
          rec.fields.push(Field{std::string_view(reinterpret_cast<const char*>(begin), rec.scratch.size() - at), high});
        } else {
          rec.fields.push(Field{
              std::string_view(reinterpret_cast<const char*>(seg), static_cast<size_t>(q - seg)), high});
        }
        p = stop;
      } else {
        const uint8_t* q = stops.next(p);
        if (q < end && *q == delim && !delim_breaks_lines) {
          // The common field: plain bytes up to the delimiter.
          rec.fields.push(Field{std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p)), false});
          p = q + 1;
          continue;
        }
        q = unquoted_end(q, end, delim, high, stops);
        rec.fields.push(Field{std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p)), high});
        p = q;
      }
      rec.any_high |= high;
      if (p == end) {
        if (!last) return cut_short();
        rec.settle();
        const bool go_on = sink.record(start_line, base + static_cast<uint64_t>(start - begin),
                                       std::span<const Field>(rec.fields.data(), rec.fields.size()), rec.any_high);
        return finish(end, !go_on);
      }
      const uint8_t c = *p++;
      if (c == delim && !delim_breaks_lines) continue;
      // Every CR and every LF not right after a CR is a line break, even
      // when it is the delimiter.
      const bool line_break = c == '\r' || (c == '\n' && !after_cr(p - 1));
      if (c == delim) {
        if (delim_breaks_lines && line_break) ++line;
        continue;
      }
      // CR or LF ends the record; an LF right after the CR is skipped as a
      // blank line.
      if (line_break) ++line;
      rec.settle();
      if (!sink.record(start_line, base + static_cast<uint64_t>(start - begin),
                       std::span<const Field>(rec.fields.data(), rec.fields.size()), rec.any_high))
        return finish(p, true);
      break;
    }
  }
  return finish(end, false);
}

}  // namespace tarvo::io
