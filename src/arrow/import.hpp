#pragma once
// Arrow arrays as columns. Where the Arrow memory already has the column
// layout (int32 and int64 always, floats and nanosecond timestamps without
// nulls, string offsets that start at 0, string bytes) the column borrows it
// through a foreign Buffer whose owner holds the array; everything else is
// converted into new storage. Types without a faithful dtype are refused by
// name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "arrow/array.hpp"
#include "arrow/error.hpp"
#include "core/buffer.hpp"
#include "core/column.hpp"
#include "core/validity.hpp"

namespace tarvo::arrow {

// Owner record of one borrowed buffer: the array, and through it the
// producer's memory, stays alive while any column (or copy) uses the buffer.
struct Hold {
  ArrayRef array;
};

// A foreign Buffer over `count` values at `address`, owned by a new Hold of
// `array`. The address must be aligned for T.
template <class T>
core::Buffer<T> borrow_primitive(const T* address, size_t count, const ArrayRef& array) {
  if (count == 0) return core::Buffer<T>();
  return core::Buffer<T>::foreign(address, count, std::make_shared<Hold>(Hold{array}));
}

// Validity of n rows from an Arrow validity bitmap read from bit `offset` on;
// none for a null bitmap, no rows, or every bit set.
core::Validity validity_of(const uint8_t* bitmap, size_t offset, size_t n);
// The same for an array: none also when the array reports no nulls.
core::Validity validity_of(const ArrayData& array);

// True for the types whose buffers the conversion reads (the importable
// types and structs); the others are refused by name without a read.
bool has_known_layout(const DataType& type);

// Checks what the conversion will read of an array of a type it can import:
// length and offset, the buffer count and the buffers it needs. Other types
// are only checked for a sane length and offset.
ArrowResult<void> check_layout(const ArrayData& array);

// The column of one Arrow array per the type map, or the error that refuses
// it ("tarvo cannot import an Arrow {type} column", an oversized UInt64 value,
// a date or timestamp beyond the datetime64[ns] range, malformed offsets).
ArrowResult<core::Column> column_from_arrow(const ArrayRef& array);

// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// A zero-length array of the type (every buffer it needs points at the empty
// block), as an empty stream gives for each field.
ArrayRef empty_array(const DataType& type);

}  // namespace tarvo::arrow
