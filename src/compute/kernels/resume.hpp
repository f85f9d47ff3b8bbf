#pragma once
// The state a line hands back after its last row, and what its forms
// return (batch, final state, resume and run, as the list at the top of
// kernels/walk.hpp names them). A line written as a walk gets every form
// from the walk driver; the others write theirs by hand (foo_final_state,
// foo_resume, foo_run), some with their own argument order, which their
// table entries adapt. Counters and flags travel as floats; a state is
// opaque to the directive engine, which stores it verbatim and hands it back
// to the same line.
//
// A resume declines (nothing) when start is beyond the rows or the state is
// not one its line leaves, and some also when start is too small for them;
// the caller then recomputes.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvo::kernels {

using ResumeState = std::vector<double>;

// Outputs for bars start to the last, then the state after the last bar.
using Resumed = std::pair<std::vector<double>, ResumeState>;
using ResumeResult = std::optional<Resumed>;

// A run: the batch outputs with the state the final-state form gives, bit
// for bit, from one pass.
using BatchState = std::pair<std::vector<double>, std::optional<ResumeState>>;

// A fixed layout written as a struct of doubles: the members in declaration
// order are the slots, so the struct is the one place that names them.
template <class S>
concept StateSlots = std::is_trivially_copyable_v<S> && sizeof(S) % sizeof(double) == 0 && sizeof(S) > 0;

template <StateSlots S>
inline constexpr std::size_t kSlots = sizeof(S) / sizeof(double);

// With room for one more slot: the indicator table appends one to every
// state, which then takes no second allocation.
template <StateSlots S>
ResumeState store_state(const S& s) {
  const auto a = std::bit_cast<std::array<double, kSlots<S>>>(s);
  ResumeState out;
  out.reserve(kSlots<S> + 1);
  out.assign(a.begin(), a.end());
  return out;
}

// No row: beyond every row a state is kept at.
inline constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// A state formed by loading walks and settling an average costs a read that
// averages a current line a few hundred of its rows: such states stand this
// far apart, where they cost it a few per cent (a cut walks at most so far).
inline constexpr std::size_t kFormedApart = 4096;

// The states a run hands out along its rows, for a first read that keeps
// them so that a later cut of the frame goes on from a state near the cut
// instead of walking from row 0. A run offers its state after each block of
// rows it walks (offer(rows, state), state() called only where it is kept);
// one standing at least `every` rows after the last kept one is kept (the
// first at `every` rows or more), and the first at or after each of `near`
// (ascending: rows near the end, where cuts are most often taken). Each
// must be the final state over those rows, bit for bit.
class StatesAlong {
 public:
  // `rows`: about the rows the run goes over, to make room for its states
  // at once.
  explicit StatesAlong(std::size_t every, std::vector<std::size_t> near = {}, std::size_t rows = 0)
      : every_(every), next_(every), near_(std::move(near)) {
    const std::size_t expect = (every == 0 ? 0 : rows / every) + near_.size() + 1;
    rows_.reserve(expect);
    starts_.reserve(expect);
  }
  bool wants(std::size_t rows) const { return rows >= next(); }
  // Before the first state: `factor` times as far apart, for a run whose
  // states cost it a pass over rows each.
  void spread(std::size_t factor) {
    every_ *= factor;
    next_ = every_;
  }
  // Before the first state: at least `rows` apart.
  void apart(std::size_t rows) {
    every_ = std::max(every_, rows);
    next_ = every_;
  }
  // How far apart states formed one by one stand (kFormedApart; a short
  // frame's test sets it nearer).
  std::size_t formed_apart() const { return formed_; }
  void formed_apart(std::size_t rows) { formed_ = rows; }
  // The fewest rows a state is next kept after.
  std::size_t next() const { return due(next_, at_); }
  // state() gives an optional ResumeState, or state(spare) writes the state
  // into `spare` (reused from one state to the next: no allocation each)
  // and says whether there is one.
  template <class State>
  void offer(std::size_t rows, State&& state) {
    if (!wants(rows)) return;
    if constexpr (std::is_invocable_v<State&, ResumeState&>) {
      if (!state(spare_)) return;
      keep(rows, spare_);
    } else {
      std::optional<ResumeState> st = state();
      if (!st) return;
      keep(rows, *st);
    }
    passed(rows, next_, at_);
  }
  // The rows, from `from` and below `len`, it keeps states at where a run
  // offers one after every row (a run that notes its states in its pass
  // and offers them after it).
  std::vector<std::size_t> rows(std::size_t from, std::size_t len) const {
    std::vector<std::size_t> out;
    std::size_t next = next_, at = at_;
    for (std::size_t r = std::max(from, due(next, at)); r < len; r = std::max(r + 1, due(next, at))) {
      out.push_back(r);
      passed(r, next, at);
    }
    return out;
  }
  // Rows counted `p` rows later from here on (a run over the rows from p):
  // the rows near the end move back with them.
  void counted_from(std::size_t p) {
    for (std::size_t& r : near_) r = r > p ? r - p : 0;
  }
  // The states kept, in one block: the rows each stands after, and its
  // floats.
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  std::size_t row(std::size_t k) const { return static_cast<std::size_t>(rows_[k]); }
  // Each state's floats, its slot after them once moved.
  std::span<const double> floats(std::size_t k) const {
    const std::size_t end = k + 1 < starts_.size() ? starts_[k + 1] : floats_.size();
    return {floats_.data() + starts_[k], end - starts_[k] - (slotted_ ? 0 : 1)};
  }
  // Each state moved `p` rows later, `slot` added after its floats (in the
  // room each was kept with: nothing is copied).
  void moved(std::size_t p, double slot) {
    for (std::size_t k = 0; k < rows_.size(); ++k) {
      rows_[k] += p;
      floats_[(k + 1 < starts_.size() ? starts_[k + 1] : floats_.size()) - 1] = slot;
    }
    slotted_ = true;
  }
  // The states standing before row `end` once moved (none before), taken
  // whole: their rows, where each starts in the floats, the floats.
  struct Block {
    std::vector<std::uint64_t> rows;
    std::vector<std::size_t> starts;
    std::vector<double> floats;
  };
  Block take_before(std::size_t end) && {
    if (!slotted_) return {};
    const std::size_t k = static_cast<std::size_t>(std::lower_bound(rows_.begin(), rows_.end(), end) - rows_.begin());
    if (k < rows_.size()) {
      floats_.resize(starts_[k]);
      rows_.resize(k);
      starts_.resize(k);
    }
    return {std::move(rows_), std::move(starts_), std::move(floats_)};
  }
  // As pairs, for a look at them whole.
  std::vector<std::pair<std::size_t, ResumeState>> kept() const {
    std::vector<std::pair<std::size_t, ResumeState>> out;
    for (std::size_t k = 0; k < size(); ++k) out.emplace_back(row(k), ResumeState(floats(k).begin(), floats(k).end()));
    return out;
  }

 private:
  // The schedule: the regular row `next` and the first near row `at` not
  // yet passed; moved past a state kept at `rows`.
  std::size_t due(std::size_t next, std::size_t at) const {
    return at < near_.size() ? std::min(next, near_[at]) : next;
  }
  void passed(std::size_t rows, std::size_t& next, std::size_t& at) const {
    next = rows + every_;
    while (at < near_.size() && near_[at] <= rows) ++at;
  }
  // With room after it for the slot moved() writes.
  void keep(std::size_t rows, const ResumeState& st) {
    if (floats_.capacity() == 0) floats_.reserve(rows_.capacity() * (st.size() + 1));
    rows_.push_back(rows);
    starts_.push_back(floats_.size());
    floats_.insert(floats_.end(), st.begin(), st.end());
    floats_.push_back(0.0);
  }

  std::size_t every_, next_;
  std::size_t formed_ = kFormedApart;
  std::vector<std::size_t> near_;
  std::size_t at_ = 0;
  std::vector<std::uint64_t> rows_;
  std::vector<std::size_t> starts_;
  std::vector<double> floats_;
  ResumeState spare_;
  bool slotted_ = false;
};

// The StatesAlong a first read asks of the one run it makes on this thread
// while an AskStates lives. The run's entry point takes it (asked_states
// clears it), so that no pass the run makes within sees it; a run that
// hands out no states leaves it.
class AskStates {
 public:
  explicit AskStates(StatesAlong* along) : was_(std::exchange(asked(), along)) {}
  ~AskStates() { asked() = was_; }
  AskStates(const AskStates&) = delete;
  AskStates& operator=(const AskStates&) = delete;
  static StatesAlong*& asked() {
    static thread_local StatesAlong* along = nullptr;
    return along;
  }

 private:
  StatesAlong* was_;
};
inline StatesAlong* asked_states() { return std::exchange(AskStates::asked(), nullptr); }

// The states a line kept along its rows (a current line's, as its record
// holds them): the row each stands before, ascending, and where each one's
// floats begin; each ends with its slot.
struct KeptAlong {
  std::span<const std::uint64_t> rows;
  std::span<const std::size_t> starts;
  std::span<const double> floats;
  bool empty() const { return rows.empty(); }
  std::span<const double> state(std::size_t k) const {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : floats.size();
    return floats.subspan(starts[k], end - starts[k]);
  }
  // The rows the k-th stands after in a run over the rows from p (the
  // present row it was kept at, its slot) of len rows; none for one
  // standing outside them or kept from another present row.
  std::optional<std::size_t> rows_from(std::size_t k, std::size_t p, std::size_t len) const {
    const std::uint64_t row = rows[k];
    const std::span<const double> st = state(k);
    if (row <= p || row - p > len || st.empty() || st.back() != static_cast<double>(p)) return std::nullopt;
    return static_cast<std::size_t>(row - p);
  }
};

// The states `along` keeps of a line formed from a current one at the rows
// that line kept its own (`kept`, counted from row p, the present row both
// start at): form(k, rows, floats) gives the state after `rows` rows from
// kept state k's floats (its slot, which must be p, left off), or none.
// None past `len` rows. `formed`: states formed one by one at a cost of
// their own, which stand StatesAlong::formed_apart() rows apart.
template <class Form>
void offer_from_kept(StatesAlong* along, const KeptAlong& kept, std::size_t p, std::size_t len, Form&& form,
                     bool formed = false) {
  if (!along) return;
  if (formed) along->apart(along->formed_apart());
  for (std::size_t k = 0; k < kept.rows.size(); ++k) {
    const auto rows = kept.rows_from(k, p, len);
    if (!rows) continue;
    const std::span<const double> st = kept.state(k);
    along->offer(*rows, [&]() -> std::optional<ResumeState> { return form(k, *rows, st.first(st.size() - 1)); });
  }
}

// The states `along` keeps of a run of len rows whose state after any rows
// it forms at once (from the line's value there): state(rows) for rows from
// `first` on, none kept where it gives none.
// state(rows, spare) may write it into spare instead (see offer).
template <class State>
void offer_along(StatesAlong* along, std::size_t first, std::size_t len, State&& state) {
  if (!along) return;
  for (std::size_t rows = std::max(along->next(), first); rows < len; rows = along->next()) {
    if constexpr (std::is_invocable_v<State&, std::size_t, ResumeState&>)
      along->offer(rows, [&](ResumeState& spare) { return state(rows, spare); });
    else
      along->offer(rows, [&] { return state(rows); });
    if (along->next() <= rows) break;
  }
}

}  // namespace tarvo::kernels
