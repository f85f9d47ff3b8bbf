#pragma once
// Borrow counters on mutable state: shared for reads, exclusive for writes,
// held by a guard for the length of a call. Python code that runs during the
// call (`__float__`, `__index__`, iteration, a callback) cannot then modify or
// free what the call works on.
//
// The receiver's borrow is declared with the method (Borrow::Shared or
// Borrow::Exclusive, see class.hpp) and taken by the trampoline, which raises
// RuntimeError when it is refused. Any other object is borrowed in the body:
//
//   if (auto g = other->try_borrow())   // operand: report, don't raise
//     ...                               // e.g. a binary slot returns NotImplemented
#include <cstdint>
#include <optional>
#include <utility>

#include "python/host/error.hpp"

namespace tarvo::python::host {

class BorrowFlag {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (flag_) flag_->release();
    }

   private:
    friend class BorrowFlag;
    explicit Guard(BorrowFlag* f) : flag_(f) {}
    BorrowFlag* flag_;
  };

  std::optional<Guard> try_shared() {
    if (count_ < 0) return std::nullopt;
    ++count_;
    return Guard(this);
  }
  std::optional<Guard> try_exclusive() {
    if (count_ != 0) return std::nullopt;
    count_ = -1;
    return Guard(this);
  }
  PyResult<Guard> shared() {
    if (count_ < 0) return err(Exc::RuntimeError, "Already mutably borrowed");
    ++count_;
    return Guard(this);
  }
  PyResult<Guard> exclusive() {
    if (count_ < 0) return err(Exc::RuntimeError, "Already mutably borrowed");
    if (count_ > 0) return err(Exc::RuntimeError, "Already borrowed");
    count_ = -1;
    return Guard(this);
  }
  bool borrowed() const { return count_ != 0; }

 private:
  void release() { count_ = count_ < 0 ? 0 : count_ - 1; }
  int32_t count_ = 0;  // > 0 shared holders, -1 exclusively held
};

}  // namespace tarvo::python::host
