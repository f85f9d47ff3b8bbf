#pragma once
// Parameter types of the window methods' text options, parsed once at the
// call: `quantile($self, q, interpolation="linear")` takes
// `Arg<InterpolationArg>{"interpolation", {window::Interpolation::Linear}}`.
// A non-str argument is a TypeError naming the parameter; an unknown name
// is the window methods' ValueError.
#include <string>
#include <string_view>

#include "compute/window/options.hpp"
#include "python/host/args.hpp"

namespace tarvo::python {

struct InterpolationArg {
  window::Interpolation value = window::Interpolation::Linear;

  static host::PyResult<InterpolationArg> from_py(PyObject* o, std::string_view pname);
  static std::string py_text(const InterpolationArg& a) {
    return host::Convert<std::string_view>::text(window::name(a.value));
  }
};

struct RankMethodArg {
  window::RankMethod value = window::RankMethod::Average;

  static host::PyResult<RankMethodArg> from_py(PyObject* o, std::string_view pname);
  static std::string py_text(const RankMethodArg& a) { return host::Convert<std::string_view>::text(window::name(a.value)); }
};

}  // namespace tarvo::python
