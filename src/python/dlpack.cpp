// DLPack export of a series: dense numeric and bool columns, CPU only, no
// streams. A consumer that speaks DLPack 1.0 gets a read-only view of the
// column's own storage; an older one always gets a copy, because its record
// has no read-only flag and a writer through it would bypass copy-on-write.
#include <memory>
#include <string>
#include <vector>

#include "core/overloaded.hpp"
#include "python/classes.hpp"
#include "python/dlpack.hpp"
#include "python/series.hpp"

namespace tarvo::python::dlpack {
namespace {

using core::Column;

constexpr const char* kCapsule = "dltensor";
constexpr const char* kCapsuleVersioned = "dltensor_versioned";

// What one exported tensor keeps alive: the storage it points into (the
// column's own buffer for a borrow, a fresh vector for a copy) and its shape.
struct Manager {
  std::shared_ptr<const void> owner;
  int64_t* shape = nullptr;
};

void free_manager(void* ctx) {
  auto* m = static_cast<Manager*>(ctx);
  if (!m) return;
  delete[] m->shape;
  delete m;  // drops the owner reference: the storage goes with its last holder
}

// The deleters a consumer calls (or the capsule destructor, for a tensor
// nobody took). They touch no interpreter state, so any thread may run them.
void deleter(DLManagedTensor* tensor) {
  if (!tensor) return;
  free_manager(tensor->manager_ctx);
  delete tensor;
}

void deleter_versioned(DLManagedTensorVersioned* tensor) {
  if (!tensor) return;
  free_manager(tensor->manager_ctx);
  delete tensor;
}

// A consumer renames the capsule when it takes the tensor and then owns the
// duty to delete it; only an untaken capsule is freed here.
void capsule_destructor(PyObject* capsule) {
  if (!PyCapsule_IsValid(capsule, kCapsule)) return;
  auto* t = static_cast<DLManagedTensor*>(PyCapsule_GetPointer(capsule, kCapsule));
  if (t && t->deleter) t->deleter(t);
}

void capsule_destructor_versioned(PyObject* capsule) {
  if (!PyCapsule_IsValid(capsule, kCapsuleVersioned)) return;
  auto* t = static_cast<DLManagedTensorVersioned*>(PyCapsule_GetPointer(capsule, kCapsuleVersioned));
  if (t && t->deleter) t->deleter(t);
}

// A (major, minor) or (device type, device id) pair of 32-bit integers.
struct I32Pair {
  int32_t first = 0;
  int32_t second = 0;

  static PyResult<I32Pair> from_py(PyObject* o, std::string_view pname) {
    if (!PyTuple_Check(o)) return host::arg_type_error(pname, "tuple", o);
    if (PyTuple_GET_SIZE(o) != 2)
      return host::err(Exc::ValueError, "expected tuple of length 2, but got tuple of length {}", PyTuple_GET_SIZE(o));
    int32_t v[2];
    for (Py_ssize_t i = 0; i < 2; ++i) {
      v[i] = TRY(host::to_i32(PyTuple_GET_ITEM(o, i), pname));
    }
    return I32Pair{v[0], v[1]};
  }
};

struct Exported {
  void* data = nullptr;
  DLDataType dtype{};
  std::shared_ptr<const void> owner;
};

// The column's values: its own storage for a borrow, a fresh vector for a
// copy. str and datetime columns never get here.
template <class T>
Exported values_of(const core::Buffer<T>& values, DLDataType dtype, bool borrow) {
  Exported e;
  e.dtype = dtype;
  if (borrow) {
    e.owner = values.owner();
    e.data = const_cast<T*>(values.data());
  } else {
    auto copy = std::make_shared<std::vector<T>>(values.begin(), values.end());
    e.data = copy->data();
    e.owner = std::move(copy);
  }
  if (values.size() == 0) e.data = nullptr;
  return e;
}

Exported export_values(const Column& c, bool borrow) {
  return std::visit(core::overloaded{
                        [&](const Column::F64& d) { return values_of(d.values, {kDLFloat, 64, 1}, borrow); },
                        [&](const Column::F32& d) { return values_of(d.values, {kDLFloat, 32, 1}, borrow); },
                        [&](const Column::I64& d) { return values_of(d.values, {kDLInt, 64, 1}, borrow); },
                        [&](const Column::I32& d) { return values_of(d.values, {kDLInt, 32, 1}, borrow); },
                        [&](const Column::Bool& d) { return values_of(d.values, {kDLBool, 8, 1}, borrow); },
                        [](const auto&) { return Exported{}; },
                    },
                    c.data);
}

std::string pair_text(int32_t a, int32_t b) { return "(" + std::to_string(a) + ", " + std::to_string(b) + ")"; }

constexpr Sig kDlpack{"__dlpack__",
                      Borrow::Shared,
                      Arg<std::optional<PyObject*>>{"stream"},
                      Arg<std::optional<I32Pair>>{"max_version"},
                      Arg<std::optional<I32Pair>>{"dl_device"},
                      Arg<std::optional<bool>>{"copy"}};
PyResult<Ref> dlpack(SeriesObj& self, std::optional<PyObject*> stream, std::optional<I32Pair> max_version,
                     std::optional<I32Pair> dl_device, std::optional<bool> copy) {
  const bool versioned = max_version && max_version->first >= 1;
  if (dl_device && (dl_device->first != kDLCPU || dl_device->second != 0))
    return host::err(Exc::BufferError, "tarvo exports DLPack on CPU ({}) only; cannot honor device {}",
                     pair_text(kDLCPU, 0), pair_text(dl_device->first, dl_device->second));
  if (stream) return host::err(Exc::BufferError, "tarvo's CPU DLPack export takes no stream (pass stream=None)");
  if (!versioned && copy && !*copy)
    return host::err(Exc::BufferError,
                     "cannot lend a zero-copy DLPack view to a pre-1.0 consumer (no read-only flag); negotiate "
                     "max_version >= (1, 0), or drop copy=False");
  const bool borrow = versioned && !(copy && *copy);

  const Column& c = self.state.column;
  if (c.dtype() == core::DType::Str || c.dtype() == core::DType::Datetime)
    return host::err(Exc::BufferError,
                     "cannot export a {} column via DLPack (only numeric / bool dtypes are supported)",
                     core::dtype_name(c.dtype()));
  if (const core::Validity* v = c.validity(); v && v->present())
    return host::err(Exc::BufferError,
                     "cannot export a column with missing values via DLPack (DLPack has no null mask) \u2014 fill the "
                     "NA first");

  Exported values = export_values(c, borrow);
  auto* manager = new Manager{std::move(values.owner), new int64_t[1]{static_cast<int64_t>(c.len())}};
  const DLTensor tensor{values.data, DLDevice{kDLCPU, 0}, 1, values.dtype, manager->shape, nullptr, 0};

  if (versioned) {
    auto* record = new DLManagedTensorVersioned{DLPackVersion{1, 0}, manager, deleter_versioned,
                                                borrow ? kFlagReadOnly : kFlagIsCopied, tensor};
    PyObject* capsule = PyCapsule_New(record, kCapsuleVersioned, capsule_destructor_versioned);
    if (!capsule) {
      record->deleter(record);
      return host::python_error();
    }
    return Ref::steal(capsule);
  }
  auto* record = new DLManagedTensor{tensor, manager, deleter};
  PyObject* capsule = PyCapsule_New(record, kCapsule, capsule_destructor);
  if (!capsule) {
    record->deleter(record);
    return host::python_error();
  }
  return Ref::steal(capsule);
}

constexpr Sig kDevice{"__dlpack_device__", Borrow::Shared};
PyResult<Ref> dlpack_device(SeriesObj&) { return host::new_ref(Py_BuildValue("(ii)", kDLCPU, 0)); }

const host::Block block(cls::Series, [](host::BlockDef& b) {
  b.method<dlpack, kDlpack>(
      "DLPack export for `np.from_dlpack(s)` and `torch.from_dlpack(s)`, borrowing a dense numeric or bool\n"
      "column. A consumer that negotiates DLPack 1.0 or later through `max_version` gets a read-only view; an\n"
      "older consumer gets an independent copy (it has no read-only flag, so a shared borrow could bypass\n"
      "copy-on-write). `copy=True` forces a writable copy. A non-CPU `dl_device` or a `stream` is refused\n"
      "with BufferError, as is a missing value in an int or bool column, or a str or datetime column.");
  b.method<dlpack_device, kDevice>("DLPack device: always CPU (`kDLCPU`, device 0).");
});

}  // namespace
}  // namespace tarvo::python::dlpack
