#pragma once
// The record behind `Row`: one frame row, every cell in its column's own
// dtype, and an index of one entry holding the row's label. Never changed
// after it is made.
#include "core/dataframe.hpp"
#include "python/host/class.hpp"

namespace tarvo::python {

struct PyRow {
  core::DataFrame frame;  // exactly one row

  // A new Python Row over a one-row frame.
  static host::PyResult<host::Ref> make(core::DataFrame row);
};

using RowObj = host::Obj<PyRow>;

}  // namespace tarvo::python
