#pragma once
// Typed value storage shared between column copies.
//
// Owned form: a vector in a shared cell; clones add a reference and a writer
// copies first unless it holds the only reference (copy on first write).
// Foreign form: a read-only region kept alive by a type-erased owner (an
// imported Arrow array); it is never written, only copied away on a write.
// A large owned vector goes back to the vector pool when its last holder
// lets go, so that the next fresh column can reuse its pages.
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/vector_pool.hpp"

namespace tarvo::core {

template <class T>
class Buffer {
 public:
  Buffer() : vec_(std::make_shared<std::vector<T>>()) {}
  explicit Buffer(std::vector<T> values) : vec_(hold(std::move(values))) {}

  // The caller guarantees that [ptr, ptr + len) stays valid and unchanged for
  // as long as `owner` lives.
  static Buffer foreign(const T* ptr, size_t len, std::shared_ptr<const void> owner) {
    Buffer b{Foreign{}};
    b.ptr_ = ptr;
    b.len_ = len;
    b.owner_ = std::move(owner);
    return b;
  }

  const T* data() const { return vec_ ? vec_->data() : ptr_; }
  size_t size() const { return vec_ ? vec_->size() : len_; }
  std::span<const T> view() const { return {data(), size()}; }
  const T& operator[](size_t i) const { return data()[i]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }

  bool is_foreign() const { return !vec_; }
  // True when a write through make_mut would not copy.
  bool is_unique() const { return vec_ && vec_.use_count() == 1; }

  // Mutable access to this buffer's own vector: copies the elements first
  // when the storage is foreign or another holder shares it.
  std::vector<T>& make_mut() {
    if (!vec_) {
      vec_ = hold(copy_of(ptr_, len_));
      ptr_ = nullptr;
      len_ = 0;
      owner_.reset();
    } else if (vec_.use_count() > 1) {
      vec_ = hold(copy_of(vec_->data(), vec_->size()));
    }
    return *vec_;
  }

  // A handle that keeps the current storage alive and unchanged: while it is
  // held, a write through make_mut copies first.
  std::shared_ptr<const void> owner() const {
    if (vec_) return std::shared_ptr<const void>(vec_);
    return owner_;
  }

 private:
  // No storage yet: a foreign view allocates no vector of its own.
  struct Foreign {};
  explicit Buffer(Foreign) {}

  static std::shared_ptr<std::vector<T>> hold(std::vector<T> values) {
    if (!pool_detail::keeps(values.capacity() * sizeof(T))) return std::make_shared<std::vector<T>>(std::move(values));
    return std::shared_ptr<std::vector<T>>(new std::vector<T>(std::move(values)),
                                           [](std::vector<T>* v) { recycle_vector(v); });
  }
  static std::vector<T> copy_of(const T* p, size_t n) {
    std::vector<T> out = reserved_vector<T>(n);
    out.insert(out.end(), p, p + n);
    return out;
  }

  std::shared_ptr<std::vector<T>> vec_;
  const T* ptr_ = nullptr;
  size_t len_ = 0;
  std::shared_ptr<const void> owner_;
};

}  // namespace tarvo::core
