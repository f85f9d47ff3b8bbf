// The window methods' text options, converted as their parameters declare them.
#include "hosttest.hpp"
#include "python/window_args.hpp"

namespace tarvo::python::hosttest {
namespace {

using host::Arg;
using host::PyResult;
using host::Ref;
using host::Sig;

// A call without arguments gets Linear and Average.
constexpr Sig kOptions{"window_options", Arg<InterpolationArg>{"interpolation", {window::Interpolation::Linear}},
                       Arg<RankMethodArg>{"method", {window::RankMethod::Average}}};
// The options arrive already converted to enum values, and naming them again shows which value
// each text was parsed to.
PyResult<Ref> window_options(InterpolationArg interpolation, RankMethodArg method) {
  Ref i = TRY(host::py_str(window::name(interpolation.value)));
  Ref m = TRY(host::py_str(window::name(method.value)));
  // PyTuple_Pack takes its own references, so i and m still release theirs on return.
  return host::new_ref(PyTuple_Pack(2, i.get(), m.get()));
}

const host::Block block(Functions, [](host::BlockDef& b) {
  b.function<window_options, kOptions>("The parsed interpolation and rank method.");
});

}  // namespace
}  // namespace tarvo::python::hosttest
