#pragma once
// The moving average with a variable period as one walk (kernels/walk.hpp):
// the average of every period from lo to hi stepped side by side, each row
// taking the value of its own period's. The driver gives its final state and
// its resume from it, so the two agree bit for bit.
//
// Period p's average starts lookback(hi) - lookback(p) rows into the series,
// so that every period's first value falls on row lookback(hi); each is a
// part: the type's own walk over the rows from its start (the simple and
// weighted and triangular averages as push walks, the seeded cascades, KAMA,
// MAMA). MAMA reads no period and starts every part on row 0: one part serves
// them all.
//
// State: the type code, then each period's own state from lo to hi (its
// walk's fields, for KAMA the steps since its noise sum was taken afresh,
// for TRIMA TrimaWalk's slots, whose ring of first averages grows with the
// period), then the last inputs the longest period keeps, oldest first; one
// ring serves every part, the shorter periods reading its tail.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "compute/indicators/cycle/walks.hpp"
#include "compute/indicators/ma/cascade.hpp"
#include "compute/indicators/ma/kama.hpp"
#include "compute/indicators/ma/ma.hpp"
#include "compute/indicators/ma/mavp_runs.hpp"
#include "compute/indicators/ma/typed.hpp"
#include "compute/indicators/ma/walks.hpp"
#include "compute/kernels/averages.hpp"
#include "compute/kernels/saturating.hpp"
#include "compute/kernels/walk.hpp"

namespace tarvo::indicators::ma {

// A walk of push(position, at) steps (kernels::SmaPush, WmaWalk, TrimaWalk)
// as a walk over rows: its value the last push's, its state the push walk's
// slots, read against the position of the next row. End gives the walk after
// every row without a push on each. Slots whose count grows with the period
// (TrimaWalk's ring) are all run-time floats.
template <class S, S (*End)(std::span<const double>, std::size_t)>
struct PushWalk {
  std::span<const double> x;
  S s;
  std::size_t origin = 0, next = 0;  // the positions of row 0 and of the next row
  double v = kernels::kNaN;

  static constexpr bool kGrows = requires(const S& w) { w.floats(); };

  struct Slots {
    PushWalk& w;
    static constexpr std::size_t kFloats = S::kFloats;
    void save(double* o) const { w.s.save(o); }
    bool load(const double* in) const { return w.s.load(in, w.next); }
  };

  std::size_t rows() const { return x.size(); }
  std::size_t first() const { return 0; }
  std::size_t reach() const { return s.n; }
  void place(std::size_t row0, std::size_t start) {
    origin = row0;
    next = row0 + start;
  }
  void fresh(std::size_t b) {
    s = S{s.n};
    for (std::size_t j = 0; j <= b; ++j) push(j);
  }
  void slide(std::size_t b) { push(b); }
  double value() const { return v; }
  auto fields() {
    if constexpr (kGrows) return kernels::walk::fields();
    else return kernels::walk::fields(Slots{*this});
  }
  std::size_t more() const
    requires kGrows
  {
    return s.floats();
  }
  void save_more(double* o) const
    requires kGrows
  {
    s.save(o);
  }
  bool load_more(const double* in)
    requires kGrows
  {
    return s.load(in, next);
  }
  // more() of the walk of period n, and of the walks of periods lo..hi
  // together (saturating), without making them.
  static std::size_t more_of(std::size_t n)
    requires kGrows
  {
    return S::floats_of(n);
  }
  static std::size_t more_over(std::size_t lo, std::size_t hi)
    requires kGrows
  {
    return S::floats_over(lo, hi);
  }
  // The state after every row (of a batch: row 0 at position 0).
  void settle() {
    s = End(x, s.n);
    next = origin + x.size();
  }

 private:
  void push(std::size_t b) {
    const double* p = x.data();
    const std::size_t o = origin;
    v = s.push(o + b, [p, o](std::size_t k) { return p[k - o]; });
    next = o + b + 1;
  }
};

// For windows of widths[i] rows (at least 1) that begin at row starts[i] or
// later, the last row of the first that holds no NaN and not both
// infinities (the rows' count where none does): one pass over the rows for
// all of them, up to the last row found.
std::vector<std::size_t> first_clean_windows(std::span<const double> x, std::span<const std::size_t> starts,
                                             std::span<const std::size_t> widths);

// Each type's part over the rows from its start.
inline PushWalk<kernels::SmaPush, &kernels::sma_push_end> mavp_sma_part(std::span<const double> x, std::size_t n) {
  return {x, kernels::SmaPush{n}};
}
inline PushWalk<WmaWalk, &wma_walk_end> mavp_wma_part(std::span<const double> x, std::size_t n) {
  return {x, WmaWalk{n}};
}
// TRIMA's part settles from its rows' first value and first first average,
// which the variable-period walk finds for every period in one pass: rows
// whose windows all hold a missing value are read once, not once a period.
struct TrimaPart : PushWalk<TrimaWalk, &trima_walk_tail> {
  static constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
  std::size_t present = kUnknown, shown = kUnknown;
  void settle() {
    s = present == kUnknown ? trima_walk_tail(x, s.n) : trima_walk_from(x, s.n, present, shown);
    next = origin + x.size();
  }
};
inline TrimaPart mavp_trima_part(std::span<const double> x, std::size_t n) { return {{x, TrimaWalk{n}}}; }
inline SeededWalk<T3> mavp_t3_part(std::span<const double> x, std::size_t n) { return t3_walk(x, n, kTypedT3Factor); }
inline cycle::HtWalk<cycle::Mama> mavp_mama_part(std::span<const double> x, std::size_t) {
  return cycle::mama_walk(x, false, cycle::kMamaFastLimit, cycle::kMamaSlowLimit);
}

// The inputs the variable-period average keeps: those its longest period's
// part reads again.
inline std::size_t mavp_kept(std::size_t hi, std::uint64_t matype) {
  return with_type(
      matype,
      [hi]<class M>(M) -> std::size_t {
        if constexpr (M::type == MaType::Sma || M::type == MaType::Wma) return hi;
        else if constexpr (M::type == MaType::Trima) return hi - hi / 2;  // the first average's window
        else if constexpr (M::type == MaType::Kama) return kernels::sat::add(hi, 1);
        else if constexpr (M::type == MaType::Mama) return 33;  // the engine's warm-up after a trim, one row more
        else return 0;
      },
      [] { return std::size_t{0}; });
}

// The state after the rows of `before` as MavpWalk lays it out, for a run
// that forms its parts apart: the type code, parts(o) writing every period's
// floats (`floats` of them, from lo to hi), then the inputs kept, the last
// of `before` (room left for one float more).
template <class Parts>
void mavp_state_into(kernels::ResumeState& st, std::uint64_t matype, std::size_t hi, std::size_t floats,
                     std::span<const double> before, Parts&& parts) {
  const std::size_t kept = mavp_kept(hi, matype);
  st.reserve(floats + kept + 2);
  st.resize(floats + kept + 1);
  st[0] = static_cast<double>(matype);
  parts(st.data() + 1);
  std::copy(before.end() - static_cast<std::ptrdiff_t>(kept), before.end(), st.data() + 1 + floats);
}

// The walk of type code matype over periods lo..hi, W the part of each period
// (Make(rows, p) makes it over the rows from its start); Shared where one part
// serves every period.
template <class W, W (*Make)(std::span<const double>, std::size_t), bool Shared = false>
class MavpWalk {
 public:
  // A resume slides on from its state, which stands only where every part
  // has stepped; first() finds that row from the rows, once.
  static constexpr bool kSeeks = true;
  using PartWalk = W;
  // Each part's fields; a part whose state grows with its period has
  // more_of(p) floats after them.
  static constexpr std::size_t kOwn = kernels::walk::Driven<W>::kFloats;
  static constexpr bool kGrows = kernels::walk::MoreFloats<W>;

  MavpWalk(std::span<const double> values, std::span<const double> periods, std::size_t lo, std::size_t hi,
           std::uint64_t matype)
      : x_(values), periods_(periods), lo_(lo), hi_(hi), code_(matype),
        lb_(static_cast<std::size_t>(std::min<std::uint64_t>(type_lookback(hi, matype), kNever))),
        kept_(mavp_kept(hi, matype)), src_(values) {}

  // The floats after the type code, for periods lo..hi (saturating).
  static std::size_t floats(std::size_t lo, std::size_t hi, std::uint64_t matype) {
    if (lo > hi) return 0;
    const std::size_t fields = kernels::sat::mul(kernels::sat::add(hi - lo, 1), kOwn), kept = mavp_kept(hi, matype);
    if constexpr (kGrows) return kernels::sat::add(fields, W::more_over(lo, hi), kept);
    else return kernels::sat::add(fields, kept);
  }
  // The floats of period p's part.
  static std::size_t own(std::size_t p) {
    if constexpr (kGrows) return kOwn + W::more_of(p);
    else return kOwn;
  }

  std::size_t rows() const { return x_.size(); }
  std::size_t first() const {
    if (!first_) first_ = find_first();
    return *first_;
  }
  std::size_t reach() const { return 0; }
  std::size_t earliest() const { return lb_ == kNever ? kNever : lb_ + 1; }
  void place(std::size_t origin, std::size_t start) {
    origin_ = origin;
    start_ = start;
    next_ = origin + start;
  }

  // Row b (the first step, of a batch): each part over the rows up to it.
  void fresh(std::size_t b) {
    for (Part& p : parts_) p.in.settle(b - p.off);
    next_ = b + 1;
  }
  void slide(std::size_t b) {
    const std::size_t pos = origin_ + b;
    for (Part& p : parts_) p.in.next(pos - p.off);
    next_ = pos + 1;
  }
  // The state after every row of a batch, each part settled from its own
  // final-state form rather than stepped.
  void settle() {
    const std::size_t len = x_.size();
    if constexpr (std::is_same_v<W, TrimaPart>) find_leads();
    for (Part& p : parts_) {
      if constexpr (requires(W& w) { w.settle(); }) {
        p.in.d.w.settle();
      } else {
        // Stepped on a copy of its own, which stays in registers.
        kernels::walk::Inner<W> in = p.in;
        in.settle(len - 1 - p.off);
        p.in = std::move(in);
      }
    }
    next_ = len;
  }
  double value() const {
    const std::size_t row = next_ - 1 - origin_;
    const double pv = row < periods_.size() ? periods_[row] : kernels::kNaN;
    const Part& p = Shared ? parts_[0] : parts_[mavp_period(pv, lo_, hi_) - lo_];
    const W& w = p.in.d.w;
    if constexpr (requires { w.shows(); })
      if (next_ - 1 - p.from < w.shows()) return kernels::kNaN;
    return w.value();
  }

  auto fields() { return kernels::walk::fields(Code{code_}); }
  std::size_t more() const { return floats(lo_, hi_, code_); }
  void save_more(double* o) const {
    for (std::size_t k = 0; k <= hi_ - lo_; ++k) {
      parts_[Shared ? 0 : k].in.d.save(o);
      o += own(lo_ + k);
    }
    for (std::size_t j = 0; j < kept_; ++j) o[j] = src_[next_ - kept_ + j - src_base_];
  }
  // The kept inputs then the handed rows from start on, as one run of rows
  // every part reads; each part loaded where its rows begin.
  bool load_more(const double* in) {
    if (lo_ == 0 || lo_ > hi_ || next_ <= lb_ || next_ < kept_ || start_ > x_.size()) return false;
    const std::size_t span = hi_ - lo_ + 1, at = next_;
    const double* ring = in + (more() - kept_);
    joined_.assign(ring, ring + kept_);
    joined_.insert(joined_.end(), x_.begin() + static_cast<std::ptrdiff_t>(start_), x_.end());
    src_ = joined_;
    src_base_ = at - kept_;
    parts_.clear();
    parts_.reserve(Shared ? 1 : span);
    const double* own_in = in;
    for (std::size_t k = 0; k < (Shared ? 1 : span); ++k) {
      const std::size_t from = start_of(lo_ + k), off = std::max(src_base_, from);
      if (from >= at) return false;
      kernels::walk::Driven<W> d{Make(std::span<const double>(joined_).subspan(off - src_base_), lo_ + k)};
      kernels::walk::place(d.w, off - from, at - off);
      if (at - from < kernels::walk::earliest(d.w) || !d.load(own_in)) return false;
      own_in += own(lo_ + k);
      parts_.push_back(Part{{std::move(d)}, from, off});
    }
    // One part holds every period's state: the copies must agree.
    if constexpr (Shared)
      for (std::size_t k = 1; k < span; ++k)
        if (std::memcmp(in, in + k * kOwn, kOwn * sizeof(double)) != 0) return false;
    return true;
  }

 private:
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

  // The type code as the state's one fixed float; a state of another type
  // is declined.
  struct Code {
    std::uint64_t t;
    static constexpr std::size_t kFloats = 1;
    void save(double* o) const { *o = static_cast<double>(t); }
    bool load(const double* in) const { return *in == static_cast<double>(t); }
  };
  struct Part {
    kernels::walk::Inner<W> in;
    std::size_t from, off;  // the positions of the part's start and of its rows' first
  };

  // Each TRIMA part's first row with a value and first with a first average
  // (the first average's window: n - n / 2 rows), in one pass.
  void find_leads() {
    std::vector<std::size_t> starts(parts_.size()), widths(parts_.size());
    for (std::size_t k = 0; k < parts_.size(); ++k) {
      starts[k] = parts_[k].from;
      widths[k] = parts_[k].in.d.w.s.m1;
    }
    const std::vector<std::size_t> shown = first_clean_windows(x_, starts, widths);
    // The longer periods start earlier: the first row with a value at or
    // after each start, walking the starts back from the shortest period's.
    const std::size_t len = x_.size();
    std::size_t at = parts_.empty() ? 0 : starts[0], present = at;
    while (present < len && std::isnan(x_[present])) ++present;
    for (std::size_t k = 0; k < parts_.size(); ++k) {
      while (at > starts[k])
        if (!std::isnan(x_[--at])) present = at;
      TrimaPart& w = parts_[k].in.d.w;
      w.present = present - starts[k];
      w.shown = shown[k] - starts[k];
    }
  }
  std::size_t start_of(std::size_t p) const {
    return lb_ - static_cast<std::size_t>(type_lookback(p, code_));
  }
  // The row where every part has stepped, from lookback(hi) on; the parts of
  // a batch made on the way.
  std::size_t find_first() const {
    if (lo_ == 0 || lo_ > hi_ || lb_ >= x_.size() || x_.size() < kept_) return kNever;
    if (parts_.empty())
      for (std::size_t k = 0; k < (Shared ? 1 : hi_ - lo_ + 1); ++k) {
        const std::size_t from = start_of(lo_ + k);
        parts_.push_back(Part{{kernels::walk::Driven<W>{Make(x_.subspan(from), lo_ + k)}}, from, from});
      }
    std::size_t f = lb_;
    for (const Part& p : parts_) {
      const std::size_t own = p.in.d.w.first();
      f = std::max(f, kernels::sat::add(p.from, own));
    }
    return f;
  }

  std::span<const double> x_, periods_;
  std::size_t lo_, hi_;
  std::uint64_t code_;
  std::size_t lb_, kept_;
  std::size_t origin_ = 0, start_ = 0, next_ = 0;
  mutable std::optional<std::size_t> first_;
  mutable std::vector<Part> parts_;
  // The rows the ring is read from: the handed rows, or after a load the
  // kept inputs and the new rows, src_[0] at position src_base_.
  std::vector<double> joined_;
  std::span<const double> src_;
  std::size_t src_base_ = 0;
};

using MavpSma = MavpWalk<PushWalk<kernels::SmaPush, &kernels::sma_push_end>, &mavp_sma_part>;
using MavpEma = MavpWalk<SeededWalk<EmaLine>, &ema_walk>;
using MavpWma = MavpWalk<PushWalk<WmaWalk, &wma_walk_end>, &mavp_wma_part>;
using MavpDema = MavpWalk<SeededWalk<Dema>, &dema_walk>;
using MavpTema = MavpWalk<SeededWalk<Tema>, &tema_walk>;
using MavpTrima = MavpWalk<TrimaPart, &mavp_trima_part>;
using MavpKama = MavpWalk<KamaWalk, &kama_walk>;
using MavpMama = MavpWalk<cycle::HtWalk<cycle::Mama>, &mavp_mama_part, true>;
using MavpT3 = MavpWalk<SeededWalk<T3>, &mavp_t3_part>;

// The walk of each type, by its code.
using MavpWalks = std::tuple<MavpSma, MavpEma, MavpWma, MavpDema, MavpTema, MavpTrima, MavpKama, MavpMama, MavpT3>;
template <MaType T>
using MavpWalkOf = std::tuple_element_t<Ma<T>::code, MavpWalks>;

// f(the walk of type code matype); f's nothing for the codes beyond the
// types, which keep no state.
template <class F>
auto with_mavp_walk(std::span<const double> values, std::span<const double> periods, std::size_t lo, std::size_t hi,
                    std::uint64_t matype, F&& f) -> decltype(f(std::declval<MavpSma>())) {
  using R = decltype(f(std::declval<MavpSma>()));
  return with_type(
      matype, [&]<class M>(M) -> R { return f(MavpWalkOf<M::type>(values, periods, lo, hi, matype)); },
      [] { return R{}; });
}

// The floats of the state after the type code; 0 where it keeps none.
inline std::size_t mavp_state_more(std::size_t lo, std::size_t hi, std::uint64_t matype) {
  return with_type(
      matype, [&]<class M>(M) { return MavpWalkOf<M::type>::floats(lo, hi, matype); }, [] { return std::size_t{0}; });
}

// The state after the last row, each part settled from its own final-state
// form; nothing before every period's average has stepped, or where the
// state's size saturates (MAMA reads no period: a huge one passes the rows).
std::optional<kernels::ResumeState> mavp_final_state(std::span<const double> values, std::span<const double> periods,
                                                     std::size_t min_period, std::size_t max_period,
                                                     std::uint64_t matype);
// The walk continued from a state over the rows from start on, row 0 at
// position origin.
kernels::ResumeResult mavp_resume(std::span<const double> values, std::span<const double> periods,
                                  std::size_t min_period, std::size_t max_period, std::uint64_t matype,
                                  std::size_t start, std::size_t origin, const kernels::ResumeState& state);

}  // namespace tarvo::indicators::ma
