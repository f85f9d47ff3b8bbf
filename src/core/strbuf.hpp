#pragma once
// String storage of a str column: n+1 offsets starting at 0 into one byte run.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/buffer.hpp"

namespace tarvo::core {

struct StrBuffer {
  Buffer<int64_t> offsets;
  Buffer<uint8_t> bytes;

  StrBuffer() = default;
  StrBuffer(Buffer<int64_t> o, Buffer<uint8_t> b) : offsets(std::move(o)), bytes(std::move(b)) {}

  static StrBuffer from_iter(std::vector<std::string> strings);
  // Builds from any sequence of string-like items without taking them over.
  template <class Range>
  static StrBuffer from_views(const Range& strings) {
    std::vector<int64_t> offs{0};
    std::vector<uint8_t> data;
    for (const auto& s : strings) {
      std::string_view v(s);
      data.insert(data.end(), v.begin(), v.end());
      offs.push_back(static_cast<int64_t>(data.size()));
    }
    return StrBuffer(Buffer<int64_t>(std::move(offs)), Buffer<uint8_t>(std::move(data)));
  }

  // Row count; an empty offsets buffer and [0] both mean no rows.
  size_t len() const { return offsets.size() == 0 ? 0 : offsets.size() - 1; }
  std::string_view get(size_t row) const {
    auto a = offsets[row], b = offsets[row + 1];
    return {reinterpret_cast<const char*>(bytes.data()) + a, static_cast<size_t>(b - a)};
  }
  std::vector<std::string> to_vec() const;
};

}  // namespace tarvo::core
