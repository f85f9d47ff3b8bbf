// directive_stringify, directive_lookback and _directive_commands: the
// directive engine's functions that need no frame.
#include "directive/bind.hpp"
#include "directive/lookback.hpp"
#include "directive/parser.hpp"
#include "directive/command_table.hpp"
#include "directive/stringify.hpp"
#include "python/classes.hpp"
#include "python/exceptions.hpp"
#include "python/host/class.hpp"

namespace tarvo::python {
namespace {


constexpr Sig kLookback{"directive_lookback", Arg<std::string_view>{"directive"}};
constexpr Sig kStringify{"directive_stringify", Arg<std::string_view>{"directive"}};

// Parsing and binding failures go through the directive entry-point rule.
template <class T>
PyResult<T> entry(Result<T> r) {
  // Only the error is converted, through directive_err. A successful result passes through
  // unchanged, so callers can wrap each step in TRY(entry(...)) and return at the first failure.
  if (!r) return std::unexpected(directive_err(std::move(r).error()));
  return r;
}

// Parses, checks the tree with check_bare, then asks for the lookback, so a directive that fails
// either earlier step never reaches the computation. For 'boll:20' the result is 19.
PyResult<Ref> directive_lookback(std::string_view directive) {
  auto tree = TRY(entry(directive::parse(directive)));
  TRY(entry(directive::check_bare(*tree)));
  // This call is not wrapped in entry, so a failure from the lookback itself is returned without
  // passing through directive_err.
  return host::py_uint(TRY(directive::lookback::lookback(*tree)));
}

// Works on the tree from parse_cst, not the one from parse that directive_lookback uses.
// check_form must accept that tree before it is turned back into text.
PyResult<Ref> directive_stringify(std::string_view directive) {
  auto tree = TRY(entry(directive::parse_cst(directive)));
  TRY(entry(directive::check_form(tree)));
  return host::py_str(directive::stringify::stringify(tree));
}

// The type argument is unused: the list comes from the command table alone.
PyResult<Ref> command_list(PyTypeObject*) { return host::py_str_list(directive::command_names()); }

const host::Block block(cls::Module, [](host::BlockDef& b) {
  b.function<directive_stringify, kStringify>(
      "Get the canonical full name of a `directive` \u2014 the actual column name tarvo caches it\n"
      "under. The command name is lowercased and default arguments / series are dropped.\n"
      "\n"
      "Usage::\n"
      "\n"
      "    tarvo.directive_stringify('MACD:12,26')   # -> \"macd\"");
  b.function<directive_lookback, kLookback>(
      "Get the lookback period of a `directive` \u2014 the minimum number of prior rows it needs\n"
      "before it can emit a (non-NaN) value.\n"
      "\n"
      "Usage::\n"
      "\n"
      "    tarvo.directive_lookback('boll:20')   # -> 19");
  b.class_attr("_directive_commands", command_list);
});

}  // namespace
}  // namespace tarvo::python
