#pragma once
// Typed value storage shared between column copies.
//
// Owned form: a vector in a shared cell; clones add a reference and a writer
// copies first unless it holds the only reference (copy on first write).
// Foreign form: a read-only region kept alive by a type-erased owner (an
// imported Arrow array); it is never written, only copied away on a write.
//
// Either form lives in one shared cell, which can also keep values derived
// from the elements (an export's null bitmap, say): since shared storage is
// never written, clones may reuse them, and a write by the sole holder drops
// them before any element changes. A large owned vector goes back to the
// vector pool when its last holder (exports included) lets go, so that the
// next fresh column can reuse its pages.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "core/vector_pool.hpp"

namespace tarvo::core {

template <class T>
class Buffer {
 public:
  Buffer() : cell_(new_cell()) {}
  explicit Buffer(std::vector<T> values) : cell_(new_cell()) { cell_->vec = std::move(values); }

  // The caller guarantees that [ptr, ptr + len) stays valid and unchanged for
  // as long as `owner` lives.
  static Buffer foreign(const T* ptr, size_t len, std::shared_ptr<const void> owner) {
    Buffer b;
    b.cell_->foreign = true;
    b.cell_->ptr = ptr;
    b.cell_->len = len;
    b.cell_->owner = std::move(owner);
    return b;
  }

  // A moved-from buffer has no cell and reads as empty.
  const T* data() const {
    const Cell* c = cell_.get();
    return !c ? nullptr : c->foreign ? c->ptr : c->vec.data();
  }
  size_t size() const {
    const Cell* c = cell_.get();
    return !c ? 0 : c->foreign ? c->len : c->vec.size();
  }
  // Inlined: a live bar's refresh takes several views.
  [[gnu::always_inline]] std::span<const T> view() const {
    const Cell* c = cell_.get();
    if (!c) return {};
    return c->foreign ? std::span<const T>(c->ptr, c->len) : std::span<const T>(c->vec);
  }
  const T& operator[](size_t i) const { return data()[i]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }

  bool is_foreign() const { return !cell_ || cell_->foreign; }
  // True when a write through make_mut would not copy.
  bool is_unique() const { return cell_ && !cell_->foreign && cell_.use_count() == 1; }

  // Mutable access to this buffer's own vector: copies the elements first
  // when the storage is foreign or another holder shares it. In place, the
  // derived values go first: the caller is about to change the elements.
  std::vector<T>& make_mut() {
    if (is_foreign() || cell_.use_count() > 1) return copy_out();
    if (!cell_->derived.empty()) cell_->derived.clear();
    return cell_->vec;
  }

  // The values as a vector of the caller's own: moved out when this buffer
  // holds the only reference to its storage, copied otherwise.
  std::vector<T> take() && {
    if (is_unique()) {
      cell_->derived.clear();
      return std::move(cell_->vec);
    }
    return std::vector<T>(begin(), end());
  }

  // A handle that keeps the current storage alive and unchanged: while it is
  // held, a write through make_mut copies first.
  std::shared_ptr<const void> owner() const {
    if (!cell_) return nullptr;
    if (cell_->foreign) return cell_->owner;
    return std::shared_ptr<const void>(cell_);
  }

  // The value kept with these elements under `key` (the address of
  // something of the deriving code's own), or null when none is kept. Shared
  // by every clone; dropped by the next write. The value must not hold this
  // buffer's storage, or the two would keep each other alive.
  std::shared_ptr<const void> derived(const void* key) const {
    if (cell_)
      for (const Derived& d : cell_->derived)
        if (d.key == key) return d.value;
    return nullptr;
  }
  // Keeps `value` under `key`, replacing what was kept under it.
  void keep_derived(const void* key, std::shared_ptr<const void> value) const {
    if (!cell_) return;
    for (Derived& d : cell_->derived)
      if (d.key == key) {
        d.value = std::move(value);
        return;
      }
    cell_->derived.push_back(Derived{key, std::move(value)});
  }

 private:
  struct Derived {
    const void* key;
    std::shared_ptr<const void> value;
  };
  // make_mut's copy, out of line: a writer mostly holds its storage alone.
  [[gnu::noinline]] std::vector<T>& copy_out() {
    auto c = new_cell();
    c->vec = copy_of(data(), size());
    cell_ = std::move(c);  // a foreign cell releases its owner with it
    return cell_->vec;
  }
  static std::vector<T> copy_of(const T* p, size_t n) {
    std::vector<T> out = reserved_vector<T>(n);
    out.insert(out.end(), p, p + n);
    return out;
  }

  struct Cell {
    // Provided, so a new cell sets its members one by one rather than being
    // zeroed whole first (a string store that costs a small column dearly).
    Cell() {}  // NOLINT(modernize-use-equals-default)
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;
    ~Cell() {
      if (!foreign && pool_detail::keeps(vec.capacity() * sizeof(T))) try {
          recycle_vector(new std::vector<T>(std::move(vec)));
        } catch (...) {  // no room for the handle: the vector is freed as usual
        }
    }
    std::vector<T> vec;  // owned form
    bool foreign = false;
    const T* ptr = nullptr;  // foreign form: the region and its owner
    size_t len = 0;
    std::shared_ptr<const void> owner;
    // Not synchronised, like the rest of the core: one caller at a time
    // (the Python layer's callers hold the interpreter lock).
    std::vector<Derived> derived;  // a few keys at most
  };

  // Cells with their counts, of one size: the last few a thread freed are
  // kept for its next buffers (a live loop makes and drops a view of a
  // column per read). The list itself has no destructor, which would cost a
  // check on every use: the first cell kept arms a closer that frees the
  // list as the thread ends.
  template <class U>
  struct Recycled {
    using value_type = U;
    Recycled() = default;
    template <class V>
    Recycled(const Recycled<V>&) noexcept {}
    template <class V>
    bool operator==(const Recycled<V>&) const noexcept {
      return true;
    }
    static constexpr size_t kKept = 16;
    // count: the blocks held, or one of the two states below, which both
    // read as empty and as full through the tests of an open list.
    static constexpr size_t kUnarmed = kKept + 1;  // no closer yet
    static constexpr size_t kClosed = SIZE_MAX;    // the thread is ending
    struct Kept {
      void* blocks[kKept];
      size_t count;
    };
    static Kept& kept() {
      thread_local constinit Kept list{{}, kUnarmed};
      return list;
    }
    // Frees the list when the thread ends. Other objects of the thread,
    // destroyed in any order with this one, may free cells after that:
    // those go to the heap.
    struct Closer {
      Kept* list;
      ~Closer() {
        const size_t n = list->count;
        list->count = kClosed;
        for (size_t i = 0; i < n; ++i) ::operator delete(list->blocks[i]);
      }
    };
    static_assert(alignof(U) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    U* allocate(size_t n) {
      // count - 1 is past the list's size when it is empty, unarmed or closed.
      if (n == 1)
        if (Kept& k = kept(); k.count - 1 < kKept) return static_cast<U*>(k.blocks[--k.count]);
      return static_cast<U*>(::operator new(n * sizeof(U)));
    }
    void deallocate(U* p, size_t n) noexcept {
      if (n == 1)
        if (Kept& k = kept(); k.count < kKept) {
          k.blocks[k.count++] = p;
          return;
        }
      release(p, n);
    }
    // A cell the list does not take at once: the thread's first (which arms
    // the closer), or one past a full or closed list.
    [[gnu::noinline]] static void release(U* p, size_t n) noexcept {
      if (n == 1)
        if (Kept& k = kept(); k.count == kUnarmed) try {
            thread_local Closer closer{&k};
            k.blocks[0] = p;
            k.count = 1;
            return;
          } catch (...) {  // no room to register it: nothing is kept
          }
      ::operator delete(p);
    }
  };
  static std::shared_ptr<Cell> new_cell() { return std::allocate_shared<Cell>(Recycled<Cell>{}); }

  std::shared_ptr<Cell> cell_;
};

}  // namespace tarvo::core
