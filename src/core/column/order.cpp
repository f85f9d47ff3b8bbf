#include "core/column/order.hpp"

#include <bit>
#include <cmath>
#include <string_view>

#include <absl/container/flat_hash_map.h>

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
  absl::flat_hash_map<uint64_t, size_t> map;
  auto by_key = [&](auto missing_at, auto key_at) {
    for (size_t i = 0; i < n; ++i) {
      if (missing_at(i)) add_missing(i);
      else add(map, key_at(i), i);
    }
  };
  std::visit(overloaded{
                 [&](const F64& c) {
                   const double* v = c.values.data();
                   by_key([&](size_t i) { return std::isnan(v[i]); }, [&](size_t i) { return float_key(v[i]); });
                 },
                 [&](const F32& c) {
                   const float* v = c.values.data();
                   by_key([&](size_t i) { return std::isnan(v[i]); },
                          [&](size_t i) { return float_key(static_cast<double>(v[i])); });
                 },
                 [&](const Datetime& c) {
                   const int64_t* v = c.values.data();
                   by_key([&](size_t i) { return v[i] == kNaT; },
                          [&](size_t i) { return static_cast<uint64_t>(v[i]); });
                 },
                 [&](const Str& c) {
                   absl::flat_hash_map<std::string_view, size_t> strs;
                   for (size_t i = 0; i < n; ++i) {
                     if (c.validity.is_valid(i)) add(strs, c.values.get(i), i);
                     else add_missing(i);
                   }
                 },
                 [&](const auto& c) {  // bool, int64, int32: exact integer keys
                   const auto* v = c.values.data();
                   by_key([&](size_t i) { return !c.validity.is_valid(i); }, [&](size_t i) {
                     if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Bool>) return uint64_t{v[i] != 0};
                     else return static_cast<uint64_t>(static_cast<int64_t>(v[i]));
                   });
                 }},
             data);
  return out;
}

}  // namespace tarvo::core
