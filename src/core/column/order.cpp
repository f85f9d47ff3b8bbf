#include "core/column/order.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>
#include <tuple>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "core/column/ops.hpp"
#include "core/overloaded.hpp"

namespace tarvo::core {
namespace {

// Floats order numerically with NaN equal to anything; callers skip missing
// rows before they compare.
std::weak_ordering weak(std::partial_ordering o) {
  if (o < 0) return std::weak_ordering::less;
  if (o > 0) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// Float keys merge the signed zeros; NaN never gets here (it is missing).
uint64_t float_key(double v) { return v == 0.0 ? 0 : std::bit_cast<uint64_t>(v); }

// ---- unsigned keys whose order is the values' order ----

uint64_t f64_order_key(double x) {
  const uint64_t b = std::bit_cast<uint64_t>(x == 0.0 ? 0.0 : x);  // -0.0 sorts as 0.0
  return (b >> 63) ? ~b : b | (uint64_t{1} << 63);
}
uint32_t f32_order_key(float x) {
  const uint32_t b = std::bit_cast<uint32_t>(x == 0.0f ? 0.0f : x);
  return (b >> 31) ? ~b : b | (uint32_t{1} << 31);
}
uint64_t i64_order_key(int64_t v) { return static_cast<uint64_t>(v) ^ (uint64_t{1} << 63); }
uint32_t i32_order_key(int32_t v) { return static_cast<uint32_t>(v) ^ (uint32_t{1} << 31); }

// A text row with the key of its next bytes (see str_chunk_key).
template <class I>
struct Item {
  uint64_t key;
  I row;
};
template <class I>
uint64_t key_of(const Item<I>& x) {
  return x.key;
}

// Stable insertion sort on the keys, for the short runs a radix pass leaves.
template <class T>
void insertion_sort(T* a, size_t n) {
  for (size_t i = 1; i < n; ++i) {
    const T x = a[i];
    size_t j = i;
    for (; j > 0 && key_of(x) < key_of(a[j - 1]); --j) a[j] = a[j - 1];
    a[j] = x;
  }
}

constexpr size_t kInsertionMax = 32;

// Stable MSD radix sort on the key bits [lo, bits): one counting pass and
// one scatter per level, up to 11 bits a level (fewer for short runs), a
// level skipped where every key shares its digit; runs of at most 32 items
// end in an insertion sort on the whole key. The input is in `src`; the
// result goes to `src` (into_other false) or to `other` (true); the other
// block is scratch.
template <class T>
void msd_sort(T* src, T* other, size_t n, unsigned bits, unsigned lo, bool into_other) {
  for (;;) {
    if (n <= kInsertionMax || bits <= lo) {
      if (into_other) {
        std::copy(src, src + n, other);
        src = other;
      }
      if (bits > lo) insertion_sort(src, n);
      return;
    }
    const unsigned width = std::min<unsigned>({bits - lo, 11u, std::max<unsigned>(4u, std::bit_width(n) - 1)});
    const unsigned shift = bits - width;
    const size_t radix = size_t{1} << width;
    const uint64_t mask = radix - 1;
    size_t count[2049];
    std::fill(count, count + radix + 1, size_t{0});
    for (size_t i = 0; i < n; ++i) ++count[((key_of(src[i]) >> shift) & mask) + 1];
    bits = shift;
    if (count[((key_of(src[0]) >> shift) & mask) + 1] == n) continue;  // one digit for all: next level
    for (size_t d = 0; d < radix; ++d) count[d + 1] += count[d];
    // count[d] is where digit d starts; the scatter keeps the input order.
    size_t start[2049];
    std::copy(count, count + radix + 1, start);
    for (size_t i = 0; i < n; ++i) other[count[(key_of(src[i]) >> shift) & mask]++] = src[i];
    // The buckets are in `other`; each sorts into wherever the result belongs.
    for (size_t d = 0; d < radix; ++d) {
      const size_t at = start[d], len = start[d + 1] - at;
      if (len > 0) msd_sort(other + at, src + at, len, shift, lo, !into_other);
    }
    return;
  }
}

// Stable LSD radix sort of 64-bit words on their bits [lo, hi), 11 bits a
// pass (fewer passes move less memory than a recursion on this many rows),
// skipping a pass whose digit is the same in every word. Sorts between `a`
// and `b` and returns the block holding the result. Short inputs are sorted
// on the whole word, which is the stable order when the bits below `lo`
// ascend in input order and no bit is set at or above `hi`.
uint64_t* lsd_sort(uint64_t* a, uint64_t* b, size_t n, unsigned lo, unsigned hi) {
  if (n < 256) {
    std::sort(a, a + n);
    return a;
  }
  constexpr unsigned kBits = 11;
  constexpr size_t kRadix = size_t{1} << kBits;
  const unsigned passes = (hi - lo + kBits - 1) / kBits;
  std::vector<size_t> hist(passes * kRadix, 0);
  for (size_t i = 0; i < n; ++i)
    for (unsigned p = 0; p < passes; ++p) ++hist[p * kRadix + ((a[i] >> (lo + p * kBits)) & (kRadix - 1))];
  for (unsigned p = 0; p < passes; ++p) {
    size_t* h = &hist[p * kRadix];
    const unsigned shift = lo + p * kBits;
    if (h[(a[0] >> shift) & (kRadix - 1)] == n) continue;
    size_t sum = 0;
    for (size_t d = 0; d < kRadix; ++d) sum += std::exchange(h[d], sum);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t w = a[i];
      b[h[(w >> shift) & (kRadix - 1)]++] = w;
    }
    std::swap(a, b);
  }
  return a;
}

// `n` uninitialised items; a large block is advised onto huge pages before
// its first write, as the scatter passes of a radix sort touch every page
// of it at once.
template <class T>
std::unique_ptr<T[]> scratch(size_t n) {
  std::unique_ptr<T[]> block(new T[n]);
  advise_huge_pages(block.get(), n * sizeof(T));
  return block;
}

// Room for `n` positions, to be filled by push_back.
std::vector<size_t> positions(size_t n) {
  std::vector<size_t> out;
  out.reserve(n);
  advise_huge_pages(out.data(), n * sizeof(size_t));
  return out;
}

// Sorts the rows that are not missing(i) by their K-bit order key: each row
// becomes one 64-bit word, the key (less the smallest key) above the row
// number, so the sort moves 8 bytes a row and equal keys keep their row
// order. When the keys span more bits than the row number leaves, their low
// bits are dropped from the word and runs of words that agree on the bits
// kept are finished on the whole key.
template <class K, class Missing, class KeyOf>
std::vector<size_t> sort_keyed(size_t n, bool ascending, NaPosition na, Missing missing, KeyOf key_of_row) {
  static_assert(sizeof(size_t) == sizeof(uint64_t));
  const auto key = [&](size_t i) -> uint64_t {
    const K k = key_of_row(i);
    return ascending ? k : static_cast<K>(~k);
  };
  std::vector<size_t> gaps;
  uint64_t lo = UINT64_MAX, hi = 0;
  for (size_t i = 0; i < n; ++i) {
    if (missing(i)) {
      gaps.push_back(i);
      continue;
    }
    const uint64_t k = key(i);
    lo = std::min(lo, k);
    hi = std::max(hi, k);
  }
  const size_t m = n - gaps.size();
  const unsigned row_bits = std::max<unsigned>(1, std::bit_width(n - 1));
  const uint64_t row_mask = (uint64_t{1} << row_bits) - 1;
  const unsigned span_bits = m == 0 ? 0 : std::bit_width(hi - lo);
  const unsigned kept = std::min(span_bits, 64 - row_bits);
  const unsigned dropped = span_bits - kept;
  // The words are sorted in the block that is returned, then become rows.
  std::vector<size_t> out = positions(n);
  for (size_t i = 0; i < n; ++i)
    if (!missing(i)) out.push_back(((key(i) - lo) >> dropped) << row_bits | i);
  uint64_t* words = out.data();
  {
    std::unique_ptr<uint64_t[]> tmp = scratch<uint64_t>(m);
    const uint64_t* sorted = lsd_sort(words, tmp.get(), m, row_bits, row_bits + kept);
    if (sorted != words) std::copy(sorted, sorted + m, words);
  }
  if (dropped > 0) {
    std::vector<std::pair<uint64_t, size_t>> run;
    for (size_t j = 0; j < m;) {
      size_t e = j + 1;
      while (e < m && (words[e] >> row_bits) == (words[j] >> row_bits)) ++e;
      if (e - j > 1) {
        run.clear();
        for (size_t t = j; t < e; ++t) run.push_back({key(words[t] & row_mask), words[t] & row_mask});
        // Rows ascend within the run, so sorted pairs are the stable order.
        if (!std::is_sorted(run.begin(), run.end())) {
          std::sort(run.begin(), run.end());
          for (size_t t = j; t < e; ++t) words[t] = run[t - j].second;
        }
      }
      j = e;
    }
  }
  for (size_t j = 0; j < m; ++j) words[j] &= row_mask;
  out.insert(na == NaPosition::First ? out.begin() : out.end(), gaps.begin(), gaps.end());
  return out;
}

// ---- strings ----

// The key of a text from byte `depth` on: its next 7 bytes (zero padded) in
// the top bytes and, in the lowest byte, how many bytes remain, capped at 8.
// Keys order as the texts do; equal keys below 8 mean equal texts, equal
// keys of 8 are decided by the bytes after these 7.
uint64_t str_chunk_key(std::string_view s, size_t depth) {
  const size_t rem = s.size() - depth;
  uint8_t buf[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(buf, s.data() + depth, std::min<size_t>(rem, 7));
  uint64_t x;
  std::memcpy(&x, buf, 8);
  return __builtin_bswap64(x) | std::min<size_t>(rem, 8);
}

// Sorts items of present rows by text, 7 bytes a round: each run of items
// that agree so far is sorted on its next bytes, radix for long runs, by
// comparison for short ones.
template <class I>
void sort_texts(const StrBuffer& v, Item<I>* a, Item<I>* tmp, size_t n, bool ascending) {
  struct Run {
    size_t begin, len, depth;
  };
  std::vector<Run> work{{0, n, 0}};
  while (!work.empty()) {
    const Run r = work.back();
    work.pop_back();
    Item<I>* x = a + r.begin;
    if (r.len < 48) {
      std::stable_sort(x, x + r.len, [&](const Item<I>& p, const Item<I>& q) {
        const std::string_view s = v.get(p.row).substr(r.depth), t = v.get(q.row).substr(r.depth);
        return ascending ? s < t : t < s;
      });
      continue;
    }
    for (size_t j = 0; j < r.len; ++j) {
      const uint64_t k = str_chunk_key(v.get(x[j].row), r.depth);
      x[j].key = ascending ? k : ~k;
    }
    msd_sort(x, tmp + r.begin, r.len, 64, 0, false);
    for (size_t j = 0; j < r.len;) {
      size_t e = j + 1;
      while (e < r.len && x[e].key == x[j].key) ++e;
      const uint64_t tag = (ascending ? x[j].key : ~x[j].key) & 0xff;
      if (e - j > 1 && tag == 8) work.push_back({r.begin + j, e - j, r.depth + 7});
      j = e;
    }
  }
}

template <class I>
std::vector<size_t> sort_str_rows(const Column::Str& c, size_t n, bool ascending, NaPosition na) {
  std::unique_ptr<Item<I>[]> items = scratch<Item<I>>(n);
  std::vector<size_t> gaps;
  size_t m = 0;
  for (size_t i = 0; i < n; ++i) {
    if (c.validity.is_valid(i)) items[m++] = {0, static_cast<I>(i)};
    else gaps.push_back(i);
  }
  std::unique_ptr<Item<I>[]> tmp = scratch<Item<I>>(m);
  sort_texts(c.values, items.get(), tmp.get(), m, ascending);
  std::vector<size_t> out = positions(n);
  if (na == NaPosition::First) out.insert(out.end(), gaps.begin(), gaps.end());
  for (size_t j = 0; j < m; ++j) out.push_back(static_cast<size_t>(items[j].row));
  if (na == NaPosition::Last) out.insert(out.end(), gaps.begin(), gaps.end());
  return out;
}

// ---- the typed views of one column ----

// Calls f(missing, key_of) with the K-bit order key of the column's dtype;
// str columns are not passed here.
template <class F>
auto with_order_keys(const Column& column, F&& f) {
  return std::visit(
      overloaded{
          [&](const Column::F64& c) {
            const double* v = c.values.data();
            return f.template operator()<uint64_t>([v](size_t i) { return std::isnan(v[i]); },
                                                   [v](size_t i) { return f64_order_key(v[i]); });
          },
          [&](const Column::F32& c) {
            const float* v = c.values.data();
            return f.template operator()<uint32_t>([v](size_t i) { return std::isnan(v[i]); },
                                                   [v](size_t i) { return f32_order_key(v[i]); });
          },
          [&](const Column::Datetime& c) {
            const int64_t* v = c.values.data();
            return f.template operator()<uint64_t>([v](size_t i) { return v[i] == kNaT; },
                                                   [v](size_t i) { return i64_order_key(v[i]); });
          },
          [&](const Column::I64& c) {
            const int64_t* v = c.values.data();
            const Validity* m = &c.validity;
            return f.template operator()<uint64_t>([m](size_t i) { return !m->is_valid(i); },
                                                   [v](size_t i) { return i64_order_key(v[i]); });
          },
          [&](const Column::I32& c) {
            const int32_t* v = c.values.data();
            const Validity* m = &c.validity;
            return f.template operator()<uint32_t>([m](size_t i) { return !m->is_valid(i); },
                                                   [v](size_t i) { return i32_order_key(v[i]); });
          },
          [&](const Column::Bool& c) {
            const uint8_t* v = c.values.data();
            const Validity* m = &c.validity;
            return f.template operator()<uint32_t>([m](size_t i) { return !m->is_valid(i); },
                                                   [v](size_t i) { return uint32_t{v[i] != 0}; });
          },
          [&](const Column::Str&) -> std::vector<size_t> { return {}; }},
      column.data);
}

// The best k rows by (key, row), best first, without sorting the rest: a
// bounded max-heap whose top is the worst row kept. Rows come in order, so
// a later row equal to the top never displaces it.
template <class K, class Missing, class KeyOf>
std::vector<size_t> select_keyed(size_t n, size_t k, bool ascending, bool with_missing, Missing missing,
                                 KeyOf key_of) {
  std::vector<std::pair<K, size_t>> heap;
  heap.reserve(k);
  std::vector<size_t> gaps;
  size_t i = 0;
  for (; i < n && heap.size() < k; ++i) {
    if (missing(i)) {
      if (with_missing && gaps.size() < k) gaps.push_back(i);
      continue;
    }
    const K key = key_of(i);
    heap.push_back({ascending ? key : static_cast<K>(~key), i});
  }
  std::make_heap(heap.begin(), heap.end());
  for (; i < n; ++i) {
    if (missing(i)) {
      if (with_missing && gaps.size() < k) gaps.push_back(i);
      continue;
    }
    const K raw = key_of(i);
    const K key = ascending ? raw : static_cast<K>(~raw);
    if (key < heap.front().first) {
      std::pop_heap(heap.begin(), heap.end());
      heap.back() = {key, i};
      std::push_heap(heap.begin(), heap.end());
    }
  }
  std::sort(heap.begin(), heap.end());
  std::vector<size_t> out;
  out.reserve(k);
  for (const auto& h : heap) out.push_back(h.second);
  for (size_t g : gaps) {
    if (out.size() == k) break;
    out.push_back(g);
  }
  return out;
}

// ---- grouping ----

// Drawn once per process, so no fixed set of keys collides on every run.
uint64_t hash_seed() {
  static const uint64_t seed = [] {
    std::random_device rd;
    return (uint64_t{rd()} << 32) ^ rd();
  }();
  return seed;
}

// Distinct keys with the first row and the count of each, in order of first
// appearance, and the missing rows as one group of their own.
struct Groups {
  std::vector<uint64_t> first;
  std::vector<uint64_t> count;
  uint64_t missing_first = UINT64_MAX;
  uint64_t missing_count = 0;

  void missing(size_t row) {
    if (missing_count++ == 0) missing_first = row;
  }
  // A new group at `row`; its number plus one.
  uint64_t open(size_t row) {
    first.push_back(row);
    count.push_back(1);
    return first.size();
  }

  // The records, the missing group placed by its first row among the others.
  std::vector<GroupRecord> records() const {
    std::vector<GroupRecord> out;
    out.reserve(first.size() + (missing_count > 0));
    const size_t at = missing_count == 0 ? first.size()
                                         : static_cast<size_t>(std::lower_bound(first.begin(), first.end(), missing_first) -
                                                               first.begin());
    for (size_t g = 0; g < first.size(); ++g) {
      if (g == at) out.push_back({missing_first, missing_count, true});
      out.push_back({first[g], count[g], false});
    }
    if (at == first.size() && missing_count > 0) out.push_back({missing_first, missing_count, true});
    return out;
  }
};

// Groups of 64-bit keys through open addressing with linear probing and
// multiplicative hashing of the seeded key. The table is kept at most an
// eighth full while it is small enough for the caches, so that nearly every
// row finds its key at the first slot, and half full beyond that.
template <class Missing, class KeyAt>
void group_hashed(size_t n, Missing missing_at, KeyAt key_at, Groups& g) {
  constexpr uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
  constexpr size_t kSmallTable = size_t{1} << 15;
  const uint64_t seed = hash_seed();
  unsigned bits = 10;
  std::vector<uint64_t> keys(size_t{1} << bits);
  std::vector<uint64_t> groups(size_t{1} << bits, 0);  // group number plus one; 0: empty
  const auto slot_of = [&](uint64_t k) { return static_cast<size_t>(((k ^ seed) * kGolden) >> (64 - bits)); };
  uint64_t* kp = keys.data();
  uint64_t* gp = groups.data();
  size_t mask = keys.size() - 1;
  uint64_t* counts = g.count.data();
  for (size_t i = 0; i < n; ++i) {
    if (missing_at(i)) {
      g.missing(i);
      continue;
    }
    const uint64_t k = key_at(i);
    for (size_t h = slot_of(k);; h = (h + 1) & mask) {
      if (gp[h] == 0) {
        const size_t cap = keys.size();
        if ((g.first.size() + 1) * (cap <= kSmallTable ? 8 : 2) > cap) {
          ++bits;
          std::vector<uint64_t> bigger_keys(cap * 2), bigger_groups(cap * 2, 0);
          mask = cap * 2 - 1;
          for (size_t j = 0; j < cap; ++j)
            if (gp[j] != 0) {
              size_t t = slot_of(kp[j]);
              while (bigger_groups[t] != 0) t = (t + 1) & mask;
              bigger_keys[t] = kp[j];
              bigger_groups[t] = gp[j];
            }
          keys.swap(bigger_keys);
          groups.swap(bigger_groups);
          kp = keys.data();
          gp = groups.data();
          h = slot_of(k);
          while (gp[h] != 0) h = (h + 1) & mask;
        }
        kp[h] = k;
        gp[h] = g.open(i);
        counts = g.count.data();
        break;
      }
      if (kp[h] == k) {
        ++counts[gp[h] - 1];
        break;
      }
    }
  }
}

// Groups of integers within a short span, numbered in a table indexed by value.
template <class Missing, class V>
void group_dense(size_t n, Missing missing_at, const V* v, int64_t lo, uint64_t span, Groups& g) {
  std::vector<uint64_t> table(span + 1, 0);
  uint64_t* cells = table.data();
  uint64_t* counts = g.count.data();
  for (size_t i = 0; i < n; ++i) {
    if (missing_at(i)) {
      g.missing(i);
      continue;
    }
    uint64_t& cell = cells[static_cast<uint64_t>(static_cast<int64_t>(v[i])) - static_cast<uint64_t>(lo)];
    if (cell == 0) {
      cell = g.open(i);
      counts = g.count.data();
    } else {
      ++counts[cell - 1];
    }
  }
}

// Rows missing by a validity bitmap (none when absent).
auto validity_gaps(const Validity& validity) {
  const Bitmap* bits = validity.bitmap();
  return [bits](size_t i) { return bits != nullptr && !bits->get(i); };
}

}  // namespace

std::weak_ordering Column::cmp_at(size_t i, size_t j) const {
  switch (dtype()) {
    case DType::F64: { const auto& v = std::get<F64>(data).values; return weak(v[i] <=> v[j]); }
    case DType::F32: { const auto& v = std::get<F32>(data).values; return weak(v[i] <=> v[j]); }
    case DType::Bool: { const auto& v = std::get<Bool>(data).values; return (v[i] != 0) <=> (v[j] != 0); }
    case DType::I64: { const auto& v = std::get<I64>(data).values; return v[i] <=> v[j]; }
    case DType::I32: { const auto& v = std::get<I32>(data).values; return v[i] <=> v[j]; }
    case DType::Datetime: { const auto& v = std::get<Datetime>(data).values; return v[i] <=> v[j]; }
    // string_view orders bytes as unsigned char, a proper prefix first.
    case DType::Str: { const auto& v = std::get<Str>(data).values; return v.get(i) <=> v.get(j); }
  }
  return std::weak_ordering::equivalent;
}

Column Column::cum_extreme(bool max) const {
  size_t n = len();
  std::vector<size_t> pos(n);
  bool have = false;
  size_t cur = 0;
  for (size_t j = 0; j < n; ++j) {
    pos[j] = j;
    if (!is_valid(j)) continue;
    if (!have) {
      have = true;
      cur = j;
    } else {
      auto o = cmp_at(j, cur);
      if (max ? o > 0 : o < 0) cur = j;
    }
    pos[j] = cur;
  }
  return take(pos);
}

std::vector<GroupRecord> Column::group_records() const {
  const size_t n = len();
  Groups g;
  if (n == 0) return {};
  // Integers within a short span count in a table indexed by value; a
  // sample of the first rows spares wide columns the scan for the span.
  auto ints = [&](const auto* v, const Validity& validity) {
    auto span_of = [&](size_t rows) {
      auto lo = v[0], hi = v[0];
      for (size_t i = 1; i < rows; ++i) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
      }
      return std::pair{static_cast<int64_t>(lo),
                       static_cast<uint64_t>(static_cast<int64_t>(hi)) - static_cast<uint64_t>(static_cast<int64_t>(lo))};
    };
    const uint64_t limit = std::min<uint64_t>(std::max<uint64_t>(4096, n), uint64_t{1} << 22);
    auto [lo, span] = span_of(std::min<size_t>(n, 1024));
    if (span < limit && n > 1024) std::tie(lo, span) = span_of(n);
    if (span < limit)
      group_dense(n, validity_gaps(validity), v, lo, span, g);
    else
      group_hashed(n, validity_gaps(validity), [v](size_t i) { return static_cast<uint64_t>(static_cast<int64_t>(v[i])); },
                   g);
  };
  std::visit(overloaded{
                 [&](const F64& c) {
                   const double* v = c.values.data();
                   group_hashed(n, [v](size_t i) { return std::isnan(v[i]); }, [v](size_t i) { return float_key(v[i]); },
                                g);
                 },
                 [&](const F32& c) {
                   const float* v = c.values.data();
                   group_hashed(n, [v](size_t i) { return std::isnan(v[i]); },
                                [v](size_t i) { return float_key(static_cast<double>(v[i])); }, g);
                 },
                 [&](const Datetime& c) {
                   const int64_t* v = c.values.data();
                   group_hashed(n, [v](size_t i) { return v[i] == kNaT; },
                                [v](size_t i) { return static_cast<uint64_t>(v[i]); }, g);
                 },
                 [&](const Str& c) {
                   absl::flat_hash_map<std::string_view, uint64_t> cells;
                   const auto gaps = validity_gaps(c.validity);
                   for (size_t i = 0; i < n; ++i) {
                     if (gaps(i)) {
                       g.missing(i);
                       continue;
                     }
                     uint64_t& cell = cells[c.values.get(i)];
                     if (cell == 0) cell = g.open(i);
                     else ++g.count[cell - 1];
                   }
                 },
                 [&](const Bool& c) {
                   const uint8_t* v = c.values.data();
                   const auto gaps = validity_gaps(c.validity);
                   uint64_t cells[2] = {0, 0};
                   for (size_t i = 0; i < n; ++i) {
                     if (gaps(i)) {
                       g.missing(i);
                       continue;
                     }
                     uint64_t& cell = cells[v[i] != 0];
                     if (cell == 0) cell = g.open(i);
                     else ++g.count[cell - 1];
                   }
                 },
                 [&](const I64& c) { ints(c.values.data(), c.validity); },
                 [&](const I32& c) { ints(c.values.data(), c.validity); }},
             data);
  return g.records();
}

std::vector<size_t> argsort_values(const Column& column, bool ascending, NaPosition na) {
  const size_t n = column.len();
  if (n == 0) return {};
  if (const auto* s = std::get_if<Column::Str>(&column.data)) {
    if (n <= UINT32_MAX) return sort_str_rows<uint32_t>(*s, n, ascending, na);
    return sort_str_rows<uint64_t>(*s, n, ascending, na);
  }
  return with_order_keys(column, [&]<class K>(auto missing, auto key_of) {
    return sort_keyed<K>(n, ascending, na, missing, key_of);
  });
}

std::vector<size_t> argsort_head(const Column& column, size_t k, bool ascending, bool with_missing) {
  const size_t n = column.len();
  k = std::min(k, n);
  if (k == 0) return {};
  // A large share of the rows, strings and bools: the full sort, cut.
  if (k > n / 16 || column.dtype() == DType::Str || column.dtype() == DType::Bool) {
    std::vector<size_t> all = argsort_values(column, ascending, NaPosition::Last);
    size_t keep = k;
    if (!with_missing) keep = std::min(keep, n - column.null_count());
    all.resize(keep);
    return all;
  }
  return with_order_keys(column, [&]<class K>(auto missing, auto key_of) {
    return select_keyed<K>(n, k, ascending, with_missing, missing, key_of);
  });
}

bool is_monotonic(const Column& column, bool increasing) {
  const size_t n = column.len();
  // Whether every row is present and no pair steps the wrong way by `less`.
  auto scan = [&](auto missing, auto less) {
    for (size_t i = 0; i < n; ++i) {
      if (missing(i)) return false;
      if (i > 0 && (increasing ? less(i, i - 1) : less(i - 1, i))) return false;
    }
    return true;
  };
  return std::visit(
      overloaded{[&](const Column::F64& c) {
                   const double* v = c.values.data();
                   return scan([v](size_t i) { return std::isnan(v[i]); }, [v](size_t a, size_t b) { return v[a] < v[b]; });
                 },
                 [&](const Column::F32& c) {
                   const float* v = c.values.data();
                   return scan([v](size_t i) { return std::isnan(v[i]); }, [v](size_t a, size_t b) { return v[a] < v[b]; });
                 },
                 [&](const Column::Datetime& c) {
                   const int64_t* v = c.values.data();
                   return scan([v](size_t i) { return v[i] == kNaT; }, [v](size_t a, size_t b) { return v[a] < v[b]; });
                 },
                 [&](const Column::Str& c) {
                   if (c.validity.present() && column.null_count() > 0) return false;
                   return scan([](size_t) { return false; },
                               [&](size_t a, size_t b) { return c.values.get(a) < c.values.get(b); });
                 },
                 [&](const Column::Bool& c) {
                   if (c.validity.present() && column.null_count() > 0) return false;
                   const uint8_t* v = c.values.data();
                   return scan([](size_t) { return false; },
                               [v](size_t a, size_t b) { return (v[a] != 0) < (v[b] != 0); });
                 },
                 [&](const auto& c) {  // int64, int32
                   if (c.validity.present() && column.null_count() > 0) return false;
                   const auto* v = c.values.data();
                   return scan([](size_t) { return false; }, [v](size_t a, size_t b) { return v[a] < v[b]; });
                 }},
      column.data);
}

}  // namespace tarvo::core
