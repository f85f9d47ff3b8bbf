/*
 * Turns a Python text argument into a window enum in two steps: TRY first returns the conversion's
 * own error, so a ValueError quoting the text can only come from an object that did convert.
 */
#include "python/window_args.hpp"

#include "core/text.hpp"

namespace tarvo::python {

host::PyResult<InterpolationArg> InterpolationArg::from_py(PyObject* o, std::string_view pname) {
  std::string_view given = TRY(host::to_str(o, pname));
  // Empty for a name the parser does not know, so it must be tested before it is dereferenced.
  auto parsed = window::parse_interpolation(given);
  if (!parsed)
    return host::err(host::Exc::ValueError, "interpolation must be one of linear/lower/higher/nearest/midpoint, got {}",
                     text::quote_debug(given));
  return InterpolationArg{*parsed};
}

host::PyResult<RankMethodArg> RankMethodArg::from_py(PyObject* o, std::string_view pname) {
  std::string_view given = TRY(host::to_str(o, pname));
  auto parsed = window::parse_rank_method(given);
  if (!parsed)
    return host::err(host::Exc::ValueError, "rank method must be 'average', 'min' or 'max', got {}",
                     text::quote_debug(given));
  return RankMethodArg{*parsed};
}

}  // namespace tarvo::python
