// Cell keys, and the duplicates and uniqueness of a series built on them.
#include "python/series_keys.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include <absl/container/flat_hash_set.h>

#include "core/column/ops.hpp"
#include "core/text.hpp"
#include "python/classes.hpp"
#include "python/series.hpp"
#include "python/series_ops.hpp"

namespace tarvo::python::series {

using core::Column;

namespace {

// The bits of a float key: -0.0 is keyed as 0.0.
uint64_t float_bits(double x) { return x == 0.0 ? 0 : std::bit_cast<uint64_t>(x); }

}  // namespace

CellKey typed_cell_key(const Column& column, size_t row) {
  if (!column.is_valid(row)) return {};
  return std::visit(
      [&](const auto& d) -> CellKey {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, Column::F64> || std::is_same_v<T, Column::F32>)
          return {CellKey::Float, float_bits(static_cast<double>(d.values[row])), {}};
        else if constexpr (std::is_same_v<T, Column::Bool>)
          return {CellKey::Bool, d.values[row] != 0 ? uint64_t{1} : uint64_t{0}, {}};
        else if constexpr (std::is_same_v<T, Column::Str>)
          return {CellKey::Str, 0, d.values.get(row)};
        else if constexpr (std::is_same_v<T, Column::Datetime>)
          return {CellKey::Datetime, static_cast<uint64_t>(d.values[row]), {}};
        else
          return {CellKey::Int, static_cast<uint64_t>(static_cast<int64_t>(d.values[row])), {}};
      },
      column.data);
}

std::optional<std::string> cell_key(const Column& column, size_t row) {
  const CellKey k = typed_cell_key(column, row);
  switch (k.family) {
    case CellKey::Missing: return std::nullopt;
    case CellKey::Float: return fmt::format("f{:x}", k.bits);
    case CellKey::Bool: return k.bits ? std::string("btrue") : std::string("bfalse");
    case CellKey::Int: return fmt::format("i{}", static_cast<int64_t>(k.bits));
    case CellKey::Datetime: return fmt::format("d{}", static_cast<int64_t>(k.bits));
    case CellKey::Str: return "s" + std::string(k.text);
  }
  return std::nullopt;
}

namespace {

// An open-addressing set of 64-bit keys that grows as keys arrive; key 0 is
// held apart, as it marks an empty slot. Hot loops work on a Cursor, the
// table's fields copied into locals: stores into the byte masks beside it
// could alias the set's own fields and force them to be reloaded per row.
class KeySet {
 public:
  struct Cursor {
    uint64_t* slots;
    size_t mask;
    size_t size;   // keys in the slots
    size_t limit;  // the size past which the table grows
    bool zero;     // key 0 seen

    // Whether the key was new; `h` is mix(k). The caller grows the set once
    // `size` passes `limit`.
    [[gnu::always_inline]] bool insert(uint64_t k, uint64_t h) {
      if (k == 0) return !std::exchange(zero, true);
      for (size_t i = h & mask;; i = (i + 1) & mask) {
        const uint64_t v = slots[i];
        if (v == k) return false;
        if (v == 0) {
          slots[i] = k;
          ++size;
          return true;
        }
      }
    }
  };

  // Emptied, with room for about `expect` keys before it first grows.
  Cursor reset(size_t expect) {
    size_t cap = std::bit_ceil(std::max<size_t>(16, 4 * expect + 1));
    if (cap > kSparse) cap = std::max(2 * kSparse, std::bit_ceil(expect / 7 * 10 + 16));
    slots_.assign(cap, 0);
    return cursor(0, false);
  }

  // The set after `c`'s inserts, twice as large.
  [[gnu::noinline]] Cursor grown(Cursor c) {
    std::vector<uint64_t> old = std::exchange(slots_, std::vector<uint64_t>(slots_.size() * 2, 0));
    const size_t mask = slots_.size() - 1;
    for (uint64_t k : old) {
      if (!k) continue;
      size_t i = mix(k) & mask;
      while (slots_[i]) i = (i + 1) & mask;
      slots_[i] = k;
    }
    return cursor(c.size, c.zero);
  }

  // Every key of the set as `c` left it.
  template <class F>
  void for_each(const Cursor& c, F f) const {
    if (c.zero) f(uint64_t{0});
    for (uint64_t k : slots_)
      if (k) f(k);
  }

 private:
  // A table small enough for the first cache levels is kept sparse, so a
  // key is nearly always found at its first slot and the probe branch stays
  // predictable; a larger one fills to 0.7.
  static constexpr size_t kSparse = size_t{1} << 14;  // slots of the largest sparse table

  Cursor cursor(size_t size, bool zero) {
    const size_t cap = slots_.size();
    return {slots_.data(), cap - 1, size, cap <= kSparse ? cap / 4 : cap / 10 * 7, zero};
  }

  std::vector<uint64_t> slots_;
};

// The mask of repeated keys over rows visited first to last (or last to
// first); key_of(i) gives a row's key or none when it is missing. One set
// serves while the distinct keys are few enough for it to stay in cache,
// which costs one probe per row. Past that, the rows left are split by the
// top bits of the key's hash into runs, each keeping the visiting order and
// led by the keys already seen that fall in it, so every key meets its
// earlier occurrences in one small set.
// An all-zero mask of n rows, a long one on huge pages.
std::vector<uint8_t> zero_mask(size_t n) {
  std::vector<uint8_t> mask;
  mask.reserve(n);
  core::advise_huge_pages(mask.data(), n);
  mask.resize(n, 0);
  return mask;
}

template <bool FromLast, class KeyOf>
std::vector<uint8_t> repeats(size_t n, KeyOf key_of) {
  std::vector<uint8_t> mask = zero_mask(n);
  uint8_t* out = mask.data();
  const auto row_at = [n](size_t j) { return FromLast ? n - 1 - j : j; };
  bool seen_missing = false;
  KeySet set;
  // The one set stops at its first growth past kCached keys, or past kRun
  // once most rows so far brought a new key (the split then pays for
  // itself); the split aims at runs of kRun rows.
  constexpr size_t kCached = size_t{1} << 18, kRun = size_t{1} << 16;
  KeySet::Cursor c = set.reset(std::min<size_t>(n, 256));
  size_t j = 0;
  for (; j < n; ++j) {
    const size_t row = row_at(j);
    const auto key = key_of(row);
    if (!key) {
      out[row] = std::exchange(seen_missing, true);
      continue;
    }
    if (c.insert(*key, mix(*key))) {
      if (c.size > c.limit) {
        if (c.size > kCached || (c.size > kRun && c.size * 2 > j)) {
          ++j;
          break;
        }
        c = set.grown(c);
      }
    } else {
      out[row] = 1;
    }
  }
  if (j == n) return mask;
  const size_t left = n - j;
  const int bits = std::clamp(static_cast<int>(std::bit_width(left / kRun)), 1, 12);
  const size_t parts = size_t{1} << bits;
  const auto part_of = [bits](uint64_t h) { return static_cast<size_t>(h >> (64 - bits)); };
  // The keys seen so far, split the same way.
  std::vector<size_t> seed_start(parts + 1, 0);
  set.for_each(c, [&](uint64_t k) { ++seed_start[part_of(mix(k)) + 1]; });
  for (size_t p = 0; p < parts; ++p) seed_start[p + 1] += seed_start[p];
  std::vector<uint64_t> seeds(seed_start[parts]);
  {
    std::vector<size_t> fill(seed_start.begin(), seed_start.end() - 1);
    set.for_each(c, [&](uint64_t k) { seeds[fill[part_of(mix(k))]++] = k; });
  }
  std::vector<size_t> start(parts + 1, 0);
  for (size_t i = j; i < n; ++i) {
    const size_t row = row_at(i);
    if (const auto key = key_of(row)) ++start[part_of(mix(*key)) + 1];
    else out[row] = std::exchange(seen_missing, true);
  }
  for (size_t p = 0; p < parts; ++p) start[p + 1] += start[p];
  const auto split = [&]<class Row>(Row) {
    std::vector<uint64_t> keys(start[parts]);
    std::vector<Row> rows(start[parts]);
    core::advise_huge_pages(keys.data(), keys.size() * sizeof(uint64_t));
    core::advise_huge_pages(rows.data(), rows.size() * sizeof(Row));
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t i = j; i < n; ++i) {
      const size_t row = row_at(i);
      if (const auto key = key_of(row)) {
        const size_t at = fill[part_of(mix(*key))]++;
        keys[at] = *key;
        rows[at] = static_cast<Row>(row);
      }
    }
    for (size_t p = 0; p < parts; ++p) {
      // Sized for the seeds and the run's rows at the rate new keys came so
      // far; it grows if needed.
      const size_t run = start[p + 1] - start[p];
      KeySet::Cursor pc = set.reset(seed_start[p + 1] - seed_start[p] + run / j * seeds.size() +
                                    run % j * seeds.size() / j);
      for (size_t e = seed_start[p]; e < seed_start[p + 1]; ++e) {
        pc.insert(seeds[e], mix(seeds[e]));
        if (pc.size > pc.limit) pc = set.grown(pc);
      }
      for (size_t e = start[p]; e < start[p + 1]; ++e) {
        if (!pc.insert(keys[e], mix(keys[e]))) out[rows[e]] = 1;
        else if (pc.size > pc.limit) pc = set.grown(pc);
      }
    }
  };
  if (n <= UINT32_MAX) split(uint32_t{});
  else split(size_t{});
  return mask;
}

template <class KeyOf>
std::vector<uint8_t> repeats(size_t n, bool from_last, KeyOf key_of) {
  return from_last ? repeats<true>(n, key_of) : repeats<false>(n, key_of);
}

std::vector<uint8_t> duplicated_mask(const Column& column, bool from_last) {
  const size_t n = column.len();
  return std::visit(
      [&](const auto& d) -> std::vector<uint8_t> {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, Column::F64> || std::is_same_v<T, Column::F32>) {
          const auto* v = d.values.data();
          return repeats(n, from_last, [v](size_t i) -> std::optional<uint64_t> {
            const double x = static_cast<double>(v[i]);
            if (std::isnan(x)) return std::nullopt;
            return float_bits(x);
          });
        } else if constexpr (std::is_same_v<T, Column::Datetime>) {
          const int64_t* v = d.values.data();
          return repeats(n, from_last, [v](size_t i) -> std::optional<uint64_t> {
            if (v[i] == core::kNaT) return std::nullopt;
            return static_cast<uint64_t>(v[i]);
          });
        } else if constexpr (std::is_same_v<T, Column::Str>) {
          std::vector<uint8_t> mask = zero_mask(n);
          absl::flat_hash_set<std::string_view> seen;
          // Grown as texts arrive: few distinct texts keep a small table in cache.
          seen.reserve(std::min<size_t>(n, 1024));
          bool seen_missing = false;
          for (size_t j = 0; j < n; ++j) {
            const size_t i = from_last ? n - 1 - j : j;
            mask[i] = d.validity.is_valid(i) ? !seen.insert(d.values.get(i)).second : std::exchange(seen_missing, true);
          }
          return mask;
        } else if constexpr (std::is_same_v<T, Column::Bool>) {
          const uint8_t* v = d.values.data();
          std::vector<uint8_t> mask(n, 0);
          bool seen[3] = {false, false, false};  // false, true, missing
          for (size_t j = 0; j < n; ++j) {
            const size_t i = from_last ? n - 1 - j : j;
            const size_t slot = d.validity.is_valid(i) ? (v[i] != 0) : 2;
            mask[i] = std::exchange(seen[slot], true);
          }
          return mask;
        } else {
          const auto* v = d.values.data();
          const auto key = [v](size_t i) { return static_cast<uint64_t>(static_cast<int64_t>(v[i])); };
          const core::Bitmap* valid = d.validity.bitmap();
          if (!valid) return repeats(n, from_last, [key](size_t i) -> std::optional<uint64_t> { return key(i); });
          return repeats(n, from_last, [key, words = valid->words.data()](size_t i) -> std::optional<uint64_t> {
            if (!((words[i >> 6] >> (i & 63)) & 1u)) return std::nullopt;
            return key(i);
          });
        }
      },
      column.data);
}

}  // namespace

PyResult<std::vector<uint8_t>> duplicated_mask_keep(const Column& column, std::string_view keep) {
  if (keep != "first" && keep != "last")
    return host::err(Exc::ValueError, "keep must be 'first' or 'last', got {}", text::quote_debug(keep));
  return duplicated_mask(column, keep == "last");
}

namespace {


constexpr Sig kDuplicated{"duplicated", Borrow::Shared, Arg<std::string_view>{"keep", "first"}};
PyResult<Ref> duplicated(SeriesObj& self, std::string_view keep) {
  return series_support::bool_series(self.state, TRY(duplicated_mask_keep(self.state.column, keep)));
}

constexpr Sig kDropDuplicates{"drop_duplicates", Borrow::Shared, Arg<std::string_view>{"keep", "first"}};
PyResult<Ref> drop_duplicates(SeriesObj& self, std::string_view keep) {
  const PySeries& s = self.state;
  const std::vector<uint8_t> mask = TRY(duplicated_mask_keep(s.column, keep));
  std::vector<size_t> kept;
  for (size_t i = 0; i < mask.size(); ++i)
    if (!mask[i]) kept.push_back(i);
  return PySeries::make(s.column.take(kept), s.name, std::make_shared<core::Index>(s.index->take(kept)));
}

PyResult<Ref> is_unique(SeriesObj& self) {
  const std::vector<uint8_t> mask = duplicated_mask(self.state.column, false);
  for (uint8_t m : mask)
    if (m) return host::boolean(false);
  return host::boolean(true);
}

const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.method<duplicated, kDuplicated>(
      "True for each duplicate occurrence other than the `keep` one (`'first'` |\n"
      "`'last'`; pandas `duplicated`).");
  b.method<drop_duplicates, kDropDuplicates>(
      "Drop duplicate values, keeping the `keep` occurrence (`'first'` |\n"
      "`'last'`; pandas `drop_duplicates`).");
  b.getter<is_unique, Borrow::Shared>(
      "is_unique",
      "Whether every value is distinct (pandas `is_unique`); NA cells count as\n"
      "one shared \"missing\" value.");
});

}  // namespace
}  // namespace tarvo::python::series
