#pragma once
// A string-keyed map that iterates in insertion order, so walks over the
// alias map and the computed-column records are deterministic.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

namespace tarvo::core::dataframe {

// abseil's string hashing takes its own string_view type.
inline absl::string_view hash_key(std::string_view s) { return {s.data(), s.size()}; }

template <class V>
class OrderedMap {
 public:
  struct Entry {
    std::string key;
    V value;
    bool operator==(const Entry&) const = default;
  };

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool contains(std::string_view key) const { return slots_.contains(hash_key(key)); }

  const V* find(std::string_view key) const {
    auto it = slots_.find(hash_key(key));
    return it == slots_.end() ? nullptr : &items_[it->second].value;
  }
  V* find(std::string_view key) {
    auto it = slots_.find(hash_key(key));
    return it == slots_.end() ? nullptr : &items_[it->second].value;
  }
  // As find, trying first the place `hint` names (a guess from an earlier
  // lookup, checked by its key) and leaving there the place found.
  V* find(std::string_view key, size_t& hint) {
    if (hint < items_.size() && items_[hint].key == key) return &items_[hint].value;
    auto it = slots_.find(hash_key(key));
    if (it == slots_.end()) return nullptr;
    hint = it->second;
    return &items_[it->second].value;
  }

  const V* find(std::string_view key, size_t& hint) const { return const_cast<OrderedMap*>(this)->find(key, hint); }

  // The value at place `place`, or null past the last.
  V* at(size_t place) { return place < items_.size() ? &items_[place].value : nullptr; }
  const V* at(size_t place) const { return place < items_.size() ? &items_[place].value : nullptr; }

  // A new key goes last; an existing key keeps its place.
  V& insert_or_assign(std::string key, V value) {
    auto [it, fresh] = slots_.try_emplace(key, items_.size());
    if (!fresh) return items_[it->second].value = std::move(value);
    items_.push_back({std::move(key), std::move(value)});
    return items_.back().value;
  }

  bool erase(std::string_view key) {
    auto it = slots_.find(hash_key(key));
    if (it == slots_.end()) return false;
    const size_t at = it->second;
    slots_.erase(it);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    for (size_t i = at; i < items_.size(); ++i) slots_[items_[i].key] = i;
    return true;
  }

  void reserve(size_t n) {
    items_.reserve(n);
    slots_.reserve(n);
  }

  void clear() {
    items_.clear();
    slots_.clear();
  }

  // Values may be changed through iteration; keys must not be.
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  bool operator==(const OrderedMap& o) const { return items_ == o.items_; }

 private:
  std::vector<Entry> items_;
  absl::flat_hash_map<std::string, size_t> slots_;
};

}  // namespace tarvo::core::dataframe
