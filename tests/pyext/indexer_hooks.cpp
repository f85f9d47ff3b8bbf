// The cached-column records of a frame, read and planted, so writes can be
// checked for the records they remove and reset.
#include "hosttest.hpp"
#include "python/frame.hpp"
#include "python/frame_index.hpp"
#include "python/series.hpp"

namespace tarvo::python::hosttest {
namespace {

using host::Arg;
using host::Exc;
using host::PyResult;
using host::Ref;
using host::Sig;

PyResult<FrameObj*> frame_of(PyObject* o) {
  FrameObj* f = as_frame(o);
  if (!f) return host::err(Exc::TypeError, "expected this extension's DataFrame");
  return f;
}

// {name: (rows covered, has a resume state)} in the cache's order.
constexpr Sig kRecords{"records", Arg<PyObject*>{"df"}};
PyResult<Ref> records(PyObject* df) {
  FrameObj* f = TRY(frame_of(df));
  Ref out = TRY(host::new_ref(PyDict_New()));
  for (const auto& [name, rec] : f->state.frame.computed()) {
    Ref v = TRY(host::new_ref(Py_BuildValue("(KO)", static_cast<unsigned long long>(rec.rows),
                                            rec.state ? Py_True : Py_False)));
    if (PyDict_SetItemString(out.get(), name.c_str(), v.get()) < 0) return host::python_error();
  }
  return out;
}

// A current record (every physical row covered, a resume state) for `name`.
constexpr Sig kPlant{"plant_record", Arg<PyObject*>{"df"}, Arg<std::string_view>{"name"}};
PyResult<Ref> plant_record(PyObject* df, std::string_view name) {
  FrameObj* f = TRY(frame_of(df));
  auto g = TRY(f->borrow_mut());
  const size_t h = f->state.frame.height();
  f->state.frame.set_computed(std::string(name), core::ComputedMeta{std::string(name), std::vector<double>{1.0}, 0, h, 0});
  return host::none();
}

// Column `name` over every physical row, the warm-up margin included.
constexpr Sig kPhysical{"physical", Arg<PyObject*>{"df"}, Arg<std::string_view>{"name"}};
PyResult<Ref> physical(PyObject* df, std::string_view name) {
  FrameObj* f = TRY(frame_of(df));
  const core::Column* c = TRY(f->state.frame.column(name));
  return PySeries::make(c->clone(), std::string(name), f->state.frame.shared_index());
}

// frame_index::scatter_scalar of a series' column at `rows`, as a new series.
constexpr Sig kScatter{"scatter_scalar", Arg<SeriesArg>{"s"}, Arg<PyObject*>{"rows"}, Arg<PyObject*>{"value"}};
PyResult<Ref> scatter_scalar(SeriesArg s, PyObject* rows, PyObject* value) {
  std::vector<size_t> at;
  Ref seq = TRY(host::new_ref(PySequence_List(rows)));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(seq.get()); ++i) {
    const int64_t r = TRY(host::to_i64(PyList_GET_ITEM(seq.get(), i), "rows"));
    if (r < 0 || static_cast<size_t>(r) >= s.obj->state.len()) return host::err(Exc::IndexError, "row out of range");
    at.push_back(static_cast<size_t>(r));
  }
  return s.obj->state.with_column(TRY(frame_index::scatter_scalar(s.obj->state.column, at, value)));
}

const host::Block block(Functions, [](host::BlockDef& b) {
  b.function<records, kRecords>("A frame's cached-column records: {name: (rows, has_state)}.");
  b.function<plant_record, kPlant>("Record column `name` as a current cached directive column.");
  b.function<physical, kPhysical>("A column over every physical row.");
  b.function<scatter_scalar, kScatter>("A scalar written at rows of a copy of a series.");
});

}  // namespace
}  // namespace tarvo::python::hosttest
