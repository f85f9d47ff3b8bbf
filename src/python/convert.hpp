#pragma once
// Single values back to Python: cells, reduction results and index labels.
// Positions are in range (callers check). Failures are internal errors
// (NumPy missing, an allocation failing).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/column.hpp"
#include "core/column/ops.hpp"
#include "core/dtype.hpp"
#include "core/index.hpp"
#include "python/host/args.hpp"
#include "python/host/error.hpp"

namespace tarvo::python::convert {

// float, int, bool, str, naive Timestamp, or NA for a missing cell (a float
// NaN stays a float).
host::PyResult<host::Ref> scalar_to_py(const core::Column& column, size_t pos);
// As scalar_to_py, but numeric and bool cells as NumPy scalars.
host::PyResult<host::Ref> np_scalar_to_py(const core::Column& column, size_t pos);
// The NumPy scalar of the value's own type.
host::PyResult<host::Ref> scalar_to_numpy(const core::TypedScalar& value);
// Calls the NumPy scalar type of `code` (float64, float32, bool_, int64 or
// int32; NumPy is imported on first use) with the Python number `value`.
host::PyResult<host::Ref> numpy_scalar(core::DType code, PyObject* value);
// The label at `pos`: int for range and int64 indexes, Timestamp in the
// index's zone, str; None past the end of a labelled index.
host::PyResult<host::Ref> label_to_py(const core::Index& index, size_t pos);
// A plain 1-D NumPy datetime64 array in a unit of fixed length as epoch
// nanoseconds, exactly: NumPy's own cast to nanoseconds wraps values beyond
// the range into wrong instants, which are refused here. None for any other
// object (calendar units among them).
host::PyResult<std::optional<std::vector<int64_t>>> numpy_instants(PyObject* obj);

// ---- NumPy import: arrays copied into columns ----

// The items of a Python range(start, stop, step): start + i * step for i
// below len (unsigned arithmetic, so no step on the way overflows).
struct IntRange {
  uint64_t start;
  uint64_t step;
  size_t len;
  // Appends the items; with room for them reserved, nothing is allocated.
  void append_to(std::vector<int64_t>& out) const {
    for (size_t i = 0; i < len; ++i) out.push_back(static_cast<int64_t>(start + i * step));
  }
};
// A `range` whose bounds fit int64 and which has at least one item (every
// item then lies between start and stop and fits too); none otherwise.
host::PyResult<std::optional<IntRange>> int_range(PyObject* value);

// NumPy arrays of float64, float32, int64, int32, bool and datetime64[ns]
// collected, then copied into columns together by run(), on a few threads
// when there is much to copy. The arrays are held until run(). The columns
// read like those of `coerce::pyany_to_column`. A contiguous array gets a
// vector of its column's own (written in place later); the strided ones
// share one allocation per array, read-only, so a write copies the column
// out of it.
class ArrayBatch {
 public:
  ArrayBatch();
  ~ArrayBatch();
  ArrayBatch(ArrayBatch&&) noexcept;
  // Takes `value` when it is a 1-D array of such a dtype: any array with
  // `any_strides`, else only a plain contiguous ndarray in native byte
  // order. False (nothing taken) for anything else.
  host::PyResult<bool> add(PyObject* value, bool any_strides);
  // Takes the items of a range, written by the batch into an int64 column.
  void add_range(const IntRange& range);
  // The columns of the arrays taken, in the order taken, as they are when
  // it runs (Python code run since add() may have moved an array's buffer;
  // an array that lost rows or changed dtype meanwhile is refused).
  host::PyResult<std::vector<core::Column>> run() &&;
  // After run(): whether the column taken at `slot` is int64 values that
  // rise throughout (found by the thread that copied them).
  bool rising(size_t slot) const { return rising_[slot]; }

 private:
  struct Copy;
  std::vector<Copy> copies_;
  std::vector<bool> rising_;
};

// An unnamed index of the labels (core::Index::from_column_tz); int64
// labels known to rise are taken as unique and sorted without a second look.
host::PyResult<core::Index> index_of_labels(core::Column labels, bool rising);

// Runs work(0) .. work(jobs - 1), on up to four threads when `bytes` (what
// the jobs touch together) is large enough to pay for them, else on the
// calling thread, which always takes a share and returns when all are done.
// The work must not touch Python objects. An exception of a job is rethrown
// here once all are done.
void run_jobs(size_t jobs, size_t bytes, const std::function<void(size_t)>& work);

// ---- NumPy export: every array is a fresh copy the caller may write ----

// float64/float32/int64/int32/bool as themselves; int columns with missing
// rows as float64 (NaN), a bool column with missing rows as an object array
// (True/False, NaN); str as objects (None where missing); datetime64[ns].
host::PyResult<host::Ref> column_to_numpy(const core::Column& column);
// The stored values in the column's own dtype, slots under missing rows
// included (str: as column_to_numpy).
host::PyResult<host::Ref> column_values_to_numpy(const core::Column& column);
// The NumPy type number of column_to_numpy's export when it is a plain
// array (NPY_FLOAT64, NPY_FLOAT32, NPY_INT64, NPY_INT32, NPY_BOOL or
// NPY_DATETIME), or -1 for an object export; with write_plain_numpy, the
// export written into storage the caller allocated (len() elements), so
// several columns can share one allocation.
int plain_numpy_typenum(const core::Column& column);
// A fresh C-ordered rows x cols array of a NumPy type number (NPY_DATETIME is
// datetime64[ns]); a large block of plain values is faulted in on huge pages.
host::PyResult<host::Ref> new_2d_array(int typenum, size_t rows, size_t cols);
void write_plain_numpy(const core::Column& column, void* dst);
// int64 0..n-1, int64 labels, datetime64[ns] instants (zone not applied), or str objects.
host::PyResult<host::Ref> index_to_numpy(const core::Index& index);
// Whether numpy.dtype(text) is a signed or unsigned integer kind.
host::PyResult<bool> is_integer_dtype(std::string_view dtype);
// array.astype(dtype), refusing an integer dtype over a column with missing rows.
host::PyResult<host::Ref> astype_checked(host::Ref array, const core::Column& column, std::string_view dtype);
// A bool array, true where the column's row is missing.
host::PyResult<host::Ref> missing_mask(const core::Column& column);

// ---- parameter types shared by many methods ----

// A sequence of str (never a lone str): `columns`, `indicators`, ...
struct StrList {
  std::vector<std::string> items;
  static host::PyResult<StrList> from_py(PyObject* o, std::string_view pname);
};
// A non-negative int that fits 64 bits.
struct U64 {
  uint64_t value = 0;
  static host::PyResult<U64> from_py(PyObject* o, std::string_view pname);
  static std::string py_text(const U64& v) { return std::to_string(v.value); }
};
// A dict or a subclass of dict, borrowed for the call.
struct DictArg {
  PyObject* dict = nullptr;
  static host::PyResult<DictArg> from_py(PyObject* o, std::string_view pname);
};

}  // namespace tarvo::python::convert
