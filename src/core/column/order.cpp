#include "core/column/order.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include <absl/container/flat_hash_map.h>

namespace tarvo::core {
namespace {

template <class T>
std::weak_ordering num_order(T a, T b) {
  if (a < b) return std::weak_ordering::less;
  if (b < a) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;  // NaN included: callers skip missing rows
}

std::weak_ordering byte_order(std::string_view a, std::string_view b) {
  size_t m = std::min(a.size(), b.size());
  int c = m ? std::memcmp(a.data(), b.data(), m) : 0;
  if (c != 0) return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
  return num_order(a.size(), b.size());
}

// Float keys merge the signed zeros; NaN never gets here (it is missing).
uint64_t float_key(double v) { return v == 0.0 ? 0 : std::bit_cast<uint64_t>(v); }

}  // namespace

std::weak_ordering Column::cmp_at(size_t i, size_t j) const {
  switch (data.index()) {
    case 0: { const auto& v = std::get<F64>(data).values; return num_order(v[i], v[j]); }
    case 1: { const auto& v = std::get<F32>(data).values; return num_order(v[i], v[j]); }
    case 2: { const auto& v = std::get<Bool>(data).values; return num_order(v[i] != 0, v[j] != 0); }
    case 3: { const auto& v = std::get<I64>(data).values; return num_order(v[i], v[j]); }
    case 4: { const auto& v = std::get<I32>(data).values; return num_order(v[i], v[j]); }
    case 5: { const auto& v = std::get<Str>(data).values; return byte_order(v.get(i), v.get(j)); }
    default: { const auto& v = std::get<Datetime>(data).values; return num_order(v[i], v[j]); }
  }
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
  std::vector<GroupRecord> out;
  size_t n = len();
  if (n == 0) return out;
  size_t missing = SIZE_MAX;
  auto add = [&](auto& map, const auto& key, size_t row) {
    auto [it, fresh] = map.try_emplace(key, out.size());
    if (fresh) out.push_back({row, 1, false});
    else ++out[it->second].count;
  };
  auto add_missing = [&](size_t row) {
    if (missing == SIZE_MAX) {
      missing = out.size();
      out.push_back({row, 1, true});
    } else {
      ++out[missing].count;
    }
  };
  if (const auto* s = std::get_if<Str>(&data)) {
    absl::flat_hash_map<std::string_view, size_t> map;
    for (size_t i = 0; i < n; ++i) {
      if (s->validity.is_valid(i)) add(map, s->values.get(i), i);
      else add_missing(i);
    }
    return out;
  }
  absl::flat_hash_map<uint64_t, size_t> map;
  auto key_at = [&](size_t i) -> uint64_t {
    switch (data.index()) {
      case 0: return float_key(std::get<F64>(data).values[i]);
      case 1: return float_key(static_cast<double>(std::get<F32>(data).values[i]));
      default: return static_cast<uint64_t>(get_i64(i));  // bool, ints, datetime: exact
    }
  };
  for (size_t i = 0; i < n; ++i) {
    if (is_valid(i)) add(map, key_at(i), i);
    else add_missing(i);
  }
  return out;
}

}  // namespace tarvo::core
