#pragma once
// The record kept beside each cached directive column of a frame.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/dataframe/ordered_map.hpp"

namespace tarvo::core::dataframe {

// What one node of a cached directive's tree carries from one refresh to the
// next: its kernel's state after the last row it took in (opaque: only the
// kernel reads it) and the last rows of its inputs that it reads again.
struct NodeState {
  std::vector<double> carry;
  std::vector<double> tail;
  bool operator==(const NodeState&) const = default;
};

// The resume state of a cached directive: one NodeState per node of its
// tree, in the order the refresh walks them. It stands after the first
// `rows - held` rows of the column; the `held` rows after them (the forming
// row of a time-framed frame) are computed again by the next refresh.
struct TreeState {
  std::vector<NodeState> nodes;
  uint64_t held = 0;

  TreeState() = default;
  // A one-node tree whose kernel carries `carry`.
  // (Not from a list, which would copy the carry.)
  TreeState(std::vector<double> carry) : nodes(1) { nodes[0].carry = std::move(carry); }  // NOLINT: implicit by design
  bool operator==(const TreeState&) const = default;
};

// A state a record stood at: its nodes' states before row `row` of the
// frame, no row held. Its nodes over the frame's columns read the rows
// before it from the frame.
struct Mark {
  uint64_t row = 0;
  std::shared_ptr<const TreeState> state;
  bool operator==(const Mark&) const = default;
};

// A tree state as floats (a record's recent states), the one description of
// that layout: the node count, then for each node its carry's and tail's
// lengths and their floats.
size_t flat_size(const TreeState& state);
void flatten(const TreeState& state, double* out);
// A state of one node with no rows kept, as the live case keeps it.
inline size_t flat_size_one(size_t carry) { return 3 + carry; }
inline void flatten_one(std::span<const double> carry, double* out) {
  out[0] = 1.0;
  out[1] = static_cast<double>(carry.size());
  out[2] = 0.0;
  std::copy(carry.begin(), carry.end(), out + 3);
}
// Calls node(carry, tail) for each node of `floats` in order; false where
// they are not a state's layout (lengths read back are checked before they
// size anything).
template <class Node>
bool read_flat(std::span<const double> floats, Node&& node) {
  auto length = [&](size_t at, size_t left) -> std::optional<size_t> {
    const double v = floats[at];
    if (!(v >= 0.0) || v > static_cast<double>(left) || v != std::floor(v)) return std::nullopt;
    return static_cast<size_t>(v);
  };
  if (floats.empty()) return false;
  const auto nodes = length(0, floats.size());
  if (!nodes) return false;
  size_t at = 1;
  for (size_t i = 0; i < *nodes; ++i) {
    if (floats.size() - at < 2) return false;
    const auto carry = length(at, floats.size() - at - 2);
    if (!carry) return false;
    const auto tail = length(at + 1, floats.size() - at - 2 - *carry);
    if (!tail) return false;
    at += 2;
    node(floats.subspan(at, *carry), floats.subspan(at + *carry, *tail));
    at += *carry + *tail;
  }
  return at == floats.size();
}
// The state `floats` hold (held 0); none where they are not one.
std::optional<TreeState> unflatten(std::span<const double> floats);

// What a record keeps of its history beside its state, so that a cut of the
// frame goes on from it walking only rows near the cut:
//   base    the state before row 0, where rows were cut from the front of
//           the history (origin > 0): its nodes keep the rows before row 0
//           that they read again. None where the history starts at row 0.
//   marks   states at rows of the frame, ascending: left by a first read
//           near the frame's end (where its run hands out none along its
//           rows), by a cut's walk over many rows and by refreshes
//   trail   the states a first read kept along the whole frame, where its
//           run hands them out in its pass: as floats, in one block
//   lines   the same of each such line of a directive of several steps, by
//           step: while the frame's rows start at row 0, a cut forms the
//           directive's state from them (a slice or a trim keeps none)
//   recent  the states the last refreshes went on from, kept once a cut of
//           the frame has looked for one (ComputedMeta::recording): a live
//           loop that never cuts pays nothing for them
// A History is shared by the copies of a record (a copied frame, a frame
// clone) and never written while shared: every write goes through the
// record that owns it (own_history), which takes its own copy first. A walk
// that finds states on a record it only reads hands them back to its
// caller, which keeps them where it owns the record; a cut, a read of its
// frame, keeps them as a cache would (keep_found).
struct History {
  // A walk over many rows leaves a state every kMarkEvery rows, and keeps
  // the state it ends at once it walked at least kMarkedAfter rows.
  static constexpr uint64_t kMarkEvery = 1024;
  static constexpr size_t kMarkedAfter = 64;
  // The recent states' ring: kStates entries, fewer where they are wide, in
  // at most kFloats floats.
  static constexpr size_t kStates = 128;
  static constexpr size_t kFloats = size_t{1} << 14;

  // The states a record's last refreshes went on from, oldest first, as
  // floats in one ring of equal-sized entries: a refresh copies the state it
  // goes on from in, a few cache lines apart from the last.
  class RecentStates {
   public:
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ != 0 && count_ == rows_.size(); }
    // The k-th oldest entry: the row it stands before, and its floats.
    uint64_t row(size_t k) const { return rows_[at(k)]; }
    std::span<const double> floats(size_t k) const { return {floats_.data() + at(k) * width_, width_}; }
    // Room for the next entry, `width` floats (the oldest's once full). A
    // width other than the entries' starts the ring again.
    double* next(size_t width) {
      if (width != width_ || rows_.empty()) {
        width_ = width;
        rows_.assign(std::clamp<size_t>(kFloats / std::max<size_t>(width, 1), 4, kStates), 0);
        floats_.assign(rows_.size() * width, 0.0);
        first_ = count_ = 0;
      }
      return floats_.data() + at(count_ == rows_.size() ? 0 : count_) * width_;
    }
    // next() becomes the newest entry, standing before row `row`; the oldest
    // leaves a full ring.
    void push(uint64_t row) {
      if (count_ == rows_.size()) {
        rows_[first_] = row;
        if (++first_ == rows_.size()) first_ = 0;
      } else {
        rows_[at(count_++)] = row;
      }
    }
    // Keeps the entries `keep(row, floats)` says yes to, in order, each moved
    // `shift` rows back.
    template <class Keep>
    void keep_if(Keep&& keep, uint64_t shift = 0) {
      size_t kept = 0;
      for (size_t k = 0; k < count_; ++k) {
        if (!keep(row(k), floats(k))) continue;
        const size_t from = at(k), to = at(kept++);
        rows_[to] = rows_[from] - shift;
        if (to != from) std::copy_n(floats_.data() + from * width_, width_, floats_.data() + to * width_);
      }
      count_ = kept;
    }
    bool operator==(const RecentStates&) const = default;

   private:
    size_t at(size_t k) const {
      const size_t i = first_ + k;
      return i < rows_.size() ? i : i - rows_.size();
    }
    std::vector<uint64_t> rows_;
    std::vector<double> floats_;
    size_t width_ = 0, first_ = 0, count_ = 0;
  };

  // The states a first read kept along the frame's rows (a few hundred
  // rows apart, where its run hands them out in its pass), ascending: each
  // the carry of the line's one node, no rows kept, all in one block, taken
  // over from the run whole (of). A few hundred cost the read no allocation
  // or copy each; a cut reads back the one it starts from (state).
  class Trail {
   public:
    // Rows ascending; starts[k] where carry k begins in floats, ascending.
    static Trail of(std::vector<uint64_t> rows, std::vector<size_t> starts, std::vector<double> floats) {
      Trail t;
      if (rows.size() != starts.size() || !std::is_sorted(rows.begin(), rows.end()) ||
          !std::is_sorted(starts.begin(), starts.end()) || (!starts.empty() && starts.back() > floats.size()))
        return t;
      t.rows_ = std::move(rows);
      t.starts_ = std::move(starts);
      t.floats_ = std::move(floats);
      return t;
    }
    bool empty() const { return rows_.empty(); }
    size_t size() const { return rows_.size(); }
    uint64_t row(size_t k) const { return rows_[k]; }
    // The block whole: rows, where each carry begins, the floats.
    std::span<const uint64_t> rows() const { return rows_; }
    std::span<const size_t> starts() const { return starts_; }
    std::span<const double> floats() const { return floats_; }
    std::span<const double> carry(size_t k) const {
      const size_t end = k + 1 < starts_.size() ? starts_[k + 1] : floats_.size();
      return {floats_.data() + starts_[k], end - starts_[k]};
    }
    TreeState state(size_t k) const {
      const auto c = carry(k);
      return TreeState(std::vector<double>(c.begin(), c.end()));
    }
    // Room for `states` more states of `floats` floats in all: a cut that
    // takes a run of them grows each block once.
    void reserve(size_t states, size_t floats) {
      rows_.reserve(rows_.size() + states);
      starts_.reserve(starts_.size() + states);
      floats_.reserve(floats_.size() + floats);
    }
    // A state standing before `row`, past the last one.
    void push(uint64_t row, std::span<const double> carry) {
      rows_.push_back(row);
      starts_.push_back(floats_.size());
      floats_.insert(floats_.end(), carry.begin(), carry.end());
    }
    // The last state standing at or before `row`, or size() where none does.
    size_t last_at(uint64_t row) const {
      const size_t k = static_cast<size_t>(std::upper_bound(rows_.begin(), rows_.end(), row) - rows_.begin());
      return k == 0 ? size() : k - 1;
    }
    // Keeps the states standing before row `end`.
    void keep_before(uint64_t end) {
      const size_t k = static_cast<size_t>(std::lower_bound(rows_.begin(), rows_.end(), end) - rows_.begin());
      if (k == rows_.size()) return;
      floats_.resize(starts_[k]);
      rows_.resize(k);
      starts_.resize(k);
    }
    bool operator==(const Trail&) const = default;

   private:
    std::vector<uint64_t> rows_;
    std::vector<size_t> starts_;
    std::vector<double> floats_;
  };

  std::shared_ptr<const TreeState> base;
  std::vector<Mark> marks;
  Trail trail;
  std::vector<std::pair<uint32_t, Trail>> lines;
  RecentStates recent;

  // The states `lines` holds of step `step`, or null.
  const Trail* line(uint32_t step) const {
    for (const auto& [at, t] : lines)
      if (at == step) return &t;
    return nullptr;
  }

  // Adds `found` (ascending) to the marks, a row marked already kept as it is.
  void add_marks(std::vector<Mark> found);
};
using RecentStates = History::RecentStates;

struct ComputedMeta {
  std::string directive;           // canonical directive text
  std::optional<TreeState> state;  // resume state after the first rows - held rows
  uint64_t lookback = 0;
  uint64_t rows = 0;    // leading rows of the frame that hold computed values
  uint64_t origin = 0;  // rows cut from the front since the state was taken
  // What is kept of the history besides the state (null: nothing); shared
  // with the record's copies until one writes it (own_history). Mutable for
  // keep_found alone.
  mutable std::shared_ptr<History> history = nullptr;
  // Whether its refreshes keep the states they go on from (History::recent):
  // turned on by a cut of the frame, which finds them there. This record's
  // own switch, which its copies take as it stands; a cut is a read of the
  // frame, so it is set through a frame read-only, as a cache would be.
  mutable bool recording = false;
  bool operator==(const ComputedMeta&) const = default;
  // Computed whole from its inputs at its next refresh: no row, no state,
  // no history.
  void reset() {
    rows = 0;
    state.reset();
    history.reset();
  }
};

// The history `history` points at, to write: made where there is none,
// copied first where another record shares it.
inline History& owned(std::shared_ptr<History>& history) {
  if (!history) history = std::make_shared<History>();
  else if (history.use_count() > 1) history = std::make_shared<History>(*history);
  return *history;
}
inline History& own_history(ComputedMeta& rec) { return owned(rec.history); }

// Keeps in `rec`'s own history the states a cut of its frame walked its way
// through (ascending, at rows up to its state's: every copy of the record
// agrees on the rows before them), so the next cut there walks no further
// than the nearest. A cut is a read of the frame: like the recording switch
// the marks are kept through the record as a cache is, its History copied
// first where another record shares it, so no copy sees them.
inline void keep_found(const ComputedMeta& rec, std::vector<Mark> found) {
  if (!found.empty()) owned(rec.history).add_marks(std::move(found));
}

// Keyed by column name, in insertion order (the order a refresh visits them).
using ComputedMap = OrderedMap<ComputedMeta>;

}  // namespace tarvo::core::dataframe
