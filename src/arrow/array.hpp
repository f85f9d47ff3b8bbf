#pragma once
// An Arrow array: a type, a length, an element offset into its buffers, and
// the buffers in the order the Arrow format lists them for the type (the
// validity bitmap first, null when no row is null). Every buffer carries the
// owner that keeps its memory alive; arrays are shared and never written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "arrow/types.hpp"

namespace tarvo::arrow {

struct BufferRef {
  const void* data = nullptr;
  size_t size = 0;  // bytes, where known
  std::shared_ptr<const void> owner;

  const uint8_t* bytes() const { return static_cast<const uint8_t*>(data); }
};

struct ArrayData;
using ArrayRef = std::shared_ptr<const ArrayData>;

struct ArrayData {
  DataType type;
  int64_t length = 0;
  int64_t offset = 0;
  int64_t null_count = 0;  // -1 when not yet counted
  std::vector<BufferRef> buffers;
  std::vector<ArrayRef> children;
  ArrayRef dictionary;
};

// A zero-filled, 64-byte aligned block that zero-length buffers point at, so
// no exported or imported buffer pointer is ever null where one is required.
const void* empty_block();
inline constexpr size_t kEmptyBlockBytes = 64;

}  // namespace tarvo::arrow
