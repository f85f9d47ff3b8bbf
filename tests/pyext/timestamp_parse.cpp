// Instants and lookup keys read from Python values, as the frame layers read them.
#include "core/index.hpp"
#include "core/tz.hpp"
#include "hosttest.hpp"
#include "python/classes.hpp"
#include "python/scalar.hpp"
#include "python/timestamp_parse.hpp"

namespace tarvo::python::hosttest {
namespace {

using host::Arg;
using host::Exc;
using host::PyResult;
using host::Ref;
using host::Sig;

PyResult<core::Tz> zone(std::optional<std::string_view> name) {
  if (!name) return core::Tz::naive();
  return core::Tz::parse(*name);
}

constexpr Sig kParseTs{"parse_ts", Arg<PyObject*>{"value"}, Arg<std::optional<std::string_view>>{"tz"}};
PyResult<Ref> parse_ts(PyObject* value, std::optional<std::string_view> tz) {
  return host::py_int(TRY(convert::parse_ts_in_tz(value, TRY(zone(tz)))));
}

// kind: "range", "int64", "datetime" (in `tz`) or "str"; the index holds no labels.
constexpr Sig kParseLabel{"parse_label", Arg<PyObject*>{"label"}, Arg<std::string_view>{"kind"},
                          Arg<std::optional<std::string_view>>{"tz"}};
PyResult<Ref> parse_label(PyObject* label, std::string_view kind, std::optional<std::string_view> tz) {
  core::IndexKind k;
  if (kind == "range") k.data = core::IndexKind::Range{0};
  else if (kind == "int64") k.data = core::IndexKind::I64{};
  else if (kind == "datetime") k.data = core::IndexKind::Datetime{{}, TRY(zone(tz))};
  else if (kind == "str") k.data = core::IndexKind::Str{};
  else return host::err(Exc::ValueError, "unknown kind {}", kind);
  const core::Label l = TRY(scalar::parse_label(label, k));
  if (const auto* i = std::get_if<int64_t>(&l)) return host::py_int(*i);
  return host::py_str(std::get<std::string>(l));
}

// This extension's own Timestamp class: instances of tarvo_native's are of
// another type object and read as foreign values here.
constexpr Sig kTimestampType{"timestamp_type"};
PyResult<Ref> timestamp_type() {
  return Ref::borrow(reinterpret_cast<PyObject*>(TRY(cls::Timestamp.type())));
}

const host::Block block(Functions, [](host::BlockDef& b) {
  b.function<timestamp_type, kTimestampType>("The Timestamp class as built in this extension.");
  b.function<parse_ts, kParseTs>("convert::parse_ts_in_tz of a value in a zone (None: naive).");
  b.function<parse_label, kParseLabel>("scalar::parse_label of a label for an index kind.");
});

}  // namespace
}  // namespace tarvo::python::hosttest
