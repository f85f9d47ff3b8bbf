// Objects no Python method makes yet, for the rendering tests: a frame whose
// index carries a name or that holds an alias, and a series under another
// name (or none).
#include "hosttest.hpp"
#include "python/frame.hpp"
#include "python/series.hpp"

namespace tarvo::python::hosttest {
namespace {

using host::Arg;
using host::Exc;
using host::PyResult;
using host::Ref;
using host::Sig;

// Names df's index in place (None removes the name); columns, window and
// records stay.
constexpr Sig kNameIndex{"name_index", Arg<PyObject*>{"df"}, Arg<std::optional<std::string_view>>{"name"}};
PyResult<Ref> name_index(PyObject* df, std::optional<std::string_view> name) {
  FrameObj* f = as_frame(df);
  if (!f) return host::err(Exc::TypeError, "expected this extension's DataFrame");
  auto g = TRY(f->borrow_mut());
  core::DataFrame& frame = f->state.frame;
  core::Index index = frame.index();
  index.name = name ? std::optional<std::string>(*name) : std::nullopt;
  core::DataFrame renamed = frame.same_schema(frame.columns(), std::move(index));
  for (const auto& [alias, source] : frame.aliases()) renamed.set_alias(alias, source);
  for (const auto& [key, record] : frame.computed()) renamed.set_computed(key, record);
  frame = std::move(renamed);
  return host::none();
}

// `as_name` resolves to `src_name` in df, as DataFrame.alias records it.
constexpr Sig kAlias{"set_alias", Arg<PyObject*>{"df"}, Arg<std::string_view>{"as_name"},
                     Arg<std::string_view>{"src_name"}};
PyResult<Ref> set_alias(PyObject* df, std::string_view as_name, std::string_view src_name) {
  FrameObj* f = as_frame(df);
  if (!f) return host::err(Exc::TypeError, "expected this extension's DataFrame");
  auto g = TRY(f->borrow_mut());
  f->state.frame.set_alias(std::string(as_name), std::string(src_name));
  return host::none();
}

// The same column and index under another name, or unnamed.
constexpr Sig kRenamed{"renamed", Arg<SeriesArg>{"s"}, Arg<std::optional<std::string_view>>{"name"}};
PyResult<Ref> renamed(SeriesArg s, std::optional<std::string_view> name) {
  const PySeries& src = s.obj->state;
  return PySeries::make(src.column, name ? std::optional<std::string>(*name) : std::nullopt, src.index);
}

const host::Block block(Functions, [](host::BlockDef& b) {
  b.function<name_index, kNameIndex>("Give a frame's index a name, in place.");
  b.function<set_alias, kAlias>("Make one name stand for a column of a frame.");
  b.function<renamed, kRenamed>("A series under another name.");
});

}  // namespace
}  // namespace tarvo::python::hosttest
