#pragma once
// The three structures of the Arrow C data and C stream interfaces, laid out
// as the published ABI fixes them. Consumers and producers in other libraries
// see exactly these fields in this order; only the names are ours.
//
// Ownership: whoever holds a structure whose `release` is set must call it
// once; release marks the structure released by setting `release` to null.
// Moving a structure is a plain copy followed by clearing the source's
// `release`.
#include <cstdint>

namespace tarvo::arrow {

inline constexpr int64_t kFlagDictionaryOrdered = 1;
inline constexpr int64_t kFlagNullable = 2;
inline constexpr int64_t kFlagMapKeysSorted = 4;

struct ArrowSchema {
  const char* format;
  const char* name;
  const char* metadata;
  int64_t flags;
  int64_t n_children;
  ArrowSchema** children;
  ArrowSchema* dictionary;
  void (*release)(ArrowSchema*);
  void* private_data;
};

struct ArrowArray {
  int64_t length;
  int64_t null_count;
  int64_t offset;
  int64_t n_buffers;
  int64_t n_children;
  const void** buffers;
  ArrowArray** children;
  ArrowArray* dictionary;
  void (*release)(ArrowArray*);
  void* private_data;
};

struct ArrowArrayStream {
  // Each returns 0 or an errno-style code; get_last_error then describes it.
  int (*get_schema)(ArrowArrayStream*, ArrowSchema* out);
  // Yields the next array, or a released one (release null) at the end.
  int (*get_next)(ArrowArrayStream*, ArrowArray* out);
  const char* (*get_last_error)(ArrowArrayStream*);
  void (*release)(ArrowArrayStream*);
  void* private_data;
};

}  // namespace tarvo::arrow
