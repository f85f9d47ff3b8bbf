// Arrow capsules under observation: counts every release callback that a
// consumer calls on our exported structures (and on the arrays a stream
// hands out), and reports where a series' column keeps its values, so tests
// can show lending and borrowing by address; and frames without columns.
#include <cstdint>
#include <cstring>
#include <map>
#include <variant>

#include "arrow/abi.hpp"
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
namespace abi = tarvo::arrow;

struct Counts {
  int64_t releases = 0;        // the structure's own release
  int64_t batches_out = 0;     // arrays a stream's get_next handed out
  int64_t batch_releases = 0;  // releases of those arrays
};

// Tokens are never reused: a late release still finds its record.
std::map<int64_t, Counts>& counts() {
  static auto* m = new std::map<int64_t, Counts>();
  return *m;
}
int64_t next_token = 1;

// The original structure moved into a record of ours; the copy left in the
// capsule forwards to it and counts its release.
template <class S>
struct Wrapped {
  S inner;
  int64_t token;
  bool batch;  // an array yielded by a stream
};

template <class S>
void counting_release(S* s) {
  auto* w = static_cast<Wrapped<S>*>(s->private_data);
  if (w->inner.release) w->inner.release(&w->inner);
  Counts& c = counts()[w->token];
  (w->batch ? c.batch_releases : c.releases) += 1;
  delete w;
  s->release = nullptr;
  s->private_data = nullptr;
}

template <class S>
void wrap(S* s, int64_t token, bool batch = false) {
  auto* w = new Wrapped<S>{*s, token, batch};
  s->private_data = w;
  s->release = counting_release<S>;
}

abi::ArrowArrayStream& inner(abi::ArrowArrayStream* s) {
  return static_cast<Wrapped<abi::ArrowArrayStream>*>(s->private_data)->inner;
}
int stream_schema(abi::ArrowArrayStream* s, abi::ArrowSchema* out) { return inner(s).get_schema(&inner(s), out); }
int stream_next(abi::ArrowArrayStream* s, abi::ArrowArray* out) {
  int rc = inner(s).get_next(&inner(s), out);
  if (rc == 0 && out->release) {
    auto* w = static_cast<Wrapped<abi::ArrowArrayStream>*>(s->private_data);
    counts()[w->token].batches_out += 1;
    wrap(out, w->token, true);
  }
  return rc;
}
const char* stream_error(abi::ArrowArrayStream* s) { return inner(s).get_last_error(&inner(s)); }

constexpr Sig kCount{"arrow_count_releases", Arg<PyObject*>{"capsule"}};
PyResult<Ref> count_releases(PyObject* capsule) {
  const char* name = PyCapsule_GetName(capsule);
  if (!name) return host::err(Exc::TypeError, "expected a named capsule");
  void* p = PyCapsule_GetPointer(capsule, name);
  if (!p) return host::python_error();
  int64_t token = next_token++;
  counts()[token];
  std::string_view n = name;
  if (n == "arrow_schema") {
    auto* s = static_cast<abi::ArrowSchema*>(p);
    if (s->release) wrap(s, token);
  } else if (n == "arrow_array") {
    auto* a = static_cast<abi::ArrowArray*>(p);
    if (a->release) wrap(a, token);
  } else if (n == "arrow_array_stream") {
    auto* s = static_cast<abi::ArrowArrayStream*>(p);
    if (s->release) {
      wrap(s, token);
      s->get_schema = stream_schema;
      s->get_next = stream_next;
      s->get_last_error = stream_error;
    }
  } else {
    return host::err(Exc::ValueError, "not an Arrow capsule");
  }
  return host::py_int(token);
}

constexpr Sig kReleases{"arrow_releases", Arg<int64_t>{"token"}};
PyResult<Ref> releases(int64_t token) {
  const Counts& c = counts()[token];
  return host::new_ref(Py_BuildValue("(LLL)", static_cast<long long>(c.releases),
                                     static_cast<long long>(c.batches_out), static_cast<long long>(c.batch_releases)));
}

PyResult<Ref> address_of(const void* p) { return host::py_uint(reinterpret_cast<uintptr_t>(p)); }

// (foreign, address of the values) for a series of this extension; a str
// column gives (foreign, offsets address, bytes address).
constexpr Sig kColumnBuffers{"column_buffers", Arg<SeriesArg>{"s"}};
PyResult<Ref> column_buffers(SeriesArg s) {
  const core::Column& c = s.obj->state.column;
  if (const auto* str = std::get_if<core::Column::Str>(&c.data)) {
    Ref offs = TRY(address_of(str->values.offsets.data()));
    Ref bytes = TRY(address_of(str->values.bytes.data()));
    return host::new_ref(Py_BuildValue("(ONN)", str->values.offsets.is_foreign() ? Py_True : Py_False,
                                       offs.release(), bytes.release()));
  }
  return std::visit(
      [](const auto& v) -> PyResult<Ref> {
        if constexpr (requires { v.values.is_foreign(); }) {
          Ref addr = TRY(address_of(v.values.data()));
          return host::new_ref(Py_BuildValue("(ON)", v.values.is_foreign() ? Py_True : Py_False, addr.release()));
        } else {
          return host::err(Exc::TypeError, "unexpected column");
        }
      },
      c.data);
}

// A frame of `height` rows and no columns (its height held by its index).
constexpr Sig kNoColumns{"frame_without_columns", Arg<int64_t>{"height"}};
PyResult<Ref> frame_without_columns(int64_t height) {
  if (height < 0) return host::err(Exc::ValueError, "height must be >= 0");
  return PyDataFrame::wrap(core::DataFrame().same_schema({}, core::Index::range(static_cast<size_t>(height))));
}

const host::Block block(Functions, [](host::BlockDef& b) {
  b.function<count_releases, kCount>("Count the release callbacks of the structure inside an Arrow capsule.");
  b.function<releases, kReleases>("(releases, batches handed out, batch releases) counted for a token.");
  b.function<column_buffers, kColumnBuffers>("Whether a series' values are foreign, and their addresses.");
  b.function<frame_without_columns, kNoColumns>("A frame of `height` rows and no columns.");
});

}  // namespace
}  // namespace tarvo::python::hosttest
