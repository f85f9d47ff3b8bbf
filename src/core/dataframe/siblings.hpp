#pragma once
// The lines a combined sweep computed beside the one that was read: kept aside
// by the frame until they are read, never shown as columns, and dropped on
// any change to the frame. A copy of a frame starts without them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/column.hpp"
#include "core/dataframe/computed.hpp"

namespace tarvo::core::dataframe {

struct SiblingLine {
  std::string name;  // the canonical text a read of the line names
  Column column;
  ComputedMeta record;
};

// The lines one sweep gave beside the line read.
struct SiblingMemo {
  std::string owner;  // the record whose sweep made them: they go with it
  uint64_t height = 0;
  std::vector<SiblingLine> lines;
};

// Held by one frame only: a copy is empty, a move takes it along.
class SiblingSlot {
 public:
  SiblingSlot() = default;
  SiblingSlot(const SiblingSlot&) {}
  SiblingSlot& operator=(const SiblingSlot&) {
    memos_.reset();
    return *this;
  }
  SiblingSlot(SiblingSlot&&) noexcept = default;
  SiblingSlot& operator=(SiblingSlot&&) noexcept = default;
  ~SiblingSlot() = default;

  // The sweeps' lines, oldest sweep first; null when none is kept.
  std::unique_ptr<std::vector<SiblingMemo>>& get() { return memos_; }
  const std::vector<SiblingMemo>* peek() const { return memos_.get(); }
  void reset() { memos_.reset(); }

 private:
  std::unique_ptr<std::vector<SiblingMemo>> memos_;
};

}  // namespace tarvo::core::dataframe
