// Cell keys, and the duplicates and uniqueness of a series built on them.
#include "python/series_keys.hpp"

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

// An open-addressing set of 64-bit keys (load at most 0.7), emptied and
// resized for each run of keys; key 0 is held apart, as it marks an empty slot.
class KeySet {
 public:
  void reset(size_t n) {
    const size_t cap = std::bit_ceil(std::max<size_t>(16, n + n / 2 + n / 8));
    slots_.assign(cap, 0);
    mask_ = cap - 1;
    has_zero_ = false;
  }

  // Whether the key was new; `h` is mix(k).
  bool insert(uint64_t k, uint64_t h) {
    if (k == 0) return !std::exchange(has_zero_, true);
    uint64_t* s = slots_.data();
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      if (s[i] == k) return false;
      if (s[i] == 0) {
        s[i] = k;
        return true;
      }
    }
  }

 private:
  std::vector<uint64_t> slots_;
  size_t mask_ = 0;
  bool has_zero_ = false;
};

// The mask of repeated keys over rows visited first to last (or last to
// first); key_of(i) gives a row's key or none when it is missing. Long
// columns are first split by the top bits of the key's hash into runs small
// enough for their set to stay in cache, each run keeping the visiting
// order, so every key meets its earlier occurrences in one small set.
template <class KeyOf>
std::vector<uint8_t> repeats(size_t n, bool from_last, KeyOf key_of) {
  std::vector<uint8_t> mask(n, 0);
  const auto row_at = [&](size_t j) { return from_last ? n - 1 - j : j; };
  bool seen_missing = false;
  KeySet set;
  constexpr size_t kRun = size_t{1} << 15;
  if (n <= 2 * kRun) {
    set.reset(n);
    for (size_t j = 0; j < n; ++j) {
      const size_t row = row_at(j);
      const auto key = key_of(row);
      mask[row] = key ? !set.insert(*key, mix(*key)) : std::exchange(seen_missing, true);
    }
    return mask;
  }
  const int bits = std::min(12, static_cast<int>(std::bit_width(n / kRun)));
  const size_t parts = size_t{1} << bits;
  const auto part_of = [bits](uint64_t h) { return static_cast<size_t>(h >> (64 - bits)); };
  std::vector<size_t> start(parts + 1, 0);
  for (size_t j = 0; j < n; ++j) {
    const size_t row = row_at(j);
    if (const auto key = key_of(row)) ++start[part_of(mix(*key)) + 1];
    else mask[row] = std::exchange(seen_missing, true);
  }
  for (size_t p = 0; p < parts; ++p) start[p + 1] += start[p];
  const auto split = [&]<class Row>(Row) {
    std::vector<uint64_t> keys(start[parts]);
    std::vector<Row> rows(start[parts]);
    core::advise_huge_pages(keys.data(), keys.size() * sizeof(uint64_t));
    core::advise_huge_pages(rows.data(), rows.size() * sizeof(Row));
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t j = 0; j < n; ++j) {
      const size_t row = row_at(j);
      if (const auto key = key_of(row)) {
        const size_t at = fill[part_of(mix(*key))]++;
        keys[at] = *key;
        rows[at] = static_cast<Row>(row);
      }
    }
    for (size_t p = 0; p < parts; ++p) {
      set.reset(start[p + 1] - start[p]);
      for (size_t e = start[p]; e < start[p + 1]; ++e) mask[rows[e]] = !set.insert(keys[e], mix(keys[e]));
    }
  };
  if (n <= UINT32_MAX) split(uint32_t{});
  else split(size_t{});
  return mask;
}

std::vector<uint8_t> duplicated_mask(const Column& column, bool from_last) {
  const size_t n = column.len();
  return std::visit(
      [&](const auto& d) -> std::vector<uint8_t> {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, Column::F64> || std::is_same_v<T, Column::F32>) {
          const auto* v = d.values.data();
          return repeats(n, from_last, [&](size_t i) -> std::optional<uint64_t> {
            const double x = static_cast<double>(v[i]);
            if (std::isnan(x)) return std::nullopt;
            return float_bits(x);
          });
        } else if constexpr (std::is_same_v<T, Column::Datetime>) {
          const int64_t* v = d.values.data();
          return repeats(n, from_last, [&](size_t i) -> std::optional<uint64_t> {
            if (v[i] == core::kNaT) return std::nullopt;
            return static_cast<uint64_t>(v[i]);
          });
        } else if constexpr (std::is_same_v<T, Column::Str>) {
          std::vector<uint8_t> mask(n, 0);
          absl::flat_hash_set<std::string_view> seen;
          seen.reserve(std::min<size_t>(n, size_t{1} << 20));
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
          return repeats(n, from_last, [&](size_t i) -> std::optional<uint64_t> {
            if (!d.validity.is_valid(i)) return std::nullopt;
            return static_cast<uint64_t>(static_cast<int64_t>(v[i]));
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
