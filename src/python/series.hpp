#pragma once
// The record behind every Python `Series`: one column, an optional name and
// a row index shared with the frame or series it came from. A method file
// adds its methods with a block:
//
//   constexpr Sig kAbs{"abs", Borrow::Shared};
//   PyResult<Ref> abs(SeriesObj& self) {
//     core::Column out = TRY(...self.state.column...);
//     return self.state.with_column(std::move(out));   // same name, same index
//   }
//   const host::Block block(cls::Series, [](host::BlockDef& b) { b.method<abs, kAbs>("..."); });
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/column.hpp"
#include "core/dataframe.hpp"
#include "core/index.hpp"
#include "python/host/class.hpp"

namespace tarvo::python {

struct PySeries {
  core::Column column;
  std::optional<std::string> name;
  core::dataframe::Shared<core::Index> index;  // as long as the column; never written in place

  size_t len() const { return column.len(); }
  // An O(1) copy: buffers and index shared.
  PySeries clone() const { return *this; }
  // A new Series of `column` (as long as this one) under this name and index.
  host::PyResult<host::Ref> with_column(core::Column column) const;

  // A new Python Series holding the three parts.
  static host::PyResult<host::Ref> make(core::Column column, std::optional<std::string> name,
                                        core::dataframe::Shared<core::Index> index);
  static host::PyResult<host::Ref> wrap(PySeries record);
};

using SeriesObj = host::Obj<PySeries>;

// `o` as a Series object, or nullptr.
SeriesObj* as_series(PyObject* o);

// A parameter that must be a Series: anything else is the binding layer's
// TypeError naming the parameter. Borrow it in the body.
struct SeriesArg {
  SeriesObj* obj = nullptr;
  static host::PyResult<SeriesArg> from_py(PyObject* o, std::string_view pname);
};

}  // namespace tarvo::python
