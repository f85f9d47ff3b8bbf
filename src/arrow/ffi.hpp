#pragma once
// Arrays and streams across the Arrow C data and C stream interfaces.
//
// Export fills caller-provided structures whose release callbacks free what
// they hold: the Arrow arrays and, through their KeepAlive owners, the
// references to column storage. Import moves a structure out of the
// caller's memory (leaving it zeroed) and calls its release callback exactly
// once, when the last column borrowing from it is gone, or at once when the
// import fails.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arrow/abi.hpp"
#include "arrow/array.hpp"
#include "arrow/error.hpp"
#include "core/column.hpp"

namespace tarvo::arrow {

// --- export ---

// The schema of a type (with its children as fields), named `name` (no name
// when absent), with `flags`.
void export_type(const DataType& type, ArrowSchema* out, std::optional<std::string_view> name = std::nullopt,
                 int64_t flags = kFlagNullable);
// The array (and its children) as an ArrowArray that keeps it alive.
void export_array(ArrayRef array, ArrowArray* out);

// A column as an array and the schema of its type (no name, nullable).
void export_column(const core::Column& column, ArrowArray* out_array, ArrowSchema* out_schema);
// The schema of a dtype's Arrow type alone (no name, nullable).
void export_dtype_schema(core::DType dtype, ArrowSchema* out);

// A stream over one record batch of the columns: get_schema gives the
// struct schema (one nullable field per column, named after it), get_next
// the batch once and then the end. `height` is the row count, which a frame
// without columns still has. Fails, leaving `out` untouched, when the names
// and columns differ in number, a column's length is not `height`, or a name
// holds a NUL byte.
ArrowResult<void> export_stream(std::vector<std::string> names, std::vector<core::Column> columns, size_t height,
                                ArrowArrayStream* out);

// --- import ---

// The field a schema describes (its format, name, nullable flag, children
// and dictionary). Reads the schema only; never releases it.
ArrowResult<Field> import_schema(const ArrowSchema* schema);

// Takes the array out of `array` (zeroing it) and wraps it, with `type`, as a
// shared array; the producer's release runs when the last user is gone.
ArrowResult<ArrayRef> import_array(ArrowArray* array, const DataType& type);

// One column from an array structure and the schema structure that types it:
// the array is taken over (moved out, the source zeroed) even when the
// import fails, in which case it is released at once; the schema is only
// read.
ArrowResult<core::Column> column_from_c_capsules(ArrowArray* array, const ArrowSchema* schema);

struct ImportedTable {
  std::vector<std::string> names;
  std::vector<core::Column> columns;
};

// Every batch of a stream, as one column per field (batches concatenated in
// stream order). The stream is taken over (moved out, the source zeroed) and
// released before returning, on success and on error.
ArrowResult<ImportedTable> table_from_c_stream(ArrowArrayStream* stream);

}  // namespace tarvo::arrow
