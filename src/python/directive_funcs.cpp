// directive_stringify, directive_lookback and _directive_commands: the
// directive engine's functions that need no frame.
#include "directive/bind.hpp"
#include "directive/lookback.hpp"
#include "directive/parser.hpp"
#include "directive/command_table.hpp"
#include "directive/stringify.hpp"
#include "python/classes.hpp"
#include "python/host/class.hpp"

namespace tarvo::python {
namespace {

using host::Args;
using host::PyResult;
using host::Ref;

constexpr host::Sig kLookback{"directive_lookback", {{"directive"}}};
constexpr host::Sig kStringify{"directive_stringify", {{"directive"}}};

PyResult<Ref> directive_lookback(const Args& a) {
  std::string_view text = TRY(a.str(0));
  auto tree = directive::parse(text);
  if (!tree) return std::unexpected(host::directive_err(std::move(tree.error())));
  if (auto c = directive::check_bare(**tree); !c) return std::unexpected(host::directive_err(std::move(c.error())));
  uint64_t n = TRY(directive::lookback::lookback(**tree));
  Ref r = Ref::steal(PyLong_FromUnsignedLongLong(n));
  if (!r) return host::python_error();
  return r;
}

PyResult<Ref> directive_stringify(const Args& a) {
  std::string_view text = TRY(a.str(0));
  auto tree = directive::parse_cst(text);
  if (!tree) return std::unexpected(host::directive_err(std::move(tree.error())));
  if (auto c = directive::check_form(*tree); !c) return std::unexpected(host::directive_err(std::move(c.error())));
  std::string out = directive::stringify::stringify(*tree);
  Ref r = Ref::steal(PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
  if (!r) return host::python_error();
  return r;
}

PyResult<Ref> command_list(PyTypeObject*) {
  auto names = directive::command_names();
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(names.size())));
  if (!list) return host::python_error();
  for (size_t i = 0; i < names.size(); ++i) {
    PyObject* s = PyUnicode_FromStringAndSize(names[i].data(), static_cast<Py_ssize_t>(names[i].size()));
    if (!s) return host::python_error();
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), s);
  }
  return list;
}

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
