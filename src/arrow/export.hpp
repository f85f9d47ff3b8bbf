#pragma once
// Columns as Arrow arrays. Value storage that already has the Arrow layout
// (floats, ints, datetimes, str offsets and bytes) is lent, not copied: the
// Arrow buffer points at the column's memory and holds its owner, so the
// column's next write copies first and the export never sees it. Null
// bitmaps and packed bools are built.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "arrow/array.hpp"
#include "core/buffer.hpp"
#include "core/column.hpp"
#include "core/validity.hpp"

namespace tarvo::arrow {

// Owner record of one lent buffer: a reference to the column storage's owner
// (the shared vector of an owned buffer, the owner handle of a foreign one).
struct KeepAlive {
  std::shared_ptr<const void> owner;
};

// The Arrow buffer over a column value buffer, owned by a new KeepAlive;
// its byte length is the element count times the element width. An empty
// buffer points at the shared empty block.
template <class T>
BufferRef arrow_buffer_of(const core::Buffer<T>& buffer) {
  BufferRef r;
  r.size = buffer.size() * sizeof(T);
  r.data = buffer.size() ? static_cast<const void*>(buffer.data()) : empty_block();
  r.owner = std::make_shared<KeepAlive>(KeepAlive{buffer.owner()});
  return r;
}

struct NullBuffer {
  BufferRef buffer;
  int64_t null_count = 0;
};

// The null bitmap copied from a column's validity for its n rows; none when
// the column has no validity.
std::optional<NullBuffer> null_buffer_of(const core::Validity& validity, size_t n);

// The Arrow type a column dtype exports as.
DataType arrow_type_of(core::DType dtype);

// The column as an Arrow array (offset 0). Reads the column only.
ArrayRef column_to_arrow(const core::Column& column);

}  // namespace tarvo::arrow
