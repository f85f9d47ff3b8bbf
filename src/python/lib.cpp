/*
 * Populates the module object in a fixed order and rejects names it does not expect. Functions and
 * attributes registered elsewhere are collected first and checked against the tables here; then
 * classes, exceptions, functions and constants are added. Since host::add_public appends each name
 * to `__all__` as it stores the value, the order of the calls is the public order, and underscored
 * names are listed too.
 */
#include "python/lib.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/dtype.hpp"
#include "python/classes.hpp"
#include "python/exceptions.hpp"
#include "python/host/module.hpp"
#include "python/scalar.hpp"

namespace tarvo::python {
namespace {


constexpr std::array<host::Class*, 18> kClasses = {
    &cls::DataFrame,     &cls::Series,     &cls::Row,          &cls::Timestamp,      &cls::DatetimeAccessor,
    &cls::DataFrameILoc, &cls::DataFrameLoc, &cls::DataFrameIat, &cls::DataFrameAt,  &cls::SeriesILoc,
    &cls::SeriesLoc,     &cls::Rolling,    &cls::Expanding,    &cls::Ewm,            &cls::RollingFrame,
    &cls::ExpandingFrame, &cls::EwmFrame,  &cls::TimeFrame};

// What other source files may add to the module registry, in `__all__` order.
constexpr std::array<std::string_view, 4> kFunctions = {"read_csv", "to_datetime", "directive_stringify",
                                                        "directive_lookback"};
constexpr std::string_view kCommandsAttr = "_directive_commands";

PyResult<void> add_type(PyObject* m, host::Class& c) {
  PyTypeObject* t = TRY(c.type());
  return host::add_public(m, c.name(), reinterpret_cast<PyObject*>(t));
}

}  // namespace

PyResult<void> init_module(PyObject* m) {
  host::BlockDef registered;
  TRY(cls::Module.collect(registered));
  // Both checks run before the first add, so an unlisted name stops the import before the module
  // has received any name.
  for (const auto& f : registered.methods) {
    if (std::find(kFunctions.begin(), kFunctions.end(), std::string_view(f.ml_name)) == kFunctions.end())
      return host::internal(fmt::format("internal error: entered unreachable code: unknown module function {}", f.ml_name));
  }
  for (const auto& a : registered.attrs) {
    if (a.name != kCommandsAttr)
      return host::internal(fmt::format("internal error: entered unreachable code: unknown module attribute {}", a.name));
  }

  for (host::Class* c : kClasses) TRY(add_type(m, *c));
  TRY(host::add_public(m, "DirectiveError", TRY(directive_error_type())));
  TRY(host::add_public(m, "DirectiveSyntaxError", TRY(directive_syntax_error_type())));
  TRY(host::add_public(m, "DirectiveValueError", TRY(directive_value_error_type())));
  // The table drives the outer loop, so registration order does not matter: if "to_datetime" was
  // registered before "read_csv", "read_csv" is still added first. A listed name without a
  // registration adds nothing.
  for (std::string_view name : kFunctions) {
    for (const auto& f : registered.methods)
      if (name == f.ml_name) TRY(host::add_function(m, f));
  }
  TRY(add_type(m, cls::NAType));
  TRY(host::add_public(m, "_dtypes", TRY(host::py_str_list(core::kDTypeNames)).get()));
  for (const auto& a : registered.attrs) {
    Ref v = TRY(a.make(nullptr));
    // The module dict takes its own reference, so `v` can drop the one it owns at the end of each
    // pass.
    TRY(host::add_public(m, a.name, v.get()));
  }
  TRY(host::add_public(m, "NA", TRY(scalar::na()).get()));
  return {};
}

}  // namespace tarvo::python
