// NumPy arrays copied into columns as a batch. Each array gets storage of its
// own, allocated on the calling thread (a vector's room for a contiguous
// array, a block for a strided one): blocks of a column's size are ones the
// allocator hands out again once a frame is freed, and no worker thread
// allocates, so none grows an allocator arena of its own. The copies then
// run on a few threads when there is enough to copy to pay for them. The
// workers touch no Python object: the arrays are held, and the interpreter
// lock stays with the calling thread, which copies its share and waits, so
// no Python code can change an array meanwhile.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>

#include "core/pages.hpp"
#include "python/coerce.hpp"
#include "python/convert.hpp"
#include "python/host/numpy.hpp"

namespace tarvo::python::convert {
namespace {

using core::Column;
using core::DType;
using host::Ref;

// One array's rows on their way into its storage.
template <class T>
struct Copier {
  const char* p;
  npy_intp stride;
  bool contiguous;
  T* out = nullptr;
  std::vector<T> vec;  // an owned copy's storage, its room reserved by the calling thread

  Copier(const char* p_, npy_intp stride_, bool aligned)
      : p(p_), stride(stride_), contiguous(aligned && stride_ == static_cast<npy_intp>(sizeof(T))) {}
  void rows(size_t r0, size_t r1) {
    if (contiguous) {
      if (r1 > r0) std::memcpy(out + r0, p + static_cast<npy_intp>(r0) * stride, (r1 - r0) * sizeof(T));
      return;
    }
    for (size_t i = r0; i < r1; ++i) std::memcpy(out + i, p + static_cast<npy_intp>(i) * stride, sizeof(T));
  }
};

bool equiv(PyArrayObject* a, PyArray_Descr* want) {
  const bool same = PyArray_EquivTypes(PyArray_DESCR(a), want);
  Py_DECREF(want);
  return same;
}

}  // namespace

struct ArrayBatch::Copy {
  Ref array;
  DType dtype;
  size_t len;
  std::variant<Copier<double>, Copier<float>, Copier<int64_t>, Copier<int32_t>, Copier<uint8_t>> copier;
  bool owned;                         // into a vector of the column's own (contiguous arrays), else into `owner`
  std::shared_ptr<const void> owner;  // the storage the copy goes into
  std::optional<IntRange> range;      // items written rather than copied (no array)
  bool rising = false;                // int64 values, each above the one before (known after the copy)
  Ref descr = Ref();                  // the dtype the array had when taken

  // Python code may have run since the array was taken (a later value's
  // __float__, an index read): its buffer may have moved, so its pointer
  // and stride are read again here, with no Python code before the copy.
  // It still holds at least the rows it had, in the dtype it had.
  host::PyResult<void> retake() {
    if (range) return {};
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    if (PyArray_NDIM(a) != 1 || static_cast<size_t>(PyArray_DIM(a, 0)) < len ||
        !PyArray_EquivTypes(PyArray_DESCR(a), reinterpret_cast<PyArray_Descr*>(descr.get())))
      return host::err(host::Exc::ValueError, "a NumPy array changed its length or dtype while the frame was built");
    const char* p = PyArray_BYTES(a);
    const npy_intp stride = PyArray_STRIDE(a, 0);
    const bool aligned = PyArray_ISALIGNED(a);
    std::visit([&]<class T>(Copier<T>& c) { c = Copier<T>(p, stride, aligned); }, copier);
    owned = contiguous();
    return {};
  }

  size_t bytes() const {
    return std::visit([&](const auto& c) { return len * sizeof(*c.out); }, copier);
  }
  bool contiguous() const {
    return std::visit([](const auto& c) { return c.contiguous; }, copier);
  }
  void rows(size_t r0, size_t r1) {
    std::visit([&](auto& c) { c.rows(r0, std::min(len, r1)); }, copier);
  }
  void place(char* at, std::shared_ptr<const void> storage) {
    std::visit([&](auto& c) { c.out = reinterpret_cast<std::remove_pointer_t<decltype(c.out)>*>(at); }, copier);
    owner = std::move(storage);
  }
  void reserve() {
    std::visit([&](auto& c) { c.vec.reserve(len); }, copier);
  }
  // The whole array, faulted in (on huge pages) and copied; the vector's room
  // is there already, so no thread but the calling one allocates.
  void copy_whole() {
    std::visit(
        [&](auto& c) {
          using T = std::remove_pointer_t<decltype(c.out)>;
          if (owned) {
            core::advise_huge_pages(c.vec.data(), len * sizeof(T), true);
            if constexpr (std::is_same_v<T, int64_t>) {
              if (range) range->append_to(c.vec);
            }
            if (!range) {
              const T* from = reinterpret_cast<const T*>(c.p);
              c.vec.assign(from, from + len);
            }
            c.out = c.vec.data();
          } else {
            core::advise_huge_pages(c.out, len * sizeof(T), true);
            c.rows(0, len);
          }
        },
        copier);
  }
  // The copied rows as a column over its storage.
  Column finish() && {
    return std::visit(
        [&](auto& c) -> Column {
          using T = std::remove_pointer_t<decltype(c.out)>;
          auto buffer = owned ? core::Buffer<T>(std::move(c.vec)) : core::Buffer<T>::foreign(c.out, len, std::move(owner));
          if constexpr (std::is_same_v<T, double>) return Column::F64{std::move(buffer)};
          else if constexpr (std::is_same_v<T, float>) return Column::F32{std::move(buffer)};
          else if constexpr (std::is_same_v<T, int32_t>) return Column::I32{{}, std::move(buffer)};
          else if constexpr (std::is_same_v<T, uint8_t>) return Column::Bool{{}, std::move(buffer)};
          else if (dtype == DType::Datetime) return Column::Datetime{std::move(buffer)};
          else return Column::I64{{}, std::move(buffer)};
        },
        copier);
  }
  // Whether owned int64 values rise throughout (unique index labels without
  // a set), read by the thread that copied them.
  void note_rising() {
    auto* c = std::get_if<Copier<int64_t>>(&copier);
    if (!c || !owned || dtype != DType::I64) return;
    if (range) {
      rising = range->len == 1 || static_cast<int64_t>(range->step) > 0;
      return;
    }
    rising = std::adjacent_find(c->vec.begin(), c->vec.end(), std::greater_equal<>()) == c->vec.end();
  }
  // NumPy bools are bytes: keep them 0 or 1 whatever was stored.
  void normalise_bools() {
    if (auto* b = std::get_if<Copier<uint8_t>>(&copier))
      for (size_t i = 0; i < len; ++i) b->out[i] = b->out[i] != 0;
  }
};

ArrayBatch::ArrayBatch() = default;
ArrayBatch::~ArrayBatch() = default;
ArrayBatch::ArrayBatch(ArrayBatch&&) noexcept = default;

host::PyResult<bool> ArrayBatch::add(PyObject* value, bool any_strides) {
  // NumPy's C API is set up only for an object of an ndarray type: NumPy is then imported already.
  if (!coerce::has_type_named(value, "numpy.ndarray")) return false;
  TRY(host::numpy_api());
  if (!PyArray_Check(value)) return false;
  auto* a = reinterpret_cast<PyArrayObject*>(value);
  if (PyArray_NDIM(a) != 1) return false;
  if (!any_strides && (!PyArray_CheckExact(value) || !PyArray_ISCARRAY_RO(a) || !PyArray_ISNOTSWAPPED(a)))
    return false;
  const auto n = static_cast<size_t>(PyArray_DIM(a, 0));
  const char* p = PyArray_BYTES(a);
  const npy_intp stride = PyArray_STRIDE(a, 0);
  const bool aligned = PyArray_ISALIGNED(a);
  auto take = [&]<class T>(DType dtype, std::type_identity<T>) {
    Copier<T> copier(p, stride, aligned);
    const bool owned = copier.contiguous;
    copies_.push_back(Copy{Ref::borrow(value), dtype, n, std::move(copier), owned, nullptr, std::nullopt});
    copies_.back().descr = Ref::borrow(reinterpret_cast<PyObject*>(PyArray_DESCR(a)));
    return true;
  };
  if (equiv(a, PyArray_DescrFromType(NPY_FLOAT64))) return take(DType::F64, std::type_identity<double>{});
  if (equiv(a, PyArray_DescrFromType(NPY_FLOAT32))) return take(DType::F32, std::type_identity<float>{});
  if (equiv(a, PyArray_DescrFromType(NPY_INT64))) return take(DType::I64, std::type_identity<int64_t>{});
  if (equiv(a, PyArray_DescrFromType(NPY_INT32))) return take(DType::I32, std::type_identity<int32_t>{});
  if (equiv(a, PyArray_DescrFromType(NPY_BOOL))) return take(DType::Bool, std::type_identity<uint8_t>{});
  if (PyArray_DESCR(a)->type_num != NPY_DATETIME) return false;
  Ref text = TRY(host::py_str("M8[ns]"));
  PyArray_Descr* ns = nullptr;
  if (!PyArray_DescrConverter(text.get(), &ns)) return host::python_error();
  if (equiv(a, ns)) return take(DType::Datetime, std::type_identity<int64_t>{});
  return false;
}

void ArrayBatch::add_range(const IntRange& range) {
  copies_.push_back(Copy{Ref(), DType::I64, range.len, Copier<int64_t>(nullptr, sizeof(int64_t), true), true, nullptr,
                         range});
}

host::PyResult<std::optional<IntRange>> int_range(PyObject* value) {
  if (!PyRange_Check(value)) return std::nullopt;
  int64_t bound[3];
  const char* names[3] = {"start", "stop", "step"};
  for (int k = 0; k < 3; ++k) {
    Ref v = TRY(host::new_ref(PyObject_GetAttrString(value, names[k])));
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(v.get(), &overflow);
    if (x == -1 && PyErr_Occurred()) return host::python_error();
    if (overflow != 0) return std::nullopt;
    bound[k] = x;
  }
  const Py_ssize_t n = PyObject_Size(value);
  if (n < 0) return host::python_error();
  if (n == 0) return std::nullopt;
  return IntRange{static_cast<uint64_t>(bound[0]), static_cast<uint64_t>(bound[2]), static_cast<size_t>(n)};
}

host::PyResult<std::vector<Column>> ArrayBatch::run() && {
  constexpr size_t kAlign = 64;
  for (Copy& c : copies_) TRY(c.retake());
  size_t total = 0;
  for (Copy& c : copies_) {
    const size_t bytes = c.bytes();
    total += bytes;
    if (c.owned) {
      c.reserve();
      continue;
    }
    std::shared_ptr<char[]> storage(new (std::align_val_t(kAlign)) char[std::max<size_t>(bytes, kAlign)],
                                    [](char* p) { ::operator delete[](p, std::align_val_t(kAlign)); });
    char* at = storage.get();
    c.place(at, std::move(storage));
  }
  // Contiguous arrays: one job each, for whichever thread takes it.
  std::vector<Copy*> whole;
  std::vector<Copy*> strided;
  for (Copy& c : copies_) (c.contiguous() ? whole : strided).push_back(&c);
  run_jobs(whole.size(), total, [&](size_t i) {
    Copy& c = *whole[i];
    c.copy_whole();
    c.normalise_bools();
    c.note_rising();
  });
  // Strided arrays together, a block of rows at a time: columns that are
  // strided views of one pandas block share cache lines, so each line is read
  // once for all of them rather than once per column.
  size_t longest = 0;
  for (Copy* c : strided) {
    core::advise_huge_pages(c->owner.get(), c->bytes(), true);
    longest = std::max(longest, c->len);
  }
  constexpr size_t kBlock = 8192;
  for (size_t r0 = 0; r0 < longest; r0 += kBlock)
    for (Copy* c : strided)
      if (r0 < c->len) c->rows(r0, r0 + kBlock);
  for (Copy* c : strided) c->normalise_bools();

  std::vector<Column> out;
  out.reserve(copies_.size());
  rising_.clear();
  for (Copy& c : copies_) {
    rising_.push_back(c.rising);
    out.push_back(std::move(c).finish());
  }
  copies_.clear();  // releases the arrays
  return out;
}

host::PyResult<core::Index> index_of_labels(Column labels, bool rising) {
  auto* c = std::get_if<Column::I64>(&labels.data);
  if (!rising || !c || c->validity.present()) return TRY(core::Index::from_column_tz(std::move(labels), core::Tz::naive()));
  core::Index ix = core::Index::i64(std::move(c->values).take());
  ix.sorted_ = 1;
  return ix;
}

void run_jobs(size_t jobs, size_t bytes, const std::function<void(size_t)>& work) {
  constexpr size_t kWorthIt = size_t{4} << 20;  // below this, starting a thread costs more than it saves
  constexpr size_t kMaxThreads = 4;
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = bytes < kWorthIt ? 1 : std::min({jobs, cores, kMaxThreads});
  std::atomic<size_t> next{0};
  std::exception_ptr failed;
  std::mutex failed_lock;
  auto drain = [&] {
    for (size_t i; (i = next.fetch_add(1)) < jobs;) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard hold(failed_lock);
        if (!failed) failed = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(drain);
      } catch (const std::system_error&) {
        break;  // no thread to be had: the calling thread does the rest
      }
    }
    drain();
  }
  if (failed) std::rethrow_exception(failed);
}

}  // namespace tarvo::python::convert
