// The batch evaluator kept for the tests, offered to pytest: the oracle the
// live-vs-batch property compares cached reads with, now that df.exec runs
// the evaluator the cached reads run.
#include "batch_engine.hpp"
#include "directive/parser.hpp"
#include "hosttest.hpp"
#include "python/convert.hpp"
#include "python/exceptions.hpp"
#include "python/frame.hpp"

namespace tarvo::python::hosttest {
namespace {

using core::Column;
using host::Arg;
using host::Exc;
using host::PyResult;
using host::Ref;
using host::Sig;

// As df.exec hands its result over: float64, and int64 or bool without
// missing cells, as their stored values; anything else as to_numpy exports it.
constexpr Sig kBatchExec{"batch_exec", Arg<PyObject*>{"df"}, Arg<std::string_view>{"directive"}};
PyResult<Ref> batch_exec(PyObject* df, std::string_view directive) {
  FrameObj* f = as_frame(df);
  if (!f) return host::err(Exc::TypeError, "expected this extension's DataFrame");
  auto g = TRY(f->borrow());
  auto tree = directive::parse(directive);
  if (!tree) return std::unexpected(directive_err(std::move(tree).error()));
  auto column = directive::oracle::execute(f->state.frame, **tree);
  if (!column) return std::unexpected(value_err(std::move(column).error()));
  const Column& c = *column;
  const bool plain = std::holds_alternative<Column::F64>(c.data) ||
                     (std::holds_alternative<Column::I64>(c.data) && !std::get<Column::I64>(c.data).validity.present()) ||
                     (std::holds_alternative<Column::Bool>(c.data) && !std::get<Column::Bool>(c.data).validity.present());
  return plain ? convert::column_values_to_numpy(c) : convert::column_to_numpy(c);
}

const host::Block block(Functions, [](host::BlockDef& b) {
  b.function<batch_exec, kBatchExec>("A directive over every row of a frame by the batch evaluator kept for the tests.");
});

}  // namespace
}  // namespace tarvo::python::hosttest
